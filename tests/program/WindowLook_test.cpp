// What the main window shows beyond its texts: its pictures, the places of its status panels,
// and a title that stays blank when the language file gives none.
#include "FormTime.h"
#include "QtApplicationTest.h"

#include "MemorySerialDevice.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "WindowTitle.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Supplies each test with its own folder and an in-memory serial line, so no window shares files
// or a port with another test's.
class WindowLook : public ::testing::Test {
protected:
    // The fixture's folder and line outlive the window, since a test's local unique_ptr is
    // destroyed first. Whatever the window is to find in the folder must be put there before this
    // call.
    std::unique_ptr<TFormTime> Open()
    {
        return std::make_unique<TFormTime>(folder.path(), line->opener());
    }

    TempFolder folder;
    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
};

// Decoding pictures is left until the first frame has shown, then they are all there.
TEST_F(WindowLook, WindowIconAndCommandPicturesComeRightAfterTheFirstFrame)
{
    const auto window = Open();
    EXPECT_TRUE(window->windowIcon().isNull()) << "read before the window has shown";
    EXPECT_TRUE(window->findChild<QAction*>("ActionExit")->icon().isNull()) << "read before the window has shown";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Exposure alone is not enough, so this polls until the window's icon is there. The loop below
    // waits no more, so the commands' pictures must have come by the same moment.
    ASSERT_TRUE(WaitFor([&] { return !window->windowIcon().isNull(); }));
    for (const char* name : {"ActionExit", "ActionSetup", "N5", "Comm1"}) {
        const auto* action = window->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_FALSE(action->icon().isNull()) << name;
        // A QIcon can be non-null and still yield no pixels, so a 16 by 16 picture is really asked
        // for.
        EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << name;
    }
}

TEST_F(WindowLook, StatusPanelsStartAt0And100And200AndTheLastRunsToTheEdge)
{
    const auto window = Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QStatusBar* bar = window->statusBar();
    const int starts[] = {0, 100, 200};
    for (int i = 0; i < 3; ++i) {
        const auto* panel = window->findChild<QLabel*>(QString("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->mapTo(bar, QPoint(0, 0)).x(), starts[i]) << i;
        // Panels 0 and 1 abut their neighbours: 0 + 100 = 100 and 100 + 100 = 200. The last one's
        // width depends on the window's, so its right edge is compared with the bar's instead.
        if (i < 2)
            EXPECT_EQ(panel->width(), 100) << i;
        else
            EXPECT_EQ(panel->mapTo(bar, QPoint(panel->width(), 0)).x(), bar->width());
    }
}

TEST_F(WindowLook, AnEmptyTitleShowsBlankNotTheApplicationName)
{
    folder.makeFolder("Language"); // an empty English.Ini: every caption empty
    const auto window = Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), "");
    // The widget keeps its empty title, while the native window must carry the single BlankTitle
    // character.
    EXPECT_EQ(window->windowHandle()->title(), QString(QChar(BlankTitle)));

    // A real title must pass through unchanged and emptying it again must bring the blank back, so
    // replacing it once at the first show would not do.
    window->setWindowTitle("Timer link");
    EXPECT_EQ(window->windowHandle()->title(), "Timer link");
    window->setWindowTitle("");
    EXPECT_EQ(window->windowHandle()->title(), QString(QChar(BlankTitle)));
}

} // namespace
