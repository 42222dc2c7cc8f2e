#include "LanguageFile.h"

#include "FileSystem.h"
#include "IniFile.h"

#include <array>
#include <optional>

namespace {

// File names by LanguageIndex, inside the program folder.
constexpr std::array<std::string_view, 3> LanguageFileNames = {
    "Language/Chinese.Ini", "Language/English.Ini", "Language/ChineseF.Ini"};

std::optional<std::string_view> LanguageFileName(std::int32_t languageIndex)
{
    if (languageIndex < 0 || languageIndex >= static_cast<std::int32_t>(LanguageFileNames.size()))
        return std::nullopt;
    return LanguageFileNames[static_cast<std::size_t>(languageIndex)];
}

}  // namespace

std::string LanguageFilePath(const std::string& programFolder, std::int32_t languageIndex)
{
    return programFolder + std::string(LanguageFileName(languageIndex).value_or(""));
}

namespace {

// The file of languageIndex, made when missing; nothing for an index without a file.
std::optional<TIniFile> OpenLanguageFile(const std::string& programFolder, std::int32_t languageIndex)
{
    // Without a file name the path is the bare folder: there is nothing to read or create.
    if (!LanguageFileName(languageIndex))
        return std::nullopt;

    const std::string path = LanguageFilePath(programFolder, languageIndex);
    // A missing file is created empty for the next time; when even that fails (no Language
    // folder) every text simply stays at its default.
    if (!FileExists(path))
        CreateEmptyFile(path);
    return TIniFile(ResolveFileName(path));
}

}  // namespace

std::vector<std::string> ReadLanguageTexts(const std::string& programFolder, std::int32_t languageIndex,
                                           std::string_view section, std::span<const std::string_view> keys)
{
    std::vector<std::string> texts(keys.size());
    if (const auto file = OpenLanguageFile(programFolder, languageIndex))
        for (std::size_t i = 0; i < keys.size(); ++i)
            texts[i] = file->ReadString(section, keys[i], "");
    return texts;
}

std::vector<std::string> ReadLanguageTextsOrEnglish(const std::string& programFolder, std::int32_t languageIndex,
                                                    std::string_view section, std::span<const LanguageText> texts)
{
    const auto file = OpenLanguageFile(programFolder, languageIndex);
    std::vector<std::string> result;
    for (const LanguageText& text : texts)
        result.push_back(file ? file->ReadString(section, text.key, text.english) : std::string(text.english));
    return result;
}
