// Every program of the project prints the one version of the project for --version, by its name.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgramVersion, EveryProgramPrintsTheProjectsOneVersion)
{
    for (const std::string program : {"Timer", "cnc-timer-link", "cnc-timer-report", "cnc-sim"}) {
        ChildProcess run({BUILT_PROGRAM_FOLDER "/" + program, "--version"});
        EXPECT_TRUE(run.says(program + " " CNC_TIMER_VERSION)) << program;
        const auto status = run.waitForExit();
        ASSERT_TRUE(status.has_value()) << program;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program;
    }
}

} // namespace
