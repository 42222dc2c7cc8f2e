#include "FirstFrame.h"
#include "QtApplicationTest.h"

#include "ScopedEnvironmentVariable.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(AfterFirstFrame, RunsOnceAfterTheWindowHasShownAndNeverForAWindowNotShown)
{
    QWidget window;
    int runs = 0;
    AfterFirstFrame(window, [&] { ++runs; });
    RunPendingEvents();
    EXPECT_EQ(runs, 0) << "not shown yet";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitFor([&] { return runs > 0; }));

    window.repaint();
    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RunPendingEvents();
    EXPECT_EQ(runs, 1) << "later frames run nothing";
}

// The report is what bench/startup.sh reads: the wall clock and the processor time, both in
// microseconds, and only when asked.
TEST(ReportFirstFrameWhenAsked, PrintsTheTimesAtTheFirstFrameOnlyWithTheVariableSet)
{
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        const ScopedEnvironmentVariable variable(FirstFrameReportVariable,
                                                 asked ? std::optional<std::string>("1") : std::nullopt);
        QWidget window;
        // Watched first, so run after the report (the last filter installed sees the paint first).
        bool afterReport = false;
        AfterFirstFrame(window, [&] { afterReport = true; });
        ReportFirstFrameWhenAsked(window);
        testing::internal::CaptureStdout();
        window.show();
        const bool shown = WaitFor([&] { return afterReport; });
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(shown);
        // The report ended the application's event loop (before any ran): one run of the loop,
        // ended at once, leaves later event loops of this test program free to run.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        if (asked)
            EXPECT_TRUE(std::regex_match(printed, std::regex("first-frame [1-9][0-9]{15} [0-9]+\n"))) << printed;
        else
            EXPECT_EQ(printed, "");
    }
}

}  // namespace
