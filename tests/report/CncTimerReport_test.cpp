// The program itself: what it prints where, and its exit status.

#include "StateHistory.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

namespace {

// BUILT_PROGRAM_FOLDER has to be defined by the build as a string literal, because it is joined to
// the program's name at compile time.
const std::string ReportProgram = BUILT_PROGRAM_FOLDER "/cnc-timer-report";

// Status is the exit code, or -1 when the command did not exit normally, for instance because a
// signal ended it.
struct Outcome {
    int Status;
    std::string Out;
    std::string Error;
};

// arguments go to the shell as they are: no blanks or quotes in them.
Outcome RunReport(const TempFolder& folder, const std::string& arguments)
{
    // Both streams go to files beside the history. The shell empties them at each run, so one case
    // never reads what an earlier one printed.
    const std::string command = ReportProgram + " " + arguments + " >" + folder.file("out") + " 2>" + folder.file("error");
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, which the macros turn into 2 again.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.readFile("out"), folder.readFile("error")};
}

TEST(CncTimerReport, PrintsTheReportOrSaysWhyNotWithExitStatus2)
{
    TempFolder folder;
    const std::string history = folder.file("history.db");
    {
        // Kept for a century, so that no pruning takes the row of 2026 whenever the test runs.
        StateHistory writer(history, {36600, 1000, {}});
        // Both states begin on 2026-09-21 and never change, so December's rows come from a state
        // carried over from before the period. Mill is written first, yet the report of every
        // machine is expected to start with Lathe.
        writer.Record({"Mill", 1'790'000'000'000, "Running", StateCategory::Running, 0});
        writer.Record({"Lathe", 1'790'000'000'000, "Idle", StateCategory::Idle, 0});
        // Both still recorded in December: a report of every machine leaves out those that were not.
        for (const char* machine : {"Mill", "Lathe"}) {
            writer.BeginRun(machine, 1'790'000'000'000);
            // This is 2026-12-03 00:00 UTC, just behind the two days the cases ask for.
            writer.MarkAlive(machine, 1'796'256'000'000);
        }
        // The writer is stopped and destroyed before the first run, so the program opens a history
        // that nobody is still writing.
        writer.Stop();
    }
    // Out is compared as a prefix and Error as a fragment, so an empty string in either sets no
    // condition on that stream.
    struct Case {
        std::string Arguments;
        int Status;
        std::string Out;    // the start of standard output
        std::string Error;  // words on standard error
    };
    // Starts with a blank so that it can be appended to any argument. No time zone is set in this
    // test, which is why the expected Mill row ends before the UTC offset.
    const std::string range = " --from 2026-12-01 --to 2026-12-02";
    const Case cases[] = {
        {"--history " + history + range, 0, "machine,period_start,period_end,state,category,seconds\nLathe,", ""},
        {"--history " + history + range + " --machine Mill --machine Lathe", 0, "machine,period_start,period_end,state,category,seconds\nMill,", ""},
        {"--history " + history + range + " --what categories --machine Mill", 0,
         "machine,period_start,period_end,running,hold,idle,setup,alarm,emergency,off,unknown,no_record,utilisation\n"
         "Mill,2026-12-01T00:00:00",
         ""},
        {"--history " + history + range + " --what oee --by week", 0,
         "machine,period_start,period_end,planned_seconds,running_seconds,parts,scrap,ideal_cycle_seconds,availability,"
         "performance,quality,oee\nLathe,",
         ""},
        {"--history " + history + range + " --what stops --min-stop 60", 0, "machine,start,end,seconds,state,category,reason,planned\nLathe,", ""},
        {"--history " + history + range + " --what reasons", 0, "machine,period_start,period_end,reason,planned,stops,seconds\nLathe,", ""},
        {"--help", 0, "usage: cnc-timer-report --history FILE", ""},
        {"--history " + history + range + " --what oee --min-stop 60", 2, "", "cnc-timer-report: --min-stop is for --what stops only"},
        {"--history " + history + range + " --bogus", 2, "", "cnc-timer-report: unknown option '--bogus'"},
        {"--history " + folder.file("missing.db") + range, 2, "", "Cannot read the state history " + folder.file("missing.db")},
        {"--history " + history + range + " --machine Drill", 2, "", "no machine 'Drill'"},
        {"--history " + history + range + " --history " + history, 2, "", "cnc-timer-report: --history given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const Outcome run = RunReport(folder, c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << run.Error;
        EXPECT_EQ(run.Out.substr(0, c.Out.size()), c.Out);
        EXPECT_NE(run.Error.find(c.Error), std::string::npos) << run.Error;
    }
}

} // namespace
