#include "MonitorTexts.h"

#include "LanguageFile.h"
#include "LanguageKeys.h"

#include <array>

namespace {

std::string OrEnglish(std::string text, std::string_view english)
{
    return text.empty() ? std::string(english) : text;
}

}  // namespace

std::string MonitorMenuCaption(const std::string& programFolder, std::int32_t languageIndex)
{
    const std::array<std::string_view, 1> keys = {MonitorTexts::MenuKey};
    return OrEnglish(ReadLanguageTexts(programFolder, languageIndex, LanguageKeys::TimeSection, keys).at(0),
                     MonitorTexts::MenuEnglish);
}

std::vector<std::string> MonitorCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    std::vector<std::string_view> keys;
    for (const auto& caption : MonitorTexts::Captions)
        keys.push_back(caption.key);
    auto texts = ReadLanguageTexts(programFolder, languageIndex, MonitorTexts::Section, keys);
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = OrEnglish(std::move(texts[i]), MonitorTexts::Captions[i].english);
    return texts;
}
