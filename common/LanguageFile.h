#pragma once
// The interface language files, one set of rules for the program and its library.
//
// The file of a LanguageIndex is <program folder>Language/<name>: 0 Chinese.Ini (simplified),
// 1 English.Ini, 2 ChineseF.Ini (traditional). Any other index names the bare program folder,
// so nothing is read or created and every text is empty. A missing file is created empty (the
// Language folder never is); texts are read as they stand, with the empty text as default.

#include "LanguageKeys.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// programFolder ends with the path separator.
std::string LanguageFilePath(const std::string& programFolder, std::int32_t languageIndex);

// The locale of Qt's own texts (the buttons of message boxes, the standard dialogs) in the
// language of languageIndex: "zh_CN", "zh_TW"; empty for English, the language Qt's texts are
// written in, and for an index without a language.
std::string_view QtTextsLocale(std::int32_t languageIndex);

// The texts of keys, in the order given (a key may appear twice), from one section of the
// language file of languageIndex.
std::vector<std::string> ReadLanguageTexts(const std::string& programFolder, std::int32_t languageIndex,
                                           std::string_view section, std::span<const std::string_view> keys);

// As ReadLanguageTexts, but a key missing from the file (or a file that cannot be had) gives
// its English text instead of the empty one.
std::vector<std::string> ReadLanguageTextsOrEnglish(const std::string& programFolder, std::int32_t languageIndex,
                                                    std::string_view section, std::span<const LanguageText> texts);

// One row of a caption table: a language-file key and what its text sets on a Target.
template <class Target>
struct CaptionEntry {
    std::string_view Key;
    void (*Set)(Target& target, const std::string& text);
};

// Whether a caption table reads exactly the given keys, in their order.
template <class Target, std::size_t Size>
constexpr bool ReadsKeysInOrder(const std::array<CaptionEntry<Target>, Size>& table,
                                const std::array<std::string_view, Size>& keys)
{
    for (std::size_t i = 0; i < Size; ++i)
        if (table[i].Key != keys[i])
            return false;
    return true;
}

// Reads the texts of a caption table's keys from one section of the language file of
// languageIndex, then hands each text to its row's setter, in the table's order. The same
// reading of the file gives the texts of extra (English where the file lacks them), returned in
// their order.
template <class Target, std::size_t Size>
std::vector<std::string> ApplyCaptions(Target& target, const std::array<CaptionEntry<Target>, Size>& table,
                                       const std::string& programFolder, std::int32_t languageIndex,
                                       std::string_view section, std::span<const LanguageText> extra = {})
{
    std::vector<LanguageText> texts;
    for (const CaptionEntry<Target>& row : table)
        texts.push_back({row.Key, ""});  // a caption the file lacks is empty
    texts.insert(texts.end(), extra.begin(), extra.end());
    std::vector<std::string> read = ReadLanguageTextsOrEnglish(programFolder, languageIndex, section, texts);
    for (std::size_t i = 0; i < Size; ++i)
        table[i].Set(target, read[i]);
    return {read.begin() + Size, read.end()};
}

// The same for a table read by an enum: the texts come indexed by its values.
template <class Index, std::size_t Size>
std::vector<std::string> ReadLanguageTextsOrEnglish(const std::string& programFolder, std::int32_t languageIndex,
                                                    std::string_view section,
                                                    const std::array<IndexedText<Index>, Size>& table)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, section, LanguageTexts(table));
}
