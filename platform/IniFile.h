#pragma once
// TIniFile: an INI file read and written by the rules of the Windows private-profile functions.
//
// Sections and keys match without regard to case; the first match wins. A value is the text
// after "=" with surrounding blanks removed, loses one pair of matching single or double quotes,
// and is cut to its first 2047 characters. Integers follow ParseProfileInteger. A write changes
// only the line it writes (or appends the key, or the section and the key) and leaves every
// other byte as it was; it goes to a temporary file beside the original that then replaces it,
// so a write never leaves a half-written file. Nothing is held between calls: each call reads
// the file afresh.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// "Unable to write to <path>"
class EIniFileError : public std::runtime_error {
public:
    explicit EIniFileError(const std::string& path);
};

// "0x"/"0X" + hex (text longer than two characters), "$" + hex, or a signed decimal integer,
// after trimming blanks. Anything else, an empty text included, gives nothing.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    // Throws EIniFileError when the file cannot be written (a read-only file stays untouched).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
    std::string path_;
};
