/*
 * Supplies the advice words in the table's order, which is checked to be that of AdviceWord, so
 * the enumerators index the result.
 */
#include "AdviceTexts.h"

#include "LanguageFile.h"

AdviceWords EnglishAdviceWords()
{
    AdviceWords words;
    for (const auto& text : AdviceWordTexts)
        words.emplace_back(text.english);
    return words;
}

AdviceWords ReadAdviceWords(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, AdviceSection, AdviceWordTexts);
}
