#include "LanguageFile.h"

#include "FileSystem.h"
#include "IniFile.h"

#include <array>
#include <optional>

namespace {

struct Language {
    std::string_view FileName;  // inside the program folder
    std::string_view QtLocale;  // of Qt's own texts; English is the language they are written in
};

// The languages by LanguageIndex.
constexpr std::array<Language, 3> Languages{{
    {"Language/Chinese.Ini", "zh_CN"},
    {"Language/English.Ini", ""},
    {"Language/ChineseF.Ini", "zh_TW"},
}};

std::optional<Language> LanguageOf(std::int32_t languageIndex)
{
    if (languageIndex < 0 || languageIndex >= static_cast<std::int32_t>(Languages.size()))
        return std::nullopt;
    return Languages[static_cast<std::size_t>(languageIndex)];
}

std::optional<std::string_view> LanguageFileName(std::int32_t languageIndex)
{
    if (const auto language = LanguageOf(languageIndex))
        return language->FileName;
    return std::nullopt;
}

}  // namespace

std::string LanguageFilePath(const std::string& programFolder, std::int32_t languageIndex)
{
    return programFolder + std::string(LanguageFileName(languageIndex).value_or(""));
}

std::string_view QtTextsLocale(std::int32_t languageIndex)
{
    if (const auto language = LanguageOf(languageIndex))
        return language->QtLocale;
    return {};
}

namespace {

// The file of languageIndex, made when missing; nothing for an index without a file.
std::optional<TIniFile> OpenLanguageFile(const std::string& programFolder, std::int32_t languageIndex)
{
    // Without a file name the path is the bare folder: there is nothing to read or create.
    if (!LanguageFileName(languageIndex))
        return std::nullopt;

    // A Language folder or file name in another case is the same one, as on the original system.
    const std::string path = ResolveFileName(LanguageFilePath(programFolder, languageIndex));
    // A missing file is created empty for the next time; when even that fails (no Language
    // folder) every text simply stays at its default.
    if (!FileExists(path))
        CreateEmptyFile(path);
    return TIniFile(path);
}

}  // namespace

std::vector<std::string> ReadLanguageTexts(const std::string& programFolder, std::int32_t languageIndex,
                                           std::string_view section, std::span<const std::string_view> keys)
{
    std::vector<LanguageText> texts;
    for (const std::string_view key : keys)
        texts.push_back({key, ""});
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, section, texts);
}

std::vector<std::string> ReadLanguageTextsOrEnglish(const std::string& programFolder, std::int32_t languageIndex,
                                                    std::string_view section, std::span<const LanguageText> texts)
{
    std::vector<TIniFile::KeyDefault> keys;
    for (const LanguageText& text : texts)
        keys.push_back({text.key, text.english});
    if (const auto file = OpenLanguageFile(programFolder, languageIndex))
        return file->ReadStrings(section, keys);
    std::vector<std::string> english;
    for (const LanguageText& text : texts)
        english.emplace_back(text.english);
    return english;
}
