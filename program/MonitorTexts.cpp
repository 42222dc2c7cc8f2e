#include "MonitorTexts.h"

#include "LanguageFile.h"

std::string MonitorMenuCaption(const std::string& programFolder, std::int32_t languageIndex)
{
    const LanguageText menu[] = {MonitorTexts::Menu};
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, LanguageKeys::TimeSection, menu).at(0);
}

std::vector<std::string> MonitorCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, MonitorTexts::Section, MonitorTexts::Captions);
}
