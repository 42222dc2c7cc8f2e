/*
 * Exercises the link recorder: its traffic log, counters, status history and the CSV file that
 * history can be appended to, along with the free functions that format bytes, times and file
 * names. Most tests call the recorder directly with bytes, frames and decoded words; the later
 * ones attach it to a LinkSession over an in-memory line, so that the same calls come from real
 * session traffic. The clock is a variable the tests move by hand, which makes each time stamp
 * exact. File rows are written on another thread, and its problems reach the recorder only when a
 * test runs the held hand-overs.
 */
#include "LinkRecorder.h"

#include "HeldHandOvers.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "LatheProfile.h"
#include "ReplyFrames.h"
#include "ScopedEnvironmentVariable.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// 2026-12-15T09:45:11.000Z
constexpr WallClock::time_point start{std::chrono::seconds(1797327911)};

class Recorder : public ::testing::Test {
protected:
    // Stands for one read from the port: the log splits what arrives in one call, so where a test
    // cuts its calls affects the lines it gets.
    void Receive(const std::string& bytes)
    {
        recorder.BytesReceived(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    // Reports the frame as fully written, since the count passed is the whole size.
    void Send(const std::string& frame) { recorder.FrameSent(frame, frame.size()); }
    std::vector<std::string> LogLines(bool hex = false) const
    {
        std::vector<std::string> lines;
        // Lines are reached by number from LogBegin up to, but not including, LogEnd; the two are
        // equal when the log is empty.
        for (auto number = recorder.LogBegin(); number < recorder.LogEnd(); ++number)
            lines.push_back(recorder.LogText(number, hex));
        return lines;
    }

    // Runs the append file's hand-overs of problems here, as the recorder's thread would; false
    // when none came in time.
    bool RunHandOvers()
    {
        if (!handOvers.waitForOne())
            return false;
        handOvers.runAll();
        return true;
    }

    // The order of these members matters: the recorder is built last, from the hand-over queue and
    // a lambda that reads the clock, and is destroyed first, so both outlive it.
    HeldHandOvers handOvers;
    // The recorder reads this through the lambda at each event, so a test moves time by adding to
    // it.
    WallClock::time_point now = start;
    LinkRecorder recorder{handOvers.post(), [this] { return now; }};
};

TEST(ReadableBytes, NamesControlCharactersAndShowsOtherBytesInHex)
{
    // The length is given because the bytes hold a NUL, at which a plain C string would end after
    // four characters.
    const std::string bytes = std::string("\x12%\rA\0\x14\x7F\x92z", 9);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(ReadableBytes(data, bytes.size()), "<DC2>%<CR>A<NUL><DC4><DEL><x92>z");
    EXPECT_EQ(HexBytes(data, bytes.size()), "12 25 0D 41 00 14 7F 92 7A");
}

TEST(IsoTime, IsUtcWithMillisecondsAndLocalTimeIsTheZonesCalendar)
{
    EXPECT_EQ(IsoTime(start + 7ms), "2026-12-15T09:45:11.007Z");
    // 86399999 ms is one millisecond short of a day, so the date moves on while the time of day
    // ends in 10.999.
    EXPECT_EQ(IsoTime(start + 86399999ms), "2026-12-16T09:45:10.999Z");
    {
        // In a POSIX TZ value the sign counts westwards, so "CST-8" is eight hours ahead of UTC
        // and 09:45 becomes 17:45. The C library takes up the change at tzset.
        const ScopedEnvironmentVariable zone("TZ", "CST-8");
        tzset();
        EXPECT_EQ(LocalTime(start + 7ms), "2026-12-15 17:45:11.007");
        // Seven hours on it is 16:45:11 UTC, still the 15th there, but already past midnight in
        // the zone.
        EXPECT_EQ(LocalTime(start + 7h), "2026-12-16 00:45:11.000") << "the local date";
    }
    // Called outside the block, once the zone object has gone, so that later tests do not keep the
    // zone set here.
    tzset();
}

TEST(DatedFileName, IsTheStemTheUtcTimeToTheSecondAndTheExtension)
{
    // The 999 ms are cut off, not rounded up, and the time is written without colons.
    EXPECT_EQ(DatedFileName("traffic", start + 999ms, "txt"), "traffic-2026-12-15T094511.txt");
    EXPECT_EQ(DatedFileName("status-history", start + 86400s, "csv"), "status-history-2026-12-16T094511.csv");
}

TEST_F(Recorder, LogsEachFrameAndReplyWithItsTimeInReadableOrHexForm)
{
    // The two flags are CTS and DSR, in that order.
    recorder.LineChanged({true, false});
    Send(ClearingProgram());
    now += 165ms;
    // Two replies in one read, the second cut short: one line each, split after each DC4.
    Receive(ControllerReply("1234:;<=") + "\x12%\r");
    now += 1ms;
    recorder.LinkFailed("ReadFile function failed (win error code: 5)", "/dev/ttyUSB0: read: Input/output error");

    EXPECT_THAT(LogLines(), ElementsAre("2026-12-15T09:45:11.000Z LINE CTS ON, DSR OFF",
                                        "2026-12-15T09:45:11.000Z OUT  <DC4><DC2>%<CR>O9000<CR>N1<CR>%<DC4>",
                                        "2026-12-15T09:45:11.165Z IN   <DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<=<CR>d<CR>%<DC4>",
                                        "2026-12-15T09:45:11.165Z IN   <DC2>%<CR>",
                                        "2026-12-15T09:45:11.166Z ERR  ReadFile function failed (win error code: 5): "
                                        "/dev/ttyUSB0: read: Input/output error"));
    // Number 1 is the second line, the clearing program, because the line change took number 0.
    // The stored bytes are formatted on request, so one entry can be read in either form.
    EXPECT_EQ(recorder.LogText(1, true), "2026-12-15T09:45:11.000Z OUT  14 12 25 0D 4F 39 30 30 30 0D 4E 31 0D 25 14");
    // The first line has 45 characters, and the 46th is the newline that ends it.
    EXPECT_EQ(recorder.LogFileText(false).substr(0, 46), "2026-12-15T09:45:11.000Z LINE CTS ON, DSR OFF\n");
}

TEST_F(Recorder, APieceLongerThanALineTakesSeveralLines)
{
    // Two full lines and three bytes over: the third line holds only the rest, under the same time
    // stamp.
    Receive(std::string(LinkRecorder::LogLineBytes * 2 + 3, 'x'));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "2026-12-15T09:45:11.000Z IN   xxx");
}

TEST_F(Recorder, TheLogKeepsTheNewestLinesAndClears)
{
    // Each call adds one line, so the five beyond the capacity push out "0" to "4" and the oldest
    // line left is "5".
    for (std::size_t i = 0; i < LinkRecorder::LogCapacity + 5; ++i)
        Receive(std::to_string(i));
    EXPECT_EQ(recorder.LogEnd() - recorder.LogBegin(), LinkRecorder::LogCapacity);
    EXPECT_EQ(recorder.LogText(recorder.LogBegin(), false), "2026-12-15T09:45:11.000Z IN   5");

    recorder.ClearLog();
    EXPECT_THAT(LogLines(), IsEmpty());
    Receive("a");
    EXPECT_THAT(LogLines(), ElementsAre("2026-12-15T09:45:11.000Z IN   a"));
}

TEST_F(Recorder, CountsSinceTheLastLinkAndKeepsTheLastError)
{
    const std::string request = RequestProgram(LinkRequestText());
    Send(request);
    Receive(ControllerReply("00000001"));
    // Decoding is reported apart from the bytes: Receive alone raises bytesIn but not
    // repliesDecoded.
    recorder.StatusDecoded(1);
    recorder.LinkFailed("WriteFile function failed (win error code: 9)", "");
    EXPECT_EQ(recorder.Count().framesOut, 1u);
    EXPECT_EQ(recorder.Count().bytesOut, 24u);
    EXPECT_EQ(recorder.Count().bytesIn, ControllerReply("00000001").size());
    EXPECT_EQ(recorder.Count().repliesDecoded, 1u);
    EXPECT_EQ(recorder.Count().lastError, "WriteFile function failed (win error code: 9)");

    // The next Link, lines up: clearing program, then its request program; counting starts again.
    Send(ClearingProgram());
    // This request follows the clearing program of the same Link and does not restart the count:
    // two frames with 15 + 24 = 39 bytes.
    Send(request);
    EXPECT_EQ(recorder.Count().framesOut, 2u);
    EXPECT_EQ(recorder.Count().bytesOut, 15u + 24u);
    EXPECT_EQ(recorder.Count().bytesIn, 0u);
    EXPECT_EQ(recorder.Count().lastError, "");
    // An MDI block is no Link.
    Send(MdiBlockProgram("G00X0"));
    // The count goes on from 2 to 3; a restart would have given 1.
    EXPECT_EQ(recorder.Count().framesOut, 3u);
}

// A recorder nobody shows (the service's) counts as ever and keeps no lines or rows in memory.
TEST_F(Recorder, KeepingCountersOnlyKeepsNoLogAndNoHistory)
{
    recorder.KeepCountersOnly();
    Send(RequestProgram(LinkRequestText()));
    // Each word differs from the one before, so with the history on nearly every pass would add a
    // row.
    for (std::uint32_t word = 0; word < 1000; ++word) {
        Receive(ControllerReply("00000001"));
        recorder.StatusDecoded(word);
    }
    recorder.LinkFailed("the device was lost", "");
    EXPECT_EQ(recorder.Count().framesOut, 1u);
    EXPECT_EQ(recorder.Count().repliesDecoded, 1000u);
    EXPECT_EQ(recorder.Count().bytesIn, 1000 * ControllerReply("00000001").size());
    EXPECT_EQ(recorder.Count().lastError, "the device was lost");
    // An end of 0 shows that no line was ever numbered, not that lines were added and dropped
    // again.
    EXPECT_EQ(recorder.LogEnd(), 0u);
    EXPECT_THAT(recorder.History(), IsEmpty());
}

TEST_F(Recorder, EachChangeOfTheWordIsOneHistoryRowAndTheCsvIsExact)
{
    // A row is written only when the word differs from the last one, and changed_bits is the
    // exclusive or of the two: ABCD against ABCE differs in the two lowest bits, giving 3. The
    // first word is compared with 0. The repeats at 165 ms and 2830 ms leave no row; the change to
    // 0 at 2830 ms does.
    recorder.StatusDecoded(0x1234ABCD);
    now += 165ms;
    recorder.StatusDecoded(0x1234ABCD);
    now += 165ms;
    recorder.StatusDecoded(0x1234ABCE);
    now += 2500ms;
    recorder.StatusDecoded(0x1234ABCE);
    recorder.StatusDecoded(0);

    EXPECT_EQ(recorder.Count().repliesDecoded, 5u);
    EXPECT_EQ(recorder.HistoryCsv(),
              "time,status_word,changed_bits,state\n"
              "2026-12-15T09:45:11.000Z,1234ABCD,1234ABCD,\n"
              "2026-12-15T09:45:11.330Z,1234ABCE,00000003,\n"
              "2026-12-15T09:45:13.830Z,00000000,1234ABCE,\n");
}

TEST_F(Recorder, AppendsEveryChangeToTheHistoryFileLineByLine)
{
    TempFolder folder;
    // The file already has a header and a row, so appending must add neither a second header nor
    // disturb what is there.
    folder.writeFile("history.csv", "time,status_word,changed_bits,state\n2026-12-14T08:00:00.000Z,00000001,00000001,\n");
    recorder.StatusDecoded(1);  // before the file: memory only
    recorder.AppendHistoryTo(folder.file("history.csv"));
    ASSERT_TRUE(recorder.AppendingHistory()) << recorder.HistoryFileMessage();
    now += 1s;
    // The changed bits are 1 xor 2 = 3: the comparison uses the last word in memory, even though
    // that word never went to the file.
    recorder.StatusDecoded(2);
    // On disk as the writer gets to it, without closing or flushing anything.
    const std::string appended = "time,status_word,changed_bits,state\n2026-12-14T08:00:00.000Z,00000001,00000001,\n"
                                 "2026-12-15T09:45:12.000Z,00000002,00000003,\n";
    // The row is written on another thread, so the test polls for the content instead of reading
    // it once.
    EXPECT_TRUE(WaitFor([&] { return folder.readFile("history.csv") == appended; })) << folder.readFile("history.csv");

    TempFolder other;
    // Naming a new file while one is open switches to it; being new, it gets the header first.
    recorder.AppendHistoryTo(other.file("new.csv"));
    recorder.StatusDecoded(3);
    recorder.StopAppendingHistory();  // lets the writer finish what is queued
    // After the stop this word goes to memory only: the file ends with word 3, while the history
    // holds all four.
    recorder.StatusDecoded(4);
    EXPECT_EQ(other.readFile("new.csv"), "time,status_word,changed_bits,state\n2026-12-15T09:45:12.000Z,00000003,00000001,\n");
    EXPECT_EQ(recorder.History().size(), 4u);
}

TEST_F(Recorder, AHistoryFileThatCannotBeWrittenGivesOneMessageAndTheHistoryGoesOn)
{
    struct Case {
        const char* path;
        bool handedOver;  // a write's failure, from the writer's thread
        const char* message;
    };
    // A path that cannot be opened is told at once by AppendHistoryTo. /dev/full can be opened but
    // refuses every write with "No space left on device", so that failure arises in the writer and
    // has to be handed over.
    const Case cases[] = {
        {"/nonexistent-folder/history.csv", false,
         "Status history cannot open /nonexistent-folder/history.csv: No such file or directory; appending stopped, "
         "the history in memory goes on."},
        {"/dev/full", true,
         "Status history cannot write /dev/full: No space left on device; appending stopped, the history in memory "
         "goes on."},
    };
    std::vector<std::string> told;
    std::vector<std::thread::id> toldOn;
    recorder.OnHistoryFileProblem = [&](const std::string& message) {
        told.push_back(message);
        toldOn.push_back(std::this_thread::get_id());
    };
    // Counts on across the cases so that each call is a change and makes a row.
    std::uint32_t word = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        told.clear();
        recorder.AppendHistoryTo(c.path);
        recorder.StatusDecoded(++word);
        recorder.StatusDecoded(++word);
        if (c.handedOver) {
            ASSERT_TRUE(RunHandOvers());
        }
        EXPECT_FALSE(recorder.AppendingHistory());
        EXPECT_EQ(recorder.HistoryFileMessage(), c.message);
        // One message although two words were decoded: once appending has stopped, later rows go
        // to memory without a further complaint.
        EXPECT_THAT(told, ElementsAre(c.message));
        EXPECT_EQ(recorder.History().back().word, word);
    }
    // The hand-overs run inside RunHandOvers on the test's thread, so a callback made directly by
    // the writer would show another id here.
    EXPECT_THAT(toldOn, ::testing::Each(std::this_thread::get_id())) << "told on the recorder's thread";
}

// A pipe nobody reads, and a pipe whose reader leaves: neither holds the program in the open
// nor ends it by a signal; each stops the appending with its message.
TEST_F(Recorder, APipeNeverHoldsTheOpenNorEndsTheProgram)
{
    IgnoreBrokenPipes();  // as the program does at start
    TempFolder folder;
    const std::string pipe = folder.file("history.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // A plain blocking open of a pipe for writing waits until a reader comes, which would hang the
    // test here.
    recorder.AppendHistoryTo(pipe);
    EXPECT_FALSE(recorder.AppendingHistory());
    EXPECT_EQ(recorder.HistoryFileMessage(), "Status history cannot open " + pipe +
                                                 ": no program reads this pipe; appending stopped, the history in "
                                                 "memory goes on.");

    // With O_NONBLOCK the read end opens at once although nobody writes yet; from here on the pipe
    // has a reader.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<std::string> told;
    recorder.OnHistoryFileProblem = [&](const std::string& message) { told.push_back(message); };
    recorder.AppendHistoryTo(pipe);
    ASSERT_TRUE(recorder.AppendingHistory()) << recorder.HistoryFileMessage();
    recorder.StatusDecoded(1);
    // Waits up to ten seconds for the writer's thread, since the non-blocking read below would
    // otherwise find an empty pipe.
    pollfd readable{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10000), 1) << "the writer wrote the row";
    char received[256] = {};
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(::read(reader, received, sizeof received))),
              "2026-12-15T09:45:11.000Z,00000001,00000001,\n")
        << "a pipe is no file to give a header";
    ::close(reader);
    // The only reader has closed, so writing this row fails with a broken pipe. The signal is
    // ignored, which leaves an error that the writer hands over as a problem.
    recorder.StatusDecoded(2);
    ASSERT_TRUE(RunHandOvers());
    EXPECT_FALSE(recorder.AppendingHistory());
    EXPECT_THAT(told, ElementsAre(HasSubstr(": the program reading this pipe has gone; appending stopped")));
    EXPECT_EQ(recorder.History().back().word, 2u);
}

// A file that can take only part of a row (here a size limit; a full disk alike): the part is
// taken back, so the file ends on a whole row and the next append starts a line of its own.
TEST_F(Recorder, ARowIsWrittenWholeOrNotAtAll)
{
    TempFolder folder;
    const std::string path = folder.file("history.csv");
    const std::string row = "2026-12-15T09:45:11.000Z,00000001,00000001,\n";
    // Room for the header, one row and half of the next: 36 + 44 + 22 = 102 bytes, so the second
    // row is the one cut short.
    const auto limit = static_cast<rlim_t>(LinkRecorder::HistoryCsvHeader.size() + row.size() + row.size() / 2);
    // The limit is the process's own: a child takes it, so the test program keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports by exit code and leaves with _exit, so it runs neither the rest of the
        // tests nor their clean-up: 3 means the limit could not be set, 2 that the expected
        // message or stop was missing, 0 success.
        const rlimit fileSize{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(3);
        recorder.AppendHistoryTo(path);
        for (std::uint32_t word = 1; word <= 3; ++word)
            recorder.StatusDecoded(word);
        // The result is not checked here: if no hand-over came, the message is missing and the
        // child ends with 2.
        RunHandOvers();
        const bool told = recorder.HistoryFileMessage().find(": File too large; appending stopped") != std::string::npos;
        ::_exit(told && !recorder.AppendingHistory() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure stopped the appending with its message";
    // The 22 bytes of the second row are gone again, and the third word left nothing either.
    EXPECT_EQ(folder.readFile("history.csv"), LinkRecorder::HistoryCsvHeader + row);

    // The child worked on its own copy of the recorder, so this one has seen no word yet and the 7
    // below is compared with 0.
    recorder.AppendHistoryTo(path);
    now += 1s;
    recorder.StatusDecoded(7);
    recorder.StopAppendingHistory();
    EXPECT_EQ(folder.readFile("history.csv"),
              LinkRecorder::HistoryCsvHeader + row + "2026-12-15T09:45:12.000Z,00000007,00000007,\n");
}

// A problem the writer handed over concerns only its own file: not the file that replaced it (the
// replacing stop told of it), nor a recorder that has gone.
TEST_F(Recorder, AProblemHandedOverLateIsDroppedWhenItsFileOrRecorderHasGone)
{
    TempFolder folder;
    std::vector<std::string> told;
    recorder.OnHistoryFileProblem = [&](const std::string& message) { told.push_back(message); };
    // No word is decoded here: the new file's header is already a write, and it fails.
    recorder.AppendHistoryTo("/dev/full");
    ASSERT_TRUE(handOvers.waitForOne());
    // The old file's problem is still waiting in the queue when its file is replaced. It is told
    // during the replacement, so running the queue afterwards must neither tell it again nor stop
    // the new file.
    recorder.AppendHistoryTo(folder.file("history.csv"));
    handOvers.runAll();
    EXPECT_TRUE(recorder.AppendingHistory());
    EXPECT_THAT(recorder.HistoryFileMessage(), IsEmpty());
    EXPECT_THAT(told, ElementsAre(HasSubstr("cannot write /dev/full: No space left on device")));

    // Kept on the heap so that it can be destroyed while its problem is still waiting in the
    // queue.
    auto gone = std::make_unique<LinkRecorder>(handOvers.post());
    gone->AppendHistoryTo("/dev/full");
    ASSERT_TRUE(handOvers.waitForOne());
    gone.reset();
    handOvers.runAll();  // finds nothing to tell: the sanitizers' build would see a freed recorder
}

// Each row names the state the tracker decided for its word, quoted in the CSV where its name
// needs it.
TEST_F(Recorder, EachHistoryRowNamesTheMachinesState)
{
    MachineProfile profile = LatheProfile();
    // A comma and quotation marks in one name: the CSV field has to be put in quotes and the inner
    // ones doubled.
    profile.States[2].Name = "Feed hold, \"manual\"";
    MachineStateTracker tracker("Lathe 3", profile);
    recorder.NameStatesBy(tracker);
    const auto line = MemoryLine::Create();
    line->setCTS(true);
    line->setDSR(true);
    LinkSession session(line->opener(), [](std::function<void()>) {});
    // The tracker joins before the recorder and leaves after it, so it follows the session for as
    // long as the recorder takes state names from it.
    session.AddObserver(tracker);
    session.AddObserver(recorder);
    session.BeginLink();
    session.Open();
    // From 1 to 3 bit 2 changes; from 3 to 21 hex both 2 and 20 change, giving 22. The clock
    // stands still, so the rows share one time.
    for (const char* word : {"00000001", "00000003", "00000021"}) {
        line->receive(ControllerReply(word));
        session.Tick();
    }
    session.RemoveObserver(recorder);
    session.RemoveObserver(tracker);

    EXPECT_EQ(recorder.HistoryCsv(),
              "time,status_word,changed_bits,state\n"
              "2026-12-15T09:45:11.000Z,00000001,00000001,Running\n"
              "2026-12-15T09:45:11.000Z,00000003,00000002,\"Feed hold, \"\"manual\"\"\"\n"
              "2026-12-15T09:45:11.000Z,00000021,00000022,Alarm\n");
}

// The recorder as the session's observer, over the in-memory line: a Link, three replies (the
// second the same word again), a tick with nothing waiting.
TEST_F(Recorder, OnTheSessionSeesTheWordCountersTrafficAndHistory)
{
    const auto line = MemoryLine::Create();
    line->setCTS(true);
    line->setDSR(true);
    // The lines do not change while the port is open, so nothing is handed over.
    LinkSession session(line->opener(), [](std::function<void()>) {});
    session.AddObserver(recorder);
    session.Open();
    // With the lines up the session sends the clearing program first, so this one call makes two
    // frames.
    session.SendRequestProgram(LinkRequestText());
    // The controller writes the hex digits A to F as the characters that follow 9 in ASCII, colon
    // for A up to the question mark for F. So "1234:;<=" is 1234ABCD, and the last word, ending in
    // ">", is 1234ABCE.
    for (const char* word : {"1234:;<=", "1234:;<=", "1234:;<>"}) {
        now += 165ms;
        // The bytes only wait on the line; the Tick that follows reads and decodes them.
        line->receive(ControllerReply(word));
        session.Tick();
    }
    now += 165ms;
    session.Tick();
    // Detached before the close, so that nothing the closing reports can reach the log compared
    // below.
    session.RemoveObserver(recorder);
    session.Close();

    EXPECT_EQ(recorder.History().back().word, 0x1234ABCEu);
    EXPECT_EQ(recorder.Count().framesOut, 2u);
    EXPECT_EQ(recorder.Count().bytesOut, 15u + 24u);
    // A reply with an empty word gives the size of the frame around it; three words of eight
    // characters add the 24.
    EXPECT_EQ(recorder.Count().bytesIn, 3 * ControllerReply("").size() + 24);
    EXPECT_EQ(recorder.Count().repliesDecoded, 3u);
    EXPECT_EQ(recorder.Count().lastError, "");
    const std::string reply = "<DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<";
    EXPECT_THAT(LogLines(), ElementsAre("2026-12-15T09:45:11.000Z LINE CTS ON, DSR OFF",
                                        "2026-12-15T09:45:11.000Z LINE CTS ON, DSR ON",
                                        "2026-12-15T09:45:11.000Z OUT  <DC4><DC2>%<CR>O9000<CR>N1<CR>%<DC4>",
                                        "2026-12-15T09:45:11.000Z OUT  <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>",
                                        "2026-12-15T09:45:11.165Z IN   " + reply + "=<CR>d<CR>%<DC4>",
                                        "2026-12-15T09:45:11.330Z IN   " + reply + "=<CR>d<CR>%<DC4>",
                                        "2026-12-15T09:45:11.495Z IN   " + reply + "><CR>d<CR>%<DC4>"));
    EXPECT_EQ(recorder.HistoryCsv(),
              "time,status_word,changed_bits,state\n"
              "2026-12-15T09:45:11.165Z,1234ABCD,1234ABCD,\n"
              "2026-12-15T09:45:11.495Z,1234ABCE,00000003,\n");
}

TEST_F(Recorder, OnTheSessionKeepsTheLastError)
{
    const auto line = MemoryLine::Create();
    LinkSession session(line->opener(), [](std::function<void()>) {});
    session.AddObserver(recorder);
    // Not open: the request program cannot be written.
    EXPECT_THROW(session.SendRequestProgram(LinkRequestText()), EComPort);
    // Only the fixed 45 characters are compared, as system text may follow. The 9 is the errno for
    // a bad file descriptor, the port not being open.
    EXPECT_EQ(recorder.Count().lastError.substr(0, 45), "WriteFile function failed (win error code: 9)");
}

// A Link whose open is refused cannot write its request program either: the refusal is the cause
// shown, the write that follows from it is only logged; the next Link's failure replaces it.
TEST_F(Recorder, OnTheSessionTheFirstFailureOfALinkStaysTheLastError)
{
    const auto line = MemoryLine::Create();
    LinkSession session(line->opener(), [](std::function<void()>) {});
    session.AddObserver(recorder);
    const struct {
        // The errno the open is made to fail with; on Linux EACCES is 13 and EBUSY 16, the codes
        // seen in the messages.
        int openError;
        const char* lastError;
    } links[] = {{EACCES, "Unable to open com port (win error code: 13)"},
                 {EBUSY, "Unable to open com port (win error code: 16)"}};
    for (const auto& each : links) {
        SCOPED_TRACE(each.lastError);
        line->failOpenWith(each.openError);
        // Marks a new attempt. Without it the second pass would still count as the first Link,
        // whose error stays.
        session.BeginLink();
        EXPECT_THROW(session.Open(), EComPort);
        EXPECT_THROW(session.SendRequestProgram(LinkRequestText()), EComPort);
        EXPECT_THAT(recorder.Count().lastError, StartsWith(each.lastError));
        // The later failure is still the newest line in the log, though the counters keep the
        // earlier one.
        EXPECT_THAT(LogLines().back(), HasSubstr("ERR  WriteFile function failed (win error code: 9)"));
    }
}

TEST(SaveTextFile, ReplacesTheFileWholeAndNamesTheFileWhenItCannot)
{
    TempFolder folder;
    // Longer than the new text, so that any remainder of the old content would show after the
    // save.
    folder.writeFile("link.log", "an older and longer log\n");
    SaveTextFile(folder.file("link.log"), "new\n");
    EXPECT_EQ(folder.readFile("link.log"), "new\n");

    const std::string unreachable = folder.file("missing/link.log");
    try {
        SaveTextFile(unreachable, "new\n");
        // Reached only if the save returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no error for a folder that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("Unable to write to " + unreachable));
    }
}

}  // namespace
