#include "EnvironmentFile.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "SettingsLocation.h"

#include <array>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view FileName = "Environment.ini";
constexpr std::string_view Section = "Main";

struct EnvironmentKey {
    std::string_view Name;
    std::int32_t Default;
    std::int32_t& (*Field)(Environment&);
};

// The file's keys in the order they are read and written.
constexpr std::array<EnvironmentKey, 7> Keys{{
    {"Port", 1, [](Environment& e) -> std::int32_t& { return e.Line.Port; }},
    {"Baud", 4, [](Environment& e) -> std::int32_t& { return e.Line.Baud; }},
    {"Parity", 2, [](Environment& e) -> std::int32_t& { return e.Line.Parity; }},
    {"DataBits", 0, [](Environment& e) -> std::int32_t& { return e.Line.DataBits; }},
    {"StopBits", 1, [](Environment& e) -> std::int32_t& { return e.Line.StopBits; }},
    {"language_index", 1, [](Environment& e) -> std::int32_t& { return e.LanguageIndex; }},
    {"sleep_time", 3000, [](Environment& e) -> std::int32_t& { return e.Line.SleepTime; }},
}};

// A default-constructed Environment and the file's defaults must be the same settings.
constexpr bool DefaultsAgree()
{
    Environment defaults;
    for (const EnvironmentKey& key : Keys)
        if (key.Field(defaults) != key.Default)
            return false;
    return true;
}
static_assert(DefaultsAgree());

} // namespace

std::string EnvironmentFilePath(const std::string& programFolder)
{
    return ConfigFileToWrite(programFolder, std::string(FileName));
}

Environment ReadEnvironmentFile(const std::string& programFolder)
{
    const std::string path = ConfigFileToRead(programFolder, std::string(FileName));
    if (!FileExists(path))
        CreateEmptyFile(path); // a missing Config folder is no error: the defaults hold

    std::vector<TIniFile::KeyDefault> keys;
    for (const EnvironmentKey& key : Keys)
        keys.push_back({key.Name, ""});
    const std::vector<std::string> values = TIniFile(path).ReadStrings(Section, keys);
    Environment environment;
    for (std::size_t i = 0; i < Keys.size(); ++i)
        Keys[i].Field(environment) = ParseProfileInteger(values[i]).value_or(Keys[i].Default);
    return environment;
}

void WriteEnvironmentFile(const std::string& programFolder, const Environment& environment)
{
    // Failures here show up as the write's own error below.
    CreateFolders(ConfigFolderToWrite(programFolder));
    const std::string path = EnvironmentFilePath(programFolder);
    if (!FileExists(path))
        CreateEmptyFile(path);

    // One replacement of the file for all seven keys: a program killed meanwhile leaves the old
    // file or the new one, never a mix.
    Environment values = environment;
    std::vector<TIniFile::KeyValue> lines;
    for (const EnvironmentKey& key : Keys)
        lines.push_back({key.Name, std::to_string(key.Field(values))});
    TIniFile(path).WriteStrings(Section, lines);
}
