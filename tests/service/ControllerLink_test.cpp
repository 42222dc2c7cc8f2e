// One controller's link over the in-memory line, run by a real event loop on the test's thread,
// publishing to a fake broker client and recording into a state history of its own. Polls and
// back-offs are a few milliseconds; the loop runs until the awaited state holds, never for a
// fixed time.

#include "ControllerLink.h"
#include "FakeBrokerClient.h"
#include "LatheProfile.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "RecordedStates.h"
#include "ReplyFrames.h"
#include "RunLoopUntil.h"
#include "ShdrClient.h"
#include "ShdrServer.h"
#include "ServiceCommands.h"
#include "ShiftTotals.h"
#include "TempFolder.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Stage = ControllerLink::Stage;

namespace {

ControllerSettings Controller()
{
    ControllerSettings settings;
    settings.Name = "m1";
    settings.Address = "memory";
    settings.PollInterval = 2ms;
    settings.PublishInterval = 0ms;  // every word at once; StatusPacing_test paces them
    return settings;
}

// The lathe, with "No reply" soon enough to wait for and late enough that a reply is news first.
MachineProfile Lathe()
{
    MachineProfile profile = LatheProfile();
    profile.StaleAfter = 500ms;
    return profile;
}

// The lathe counting a part when bit 4 falls, at an ideal 1 s a part, with reasons to give and
// an alert once it has been in alarm at all.
MachineProfile CountingLathe()
{
    MachineProfile profile = Lathe();
    profile.Parts = PartCounting{4, BitEdge::Falls};
    profile.IdealCycle = 1000ms;
    profile.Reasons = {{1, "Tool change", false}, {2, "Setup", true}};
    profile.Alerts = {{1, "alarm", StateCategory::Alarm, 0s, std::nullopt}};
    profile.AlertRearm = 0s;
    return profile;
}

struct OneLink : ::testing::Test {
    explicit OneLink(MachineProfile profile = Lathe()) : board("shop", broker, {}, [](const std::string&) {}), profile_(std::move(profile))
    {
        board.BrokerConnected();
        MakeLink();
    }

    void MakeLink()
    {
        link = std::make_unique<ControllerLink>(
            Controller(), profile_, loop, board, history, [](const std::string&) {},
            OpenOnThreads(loop,
                          [this](const std::string& address) {
                              return refusals.fetch_sub(1) > 0 ? nullptr : line->opener()(address);
                          }),
            [this](int failures) {
                backoffs.push_back(failures);
                return 1ms;
            });
    }

    bool RunUntil(const std::function<bool()>& done) { return RunLoopUntil(loop, done); }
    bool RunUntilStage(Stage stage)
    {
        return RunUntil([&] { return link->CurrentStage() == stage; });
    }
    std::size_t Count(const std::string& leaf, const std::string& payload) const
    {
        return std::ranges::count(broker.sent, std::make_pair("shop/m1/" + leaf, payload));
    }
    bool Saw(const std::string& leaf, const std::string& payload) const { return Count(leaf, payload) > 0; }
    std::string Newest(const std::string& leaf) const { return broker.Newest("shop/m1/" + leaf).value_or("(none)"); }
    std::size_t Opens() const
    {
        return std::ranges::count(line->actions(), MemoryLine::Action{MemoryLine::Action::Open, {}});
    }
    std::size_t RequestsSent() const
    {
        const std::string written = line->written(), request = RequestProgram(LinkRequestText());
        std::size_t count = 0;
        for (auto at = written.find(request); at != std::string::npos; at = written.find(request, at + 1))
            ++count;
        return count;
    }
    // Linked with both lines on, and polling a controller that replied with word.
    void LinkToAController(const std::string& word)
    {
        line->setCTS(true);
        line->setDSR(true);
        link->Start();
        ASSERT_TRUE(RunUntilStage(Stage::Polling));
        line->receive(ControllerReply(word));
        ASSERT_TRUE(RunUntil([&] { return Newest("link") == "polling"; }));
    }

    EventLoop loop;  // first: the link's timers and posts outlive it
    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    FakeBroker broker;
    StateBoard board;
    TempFolder folder;
    StateHistory history{folder.file("history.db"), {}};  // outlives the link, which records its close
    std::atomic<int> refusals = 0;  // opens still to refuse (no device), counted on the opening thread
    std::vector<int> backoffs;      // the failure counts the back-off was asked for
    MachineProfile profile_;
    std::unique_ptr<ControllerLink> link;
};

struct CountingLink : OneLink {
    CountingLink() : OneLink(CountingLathe()) {}
    // The current state's start, as its JSON payload tells it.
    std::int64_t Since() const
    {
        const std::string json = Newest("json");
        const std::string key = R"("since":")";
        const std::size_t at = json.find(key) + key.size();
        return UtcMsOfIsoTime(json.substr(at, json.find('"', at) - at));
    }
    bool NewestHolds(const std::string& leaf, const std::string& piece) const
    {
        return Newest(leaf).find(piece) != std::string::npos;
    }
    std::int64_t Now() const { return link->NowUtcMs(); }
};

// Parts go into the history and the shift's production, published as the oee payload; an alert
// is published as it fires and as it clears, not retained.
TEST_F(CountingLink, CountsPartsPublishesTheShiftsProductionAndItsAlerts)
{
    LinkToAController("00000011");
    for (const std::string word : {"00000001", "00000011", "00000001"}) {
        line->receive(ControllerReply(word));
        ASSERT_TRUE(RunUntil([&] { return NewestHolds("json", R"("status":")" + word); }));
    }
    ASSERT_TRUE(RunUntil([&] { return NewestHolds("oee", R"("parts":2,"scrap":0)"); })) << Newest("oee");
    EXPECT_TRUE(NewestHolds("oee", R"("ideal_cycle_seconds":1,)")) << Newest("oee");
    EXPECT_TRUE(NewestHolds("oee", R"("quality":1,)")) << Newest("oee");

    line->receive(ControllerReply("00000020"));
    ASSERT_TRUE(RunUntil([&] { return NewestHolds("alert", R"("cleared":false)"); }));
    EXPECT_TRUE(NewestHolds("alert", R"({"machine":"m1","rule":1,"subject":"alarm","state":"Alarm",)")) << Newest("alert");
    line->receive(ControllerReply("00000001"));
    ASSERT_TRUE(RunUntil([&] { return NewestHolds("alert", R"("cleared":true)"); }));
    EXPECT_TRUE(std::ranges::all_of(broker.unretained, [](const std::string& topic) { return topic == "shop/m1/alert"; }));
    EXPECT_GE(broker.unretained.size(), 2u);

    history.Stop();
    EXPECT_EQ(PartsBetween(folder.file("history.db"), "m1", 0, Now() + 1).size(), 2u);
}

// A reason for the stop under way or taken back, and for a stop over, which the history knows;
// scrap for the shift: into the history and the oee payload. What cannot be taken says why and
// changes nothing.
TEST_F(CountingLink, TakesReasonsForItsStopsAndScrapForItsShift)
{
    LinkToAController("00000001");
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "Running"; }));
    // Running for some time (the stamps are coarse): a state of no length is none to the stops.
    ASSERT_TRUE(RunUntil([&, running = Since()] { return link->NowUtcMs() > running + 2; }));
    line->receive(ControllerReply("00000020"));
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "Alarm"; }));
    const std::int64_t stop = Since();  // where it stopped running
    const std::int64_t now = link->NowUtcMs();
    EXPECT_EQ(link->TakeReason({stop, "Tool change", "Li"}),
              "reason \"Tool change\" given by Li for the stop at " + UtcTimeText(stop));
    EXPECT_EQ(link->TakeReason({stop, std::nullopt, "Wang"}), "reason taken back by Wang for the stop at " + UtcTimeText(stop));
    EXPECT_EQ(link->TakeScrap({2, "Li"}), "2 scrap added by Li to the current shift");
    ASSERT_TRUE(RunUntil([&] { return NewestHolds("oee", R"("scrap":2,)"); })) << Newest("oee");

    const struct {
        ReasonCommand command;
        std::string refusal;
    } cases[] = {
        {{stop, "Lunch", "Li"}, "\"Lunch\" is not one of its profile's [Reasons] (Tool change, Setup)"},
        {{stop - 1, "Setup", "Li"}, "no stop began at " + UtcTimeText(stop - 1)},
        {{now + 60000, "Setup", "Li"}, "the stop at " + UtcTimeText(now + 60000) + " lies in the future"},
        {{now - CorrectableForMs - 60000, "Setup", "Li"},
         "the stop at " + UtcTimeText(now - CorrectableForMs - 60000) + " is more than 7 days ago"},
    };
    for (const auto& c : cases) {
        try {
            link->TakeReason(c.command);
            ADD_FAILURE() << c.refusal << ": taken";
        } catch (const std::invalid_argument& refused) {
            EXPECT_EQ(refused.what(), c.refusal);
        }
    }

    // Running again, the stop over (after some time: the stamps are coarse), which the history
    // knows once it has written the run.
    ASSERT_TRUE(RunUntil([&] { return link->NowUtcMs() > stop + 2; }));
    line->receive(ControllerReply("00000001"));
    const std::string path = folder.file("history.db");
    const auto recordedRunningTwice = [&] {
        try {
            return std::ranges::count(RecordedStates(path, "m1"), std::string("Running")) == 2;
        } catch (const std::runtime_error&) {
            return false;  // the writer holds the file for a moment
        }
    };
    ASSERT_TRUE(RunUntil(recordedRunningTwice));
    EXPECT_EQ(link->TakeReason({stop, "Setup", "Li"}), "reason \"Setup\" given by Li for the stop at " + UtcTimeText(stop));

    history.Stop();
    const std::vector<GivenReason> changes = ReasonChangesBetween(path, "m1", stop, stop + 1);
    ASSERT_EQ(changes.size(), 3u) << "the refused ones left nothing";
    EXPECT_EQ(changes[2].Reason, "Setup");
    EXPECT_TRUE(changes[2].Planned);
    EXPECT_EQ(changes[0].Reason, "Tool change");
    EXPECT_EQ(changes[0].By, "Li");
    EXPECT_EQ(changes[1].Reason, std::nullopt);
    ASSERT_EQ(GivenReasonsBetween(path, "m1", stop, stop + 1).size(), 1u) << "the newest holds";
    // Counted at the link's time when it was taken, later than now on a slow machine.
    const std::vector<ScrapEntry> scrap = ScrapBetween(path, "m1", now, link->NowUtcMs() + 1);
    ASSERT_EQ(scrap.size(), 1u);
    EXPECT_EQ(scrap[0].Count, 2);
}

TEST_F(OneLink, SendsTheRequestOncePollsAndPublishesEachNewStatus)
{
    EXPECT_EQ(link->CurrentStage(), Stage::Idle);
    LinkToAController("1234:;<=");
    EXPECT_EQ(Newest("status"), "1234ABCD");
    EXPECT_EQ(Newest("error"), "");
    EXPECT_EQ(RequestsSent(), 1u);

    line->receive(ControllerReply("5678:;<="));
    ASSERT_TRUE(RunUntil([&] { return Newest("status") == "5678ABCD"; }));
    EXPECT_EQ(RequestsSent(), 1u) << "polling reads; it does not ask again";
    EXPECT_TRUE(backoffs.empty());
}

TEST_F(OneLink, HoldsTheRequestWhileCtsIsOffAndSendsItOnceCtsClears)
{
    line->setDSR(true);
    link->Start();
    ASSERT_TRUE(RunUntil([&] { return link->CurrentStage() == Stage::WaitingForController && Saw("link", "waiting"); }));
    EXPECT_EQ(RequestsSent(), 0u);

    line->setCTS(true);
    ASSERT_TRUE(RunUntilStage(Stage::Polling));
    EXPECT_EQ(RequestsSent(), 1u);
    line->setCTS(false);
    line->setCTS(true);
    line->receive(ControllerReply("1234:;<="));
    ASSERT_TRUE(RunUntil([&] { return Newest("link") == "polling"; }));
    EXPECT_EQ(RequestsSent(), 1u) << "CTS clearing again does not ask again";
}

TEST_F(OneLink, PublishesWaitingWhileDsrIsOffAndPollingOnceRepliesComeAgain)
{
    LinkToAController("1234:;<=");
    line->setDSR(false);
    ASSERT_TRUE(RunUntil([&] { return Newest("link") == "waiting"; }));
    EXPECT_EQ(link->CurrentStage(), Stage::Polling) << "the link itself holds";

    line->setDSR(true);
    line->receive(ControllerReply("5678:;<="));
    ASSERT_TRUE(RunUntil([&] { return Newest("link") == "polling" && Newest("status") == "5678ABCD"; }));
    EXPECT_TRUE(backoffs.empty());
}

TEST_F(OneLink, ALostDeviceIsPublishedAndLinkedAgainAfterTheBackoff)
{
    LinkToAController("1234:;<=");
    line->loseDevice(EIO);
    ASSERT_TRUE(RunUntil([&] { return Saw("link", "lost"); }));
    EXPECT_EQ(backoffs, (std::vector<int>{1}));

    ASSERT_TRUE(RunUntil([&] { return Opens() == 2 && link->CurrentStage() == Stage::Polling; }));
    EXPECT_EQ(RequestsSent(), 2u) << "a new link asks anew";
    line->receive(ControllerReply("5678:;<="));
    ASSERT_TRUE(RunUntil([&] { return Newest("status") == "5678ABCD" && Newest("link") == "polling"; }));
    EXPECT_EQ(Newest("error"), "");
}

TEST_F(OneLink, RefusedOpensBackOffLongerEachTimeUntilAPollSucceeds)
{
    refusals = 2;
    LinkToAController("1234:;<=");
    EXPECT_TRUE(Saw("link", "refused"));
    const auto refusal = std::ranges::find(broker.sent, std::string("shop/m1/error"), [](const auto& message) {
        return message.first;
    });
    ASSERT_NE(refusal, broker.sent.end());
    EXPECT_TRUE(refusal->second.starts_with("Unable to open com port: No such device (no device for ")) << refusal->second;
    EXPECT_EQ(backoffs, (std::vector<int>{1, 2}));
    EXPECT_EQ(Opens(), 1u) << "only the open that found a device reached the line";

    line->loseDevice(EIO);
    ASSERT_TRUE(RunUntil([&] { return Saw("link", "lost"); }));
    EXPECT_EQ(backoffs, (std::vector<int>{1, 2, 1})) << "a successful poll starts the count again";
}

// A tick that fails for a reason of its own, not the port's, relinks the controller.
TEST_F(OneLink, AFailureOutsideThePortInATickRelinksInsteadOfStoppingThePolling)
{
    struct FailingOnce : RecordingSink {
        bool failed = false;
        void StatusDecoded(std::uint32_t word, std::int64_t) override
        {
            if (word == 2 && !std::exchange(failed, true))
                throw std::runtime_error("out of room");
        }
    } sink;
    link->Recording().AddSink(sink);
    LinkToAController("00000001");
    line->receive(ControllerReply("00000002"));
    ASSERT_TRUE(RunUntil([&] { return Saw("link", "lost"); }));
    EXPECT_TRUE(Saw("error", "unexpected failure: out of room"));
    EXPECT_EQ(backoffs, (std::vector<int>{1}));
    link->Recording().RemoveSink(sink);
}

TEST_F(OneLink, PublishesAndRecordsTheMachineStatesFromTheLinkOnUntilItIsLost)
{
    LinkToAController("00000001");
    EXPECT_TRUE(Saw("state", "No link")) << "where the machine stood when the Link began";
    EXPECT_TRUE(Saw("state", "Running"));
    EXPECT_TRUE(Saw("category", "running"));

    line->receive(ControllerReply("00000003"));
    ASSERT_TRUE(RunUntil([&] { return Saw("state", "Feed hold"); }));
    EXPECT_TRUE(Saw("category", "hold"));
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "No reply"; })) << "replies stopped past StaleAfter";
    EXPECT_EQ(Newest("category"), "off");
    line->loseDevice(EIO);
    ASSERT_TRUE(RunUntil([&] { return Count("state", "No link") == 2; })) << "once at the Link, once at the loss";

    history.Stop();
    const std::vector<std::string> recorded = RecordedStates(folder.file("history.db"), "m1");
    const std::vector<std::string> published{"No link", "Running", "Feed hold", "No reply", "No link"};
    ASSERT_GE(recorded.size(), published.size()) << "under the controller's name";
    EXPECT_EQ(std::vector(recorded.begin(), recorded.begin() + std::ssize(published)), published)
        << "the relink may have begun since";
}

// A reply that changes the state is one JSON payload, its word, bits and state all new together,
// with the state it ended.
TEST_F(OneLink, AStateChangeIsOneJsonPayloadWhosePartsAgree)
{
    LinkToAController("00000001");
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "Running"; }));
    const std::size_t before = broker.sent.size();
    line->receive(ControllerReply("00000003"));
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "Feed hold"; }));
    std::vector<std::string> payloads;
    for (std::size_t at = before; at < broker.sent.size(); ++at)
        if (broker.sent[at].first == "shop/m1/json")
            payloads.push_back(broker.sent[at].second);
    ASSERT_EQ(payloads.size(), 1u) << ::testing::PrintToString(payloads);
    for (const std::string piece : {R"("status":"00000003","state":"Feed hold","category":"hold")",
                                    R"("previous":{"state":"Running","category":"running","seconds":)",
                                    R"("shift":{"start":")", R"("Feed hold":true)"})
        EXPECT_NE(payloads[0].find(piece), std::string::npos) << piece << " in " << payloads[0];
}

// The controller falls silent while the line stays up: the link reads stale past StaleAfter, and
// polling again with the next reply; the JSON payload says the same, with the reply's time.
TEST_F(OneLink, TheShiftsTimeSoFarIncludesWhatTheHistoryRecordedBeforeTheLink)
{
    const std::int64_t now = UtcMs(std::chrono::system_clock::now());
    const std::int64_t shiftStart = ShiftTotals(Lathe().Shifts).At(now).value().StartUtcMs;
    {
        // Running since long before this shift, recorded by the service's previous run.
        StateHistory before(folder.file("history.db"), {});
        before.Record({"m1", now - 10 * 86'400'000LL, "Running", StateCategory::Running, 1});
        before.Stop();
    }
    MakeLink();
    LinkToAController("00000003");
    ASSERT_TRUE(RunUntil([&] { return Newest("state") == "Feed hold"; }));
    const std::string json = Newest("json");
    const std::string running = R"("seconds":{"running":)";
    const std::size_t at = json.find(running);
    ASSERT_NE(at, std::string::npos) << json;
    EXPECT_GE(std::stod(json.substr(at + running.size())) * 1000, static_cast<double>(now - shiftStart)) << json;
}

TEST_F(OneLink, PollingGoesStaleWhileTheControllerIsSilentAndBackWithItsNextReply)
{
    LinkToAController("1234:;<=");
    EXPECT_NE(Newest("json").find(R"("link":"polling","status":"1234ABCD")"), std::string::npos) << Newest("json");
    EXPECT_EQ(Newest("json").find(R"("time":null)"), std::string::npos) << Newest("json");
    ASSERT_TRUE(RunUntil([&] { return Newest("link") == "stale"; }));
    EXPECT_NE(Newest("json").find(R"("link":"stale")"), std::string::npos) << Newest("json");
    EXPECT_EQ(link->CurrentStage(), Stage::Polling) << "the link itself holds";

    line->receive(ControllerReply("1234:;<="));
    ASSERT_TRUE(RunUntil([&] { return Newest("link") == "polling"; }));
    EXPECT_TRUE(backoffs.empty());
}

// A link closed while the loop goes on (a controller taken out of the configuration): it reads
// closed and "No link", and what it had handed the loop (here the opening's outcome) is dropped.
TEST_F(OneLink, ALinkClosedWhileTheLoopRunsReadsClosedAndLeavesNothingBehind)
{
    line->setCTS(true);
    line->setDSR(true);
    link->Start();
    link.reset();
    EXPECT_EQ(Newest("link"), "closed");
    EXPECT_EQ(Newest("state"), "No link");
    const std::size_t sent = broker.sent.size();
    bool after = false;  // posted behind whatever the link had posted
    loop.Post([&] { after = true; });
    ASSERT_TRUE(RunUntil([&] { return after; }));
    EXPECT_EQ(broker.sent.size(), sent);
}

// The link's states reach an MTConnect client as they change, down to UNAVAILABLE once the
// controller is lost.
struct LinkWithAdapter : OneLink {
    LinkWithAdapter()
    {
        link->Recording().AddSink(feed);
    }
    // The link first: its close is a change the adapter is told.
    ~LinkWithAdapter() override { link.reset(); }

    ShdrServer adapter{loop, "127.0.0.1", 0, "9.9", [](const std::string&) {}};
    ShdrFeed feed{adapter, "m1"};
};

TEST_F(LinkWithAdapter, AnMTConnectClientSeesTheStatesUntilTheControllerIsLost)
{
    ShdrClient client(adapter.Port());
    LinkToAController("00000001");
    ASSERT_TRUE(RunUntil([&] { return client.Read() && client.Has("|avail|AVAILABLE|execution|ACTIVE|estop|ARMED|state|Running|status|00000001\n"); }));
    EXPECT_TRUE(client.Has("|system|NORMAL||||\n"));

    line->loseDevice(EIO);
    const std::string unavailable = "|avail|UNAVAILABLE|execution|UNAVAILABLE|estop|UNAVAILABLE|state|UNAVAILABLE|status|UNAVAILABLE\n";
    ASSERT_TRUE(RunUntil([&] {
        client.Read();
        const auto lost = client.Received().rfind(unavailable);
        return lost != std::string::npos && lost > client.Received().find("|state|Running|");
    }));
}

} // namespace
