#include "AdviceTexts.h"

#include "LanguageFile.h"

AdviceWords ReadAdviceWords(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, AdviceSection, AdviceWordTexts);
}
