#include "EnvironmentFile.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "SettingsLocation.h"

#include <algorithm>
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

constexpr std::string_view StopListSection = "StopList";
constexpr std::string_view MinStopKey = "MinStop";
constexpr std::string_view MergeGapKey = "MergeGap";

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

namespace {

// The settings file to write, made with its folders where missing; failures here show up as the
// write's own error.
std::string FileToWrite(const std::string& programFolder)
{
    CreateFolders(ConfigFolderToWrite(programFolder));
    const std::string path = EnvironmentFilePath(programFolder);
    if (!FileExists(path))
        CreateEmptyFile(path);
    return path;
}

} // namespace

void WriteEnvironmentFile(const std::string& programFolder, const Environment& environment)
{
    const std::string path = FileToWrite(programFolder);

    // One replacement of the file for all seven keys: a program killed meanwhile leaves the old
    // file or the new one, never a mix.
    Environment values = environment;
    std::vector<TIniFile::KeyValue> lines;
    for (const EnvironmentKey& key : Keys)
        lines.push_back({key.Name, std::to_string(key.Field(values))});
    TIniFile(path).WriteStrings(Section, lines);
}

StopListOptions ReadStopListSettings(const std::string& programFolder)
{
    const std::string path = ConfigFileToRead(programFolder, std::string(FileName));
    if (!FileExists(path))
        return {};
    const std::array<TIniFile::KeyDefault, 2> keys{{{MinStopKey, ""}, {MergeGapKey, ""}}};
    const auto values = TIniFile(path).ReadStrings(StopListSection, keys);
    const auto milliseconds = [](const std::string& value) { return std::max<std::int64_t>(ParseProfileInteger(value).value_or(0), 0) * 1000; };
    return {milliseconds(values[0]), milliseconds(values[1])};
}

void WriteStopListSettings(const std::string& programFolder, const StopListOptions& options)
{
    const std::array<TIniFile::KeyValue, 2> values{{{MinStopKey, std::to_string(options.MinMs / 1000)},
                                                    {MergeGapKey, std::to_string(options.MergeGapMs / 1000)}}};
    TIniFile(FileToWrite(programFolder)).WriteStrings(StopListSection, values);
}
