/*
 * Ties the window's section and caption table to the shared language file reader.
 */
#include "StateWindowTexts.h"

#include "LanguageFile.h"

std::vector<std::string> StateWindowCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, StateWindowTexts::Section, StateWindowTexts::Captions);
}
