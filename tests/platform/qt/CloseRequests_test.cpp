/*
 * Checks when a window that is asked to close really does so while Requests runs a command. The
 * close event is ignored as long as the command sits in a dialog, and the close is made good once
 * the command has returned; a command that closes the window directly is not held up.
 */
#include "TestWindow.h"
#include "QtApplicationTest.h"

#include "WaitFor.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A close asked for while a command's dialog (or a box over it) is open waits for the command.
TEST(CloseRequests, ACloseDuringACommandIsCarriedOutOnceTheCommandHasEnded)
{
    for (const bool boxOverDialog : {false, true}) {
        SCOPED_TRACE(boxOverDialog ? "box over a dialog" : "dialog");
        TestWindow window;
        window.show();
        bool visibleWhenCommandEnded = false;
        window.Requests.RunCommand([&] {
            QDialog dialog(&window);
            // A zero timer fires only once exec() below runs its event loop, so the close arrives
            // with the dialog already open.
            QTimer::singleShot(0, &dialog, [&] {
                if (!boxOverDialog) {
                    window.close();
                    dialog.reject();
                    return;
                }
                QMessageBox box(&dialog);
                QTimer::singleShot(0, &box, [&] {
                    window.close();
                    box.reject();
                });
                box.exec();
                dialog.reject();
            });
            dialog.exec();
            // Still visible here, because the close was put off and not carried out.
            visibleWhenCommandEnded = window.isVisible();
        });
        EXPECT_TRUE(visibleWhenCommandEnded);
        ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
        EXPECT_EQ(window.ClosesCarriedOut, 1);
    }
}

TEST(CloseRequests, ACloseTheCommandItselfMakesGoesAheadAtOnce)
{
    TestWindow window;
    window.show();
    window.Requests.RunCommand([&] { window.close(); });
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.ClosesCarriedOut, 1);
}

} // namespace
