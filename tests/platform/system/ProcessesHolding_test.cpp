/*
 * Checks that ProcessesHolding finds the processes that have a file open, using the test program
 * itself as the known holder. The test opens a file, asks by its own name and through a link, then
 * closes it and asks again.
 */
#include "ProcessesHolding.h"

#include "TempFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// This test program as ProcessesHolding names it: the kernel keeps 15 characters of its name.
std::string ThisProcess()
{
    return std::to_string(::getpid()) + " (" + std::string(program_invocation_short_name).substr(0, 15) + ")";
}

TEST(ProcessesHolding, NamesTheProcessesWithTheFileOpenByWhateverPathLeadsToIt)
{
    const TempFolder folder;
    folder.writeFile("device", "");
    folder.writeFile("other", "");
    std::filesystem::create_symlink(folder.file("device"), folder.file("by-id"));
    // Opened under its real name only, so the by-id row passes only if the link is followed to the
    // same file.
    const int held = ::open(folder.file("device").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);

    const struct { const char* path; bool held; } cases[] = {
        {"device", true},
        {"by-id", true},  // a stable name stands for the device it links to
        {"other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Other processes may appear in the list too, so the checks look for this one entry and do
        // not compare the whole list.
        const auto holders = ProcessesHolding(folder.file(c.path));
        if (c.held)
            EXPECT_THAT(holders, Contains(ThisProcess()));
        else
            EXPECT_THAT(holders, Not(Contains(ThisProcess())));
    }
    ::close(held);
    EXPECT_THAT(ProcessesHolding(folder.file("device")), Not(Contains(ThisProcess()))) << "closed again";
}

TEST(ProcessesHolding, AMissingFileHasNoHolders)
{
    const TempFolder folder;
    // A path that does not exist gives an empty list and no exception.
    EXPECT_THAT(ProcessesHolding(folder.file("no-such-device")), IsEmpty());
}

}  // namespace
