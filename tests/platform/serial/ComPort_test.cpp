/*
 * Checks TComPort, which opens a serial device through an opener function and reports changes of
 * the CTS and DSR lines through handlers on the main thread. Most tests drive it with a
 * MemoryLine, whose lines, failures and loss they set, and read the outcome from a LineEventLog. A
 * watcher notices line changes and hands them to the main thread through the post function given
 * to the port, so a test must let that thread's events run before a change shows up. Tests with
 * HeldHandOvers decide themselves when those hand-overs run, and the last one uses a device that
 * tells its changes without a watcher.
 */
#include "ComPort.h"
#include "QtApplicationTest.h"
#include "ErrorOf.h"
#include "HeldHandOvers.h"
#include "LineEventLog.h"
#include "MainThread.h"
#include "MemorySerialDevice.h"
#include "ScopedMessagePresenter.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ComPortTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so log exists here although it is declared last.
    ComPortTest() { log.attach(port); }

    // The order matters: port takes its opener from line, and log asks line whether the device is
    // open. Members go in reverse, so log is gone before port is destroyed, and a port still open
    // at that point must call no handler.
    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    TComPort port{line->opener(), QtMainThreadPost()};
    LineEventLog log{[this] { return line->isOpen(); }};
};

TEST_F(ComPortTest, OpenReportsThePresentStatesCtsFirstAndCloseReportsBothOffBeforeTheDeviceShuts)
{
    struct Case {
        bool cts, dsr;
        std::vector<std::string> openEvents;
    };
    const Case cases[] = {
        {false, false, {"CTS off", "DSR off"}},
        {true, false, {"CTS on", "DSR off"}},
        {false, true, {"CTS off", "DSR on"}},
        {true, true, {"CTS on", "DSR on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openEvents[0] + ", " + c.openEvents[1]);
        log.events.clear();
        line->clearActions();
        line->setCTS(c.cts);
        line->setDSR(c.dsr);

        port.Open();
        EXPECT_TRUE(port.Connected());
        EXPECT_EQ(log.events, c.openEvents);
        port.Open();  // already open: nothing
        EXPECT_EQ(log.events, c.openEvents);

        port.Close();
        EXPECT_FALSE(port.Connected());
        // The first two events came from Open. Close reports off for both lines even where one was
        // off already, so {true, false} gives CTS on, DSR off, CTS off, DSR off, and the total is
        // 4 in each case.
        EXPECT_THAT(std::vector(log.events.begin() + 2, log.events.end()), ElementsAre("CTS off", "DSR off"));
        port.Close();  // already closed: nothing
        EXPECT_EQ(log.events.size(), 4u);
        EXPECT_FALSE(log.whileDeviceShut);
        // One Open and one Close in spite of two calls of each shows that the repeated calls never
        // reached the device.
        EXPECT_THAT(line->actions(), ElementsAre(MemoryLine::Action{MemoryLine::Action::Open, {}},
                                                 MemoryLine::Action{MemoryLine::Action::Close, {}}));
    }
}

TEST_F(ComPortTest, LineChangesWhileOpenArriveOnTheMainThread)
{
    port.Open();
    line->setCTS(true);
    // Waiting for each change before making the next fixes the order of the two on reports. The
    // two off changes below are made without a wait, and CTS comes first whether the watcher sees
    // them together or one by one.
    ASSERT_TRUE(WaitFor([&] { return log.has("CTS on"); }));
    line->setDSR(true);
    ASSERT_TRUE(WaitFor([&] { return log.has("DSR on"); }));
    line->setCTS(false);
    line->setDSR(false);
    // Two reports from Open and four changes make 6.
    ASSERT_TRUE(WaitFor([&] { return log.events.size() == 6; }));
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off", "CTS on", "DSR on", "CTS off", "DSR off"));
    EXPECT_FALSE(log.offMainThread);
}

// The memory line's wait never ends for its limit, so a change the watcher could only see at the
// limit would never be reported.
TEST_F(ComPortTest, AChangeBetweenOpensLookAtTheLinesAndTheWatchersWaitIsReported)
{
    struct Case {
        ModemLines atOpen, rightAfter;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {{true, true}, {false, true}, {"CTS on", "DSR on", "CTS off"}},
        {{false, false}, {false, true}, {"CTS off", "DSR off", "DSR on"}},
        {{false, true}, {true, false}, {"CTS off", "DSR on", "CTS on", "DSR off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events.back());
        log.events.clear();
        line->setCTS(c.atOpen.cts);
        line->setDSR(c.atOpen.dsr);
        // Arranged before Open, so the lines change right after Open has read them. In the first
        // case Open reads both on and reports that, then CTS drops and only CTS off follows. In
        // the last case both lines change, which gives four events with CTS first.
        line->changeLinesAfterNextLook(c.rightAfter);
        port.Open();
        EXPECT_TRUE(WaitFor([&] { return log.events.size() == c.events.size(); }));
        EXPECT_EQ(log.events, c.events);
        port.Close();
    }
}

TEST(ComPortHandOver, CloseGivesUpAHandOverInFlightAndTheQueuedHandlerDoesNothing)
{
    auto line = MemoryLine::Create();
    // Keeps each hand-over until runAll, so this test can act while one is queued and not yet run.
    HeldHandOvers mainThread;
    TComPort port(line->opener(), mainThread.post());
    LineEventLog log;
    log.attach(port);
    port.Open();
    line->setDSR(true);
    ASSERT_TRUE(mainThread.waitForOne());  // the watcher now waits for the main thread

    // This thread is the one that would run the hand-over, so a Close that waited for it would
    // hang here for good.
    port.Close();  // must not wait for that hand-over
    mainThread.runAll();
    // The last two events are the off reports of Close. DSR on is missing, because its hand-over
    // ran only after the port had closed.
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off", "CTS off", "DSR off"));
}

TEST(ComPortHandOver, AHandOverQueuedWhenTheComponentIsDestroyedDoesNothing)
{
    auto line = MemoryLine::Create();
    HeldHandOvers mainThread;
    auto port = std::make_unique<TComPort>(line->opener(), mainThread.post());
    LineEventLog log;
    log.attach(*port);
    port->Open();
    line->setCTS(true);
    ASSERT_TRUE(mainThread.waitForOne());

    // Destroying an open port shuts the device but, unlike Close, reports nothing, so only the two
    // events of Open remain. The hand-over run below outlives the port and must not reach it or
    // its handlers.
    port.reset();
    EXPECT_FALSE(line->isOpen());
    mainThread.runAll();
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off"));
}

TEST_F(ComPortTest, AHandlerMayCloseThePortFromOpenOrFromAHandOver)
{
    // From the first report of Open: the off reports follow and Open reports nothing more.
    port.OnCTSChange = [&](TComPort& sender, bool on) {
        // Recorded before Close, since Close calls this same handler again with off and the log
        // would otherwise show the two in reverse. That nested call does not close again, because
        // on is false.
        log.record("CTS", on);
        if (on)
            sender.Close();
    };
    line->setCTS(true);
    line->setDSR(true);
    port.Open();
    EXPECT_FALSE(port.Connected());
    // DSR was on, yet DSR on is absent: the port was closed before Open got to its second report.
    EXPECT_THAT(log.events, ElementsAre("CTS on", "CTS off", "DSR off"));

    // From a change handed over by the watcher, which meanwhile waits for that very handler.
    log.events.clear();
    // With CTS off the handler does not close the port during Open, so the close can come from the
    // later change. DSR is still on from above, hence DSR on in the events below.
    line->setCTS(false);
    port.Open();
    line->setCTS(true);
    ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR on", "CTS on", "CTS off", "DSR off"));
}

TEST_F(ComPortTest, AnExceptionFromAHandedOverHandlerIsShownAndTheWatcherGoesOn)
{
    std::vector<std::string> shown;
    // Takes the place of the message box, so the text can be compared and nothing waits for an
    // answer.
    const ScopedMessagePresenter presenter(shown);
    port.OnCTSChange = [&](TComPort&, bool on) {
        log.record("CTS", on);
        if (on)
            throw EComPort("handler failed", 1);
    };
    port.Open();
    line->setCTS(true);
    // The next change is made only after the exception has been shown, so its arrival proves that
    // the watcher survived.
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
    line->setDSR(true);
    ASSERT_TRUE(WaitFor([&] { return log.has("DSR on"); }));

    // The exception adds the code in brackets to its text, and the display adds the full stop.
    EXPECT_THAT(shown, ElementsAre("handler failed (win error code: 1)."));
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off", "CTS on", "DSR on"));
}

TEST_F(ComPortTest, SettingsTakeEffectAtTheNextOpen)
{
    port.Open();
    // Nothing has been set on the port yet, so these are its defaults: 38400 bits per second, even
    // parity, 7 data bits, 2 stop bits and a CTS/RTS handshake.
    TComSettings applied = line->lastSettings();
    EXPECT_EQ(applied.Port, "COM1");
    EXPECT_EQ(BitsPerSecond(applied), 38400u);
    EXPECT_EQ(applied.Parity.Bits, prEven);
    EXPECT_EQ(DataBitCount(applied.DataBits), 7);
    EXPECT_EQ(applied.StopBits, sbTwoStopBits);
    EXPECT_TRUE(applied.FlowControl.OutCTSFlow);
    EXPECT_FALSE(applied.FlowControl.OutDSRFlow);
    EXPECT_EQ(applied.FlowControl.ControlDTR, dtrEnable);
    EXPECT_EQ(applied.FlowControl.ControlRTS, rtsHandshake);
    EXPECT_FALSE(applied.FlowControl.XonXoffOut || applied.FlowControl.XonXoffIn);
    EXPECT_EQ(applied.Buffer.InputSize, 2048);

    struct Case {
        TBaudRate rate;
        int custom;
        TParityBits parity;
        TDataBits dataBits;
        TStopBits stopBits;
        std::uint32_t bitsPerSecond;
        int dataBitCount;
    };
    const Case cases[] = {
        {brCustom, 28800, prMark, dbEight, sbOneStopBit, 28800, 8},
        {br9600, 0, prSpace, dbSeven, sbTwoStopBits, 9600, 7},
        {br14400, 0, prOdd, dbSix, sbOneStopBit, 14400, 6},
        {br110, 0, prEven, dbFive, sbOne5StopBits, 110, 5},
        {br256000, 0, prNone, dbEight, sbOneStopBit, 256000, 8},
        {br115200, 28800, prNone, dbSeven, sbOneStopBit, 115200, 7},  // the custom rate counts only with brCustom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsPerSecond);
        // Each case has another rate than the one before it (38400, then 28800, then 9600 and so
        // on), so the check before the reopening would notice a setting applied too early.
        const std::uint32_t before = BitsPerSecond(applied);
        port.BaudRate = c.rate;
        port.CustomBaudRate = c.custom;
        port.Parity.Bits = c.parity;
        port.DataBits = c.dataBits;
        port.StopBits = c.stopBits;
        EXPECT_EQ(BitsPerSecond(line->lastSettings()), before) << "applied before the next Open";

        port.Close();
        port.Open();
        applied = line->lastSettings();
        EXPECT_EQ(BitsPerSecond(applied), c.bitsPerSecond);
        EXPECT_EQ(applied.Parity.Bits, c.parity);
        EXPECT_EQ(DataBitCount(applied.DataBits), c.dataBitCount);
        EXPECT_EQ(applied.StopBits, c.stopBits);
    }
}

// The shown text keeps its words; the device's own words travel as the detail.
TEST_F(ComPortTest, FailedCallsRaiseTheirTextWithTheSystemErrorNumberAndTheDevicesWords)
{
    struct Case {
        const char* text;
        const char* deviceWords;
        std::function<void(TComPort&)> call;
    };
    char buffer[8];
    const Case cases[] = {
        {"WriteFile function failed", "write: failed", [](TComPort& p) { p.WriteStr("G0"); }},
        {"PurgeComm function failed", "purgeInput: failed", [](TComPort& p) { p.ClearBuffer(true, false); }},
        {"PurgeComm function failed", "purgeOutput: failed", [](TComPort& p) { p.ClearBuffer(false, true); }},
        {"ClearCommError function failed", "bytesWaiting: failed", [](TComPort& p) { p.InputCount(); }},
        {"ReadFile function failed", "read: failed", [&](TComPort& p) { p.Read(buffer, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceWords);
        port.Open();
        // From here each call on the open device fails with EACCES, which is the 13 in the
        // expected text. It is taken back with 0 before Close, so the second half tests the closed
        // port alone.
        line->failCallsWith(EACCES);
        const auto failure = ErrorOf<EComPort>([&] { c.call(port); });
        ASSERT_TRUE(failure) << "no exception";
        EXPECT_EQ(failure->what(), std::string(c.text) + " (win error code: 13)");
        EXPECT_EQ(failure->WinCode(), EACCES);
        EXPECT_EQ(failure->Detail(), c.deviceWords);
        EXPECT_TRUE(port.Connected()) << "a passing failure keeps the port open";
        line->failCallsWith(0);

        port.Close();
        // On a closed port the same call keeps its text but carries number 9 and a detail from the
        // port itself, since there is no device to give one.
        const auto closedFailure = ErrorOf<EComPort>([&] { c.call(port); });
        ASSERT_TRUE(closedFailure) << "no exception on a closed port";
        EXPECT_EQ(closedFailure->what(), std::string(c.text) + " (win error code: 9)");
        EXPECT_EQ(closedFailure->Detail(), "the port is closed");
    }
}

// The service logs and publishes the system's words, never the bare error number.
TEST(ComPortFailure, InSystemWordsSaysWhatTheSystemSaidOnce)
{
    // The three cases differ in the detail. One that already contains the system's words is used
    // alone, so Connection refused appears once; one that lacks them follows in brackets; an empty
    // one adds nothing.
    const struct {
        int code;
        const char* detail;
        const char* words;
    } cases[] = {
        {ECONNREFUSED, "cannot connect to rfc2217://127.0.0.1:9: Connection refused",
         "Unable to open com port: cannot connect to rfc2217://127.0.0.1:9: Connection refused"},
        {ENODEV, "no device for COM9", "Unable to open com port: No such device (no device for COM9)"},
        {ENOENT, "", "Unable to open com port: No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InSystemWords(EComPort(OpenFailedText, c.code, c.detail)), c.words) << c.code;
}

TEST_F(ComPortTest, AFailedOpenStaysClosedWithoutEvents)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
        const char* deviceWords;
    };
    const Case cases[] = {
        {"missing device", [&] { line->failOpenWith(ENOENT); }, "Unable to open com port (win error code: 2)",
         "open: failed"},
        {"no custom rate", [&] { port.BaudRate = brCustom; port.CustomBaudRate = 0; },
         "Unable to open com port (win error code: 22)", "no custom baud rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case undoes the failure arranged by the first, so it must hold for a single Open. The
        // second case fails because brCustom is chosen with a rate of 0.
        c.arrange();
        const auto failure = ErrorOf<EComPort>([&] { port.Open(); });
        ASSERT_TRUE(failure) << "no exception";
        EXPECT_STREQ(failure->what(), c.message);
        EXPECT_EQ(failure->Detail(), c.deviceWords);
        EXPECT_FALSE(port.Connected());
        EXPECT_FALSE(line->isOpen());
        // The log is not cleared between the cases, so an event from either failed Open would show
        // up.
        EXPECT_THAT(log.events, IsEmpty());
    }
    // CustomBaudRate stays 0, which does no harm once BaudRate is no longer brCustom.
    port.BaudRate = br38400;
    port.Open();
    EXPECT_TRUE(port.Connected());
}

TEST(ComPortOpen, APortNameThatNamesNoDeviceFailsToOpen)
{
    // An opener that returns null means no device has that name. Open turns this into ENODEV,
    // number 19, and names the port, here the default COM1.
    TComPort port([](const std::string&) { return std::unique_ptr<SerialDevice>(); }, QtMainThreadPost());
    const auto failure = ErrorOf<EComPort>([&] { port.Open(); });
    ASSERT_TRUE(failure) << "no exception";
    EXPECT_STREQ(failure->what(), "Unable to open com port (win error code: 19)");
    EXPECT_EQ(failure->Detail(), "no device for COM1");
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortTest, ALostDeviceReportsBothLinesOffOnceAndCountsAsClosed)
{
    struct Case {
        const char* finder;
        std::function<void(TComPort&)> call;  // none: the watcher finds it
        const char* message;
    };
    char buffer[8];
    const Case cases[] = {
        {"watcher", nullptr, nullptr},
        {"WriteStr", [](TComPort& p) { p.WriteStr("G0"); }, "WriteFile function failed (win error code: 5)"},
        {"ClearBuffer", [](TComPort& p) { p.ClearBuffer(true, false); }, "PurgeComm function failed (win error code: 5)"},
        {"InputCount", [](TComPort& p) { p.InputCount(); }, "ClearCommError function failed (win error code: 5)"},
        {"Read", [&](TComPort& p) { p.Read(buffer, 1); }, "ReadFile function failed (win error code: 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finder);
        line->setCTS(true);
        line->setDSR(true);
        port.Open();
        // Drops the two reports of Open, so that what is left comes from the loss alone.
        log.events.clear();

        line->loseDevice(EIO);
        if (c.call) {
            const auto failure = ErrorOf<EComPort>([&] { c.call(port); });
            ASSERT_TRUE(failure) << "no exception";
            EXPECT_STREQ(failure->what(), c.message);
            EXPECT_THAT(failure->Detail(), ::testing::EndsWith(": device lost"));
        } else {
            // No call fails in this case. The watcher finds the loss, and the wait lets the main
            // thread run what it hands over.
            ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_FALSE(line->isOpen());
        // Whatever the watcher queued meanwhile must add nothing.
        QCoreApplication::processEvents();
        // The failing call and the watcher may both notice the loss, but the off reports must come
        // once.
        EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off"));
        EXPECT_FALSE(log.offMainThread);

        log.events.clear();
        port.Open();  // the device is back
        EXPECT_TRUE(port.Connected());
        // The loss did not change the lines set at the top of the loop, so a new Open reads both
        // as on.
        EXPECT_THAT(log.events, ElementsAre("CTS on", "DSR on"));
        port.Close();
    }
}

// Thousands of line changes race Open, Close, a handler that closes the port and the component's
// destruction. Each open period must read: the two reports of Open, then changes that alternate
// on each line, then the two off reports, and nothing until the next Open.
TEST(ComPortStress, LineChangesRacingOpenAndCloseNeverDeadlockOrOutliveClose)
{
    auto line = MemoryLine::Create();
    std::atomic<bool> stop = false;
    std::atomic<long> toggles = 0;
    std::thread toggler([&] {
        // The fixed seed repeats the sequence of line states from run to run; when they fall
        // against Open and Close still varies.
        std::mt19937 random(7);
        while (!stop) {
            const unsigned bits = random();
            line->setCTS(bits & 1);
            line->setDSR(bits & 2);
            ++toggles;
            std::this_thread::yield();
        }
    });

    // What one Open led to, up to its end. Whether a handler ended it decides below which events
    // must come last.
    struct Period {
        std::vector<std::string> events;
        bool closedByHandler = false;
    };
    std::vector<Period> periods;
    std::vector<std::string>* current = nullptr;  // the open period's events; none while closed
    std::vector<std::string> strays;               // events outside every open period
    bool offMainThread = false;
    const auto mainThread = std::this_thread::get_id();

    // However fast or slow the machine, at least this many cycles and line changes race.
    constexpr int minimumCycles = 60;
    constexpr long minimumToggles = 1000;
    for (int cycle = 0; cycle < minimumCycles || toggles < minimumToggles; ++cycle) {
        auto port = std::make_unique<TComPort>(line->opener(), QtMainThreadPost());
        auto record = [&](const char* name) {
            // name is copied because the parameter of record is gone when the handler runs. The
            // rest is captured by reference and outlives the port, which is reset at the end of
            // each cycle.
            return [&, name](TComPort& sender, bool on) {
                offMainThread |= std::this_thread::get_id() != mainThread;
                (current ? *current : strays).push_back(std::string(name) + (on ? " on" : " off"));
                // Now and then a handler closes the port itself.
                if (current && current->size() == 3 && cycle % 3 == 0) {
                    // The third event is the first change after the two reports of Open. Close
                    // calls the handlers again while current is still set, so its two off reports
                    // land in this period as events 4 and 5, and the size is no longer 3. Clearing
                    // current before Close would send them to strays.
                    periods.back().closedByHandler = true;
                    sender.Close();
                    current = nullptr;
                }
            };
        };
        port->OnCTSChange = record("CTS");
        port->OnDSRChange = record("DSR");

        // Adding a period may move the earlier ones in memory, so current is taken afresh from the
        // last element.
        periods.emplace_back();
        current = &periods.back().events;
        port->Open();
        // Ends with at least two changes seen or with the port closed by its handler. An ASSERT
        // here would return with toggler still joinable, and its destructor would end the program.
        EXPECT_TRUE(WaitFor([&] { return !current || current->size() >= 4; }));
        if (cycle % 4 == 1) {
            // Cleared before the port goes, so any report made by the destruction counts as a
            // stray.
            current = nullptr;
            port.reset();  // destroyed while open, a hand-over perhaps queued: silent
        } else if (current) {
            port->Close();
            current = nullptr;
        }
        port.reset();
        // Runs whatever is still queued for the destroyed port. With current empty, a late report
        // would land in strays.
        QCoreApplication::processEvents();
    }
    // The thread must be joined before it goes out of scope, and it ends only once stop is set.
    stop = true;
    toggler.join();

    EXPECT_FALSE(offMainThread);
    EXPECT_THAT(strays, IsEmpty());
    for (int cycle = 0; cycle < static_cast<int>(periods.size()); ++cycle) {
        const auto& events = periods[cycle].events;
        SCOPED_TRACE(cycle);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].substr(0, 3), "CTS");
        EXPECT_EQ(events[1].substr(0, 3), "DSR");
        // A period ends without off reports only if the port was destroyed while open. Cycle 9
        // fits both patterns, 9 % 4 == 1 and 9 % 3 == 0, and there the handler had closed the port
        // first, so it does end with them.
        const bool silentEnd = cycle % 4 == 1 && !periods[cycle].closedByHandler;
        // Cycle 0 gives 5 events when its handler closes the port: two from Open, one change at
        // index 2, and the off reports at 3 and 4, so changesEnd is 3.
        const std::size_t changesEnd = silentEnd ? events.size() : events.size() - 2;
        if (!silentEnd) {
            ASSERT_GE(events.size(), 4u);
            EXPECT_EQ(events[changesEnd], "CTS off");
            EXPECT_EQ(events[changesEnd + 1], "DSR off");
        }
        // Starts from what Open reported, so the first change of each line is compared too. The
        // final off reports are left out of the loop, as they may repeat an off.
        std::string last[2] = {events[0], events[1]};
        for (std::size_t i = 2; i < changesEnd; ++i) {
            const int which = events[i].starts_with("CTS") ? 0 : 1;
            EXPECT_NE(events[i], last[which]) << "a reported change must change the line";
            last[which] = events[i];
        }
    }
}

// A device that tells its own line news, as one driven by an event loop does: what it told the
// port last, and whether anyone ever waited on it.
class NewsTellingDevice : public SerialDevice {
public:
    // The port owns the device, so the test keeps this part to set the lines, tell news and look
    // at waitedOn from outside.
    struct Shared {
        ModemLines lines;
        LineNews news;
        std::atomic<bool> waitedOn = false;
    };
    explicit NewsTellingDevice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void open(const TComSettings&) override {}
    // Drops the port's callback, so none is left to call after the device is closed.
    void close() noexcept override { shared_->news = nullptr; }
    std::size_t write(const char*, std::size_t size, Clock::time_point) override { return size; }
    std::size_t bytesWaiting() override { return 0; }
    std::size_t read(char*, std::size_t) override { return 0; }
    void purgeInput() override {}
    void purgeOutput() override {}
    ModemLines modemLines() override { return shared_->lines; }
    ModemLines waitForLineChange(ModemLines, std::chrono::milliseconds) override
    {
        shared_->waitedOn = true;
        // Returns at once without waiting; a port that called this at all would be caught by
        // waitedOn.
        return shared_->lines;
    }
    void interruptWait() noexcept override {}
    bool tellLineChanges(LineNews news) override
    {
        shared_->news = std::move(news);
        // True tells the port that changes will come through news, so it needs no watcher to wait
        // for them.
        return true;
    }

private:
    std::shared_ptr<Shared> shared_;
};

TEST(ComPortNews, ADeviceThatTellsItsNewsGetsNoWatcherAndItsNewsIsReported)
{
    const auto device = std::make_shared<NewsTellingDevice::Shared>();
    HeldHandOvers mainThread;
    TComPort port([&](const std::string&) { return std::make_unique<NewsTellingDevice>(device); }, mainThread.post());
    LineEventLog log;
    log.attach(port);
    port.Open();
    // Open must have passed its callback to the device by now, or the calls below would have
    // nothing to call.
    ASSERT_TRUE(device->news);
    // Each step is compared with the one before, starting from both lines off as Open read them.
    // From {true, true} to {true, false} only DSR changes, so only DSR off is reported.
    const std::vector<std::pair<ModemLines, std::vector<std::string>>> steps = {
        {{true, true}, {"CTS on", "DSR on"}},
        {{true, false}, {"DSR off"}},
        {{true, false}, {}},  // no change, nothing to report
        {{false, true}, {"CTS off", "DSR on"}},
    };
    for (const auto& [lines, reported] : steps) {
        log.events.clear();
        device->lines = lines;
        device->news(lines, false);
        mainThread.runAll();
        EXPECT_EQ(log.events, reported);
    }
    log.events.clear();
    // Both lines are reported off although CTS was off already after the last step, just as Close
    // does.
    device->news({}, true);  // lost
    mainThread.runAll();
    EXPECT_FALSE(port.Connected());
    EXPECT_THAT(log.events, ElementsAre("CTS off", "DSR off"));
    EXPECT_FALSE(device->waitedOn);
}

}  // namespace
