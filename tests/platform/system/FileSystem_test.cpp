/*
 * Checks the file helpers on a real folder tree: finding the program's folder, matching names
 * without regard to case, telling files from folders, and creating both. Most tests build a small
 * tree in a temporary folder, call one helper and look at the result on disk. The name tests rely
 * on a file system that keeps "English.Ini" and "english.ini" apart. The last test runs only as
 * root, because it needs files that belong to another user.
 */
#include "FileSystem.h"

#include "TempFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

TEST(FileSystem, ProgramFolderHoldsTheRunningProgram)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    // The folder comes back absolute and without a closing slash, so the separator is added here.
    EXPECT_TRUE(FileExists(folder + "/" + program_invocation_short_name)) << folder;
}

TEST(FileSystem, ComparesNamesIgnoringAsciiCaseOnly)
{
    // "[" and "{" are 0x20 apart in the code table, exactly like "A" and "a", and so are "@" and
    // "`". A comparison that merely ignored that bit would take them for equal.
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
    // A name that matches nothing comes back as it was asked. Where only the last part is missing,
    // the folders before it are still corrected, so a new file lands in the existing
    // Config/Language and not in a second folder beside it.
    const struct { std::string asked; std::string found; } cases[] = {
        {"Config/environment.ini", "Config/ENVIRONMENT.INI"},
        {"Config/ENVIRONMENT.INI", "Config/ENVIRONMENT.INI"},
        {"Config/english.ini", "Config/english.ini"}, // the exact name first
        {"Config/ENGLISH.INI", "Config/English.Ini"}, // else the first in byte order
        {"Config/missing.ini", "Config/missing.ini"},
        {"Config/language", "Config/language"}, // folders are not files
        {"config/environment.ini", "Config/ENVIRONMENT.INI"}, // every part of the path
        {"CONFIG/LANGUAGE/new.ini", "Config/Language/new.ini"},
        {"config/english.ini/x", "Config/english.ini/x"},   // inner parts are folders only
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

TEST(FileSystem, CreatesEmptyFilesOnlyWhereNothingIs)
{
    const TempFolder folder;
    folder.writeFile("old.ini", "old content");
    ASSERT_EQ(::mkfifo(folder.file("pipe.ini").c_str(), 0600), 0);
    // The link points at nothing. Creating through it would make elsewhere.ini, which is checked
    // for further down.
    ASSERT_EQ(::symlink(folder.file("elsewhere.ini").c_str(), folder.file("link.ini").c_str()), 0);
    EXPECT_TRUE(CreateEmptyFile(folder.file("new.ini")));
    EXPECT_EQ(folder.readFile("new.ini"), "");
    // Whatever is already there is neither opened (a pipe would block) nor followed.
    for (const char* taken : {"old.ini", "pipe.ini", "link.ini"})
        EXPECT_FALSE(CreateEmptyFile(folder.file(taken))) << taken;
    EXPECT_EQ(folder.readFile("old.ini"), "old content");
    EXPECT_FALSE(folder.exists("elsewhere.ini"));

    // A missing folder is a failure here and is not created on the way.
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
    // A plain file stands where a folder would be needed.
    EXPECT_FALSE(CreateFolders(folder.file("file/Config")));
}

} // namespace

namespace {

TEST(FileSystem, RootGivesWhatItCreatesInAUsersFolderToThatUser)
{
    // Only root may give files away, so for other users the test is skipped and does not fail.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    // The number needs no account behind it, as chown works with bare ids.
    constexpr uid_t user = 54321;
    const TempFolder folder;
    folder.makeFolder("user");
    // Only the outer folder is handed over; whatever is created beneath it has to take on this
    // owner by itself.
    ASSERT_EQ(::chown(folder.file("user").c_str(), user, user), 0);
    // Two levels at once: Sub is created inside a Config that is itself new, so both have to be
    // given to the user.
    ASSERT_TRUE(CreateFolders(folder.file("user/Config/Sub")));
    ASSERT_TRUE(CreateEmptyFile(folder.file("user/Config/Environment.ini")));
    for (const char* made : {"user/Config", "user/Config/Sub", "user/Config/Environment.ini"}) {
        // The word struct is needed because a function of the same name hides the type.
        struct stat status {};
        ASSERT_EQ(::stat(folder.file(made).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, user) << made;
    }
}

} // namespace
