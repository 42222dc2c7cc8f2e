// The program's window linked to the controller simulator over a real socket, as an operator
// with a network serial server has it: Config/Ports.ini maps COM1 to rfc2217://127.0.0.1:<port>.

#include "FormTime.h"
#include "QtApplicationTest.h"

#include "CncSimProcess.h"
#include "PortMap.h"
#include "ScopedMessagePresenter.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const std::string ClearingFrame = "rx <DC4><DC2>%<CR>O9000<CR>N1<CR>%<DC4>";
const std::string RequestFrame = "rx <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>";

// cnc-sim on a free loopback port, with COM1 of the program folder pointed at it.
std::unique_ptr<CncSimProcess> SimulatorOnCom1(const TempFolder& folder, const std::string& status)
{
    auto simulator = std::make_unique<CncSimProcess>(std::vector<std::string>{"--status", status});
    folder.writeFile("Config/Ports.ini", "[Ports]\nCOM1=" + simulator->address() + "\n");
    return simulator;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator = SimulatorOnCom1(folder, "1234ABCD");
        window = std::make_unique<TFormTime>(folder.path(), SystemDeviceOpener(folder.path()));
    }

    QString Panel(int index) const
    {
        return window->findChild<QLabel*>(QString("StatusPanel%1").arg(index))->text();
    }
    void Link() { QTest::mouseClick(window->findChild<QPushButton*>("ButtonLink"), Qt::LeftButton); }
    bool Linked() const { return Panel(0) == "DSR ON" && Panel(1) == "CTS ON"; }
    bool StatusWordIs(std::uint32_t word)
    {
        return WaitFor([&] { return window->Replies().ControllerStatusWord() == word; });
    }

    TempFolder folder;
    std::vector<std::string> boxes;
    ScopedMessagePresenter presenter{boxes};  // outlives the window, which may show a box as it goes
    std::unique_ptr<CncSimProcess> simulator;
    std::unique_ptr<TFormTime> window;
};

TEST_F(EndToEnd, LinkSendsBothProgramsAndThePollDecodesTheReply)
{
    Link();
    EXPECT_TRUE(Linked());
    EXPECT_TRUE(simulator->says(ClearingFrame));
    EXPECT_TRUE(simulator->says(RequestFrame));
    EXPECT_TRUE(StatusWordIs(0x1234ABCD));

    // A second Link sends both programs again.
    simulator->send("status 0BADCAFE");
    Link();
    EXPECT_TRUE(simulator->says(ClearingFrame));
    EXPECT_TRUE(simulator->says(RequestFrame));
    EXPECT_TRUE(StatusWordIs(0x0BADCAFE));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEnd, DsrDroppedByTheControllerStopsThePoll)
{
    Link();
    ASSERT_TRUE(StatusWordIs(0x1234ABCD));
    simulator->send("dsr off");
    ASSERT_TRUE(WaitFor([&] { return Panel(0) == "DSR OFF"; }));
    EXPECT_EQ(Panel(1), "CTS ON");

    // Bytes still arrive, but no tick reads them while DSR is off.
    const auto writePos = window->Replies().WritePos();
    simulator->send("send 12 34 14");
    QSignalSpy ticks(window->findChild<QTimer*>("Timer1"), &QTimer::timeout);
    ASSERT_TRUE(WaitFor([&] { return ticks.count() >= 3; }));
    EXPECT_EQ(window->Replies().WritePos(), writePos);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEnd, ASimulatorKilledMidLinkTurnsTheLinesOffOnceAndALaterLinkLinksAgain)
{
    Link();
    ASSERT_TRUE(StatusWordIs(0x1234ABCD));
    simulator->process().stop(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return Panel(0) == "DSR OFF" && Panel(1) == "CTS OFF"; }));
    EXPECT_FALSE(window->Link().Port().Connected());
    QSignalSpy ticks(window->findChild<QTimer*>("Timer1"), &QTimer::timeout);
    ASSERT_TRUE(WaitFor([&] { return ticks.count() >= 5; }));
    EXPECT_LE(boxes.size(), 1u) << "no storm of boxes";

    simulator = SimulatorOnCom1(folder, "00C0FFEE");
    boxes.clear();
    Link();
    EXPECT_TRUE(Linked());
    EXPECT_TRUE(simulator->says(ClearingFrame));
    EXPECT_TRUE(simulator->says(RequestFrame));
    EXPECT_TRUE(StatusWordIs(0x00C0FFEE));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
