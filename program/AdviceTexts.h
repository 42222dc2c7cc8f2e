#pragma once
// The words of the error boxes' details (ErrorAdvice.h) in the chosen language, from section
// [Advice] of the language files. They came after the first files were shipped, so a file
// without a key gives its English words.

#include "ErrorAdvice.h"
#include "LanguageKeys.h"

#include <array>
#include <cstdint>
#include <string>

// The words as the language files know them.
inline constexpr std::array<LanguageText, AdviceWordCount> AdviceTexts = [] {
    std::array<LanguageText, AdviceWordCount> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = {AdviceWordTexts[i].key, AdviceWordTexts[i].english};
    return texts;
}();

// programFolder ends with a separator, as the language-file rules want.
AdviceWords ReadAdviceWords(const std::string& programFolder, std::int32_t languageIndex);
