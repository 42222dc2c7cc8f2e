/*
 * Holds TIniFile and its helpers to exact rules for reading and writing, down to the bytes left on
 * disk. A typical test puts content into a TempFolder, reads or writes through a TIniFile made
 * from the path, and compares the values or the whole file. Several tests build one TIniFile and
 * then rewrite the file beneath it, so they need each call to look at the file afresh.
 * FolderListing shows whether temporary files stayed behind, and StatusOf whether the kind, owner
 * and mode of a file survived a write.
 */
#include "IniFile.h"

#include "ErrorOf.h"
#include "TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lists the direct entries only, dot files included, so a left-over temporary file shows up. A
// directory iterator gives no fixed order; sorting lets tests compare the whole list.
std::vector<std::string> FolderListing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ParseProfileInteger, ReadsHexDollarHexAndSignedDecimal)
{
    // Hex digits fill 32 bits that are then taken as signed: 0xFFFFFFFF reads as -1 and $80000000
    // as INT32_MIN. Leading zeros do not count towards that width, so the twelve digits of
    // 0x000000000001 give 1, and 007 is decimal, not octal.
    const struct { const char* text; std::int32_t value; } cases[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"$10", 16}, {"$ff", 255}, {"-2", -2}, {"+7", 7}, {"0", 0},
        {" \t12 ", 12}, {"007", 7}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1}, {"$80000000", INT32_MIN}, {"0x000000000001", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << c.text;
}

TEST(ParseProfileInteger, RejectsEverythingElse)
{
    // A refused text gives nullopt, not a clamped or partly read number. A sign belongs to decimal
    // only and must touch its digits. 2147483648 is one too many in decimal, although the same
    // amount is accepted when written as $80000000.
    const char* cases[] = {
        "", "  ", "COM2", "12abc", "1 2", "0x", "0x1G", "$", "-0x10", "0x-1", "$+1", "- 5", "+-5", "--5",
        "x1F", "1.5", "2147483648", "-2147483649", "99999999999999999999", "0x100000000", "$1FFFFFFFF",
    };
    for (const char* text : cases)
        EXPECT_EQ(ParseProfileInteger(text), std::nullopt) << text;
}

TEST(IniFile, ReadsValuesByTheProfileRules)
{
    using namespace std::string_literals;
    // One matching pair of quotes is removed after the blanks are trimmed, so three quotes read as
    // one, while a lone or mixed quote stays. The first of several equal keys wins. Literals with
    // the s suffix keep the bytes after an embedded zero, where a plain literal would end.
    const struct { std::string content; const char* section; const char* key; std::string expected; } cases[] = {
        {"[Main]\nPort=5\n", "Main", "Port", "5"},
        {"[MAIN]\nPORT=5\n", "main", "port", "5"},
        {"  [ Main ]  \n  Port  =  5 6  \n", "Main", "Port", "5 6"},
        {"[Main]\r\nPort=5\r\nBaud=6\r\n", "Main", "Port", "5"},
        {"[Main]\nPort=5", "Main", "Port", "5"},
        {"[Main]\nPort=a=b\n", "Main", "Port", "a=b"},
        {"[Main]\nPort=\"quoted text\"\n", "Main", "Port", "quoted text"},
        {"[Main]\nPort=' x '\n", "Main", "Port", " x "},
        {"[Main]\nPort=\"mixed'\n", "Main", "Port", "\"mixed'"},
        {"[Main]\nPort=\"\n", "Main", "Port", "\""},
        {"[Main]\nPort=\"\"\"\n", "Main", "Port", "\""},
        {"[Main]\nPort=\n", "Main", "Port", ""},
        {"[Main]\nPort=1\nPort=2\n", "Main", "Port", "1"},
        {"[Main]\nPort=1\n[main]\nPort=2\n", "Main", "Port", "1"},
        {"[Other]\nPort=1\n[Main]\nPort=2\n", "Main", "Port", "2"},
        // The first section of a name is the section: later ones of that name are not seen.
        {"[Main]\nBaud=1\n[Other]\n[Main]\nPort=2\n", "Main", "Port", "default"},
        {"Port=1\n[Main]\n", "Main", "Port", "default"},
        {"[Main]\n;Port=1\n", "Main", "Port", "default"},
        {"[Main]\nPort\n", "Main", "Port", "default"},
        {"[Main\nPort=1\n", "Main", "Port", "default"},
        {"[Main]\n[Other]\nPort=1\n", "Main", "Port", "default"},
        {"\0\xff\x01[x\n\r\n[Main]\0\nPort=\0\x80z\n"s, "Main", "Port", "\0\x80z"s},
        {"\0\xff\x01[x\n\r\n[Main]\nPort=\0\x80z\n"s, "Main", "Port", "\0\x80z"s},
        {"", "Main", "Port", "default"},
    };
    const TempFolder folder;
    // The file does not exist yet: making a TIniFile must not need it.
    const TIniFile file(folder.file("test.ini"));
    for (const auto& c : cases) {
        // Each row replaces the content under the same TIniFile, so a value remembered from the
        // row before would show as a failure.
        folder.writeFile("test.ini", c.content);
        EXPECT_EQ(file.ReadString(c.section, c.key, "default"), c.expected) << c.content;
    }
}

// ReadString is ReadStrings of one key, so the rules above hold for each key here.
TEST(IniFile, ReadsSeveralKeysOfASectionEachWithItsOwnDefault)
{
    const TempFolder folder;
    const TIniFile file(folder.file("test.ini"));
    // Port is asked for twice with different defaults. The answers come in the order of the keys,
    // one for each entry: both are 5 when the key exists, but p and again when it does not.
    const TIniFile::KeyDefault keys[] = {{"Port", "p"}, {"BAUD", "b"}, {"Missing", "m"}, {"Port", "again"}, {"Other", ""}};
    EXPECT_EQ(file.ReadStrings("Main", keys), (std::vector<std::string>{"p", "b", "m", "again", ""})) << "no file";
    folder.writeFile("test.ini", "[Main]\nPort=5\nbaud=6\n[Other]\nOther=7\n");
    EXPECT_EQ(file.ReadStrings("main", keys), (std::vector<std::string>{"5", "6", "m", "5", ""}));
    // A section that is not there gives the same answers as a file that is not there.
    EXPECT_EQ(file.ReadStrings("Absent", keys), (std::vector<std::string>{"p", "b", "m", "again", ""}));
    EXPECT_TRUE(file.ReadStrings("Main", {}).empty());
}

TEST(IniFile, ReadsEveryKeyLineWithItsNumber)
{
    TempFolder folder;
    const std::string content = "Lost=1\n[One]\r\n; note\n A = \"x\" \n\nother\n[Two]\nb=2\n[one]\na=3\nA=4";
    folder.writeFile("a.ini", content);
    // Unlike ReadString, this listing keeps repeated sections and repeated keys, spelled as in the
    // file. Lost=1 is left out because it stands before any section.
    const std::vector<IniKeyLine> expected = {
        {"One", "A", "x", 4}, {"Two", "b", "2", 8}, {"one", "a", "3", 10}, {"one", "A", "4", 11}};
    EXPECT_EQ(TIniFile(folder.file("a.ini")).ReadKeyLines(), expected);
    // A missing file gives nullopt, which a caller can tell apart from a file without keys.
    EXPECT_EQ(TIniFile(folder.file("missing.ini")).ReadKeyLines(), std::nullopt);
    const std::vector<IniSectionLine> sections = {{"One", 2}, {"Two", 7}, {"one", 9}};
    EXPECT_EQ(TIniFile(folder.file("a.ini")).ReadLines()->Sections, sections);
    // ReadIniLines takes the bytes directly. The mark in front must neither shift the line numbers
    // nor become part of the first line.
    const IniLines fromBytes = ReadIniLines("\xEF\xBB\xBF" + content);
    EXPECT_EQ(fromBytes.Keys, expected) << "the bytes with a byte-order mark read as the file does";
    EXPECT_EQ(fromBytes.Sections, sections);
}

TEST(IniFile, CutsValuesTo2047Characters)
{
    const TempFolder folder;
    // The value has 2050 characters inside its quotes. The opening quote is not counted against
    // the limit, otherwise only 2046 of the letters would come back.
    const std::string long_value = std::string(2047, 'a') + "bcd";
    folder.writeFile("test.ini", "[Main]\nText=\"" + long_value + "\"\nNext=1\n");
    const TIniFile file(folder.file("test.ini"));
    EXPECT_EQ(file.ReadString("Main", "Text", ""), std::string(2047, 'a'));
    // The cut applies to the value, not to the position in the file: the rest of the long line is
    // passed over and the next key is found.
    EXPECT_EQ(file.ReadInteger("Main", "Next", 0), 1);
}

TEST(IniFile, ReadsIntegersWithTheDefaultForAnythingElse)
{
    const TempFolder folder;
    // Quoted shows that the quotes come off before the number is parsed.
    folder.writeFile("test.ini", "[Main]\nHex=0x1F\nQuoted=\"-2\"\nName=COM2\nEmpty=\nBlank=   \n");
    const TIniFile file(folder.file("test.ini"));
    EXPECT_EQ(file.ReadInteger("Main", "Hex", 7), 31);
    EXPECT_EQ(file.ReadInteger("Main", "Quoted", 7), -2);
    // Empty and Blank are present in the file, yet they give the default 7 and not 0, because an
    // empty text is no integer.
    for (const char* key : {"Name", "Empty", "Blank", "Missing"})
        EXPECT_EQ(file.ReadInteger("Main", key, 7), 7) << key;
    EXPECT_EQ(TIniFile(folder.file("missing.ini")).ReadInteger("Main", "Hex", 7), 7);
    // Here the path is the folder itself, which reads like a missing file instead of raising an
    // error.
    EXPECT_EQ(TIniFile(folder.path()).ReadInteger("Main", "Hex", 7), 7);
}

TEST(IniFile, FindsKeysAfterAMegabyteLine)
{
    const TempFolder folder;
    std::string junk(1 << 20, '\0');
    // Fills the megabyte with the byte values 0 to 250 in turn. Line feeds and carriage returns
    // become x, since either one would end the line and leave the rest as separate lines.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i % 251 == '\n' || i % 251 == '\r' ? 'x' : i % 251);
    folder.writeFile("test.ini", "[Main]\nJunk=" + junk + "\nPort=3\n");
    TIniFile file(folder.file("test.ini"));
    EXPECT_EQ(file.ReadInteger("Main", "Port", 1), 3);
    EXPECT_EQ(file.ReadString("Main", "Junk", "").size(), 2047u);

    // Reading cuts the long value to 2047 characters, but a write to another key must carry the
    // full line over unchanged.
    file.WriteInteger("Main", "Port", 4);
    EXPECT_EQ(folder.readFile("test.ini"), "[Main]\nJunk=" + junk + "\nPort=4\n");
}

TEST(IniFile, WritesOnlyTheLineItChanges)
{
    using namespace std::string_literals;
    // A replaced line keeps the key as the file spells it but loses its blanks: the line with port
    // = 3 becomes port=5. A new key goes after the last line of its section that is not blank, so
    // the empty line before [Other] stays where it was. Added lines take the line ending already
    // used in the file, and an unterminated last line is ended first if something has to follow
    // it.
    const struct { std::string before; const char* section; const char* key; std::string after; } cases[] = {
        {"", "Main", "Port", "[Main]\nPort=5\n"},
        {"x", "Main", "Port", "x\n[Main]\nPort=5\n"},
        {"[Other]\r\nx=1\r\n", "Main", "Port", "[Other]\r\nx=1\r\n[Main]\r\nPort=5\r\n"},
        {"[main]\n  port = 3 \n; note\n[Other]\nPort=9\n", "Main", "Port", "[main]\nport=5\n; note\n[Other]\nPort=9\n"},
        {"[Main]\r\nPort=3\r\nBaud=1", "Main", "Port", "[Main]\r\nPort=5\r\nBaud=1"},
        {"[Main]\nBaud=1\n; note\n\n[Other]\n", "Main", "Port", "[Main]\nBaud=1\n; note\nPort=5\n\n[Other]\n"},
        {"[Main]\nBaud=1", "Main", "Port", "[Main]\nBaud=1\nPort=5\n"},
        {"[Main]\n\n", "Main", "Port", "[Main]\nPort=5\n\n"},
        {"[Main]\nPort=1\n[Main]\nPort=2\n", "Main", "Port", "[Main]\nPort=5\n[Main]\nPort=2\n"},
        {"\0junk\xff\n[Main]\0\nPort=\0\n"s, "Main", "Port", "\0junk\xff\n[Main]\0\nPort=5\n"s},
    };
    const TempFolder folder;
    TIniFile file(folder.file("test.ini"));
    for (const auto& c : cases) {
        // The rows run through one TIniFile, so each write must start from the bytes just placed
        // here and not from what the previous write produced.
        folder.writeFile("test.ini", c.before);
        file.WriteString(c.section, c.key, "5");
        EXPECT_EQ(folder.readFile("test.ini"), c.after) << c.before;
    }
    // The folder holds nothing but the INI file after all these writes, so no temporary file
    // outlives its write.
    EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{"test.ini"});
}

// Whatever the file holds, a value written can be read back and the write never fails.
TEST(IniFile, WritesAndReadsBackInAnyBytes)
{
    // Mostly characters with a meaning in the format, plus the letters of main and k, so that
    // short random texts often form headers, keys and broken pieces of them. There is \xff but no
    // \xfe, so a UTF-16 mark cannot arise by chance.
    const char alphabet[] = {'[', ']', '=', '\n', '\r', ';', ' ', '\t', '"', 'm', 'M', 'a', 'i', 'n', 'k', '\0', '\xff'};
    // The fixed seed gives the same texts on each run of the same build, so a failing round can be
    // repeated.
    std::mt19937 random(20240601);
    // Both bounds are included, hence the - 1. The array is a list of characters without a closing
    // zero, so its size is the number of choices.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> length(0, 60);
    const TempFolder folder;
    TIniFile file(folder.file("test.ini"));
    for (int round = 0; round < 300; ++round) {
        std::string bytes(length(random), ' ');
        for (char& c : bytes)
            c = alphabet[pick(random)];
        folder.writeFile("test.ini", bytes);
        // Written as main and k but read as Main and K: the two calls must settle on the same
        // section and key whatever spelling the random bytes contain.
        file.WriteString("main", "k", "value");
        EXPECT_EQ(file.ReadString("Main", "K", "default"), "value") << testing::PrintToString(bytes);
    }
}

TEST(IniFile, CreatesAMissingFileAndKeepsPermissions)
{
    const TempFolder folder;
    TIniFile created(folder.file("new.ini"));
    // With no file there is no line ending to follow, and the new file gets plain line feeds.
    created.WriteInteger("Main", "Port", -3);
    EXPECT_EQ(folder.readFile("new.ini"), "[Main]\nPort=-3\n");

    folder.writeFile("shared.ini", "[Main]\n");
    // 0640 differs from the 0644 that new files commonly get, so a write that replaced the file
    // without carrying its mode over would normally show.
    fs::permissions(folder.file("shared.ini"), fs::perms(0640));
    TIniFile(folder.file("shared.ini")).WriteInteger("Main", "Port", 2);
    EXPECT_EQ(fs::status(folder.file("shared.ini")).permissions(), fs::perms(0640));
}

// Root may write any file, so the read-only attribute (no write bit) must be honoured by the
// INI file itself for the refusal to show in every account.
TEST(IniFile, RefusesAReadOnlyFileAndLeavesItUntouched)
{
    const TempFolder folder;
    const std::string content = "[Main]\r\nPort=1\r\n; keep\r\n";
    folder.writeFile("test.ini", content);
    fs::permissions(folder.file("test.ini"), fs::perms(0444));
    TIniFile file(folder.file("test.ini"));

    // Being read-only stops the write alone; reading goes on as usual.
    EXPECT_EQ(file.ReadInteger("Main", "Port", 0), 1);
    EXPECT_EQ(MessageOf<EIniFileError>([&] { file.WriteInteger("Main", "Port", 2); }),
              "Unable to write to " + folder.file("test.ini"));
    EXPECT_EQ(folder.readFile("test.ini"), content);
    // The mode is checked as well, because a write that lifted the protection for a moment could
    // leave it changed.
    EXPECT_EQ(fs::status(folder.file("test.ini")).permissions(), fs::perms(0444));
    // The refusal must not leave a temporary file next to the original either.
    EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{"test.ini"});
}

TEST(IniFile, RefusesAPlaceItCannotWriteTo)
{
    const TempFolder folder;
    folder.writeFile("plain", "not a folder");
    folder.makeFolder("folder.ini");
    // Each of these fails because of what the path is, not because of permissions, so the test
    // gives the same result for root.
    const std::string paths[] = {
        folder.file("plain/test.ini"),   // the folder is a file: no account can write there
        folder.file("missing/test.ini"), // folders are never created
        folder.file("folder.ini"),
    };
    for (const std::string& path : paths) {
        TIniFile file(path);
        EXPECT_THROW(file.WriteString("Main", "Port", "1"), EIniFileError) << path;
        // Reading from the same places raises nothing and falls back to the default.
        EXPECT_EQ(file.ReadString("Main", "Port", "default"), "default") << path;
    }
    EXPECT_EQ(folder.readFile("plain"), "not a folder");
    // Neither the missing folder nor a temporary file has appeared, although every write was
    // tried.
    EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"folder.ini", "plain"}));
}

} // namespace

namespace {

// Uses lstat, which describes a symbolic link itself and not its target; with stat the S_ISLNK
// checks below could not succeed.
struct stat StatusOf(const std::string& path)
{
    // Zeroed first, so that a failing lstat does not leave the caller with indeterminate fields.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

TEST(IniFile, LoneCarriageReturnEndsALine)
{
    const TempFolder folder;
    folder.writeFile("test.ini", "[Main]\rPort=7\rBaud=0x10\r");
    TIniFile file(folder.file("test.ini"));
    EXPECT_EQ(file.ReadString("Main", "Port", ""), "7");
    EXPECT_EQ(file.ReadInteger("Main", "Baud", 1), 16);
    file.WriteInteger("Main", "Baud", 5);
    // Parity is new, and its line must end in a lone carriage return like the others in this file.
    file.WriteInteger("Main", "Parity", 2);
    EXPECT_EQ(folder.readFile("test.ini"), "[Main]\rPort=7\rBaud=5\rParity=2\r");
}

// A mark at the start is honoured on reading and kept on writing.
TEST(IniFile, HonoursByteOrderMarks)
{
    using namespace std::string_literals;
    // The second pair is UTF-16 with the low byte first, so each ASCII character is followed by a
    // zero byte. \x033 is one byte, the digit 3; a plain 3 after \0 would be taken into the octal
    // escape.
    const struct { std::string before; std::string after; } cases[] = {
        {"\xEF\xBB\xBF[Main]\r\nPort=3\r\n", "\xEF\xBB\xBF[Main]\r\nPort=5\r\nText=\xE4\xB8\xAD\r\n"},
        {"\xFF\xFE[\0M\0a\0i\0n\0]\0\r\0\n\0P\0o\0r\0t\0=\0\x033\0\r\0\n\0"s,
         "\xFF\xFE[\0M\0a\0i\0n\0]\0\r\0\n\0P\0o\0r\0t\0=\0\x035\0\r\0\n\0T\0e\0x\0t\0=\0\x2D\x4E\r\0\n\0"s},
    };
    const TempFolder folder;
    TIniFile file(folder.file("test.ini"));
    for (const auto& c : cases) {
        folder.writeFile("test.ini", c.before);
        EXPECT_EQ(file.ReadInteger("Main", "Port", 1), 3);
        file.WriteInteger("Main", "Port", 5);
        // The value is handed over as UTF-8 whatever the file uses. In the UTF-16 file its three
        // bytes become the two bytes 2D 4E, and reading turns them back.
        file.WriteString("Main", "Text", "\xE4\xB8\xAD"); // a Chinese character in UTF-8
        EXPECT_EQ(folder.readFile("test.ini"), c.after);
        EXPECT_EQ(file.ReadString("Main", "Text", ""), "\xE4\xB8\xAD");
    }
}

TEST(IniFile, WritesSeveralKeysInOneReplacement)
{
    const TempFolder folder;
    folder.writeFile("test.ini", "[Main]\nBaud=1\n");
    // Left by a program killed before its rename, and one of a program still running (this one).
    folder.writeFile(".test.ini.tmp-999999999-0", "half");
    // The process id in the name decides: this test's own id belongs to a living process, so its
    // file must stay. 999999999 is above the highest process id Linux hands out, so that file has
    // no owner left and the write clears it away.
    folder.writeFile(".test.ini.tmp-" + std::to_string(::getpid() + 0) + "-77", "in use");
    TIniFile file(folder.file("test.ini"));
    // Baud exists and is replaced where it stands, while Port is new and goes to the end of the
    // section. The order here is therefore not the order in the file.
    const TIniFile::KeyValue values[] = {{"Port", "2"}, {"Baud", "3"}};
    file.WriteStrings("Main", values);
    EXPECT_EQ(folder.readFile("test.ini"), "[Main]\nBaud=3\nPort=2\n");
    EXPECT_EQ(FolderListing(folder.path()),
              (std::vector<std::string>{".test.ini.tmp-" + std::to_string(::getpid()) + "-77", "test.ini"}));

    // A refused write of several keys must leave the earlier content whole, not half replaced.
    fs::permissions(folder.file("test.ini"), fs::perms::owner_read);
    EXPECT_THROW(file.WriteStrings("Main", values), EIniFileError);
    EXPECT_EQ(folder.readFile("test.ini"), "[Main]\nBaud=3\nPort=2\n");
}

TEST(IniFile, RemovesOnlyTheKeysLineAndWritesTheRestInTheSameReplacement)
{
    // Only the Port line inside [Main] goes; the one in [Other] stays. In the second row the
    // removed line is the last and unterminated, and the line before it keeps its ending. Removing
    // a key that is not there is no error, as the empty file shows.
    const struct { std::string before; std::string after; } cases[] = {
        {"[Main]\nPort=1\n; note\nBaud=2\n", "[Main]\n; note\nBaud=3\n"},
        {"[Main]\r\nBaud=2\r\n  port = 1", "[Main]\r\nBaud=3\r\n"},
        {"[Other]\nPort=1\n[Main]\nBaud=2\n", "[Other]\nPort=1\n[Main]\nBaud=3\n"},
        {"", "[Main]\nBaud=3\n"},
    };
    const TempFolder folder;
    TIniFile file(folder.file("test.ini"));
    // A change without a value removes the key; one with a value sets it.
    const TIniFile::KeyChange changes[] = {{"Main", "Port", std::nullopt}, {"Main", "Baud", "3"}};
    for (const auto& c : cases) {
        folder.writeFile("test.ini", c.before);
        file.WriteChanges(changes);
        EXPECT_EQ(folder.readFile("test.ini"), c.after) << c.before;
    }
}

TEST(IniFile, ValuesWrittenForReadingBackKeepTheirQuotesAndEndBlanks)
{
    const TempFolder folder;
    TIniFile file(folder.file("test.ini"));
    // Each of these except plain and the empty text has blanks or quotes that a reader might
    // strip. A leading blank, for example, survives only inside quotes, and a text already in
    // quotes needs a second pair around it.
    for (const std::string value : {"plain", "", " lead", "trail\t", "\"quoted\"", "'single'", "\"half", "in \"side\" it"}) {
        file.WriteString("Main", "Key", ProfileValueReadingAs(value));
        EXPECT_EQ(file.ReadString("Main", "Key", "default"), value);
    }
    // A value that reads back unchanged is not wrapped, so ordinary files stay free of needless
    // quotes.
    EXPECT_EQ(ProfileValueReadingAs("plain"), "plain");
}

// Anything but a regular file under the name is unreadable and unwritable, and never blocks.
TEST(IniFile, NeverOpensAPipeOrADevice)
{
    const TempFolder folder;
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a TIniFile that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(folder.file("pipe.ini").c_str(), 0600), 0);
    // Writes to /dev/null succeed and vanish, so without a check of the file's kind the value
    // would be lost without an error.
    ASSERT_EQ(::symlink("/dev/null", folder.file("device.ini").c_str()), 0);
    ASSERT_EQ(::symlink(folder.file("pipe.ini").c_str(), folder.file("to-pipe.ini").c_str()), 0);
    for (const char* name : {"pipe.ini", "device.ini", "to-pipe.ini"}) {
        TIniFile file(folder.file(name));
        EXPECT_EQ(file.ReadString("Main", "Port", "default"), "default") << name;
        EXPECT_THROW(file.WriteString("Main", "Port", "1"), EIniFileError) << name;
    }
    // The entries must still be a pipe and a link: a write that renamed a new file over the name
    // would have turned them into regular files.
    EXPECT_TRUE(S_ISFIFO(StatusOf(folder.file("pipe.ini")).st_mode));
    EXPECT_TRUE(S_ISLNK(StatusOf(folder.file("device.ini")).st_mode));
}

TEST(IniFile, WritesThroughASymbolicLinkToItsTarget)
{
    const TempFolder folder;
    folder.writeFile("real/test.ini", "[Main]\n");
    // The target is relative, so it counts from the folder of the link and not from the working
    // directory of the test.
    ASSERT_EQ(::symlink("real/test.ini", folder.file("link.ini").c_str()), 0);
    TIniFile(folder.file("link.ini")).WriteInteger("Main", "Port", 4);
    // Renaming a temporary file onto the link's own name would replace the link, leave the target
    // with its old content and fail here.
    EXPECT_TRUE(S_ISLNK(StatusOf(folder.file("link.ini")).st_mode));
    EXPECT_EQ(folder.readFile("real/test.ini"), "[Main]\nPort=4\n");
    EXPECT_EQ(FolderListing(folder.file("real")), std::vector<std::string>{"test.ini"});

    // A link to nothing is refused; the write must not create the target, nor put a file in place
    // of the link.
    ASSERT_EQ(::symlink("nowhere.ini", folder.file("dangling.ini").c_str()), 0);
    EXPECT_THROW(TIniFile(folder.file("dangling.ini")).WriteInteger("Main", "Port", 4), EIniFileError);
    EXPECT_FALSE(folder.exists("nowhere.ini"));
}

// Root (a sudo retry, say) must never take a user's file away from them.
TEST(IniFile, KeepsOwnerGroupAndModeAndGivesNewFilesToTheFolderOwner)
{
    // Giving a file to another user needs root, so any other account skips the test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    // chown takes plain numbers, so no account or group with these ids has to exist.
    constexpr uid_t user = 54321;
    constexpr gid_t group = 54322;
    const TempFolder folder;
    folder.writeFile("user/test.ini", "[Main]\n");
    ASSERT_EQ(::chown(folder.file("user").c_str(), user, group), 0);
    ASSERT_EQ(::chown(folder.file("user/test.ini").c_str(), user, group), 0);
    ASSERT_EQ(::chmod(folder.file("user/test.ini").c_str(), 0640), 0);

    TIniFile(folder.file("user/test.ini")).WriteInteger("Main", "Port", 4);
    // This file is new and has no owner to keep, so it takes the user and group of its folder
    // instead of root's.
    TIniFile(folder.file("user/new.ini")).WriteInteger("Main", "Port", 4);
    const struct stat kept = StatusOf(folder.file("user/test.ini"));
    EXPECT_EQ(kept.st_uid, user);
    EXPECT_EQ(kept.st_gid, group);
    // The mask drops the bits for the file type, which st_mode holds together with the
    // permissions.
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    const struct stat created = StatusOf(folder.file("user/new.ini"));
    EXPECT_EQ(created.st_uid, user);
    EXPECT_EQ(created.st_gid, group);
}

} // namespace
