#include "FileSystem.h"

#include "TempFolder.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace {

TEST(FileSystem, ProgramFolderHoldsTheRunningProgram)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(FileExists(folder + "/" + program_invocation_short_name)) << folder;
}

TEST(FileSystem, ComparesNamesIgnoringAsciiCaseOnly)
{
    const struct { const char* a; const char* b; bool same; } cases[] = {
        {"Environment.ini", "ENVIRONMENT.INI", true},
        {"Port", "port", true},
        {"", "", true},
        {"Port", "Port1", false},
        {"Port", "Pört", false},
        {"\xc3\x84", "\xc3\xa4", false}, // non-ASCII letters are bytes: never folded
        {"[", "{", false},              // neighbours of the letters in the code table
        {"@", "`", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(FileSystem, ResolvesAFileNameThatDiffersOnlyInCase)
{
    const TempFolder folder;
    folder.writeFile("Config/ENVIRONMENT.INI", "");
    folder.writeFile("Config/English.Ini", "");
    folder.writeFile("Config/english.ini", "");
    folder.makeFolder("Config/Language");
    const struct { std::string asked; std::string found; } cases[] = {
        {"Config/environment.ini", "Config/ENVIRONMENT.INI"},
        {"Config/ENVIRONMENT.INI", "Config/ENVIRONMENT.INI"},
        {"Config/english.ini", "Config/english.ini"}, // the exact name first
        {"Config/ENGLISH.INI", "Config/English.Ini"}, // else the first in byte order
        {"Config/missing.ini", "Config/missing.ini"},
        {"Config/language", "Config/language"}, // folders are not files
        {"config/environment.ini", "config/environment.ini"}, // only the last component
        {"Missing/environment.ini", "Missing/environment.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveFileName(folder.file(c.asked)), folder.file(c.found)) << c.asked;
}

TEST(FileSystem, TellsFilesFromFolders)
{
    const TempFolder folder;
    folder.writeFile("Config/Environment.ini", "");
    EXPECT_TRUE(FileExists(folder.file("Config/Environment.ini")));
    EXPECT_TRUE(FileExists(folder.file("Config/environment.INI")));
    EXPECT_FALSE(FileExists(folder.file("Config")));
    EXPECT_FALSE(FileExists(folder.file("Config/missing.ini")));
    EXPECT_TRUE(FolderExists(folder.file("Config")));
    EXPECT_FALSE(FolderExists(folder.file("Config/Environment.ini")));
    EXPECT_FALSE(FolderExists(folder.file("Missing")));
}

TEST(FileSystem, CreatesEmptyFilesAnewButNoFolders)
{
    const TempFolder folder;
    folder.writeFile("old.ini", "old content");
    EXPECT_TRUE(CreateEmptyFile(folder.file("new.ini")));
    EXPECT_TRUE(CreateEmptyFile(folder.file("old.ini")));
    EXPECT_EQ(folder.readFile("new.ini"), "");
    EXPECT_EQ(folder.readFile("old.ini"), "");

    EXPECT_FALSE(CreateEmptyFile(folder.file("Config/Environment.ini")));
    EXPECT_FALSE(folder.exists("Config"));
}

TEST(FileSystem, CreatesAFolderWithTheFoldersAboveIt)
{
    const TempFolder folder;
    EXPECT_TRUE(CreateFolders(folder.file("a/b/Config")));
    EXPECT_TRUE(FolderExists(folder.file("a/b/Config")));
    EXPECT_TRUE(CreateFolders(folder.file("a/b/Config"))) << "an existing folder is no failure";
    folder.writeFile("file", "");
    EXPECT_FALSE(CreateFolders(folder.file("file/Config")));
}

} // namespace
