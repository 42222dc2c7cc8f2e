#include "HistoryLock.h"

#include "ErrorOf.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Each lock opens the file anew, so two in one process stand for two services.
TEST(HistoryLock, ASecondHolderIsRefusedNamingTheFirstsPidUntilTheFirstIsGone)
{
    TempFolder folder;
    const std::string history = folder.file("history.db");
    const std::string refusal =
        "the history " + history + " is in use by another cnc-timer-link (PID " + std::to_string(::getpid()) + ")";
    {
        const HistoryLock first(history);
        EXPECT_EQ(first.Problem(), "");
        EXPECT_EQ(MessageOf<std::runtime_error>([&] { HistoryLock second(history); }), refusal);
        EXPECT_EQ(MessageOf<std::runtime_error>([&] { HistoryLock other(folder.file("other.db")); }), std::nullopt)
            << "another history is another lock";
    }
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { HistoryLock again(history); }), std::nullopt) << "the file left behind";
}

// A folder the lock file cannot be made in holds no lock and says why; the run goes on.
TEST(HistoryLock, ALockFileThatCannotBeMadeHoldsNothingAndSaysWhy)
{
    TempFolder folder;
    const std::string history = folder.file("missing/history.db");
    const HistoryLock lock(history);
    EXPECT_EQ(lock.Problem(), "the history " + history + ": cannot open its lock file " + history +
                                  ".lock: No such file or directory; a second service on it would not be kept out");
}

} // namespace
