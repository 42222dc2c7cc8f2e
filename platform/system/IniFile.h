#pragma once
// TIniFile: an INI file read and written by the rules of the Windows private-profile functions.
//
// Lines are "[Section]" and "key=value", ending in LF, CR LF or a lone CR. Blanks (spaces, tabs) around
// names, values and "=" do not count; a line whose first non-blank is ";" is a comment; any
// other line is ignored when read and kept when written. Sections and keys match without regard
// to case; the first section of a name is the section (later ones of the same name are not
// seen), and in it the first key of a name wins. A value is the text after the first "=" with
// surrounding blanks removed, loses one pair of matching single or double quotes, and is cut to
// its first 2047 characters. Integers follow ParseProfileInteger. Bytes are taken as they are:
// any file content reads without failing. A byte-order mark at the start is honoured as the
// profile functions honour it (FileEncoding.h): UTF-8 with a mark and UTF-16 with a mark read as
// the program's 8-bit text and are written back in their own form, mark included.
//
// A write changes only the line it writes (or adds the key after the last non-blank line of its
// section, or the section and the key at the end of the file) and leaves every other byte as it
// was. The file is replaced whole (FileReplacement.h): never half written, keeping its owner,
// group and mode, and written through a symbolic link to its target. Anything under the name
// that is not a regular file (a pipe, a device) is neither read nor written, and opening it
// never blocks. Nothing is held between calls: each call reads the file afresh.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The blanks the rules above trim, and the most characters a value holds.
inline constexpr std::string_view ProfileBlanks = " \t";
inline constexpr std::size_t MaxProfileValueLength = 2047;

// "Unable to write to <path>"
class EIniFileError : public std::runtime_error {
public:
    explicit EIniFileError(const std::string& path);
};

// "0x"/"0X" + hex (text longer than two characters), "$" + hex, or a decimal integer with an
// optional sign, after trimming blanks. Hex stands for the 32-bit pattern, so 0xFFFFFFFF is -1;
// a hex value above 0xFFFFFFFF, or a decimal outside the 32-bit signed range, is no integer.
// Anything else, an empty text included, gives nothing.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

// The text to write for value so that it reads back as value: in double quotes when its end
// blanks, or a pair of quotes around it, would otherwise be lost.
std::string ProfileValueReadingAs(std::string_view value);

// One "key=value" line as read: its section and key as spelled, the value by the rules above,
// and the line's number, counted from 1.
struct IniKeyLine {
    std::string Section;
    std::string Key;
    std::string Value;
    int Line = 0;
    bool operator==(const IniKeyLine&) const = default;
};

// A line a reader of key lines cannot use: neither a comment, a section nor a key line; a key
// line ahead of any section; or a value longer than MaxProfileValueLength, which a read cuts.
enum class IniLineFault { NotAKeyLine, KeyBeforeSection, ValueTooLong };
struct IniUnusableLine {
    int Line = 0;
    std::string Why;
    IniLineFault Fault = IniLineFault::NotAKeyLine;
    std::string Section; // the section it stands in as spelled; empty ahead of any
    std::string Text;    // the line without the blanks at its ends
    bool operator==(const IniUnusableLine&) const = default;
};

// A "[Section]" line: the name as spelled, and the line's number.
struct IniSectionLine {
    std::string Name;
    int Line = 0;
    bool operator==(const IniSectionLine&) const = default;
};

struct IniLines {
    std::vector<IniKeyLine> Keys;
    std::vector<IniUnusableLine> Unusable;
    std::vector<IniSectionLine> Sections;  // in file order, repeated names included
};

// The lines of a file's text (as TIniFile reads it, after its byte-order mark) as ReadLines
// gives them, for a reader of text kept elsewhere.
IniLines IniLinesOf(std::string_view text);
// The lines of a file's bytes (its byte-order mark honoured) as TIniFile::ReadLines reads them.
IniLines ReadIniLines(std::string_view bytes);

class TIniFile {
public:
    explicit TIniFile(std::string path);

    // The value, or defaultValue when the file, the section or the key is missing or unreadable.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // defaultValue also when the value is empty or not an integer.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    struct KeyDefault {
        std::string_view Key;
        std::string_view Default;
    };
    // The values of several keys of one section, in the order given, each as ReadString gives it,
    // from one reading of the file: a reader of many keys neither reads the file once a key nor
    // sees a mix of two versions of it.
    std::vector<std::string> ReadStrings(std::string_view section, std::span<const KeyDefault> keys) const;

    // Every key line of the file in file order, repeated sections and keys included (which the
    // profile rules above never see), for a reader that checks a file line by line; keys ahead
    // of any section are left out. Nothing when the file cannot be read.
    std::optional<std::vector<IniKeyLine>> ReadKeyLines() const;
    // The key lines as ReadKeyLines gives them, every line they leave out that is not blank,
    // a comment or a section, for a reader that refuses such a file, and the section lines.
    // Nothing when unreadable.
    std::optional<IniLines> ReadLines() const;
    // The file's text as the reads above see it. Nothing when unreadable.
    std::optional<std::string> ReadText() const;

    // value is one line of text. Creates the file when it does not exist (never its folder).
    // Throws EIniFileError, leaving the file untouched, when it cannot be written: a file
    // without any write permission bit (the read-only attribute, honoured even for root), a file
    // or folder the user may not write, a folder that does not exist, or a failing disk.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    struct KeyValue {
        std::string_view Key;
        std::string Value;
    };
    // Writes every value in the given order as one replacement of the file: afterwards the file
    // holds all of them or, when the write throws (as WriteString does), none.
    void WriteStrings(std::string_view section, std::span<const KeyValue> values);

    // A key to write, or to remove (its line dropped) when Value is nothing.
    struct KeyChange {
        std::string_view Section;
        std::string Key;
        std::optional<std::string> Value;
    };
    // Makes every change in the given order as one replacement of the file, as WriteStrings
    // writes; removing a key the file lacks changes nothing.
    void WriteChanges(std::span<const KeyChange> changes);

private:
    std::string path_;
};
