#include "CloseOnTerminationSignals.h"
#include "QtApplicationTest.h"

#include "ErrorDisplay.h"
#include "TestWindow.h"
#include "WaitFor.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// SIGTERM while a command's dialog, or a box over it, is open: each closes as if Cancel were
// pressed, the command runs to its end, and then the window closes. Messages from then on go
// to standard error, since nobody answers a box.
TEST(CloseOnTerminationSignals, CancelsOpenDialogsThenClosesTheWindowOnceTheCommandHasEnded)
{
    for (const bool boxOverDialog : {false, true}) {
        SCOPED_TRACE(boxOverDialog ? "box over a dialog" : "dialog");
        TestWindow window;
        CloseOnTerminationSignals(window);
        window.show();
        int dialogResult = -1;
        int boxResult = -1;
        window.Requests.RunCommand([&] {
            QDialog dialog(&window);
            QTimer::singleShot(0, &dialog, [&] {
                if (!boxOverDialog) {
                    std::raise(SIGTERM);
                    return;
                }
                QMessageBox box(&dialog);
                QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
                boxResult = box.exec();
            });
            dialogResult = dialog.exec();
        });
        EXPECT_EQ(dialogResult, QDialog::Rejected);
        EXPECT_EQ(boxResult != -1, boxOverDialog) << "the box returned";
        ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
        EXPECT_EQ(window.ClosesCarriedOut, 1);
    }

    EXPECT_TRUE(SessionEnding());
    testing::internal::CaptureStderr();
    ShowErrorMessage("Unable to write to /x");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to write to /x."), std::string::npos);
}

} // namespace
