/*
 * Hands the caption table to the shared language reader, which fills missing keys with English.
 */
#include "MonitorTexts.h"

#include "LanguageFile.h"

std::vector<std::string> MonitorCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, MonitorTexts::Section, MonitorTexts::Captions);
}
