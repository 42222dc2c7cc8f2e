// The INI file over arbitrary file bytes, and one write into them. Besides the sanitizers'
// reports it checks that text decoded from any bytes encodes back to bytes that decode the same,
// that the file reads as its bytes do, that a value written reads back as it was, and that
// the write leaves every other key line as it was.
#include "FuzzCheck.h"

#include "FileEncoding.h"
#include "FileSystem.h"
#include "IniFile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

void CheckEncodingRoundTrip(std::string_view bytes)
{
    const DecodedText decoded = DecodeText(bytes);
    const DecodedText again = DecodeText(EncodeText(decoded.Encoding, decoded.Text));
    Check(again.Encoding == decoded.Encoding && again.Text == decoded.Text, "decoded text does not encode back to the same");
}

void CheckLines(const IniLines& lines)
{
    int previous = 0;
    for (const IniKeyLine& line : lines.Keys) {
        Check(line.Line > previous, "key lines out of order");
        previous = line.Line;
        const std::string all = line.Section + line.Key + line.Value;
        Check(all.find_first_of("\r\n") == std::string::npos, "a line break inside a key line");
        Check(line.Value.size() <= MaxProfileValueLength, "a value longer than a value holds");
    }
}

// A name or value as a write takes it: one line that a read gives back as it is.
bool WritableName(std::string_view name, std::string_view notAt, std::string_view notFirst)
{
    return name.find_first_of("\r\n") == std::string_view::npos && name.find_first_of(notAt) == std::string_view::npos &&
           (name.empty() || notFirst.find(name.front()) == std::string_view::npos) &&
           name.find_first_not_of(ProfileBlanks) == 0 && name.find_last_not_of(ProfileBlanks) == name.size() - 1;
}

// The program's text is UTF-8; a file in UTF-16 holds only text that survives its encoding.
bool Encodable(TextEncoding encoding, std::string_view text)
{
    return DecodeText(EncodeText(encoding, text)).Text == text;
}

using KeyLine = std::tuple<std::string, std::string, std::string>;

// The key lines other than those of section and key, without their line numbers.
std::vector<KeyLine> OtherKeyLines(const IniLines& lines, std::string_view section, std::string_view key)
{
    std::vector<KeyLine> others;
    for (const IniKeyLine& line : lines.Keys)
        if (!SameNameIgnoringCase(line.Section, section) || !SameNameIgnoringCase(line.Key, key))
            others.emplace_back(line.Section, line.Key, line.Value);
    return others;
}

void CheckWrite(const std::string& path, std::string_view bytes, FuzzedDataProvider& input)
{
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(MaxProfileValueLength);
    const TextEncoding encoding = DecodeText(bytes).Encoding;
    const bool writable = WritableName(section, "]", ";") && !section.empty() && WritableName(key, "=", ";[") &&
                          !key.empty() && value.find_first_of("\r\n") == std::string::npos &&
                          Encodable(encoding, section) && Encodable(encoding, key) && Encodable(encoding, value);
    if (!writable)
        return;
    WriteWholeFile(path, bytes);
    TIniFile file(path);
    const IniLines before = *file.ReadLines();
    file.WriteString(section, key, ProfileValueReadingAs(value));
    Check(file.ReadString(section, key, "\x01 none") == value, "a value written reads back otherwise");
    const IniLines after = *file.ReadLines();
    Check(OtherKeyLines(after, section, key) == OtherKeyLines(before, section, key), "a write changed another key line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string bytes = input.ConsumeRandomLengthString(size);
    CheckEncodingRoundTrip(bytes);
    const IniLines lines = ReadIniLines(bytes);
    CheckLines(lines);
    const std::string path = ScratchFile("Settings.ini");
    WriteWholeFile(path, bytes);
    const auto fromFile = TIniFile(path).ReadLines();
    Check(fromFile && fromFile->Keys == lines.Keys && fromFile->Unusable == lines.Unusable && fromFile->Sections == lines.Sections,
          "the file reads otherwise than its bytes");
    CheckWrite(path, bytes, input);
    return 0;
}
