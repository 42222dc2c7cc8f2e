/*
 * Reads an INI file as text, finds or lists its key lines, and edits that text to write it back.
 * File reads start in ReadRegularFile; ReadStrings then looks keys up with Locate, while ReadLines
 * lists them with IniLinesOf, and both rest on LineReader and Classify. Writes end in
 * WriteChanges, which edits the decoded text in memory and replaces the file once. The parsing
 * helpers return views into the text, which has to outlive them unchanged.
 */
#include "IniFile.h"

#include "FileEncoding.h"
#include "FileReplacement.h"
#include "FileSystem.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(ProfileBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(ProfileBlanks) - first + 1);
}

// ---- integers ----

std::optional<std::int32_t> ParseHex(std::string_view digits)
{
    // Unsigned, so from_chars takes no minus sign and the whole range up to 0xFFFFFFFF fits;
    // "100000000" is out of range and gives nothing.
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    if (digits.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return static_cast<std::int32_t>(value); // the 32-bit pattern: 0xFFFFFFFF is -1
}

std::optional<std::int32_t> ParseDecimal(std::string_view text)
{
    // The sign is taken off by hand because from_chars knows no '+'. The digit test then refuses a
    // second sign, as in "+-5", which from_chars would accept.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // 64 bits hold the magnitude 2147483648, which -2147483648 needs and a 32-bit signed value
    // cannot hold; the range is tested once the sign is back.
    std::int64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// ---- lines ----

// One line of the file: its content [begin, end) and its line break [end, next).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// Walks a text line by line. "a\r\nb" gives {0, 1, 3} and then {3, 4, 4}, where end equals next
// because no break follows; a line break at the very end starts no further empty line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::optional<Line> Next()
    {
        if (position_ >= text_.size())
            return std::nullopt;
        Line line{position_, text_.size(), text_.size()};
        const auto lineEnd = text_.find_first_of("\r\n", position_);
        if (lineEnd != std::string_view::npos) {
            line.end = lineEnd;
            // CR LF counts as one break; taken singly, its LF would add a blank line and shift the
            // line numbers that IniLinesOf counts.
            line.next = text_.substr(lineEnd).starts_with("\r\n") ? lineEnd + 2 : lineEnd + 1;
        }
        position_ = line.next;
        return line;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

struct Entry {
    enum Kind { Blank, Comment, Section, Key, Other } kind;
    std::string_view name;
    std::string_view value;
};

// The order of the tests decides: ";a=b" is a comment, and "[a=b" without a closing bracket is
// Other, not a key. Text after the bracket is ignored, so "[ Main ] x" is the section "Main".
Entry Classify(std::string_view content)
{
    const std::string_view text = Trim(content);
    if (text.empty())
        return {Entry::Blank, {}, {}};
    if (text.front() == ';')
        return {Entry::Comment, {}, {}};
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return {Entry::Other, {}, {}};
        return {Entry::Section, Trim(text.substr(1, close - 1)), {}};
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return {Entry::Other, {}, {}};
    return {Entry::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Where a key stands in the text: its line when present, else the last non-blank line of its
// section (the header at least) when the section is present.
struct Location {
    std::optional<Line> keyLine;
    std::string_view keyName; // as spelled in the file
    std::string_view value;   // raw, trimmed
    std::optional<Line> sectionLastLine;
};

Location Locate(std::string_view text, std::string_view section, std::string_view key)
{
    Location found;
    LineReader lines(text);
    while (const auto line = lines.Next()) {
        const Entry entry = Classify(text.substr(line->begin, line->end - line->begin));
        // sectionLastLine also marks that the section was found; until then, keys of other
        // sections pass by.
        if (!found.sectionLastLine) {
            if (entry.kind == Entry::Section && SameNameIgnoringCase(entry.name, section))
                found.sectionLastLine = line;
            continue;
        }
        if (entry.kind == Entry::Section)
            break;
        if (entry.kind == Entry::Key && SameNameIgnoringCase(entry.name, key)) {
            found.keyLine = line;
            found.keyName = entry.name;
            found.value = entry.value;
            break;
        }
        // Blank lines do not move the insertion point: in "[A]", "x=1", "", "[B]" a new key of A
        // goes right after "x=1", above the blank line.
        if (entry.kind != Entry::Blank)
            found.sectionLastLine = line;
    }
    return found;
}

// A value in a pair of matching quotes, which a read takes off.
bool QuotedPair(std::string_view value)
{
    // The size test keeps a single quote character from matching itself as both ends.
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

std::string_view Unquoted(std::string_view value)
{
    return QuotedPair(value) ? value.substr(1, value.size() - 2) : value;
}

std::string ValueText(std::string_view value)
{
    // The quotes come off before the cut, so they do not count towards the limit.
    return std::string(Unquoted(value).substr(0, MaxProfileValueLength));
}

// New lines follow the file's own line breaks: those of its first line (LF when it has none).
std::string_view LineBreakOf(std::string_view text)
{
    LineReader lines(text);
    const auto first = lines.Next();
    if (!first || first->end == first->next)
        return "\n";
    return text.substr(first->end, first->next - first->end);
}

// Sets the key in one of three ways: its line is rewritten, a line is added to the section, or
// section and key go to the end. value goes in as it is, so it must hold no line break and already
// carry any quotes it needs (ProfileValueReadingAs).
std::string WithValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value)
{
    const Location found = Locate(text, section, key);
    const std::string_view lineBreak = LineBreakOf(text);
    std::string result;
    if (found.keyLine) {
        result.append(text.substr(0, found.keyLine->begin));
        // The key keeps the file's spelling, but the blanks around it and '=' go: "  Port = 1" set
        // to 5 becomes "Port=5". The old line break follows from end on.
        result.append(found.keyName).append("=").append(value);
        result.append(text.substr(found.keyLine->end));
    } else if (found.sectionLastLine) {
        const Line& last = *found.sectionLastLine;
        result.append(text.substr(0, last.next));
        if (last.end == last.next) // the file's last line, without a line break
            result.append(lineBreak);
        result.append(key).append("=").append(value).append(lineBreak);
        result.append(text.substr(last.next));
    } else {
        result.append(text);
        // An unfinished last line is closed first, or the header would become part of it.
        if (!text.empty() && !text.ends_with('\n') && !text.ends_with('\r'))
            result.append(lineBreak);
        result.append("[").append(section).append("]").append(lineBreak);
        result.append(key).append("=").append(value).append(lineBreak);
    }
    return result;
}

std::string WithoutKey(std::string_view text, std::string_view section, std::string_view key)
{
    const Location found = Locate(text, section, key);
    if (!found.keyLine)
        return std::string(text);
    // Going on from next drops the line break too. A later line with the same key in the section
    // then becomes the one that reads find.
    std::string result(text.substr(0, found.keyLine->begin));
    result.append(text.substr(found.keyLine->next));
    return result;
}

// ---- files ----

// A regular file whole, as text. Nothing when it cannot be read; *missing then says whether
// nothing exists under the name (or its folder does not). Opened without blocking, so a pipe
// under the name cannot stall the program; anything but a regular file is unreadable.
std::optional<DecodedText> ReadRegularFile(const std::string& path, bool* missing = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // errno is looked at right after open, before another call can change it.
    if (missing)
        *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    // After a failed read the bytes so far are dropped, so a partial file does not pass for the
    // whole content, which WriteChanges would write back.
    return ok ? std::optional<DecodedText>(DecodeText(bytes)) : std::nullopt;
}

// The key lines and the unusable lines of decoded text.
} // namespace

EIniFileError::EIniFileError(const std::string& path) : std::runtime_error("Unable to write to " + path) {}

std::optional<std::int32_t> ParseProfileInteger(std::string_view text)
{
    text = Trim(text);
    // A bare "0x" goes on to ParseDecimal, which stops at the 'x' and gives nothing, as it does
    // for a signed "-0x10".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text.substr(2));
    if (text.starts_with('$'))
        return ParseHex(text.substr(1));
    return ParseDecimal(text);
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const KeyDefault wanted[] = {{key, defaultValue}};
    return ReadStrings(section, wanted).front();
}

std::vector<std::string> TIniFile::ReadStrings(std::string_view section, std::span<const KeyDefault> keys) const
{
    const auto file = ReadRegularFile(path_);
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const KeyDefault& key : keys) {
        // An unreadable file yields an empty Location and so the defaults. A key that is present
        // with an empty value gives the empty text, not its default.
        const Location found = file ? Locate(file->Text, section, key.Key) : Location{};
        values.push_back(found.keyLine ? ValueText(found.value) : std::string(key.Default));
    }
    return values;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    // A missing key reads as empty text, which is no integer, so one value_or covers the missing
    // and the malformed value alike.
    return ParseProfileInteger(ReadString(section, key, {})).value_or(defaultValue);
}

std::optional<std::vector<IniKeyLine>> TIniFile::ReadKeyLines() const
{
    auto lines = ReadLines();
    if (!lines)
        return std::nullopt;
    return std::move(lines->Keys);
}

IniLines IniLinesOf(std::string_view text)
{
    IniLines read;
    // Nothing until the first header, which keeps "no section yet" apart from a section with an
    // empty name, "[]".
    std::optional<std::string_view> section;
    LineReader lines(text);
    for (int number = 1; const auto line = lines.Next(); ++number) {
        const std::string_view content = text.substr(line->begin, line->end - line->begin);
        const Entry entry = Classify(content);
        const auto unusable = [&](IniLineFault fault, std::string why) {
            read.Unusable.push_back({number, std::move(why), fault, std::string(section.value_or("")), std::string(Trim(content))});
        };
        if (entry.kind == Entry::Section) {
            section = entry.name;
            read.Sections.push_back({std::string(entry.name), number});
        } else if (entry.kind == Entry::Other)
            unusable(IniLineFault::NotAKeyLine, "neither [Section] nor KEY=VALUE");
        else if (entry.kind == Entry::Key && !section)
            unusable(IniLineFault::KeyBeforeSection, "a key before any [Section]");
        else if (entry.kind == Entry::Key) {
            // A value too long is listed twice: here with its full line as unusable, and then
            // among the keys, cut by ValueText.
            if (Unquoted(entry.value).size() > MaxProfileValueLength)
                unusable(IniLineFault::ValueTooLong, "a value longer than " + std::to_string(MaxProfileValueLength) + " characters");
            read.Keys.push_back({std::string(*section), std::string(entry.name), ValueText(entry.value), number});
        }
    }
    return read;
}

IniLines ReadIniLines(std::string_view bytes)
{
    return IniLinesOf(DecodeText(bytes).Text);
}

std::optional<IniLines> TIniFile::ReadLines() const
{
    const auto text = ReadText();
    if (!text)
        return std::nullopt;
    return IniLinesOf(*text);
}

std::optional<std::string> TIniFile::ReadText() const
{
    auto file = ReadRegularFile(path_);
    if (!file)
        return std::nullopt;
    return std::move(file->Text);
}

std::string ProfileValueReadingAs(std::string_view value)
{
    std::string reading(value);
    // A read takes off the outer pair alone, so a value that has quotes of its own is written with
    // two pairs and reads back with one. A lone quote character is no pair and stays as it is.
    if (QuotedPair(value) || Trim(value).size() != value.size()) {
        reading.insert(reading.begin(), '"');
        reading += '"';
    }
    return reading;
}

void TIniFile::WriteStrings(std::string_view section, std::span<const KeyValue> values)
{
    std::vector<KeyChange> changes;
    for (const KeyValue& value : values)
        changes.push_back({section, std::string(value.Key), value.Value});
    WriteChanges(changes);
}

void TIniFile::WriteChanges(std::span<const KeyChange> changes)
{
    bool missing = false;
    const auto file = ReadRegularFile(path_, &missing);
    // An existing file that cannot be read stops the write here; going on with empty content would
    // lose what the file holds.
    if (!file && !missing)
        throw EIniFileError(path_);
    // A read-only file, or a read-only folder for a file that is new, refuses even root.
    if (!MayWrite(file ? path_ : FolderOf(path_)))
        throw EIniFileError(path_);

    DecodedText content = file.value_or(DecodedText{});
    // Each change searches the text the previous one left, so for a repeated key the last change
    // wins, and further keys of a new section find its header already there.
    for (const KeyChange& change : changes)
        content.Text = change.Value ? WithValue(content.Text, change.Section, change.Key, *change.Value)
                                    : WithoutKey(content.Text, change.Section, change.Key);
    // Encoded in the form the file was read in. This single replacement comes after all changes
    // are applied, so a failure before it leaves the file untouched.
    if (!ReplaceFileContent(path_, EncodeText(content.Encoding, content.Text)))
        throw EIniFileError(path_);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const KeyValue single{key, std::string(value)};
    WriteStrings(section, {&single, 1});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}
