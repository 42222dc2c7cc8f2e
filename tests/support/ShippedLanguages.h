#pragma once
// The language files the program ships, for tests of texts added after the first files: each
// must be translated in all three, keeping the placeholders of its English text.

#include "LanguageFile.h"
#include "LanguageKeys.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* ShippedLanguageFiles[] = {"Chinese.Ini", "English.Ini", "ChineseF.Ini"};

inline void CopyShippedLanguageFiles(const TempFolder& folder)
{
    for (const char* name : ShippedLanguageFiles)
        folder.copyIn(std::string(SOURCE_DATA_FOLDER) + "/Language/" + name, std::string("Language/") + name);
}

inline void ExpectTranslatedInEveryLanguage(const TempFolder& folder, std::string_view section,
                                            std::span<const LanguageText> texts)
{
    std::vector<std::string_view> keys;
    for (const LanguageText& text : texts)
        keys.push_back(text.key);
    for (std::int32_t languageIndex = 0; languageIndex < 3; ++languageIndex) {
        // Without the English fallback: a key missing from a file reads empty.
        const auto read = ReadLanguageTexts(folder.withSeparator(), languageIndex, section, keys);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE("language " + std::to_string(languageIndex) + " [" + std::string(section) + "] " +
                         std::string(texts[i].key));
            EXPECT_NE(read[i], "");
            for (const char* placeholder : {"%1", "%2", "%3"})
                EXPECT_EQ(read[i].find(placeholder) == std::string::npos,
                          texts[i].english.find(placeholder) == std::string_view::npos)
                    << placeholder;
        }
    }
}

template <class Index, std::size_t Size>
void ExpectTranslatedInEveryLanguage(const TempFolder& folder, std::string_view section,
                                     const std::array<IndexedText<Index>, Size>& table)
{
    ExpectTranslatedInEveryLanguage(folder, section, LanguageTexts(table));
}
