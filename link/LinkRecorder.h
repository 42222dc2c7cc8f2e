#pragma once
// What the link monitor shows, kept without windows: the counters since Link, a bounded traffic
// log and the history of the status word, with its CSV form and an optional append-only CSV file.
//
// Each link's recording (LinkRecording.h) keeps one from the start, whether a monitor is open or
// not, so a monitor opened at any time shows everything since Link and the append file goes on
// while it is closed. The recording calls it only when something happened, and each call does
// little: the traffic log is a ring of fixed-size records that grows block by block as it fills,
// the append file is written on a thread of its own, and text is made only when the window or a
// file asks for it. Times come from an injected clock; files read them as ISO 8601 in UTC with
// milliseconds, the window in local time.
//
// Threads: every call, and OnHistoryFileProblem, is on the recorder's thread (the session's);
// only the append file's writer runs on a thread of its own, which hands its problems back
// through the post the recorder was made with.

#include "LinkSession.h"
#include "MachineStateTracker.h"
#include "ValueText.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>


using WallClock = std::chrono::system_clock;

// Which of the two a text shows its times in.
enum class TimeShown { Utc, Local };
// A file name to suggest for a save: "traffic-2026-12-15T094511.txt" for the stem "traffic" and
// the extension "txt" (the time in UTC, as in the files' lines).
std::string DatedFileName(const std::string& stem, WallClock::time_point time, const std::string& extension);

// Writes text to the file at path, replacing it whole (FileReplacement.h: never half written);
// throws std::runtime_error naming the file, and the system's reason where it gives one, when it
// cannot.
void SaveTextFile(const std::string& path, const std::string& text);

// Bytes as text: printable ASCII as it stands, control characters by their names in angle
// brackets ("<DC2>", "<CR>", "<DEL>"), other bytes as "<xHH>".
std::string ReadableBytes(const unsigned char* data, std::size_t size);
// Bytes as upper-case hex pairs separated by spaces: "12 25 0D".
std::string HexBytes(const unsigned char* data, std::size_t size);

// Makes a pipe whose reader left fail its writes with EPIPE instead of ending the program by
// SIGPIPE; the program calls it once at start.
void IgnoreBrokenPipes();

class LinkRecorder : public LinkObserver {
public:
    using Clock = std::function<WallClock::time_point()>;

    static constexpr std::size_t LogCapacity = 10000;   // newest lines kept
    static constexpr std::size_t LogLineBytes = 128;    // a longer piece takes several lines
    static constexpr std::size_t HistoryCapacity = 100000;  // newest status changes kept in memory
    // Rows waiting for the append file: a file that falls this far behind stops the appending.
    static constexpr std::size_t HistoryFileQueueBound = 4096;
    // How long a stop gives the append file to take the rows still waiting; the rest are dropped.
    static constexpr std::chrono::milliseconds HistoryFileFinishBound{500};
    // How often the writer looks for rows queued: a row reaches the file within about this long.
    static constexpr std::chrono::milliseconds HistoryFileWritePeriod{50};
    // The log grows by this many lines at a time, without moving those it has.
    static constexpr std::size_t LogBlockLines = 250;
    static_assert(LogCapacity % LogBlockLines == 0);

    struct Counters {
        std::uint64_t framesOut = 0;
        std::uint64_t repliesDecoded = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        // The first failure of the newest Link that failed: the component's message, then the
        // device's own words if any. What fails after it in the same Link follows from it.
        std::string lastError;
    };

    enum class Entry : std::uint8_t { Out, In, Line, Error };
    struct LogLine {
        WallClock::time_point time;
        Entry entry;
        std::uint8_t size;  // bytes used; for Line entries the CTS and DSR flags as two bytes
        std::array<unsigned char, LogLineBytes> bytes;
    };

    struct HistoryRow {
        WallClock::time_point time;
        std::uint32_t word;
        std::uint32_t changedBits;  // against the row before (against 0 for the first)
        std::string state;          // the machine state the word gave; empty without a tracker
    };

    // post hands the append file's problems from its writer to the recorder's thread, as the
    // port's events are handed over (TComPort::MainThreadPost); what it holds when the recorder
    // has gone is dropped when it runs. The log's times need no finer grain than a few
    // milliseconds: the coarse clock costs the tick a tenth of the fine one.
    explicit LinkRecorder(TComPort::MainThreadPost post, Clock clock = CoarseWallNow);
    ~LinkRecorder() override;
    LinkRecorder(const LinkRecorder&) = delete;
    LinkRecorder& operator=(const LinkRecorder&) = delete;

    // LinkObserver. A Link begins with its clearing program (when the lines are up) or else with
    // the request program it sends: the counters start again there. LinkBegun marks the start
    // before the open, so that a Link whose open fails also replaces the last error.
    void FrameSent(const std::string& frame, std::size_t written) override;
    void BytesReceived(const unsigned char* data, std::size_t size) override;
    void StatusDecoded(std::uint32_t word) override;
    void LineChanged(const LineStatus& status) override;
    void LinkFailed(const std::string& message, const std::string& detail) override;
    void LinkBegun() override;

    // Each history row names the state the tracker decided for its word: the recording that
    // owns both tells the tracker each word first. The tracker must outlive the recorder.
    void NameStatesBy(const MachineStateTracker& tracker) { states_ = &tracker; }

    // Keeps the counters and the status word's append file, but no traffic log and no status
    // history in memory: for a recorder nobody shows, as the headless service's, where a
    // thousand links would otherwise keep gigabytes of lines and rows no window reads.
    void KeepCountersOnly() { countersOnly_ = true; }

    const Counters& Count() const { return counters_; }

    // The log's lines are numbered from 0 on; LogBegin() is the oldest kept, LogEnd() the next to
    // come. A number in [LogBegin(), LogEnd()) may be read.
    std::uint64_t LogBegin() const { return logBegin_; }
    std::uint64_t LogEnd() const { return logEnd_; }
    const LogLine& LogLineAt(std::uint64_t number) const
    {
        const std::size_t slot = number % LogCapacity;
        return logBlocks_[slot / LogBlockLines][slot % LogBlockLines];
    }
    // "<time> OUT  <DC2>%<CR>...", with the bytes in hex when hex is set.
    std::string LogText(std::uint64_t number, bool hex, TimeShown times = TimeShown::Utc) const;
    // Every kept line, each ending in a newline, times in UTC.
    std::string LogFileText(bool hex) const;
    void ClearLog() { logBegin_ = logEnd_; }

    // The newest rows (at most HistoryCapacity); HistoryEnd() counts every row ever added, so
    // History()[i] is row number HistoryEnd() - History().size() + i.
    const std::deque<HistoryRow>& History() const { return history_; }
    std::uint64_t HistoryEnd() const { return historyEnd_; }
    // "time,status_word,changed_bits,state" and a row per change: the time, both words in 8 hex
    // digits, the state's name (quoted when it holds a comma or a quote).
    static const std::string HistoryCsvHeader;
    static std::string HistoryCsvLine(const HistoryRow& row);
    std::string HistoryCsv() const;

    // From now on, every change is also appended to the CSV file at path, one write per line
    // (the header first when the file is empty). The file is opened here, without waiting; its
    // lines are written on the writer's thread, in order, each change only queued for it (on disk
    // within about HistoryFileWritePeriod). Nothing waits on the file: a pipe with no reader is
    // refused at the open, a full pipe fails the write, a file that falls HistoryFileQueueBound
    // rows behind is given up. A line is written whole or not at all: a write cut short (a full
    // disk, a size limit) is taken back to where the line began. A file that cannot be opened or
    // written stops the appending and leaves one message in HistoryFileMessage(), also handed to
    // OnHistoryFileProblem; the history in memory goes on. An open fails here; a write's failure
    // comes through the post, and AppendingHistory() stays true until it has run. A reader of a
    // pipe that leaves fails the write with EPIPE: the program ignores SIGPIPE
    // (IgnoreBrokenPipes) so that it is told so instead of being ended.
    void AppendHistoryTo(const std::string& path);
    // Gives the file up to HistoryFileFinishBound to take the rows still queued, then closes it;
    // rows it did not take, or a failure not yet handed over, are told as above. The destructor
    // does the same without telling.
    void StopAppendingHistory();
    bool AppendingHistory() const { return historyWriter_ != nullptr; }
    const std::string& HistoryFileMessage() const { return historyFileMessage_; }
    std::function<void(const std::string&)> OnHistoryFileProblem;

private:
    class HistoryFileWriter;
    void Record(Entry entry, WallClock::time_point time, const unsigned char* data, std::size_t size,
                bool splitAtFrameEnds);
    void AddLogLine(Entry entry, WallClock::time_point time, const unsigned char* data, std::size_t size);
    void AppendToHistoryFile(const HistoryRow& row);
    // The writer of the file opened by AppendHistoryTo number fileNumber failed for reason.
    void HistoryWriterFailed(std::uint64_t fileNumber, const std::string& reason);
    void HistoryFileFailed(const std::string& what, const std::string& reason);

    TComPort::MainThreadPost post_;
    Clock clock_;
    // What the writer's posted problems find the recorder by: nothing once it has gone.
    std::shared_ptr<LinkRecorder*> reachable_;
    const MachineStateTracker* states_ = nullptr;
    std::optional<std::uint32_t> statusWord_;  // the newest decoded, for the changed bits
    Counters counters_;
    bool lastFrameWasClearing_ = false;
    bool linkFailed_ = false;  // since the newest Link began
    bool countersOnly_ = false;  // KeepCountersOnly()
    // Made as the log first reaches them, and kept.
    std::array<std::unique_ptr<LogLine[]>, LogCapacity / LogBlockLines> logBlocks_;
    std::uint64_t logBegin_ = 0;
    std::uint64_t logEnd_ = 0;
    std::deque<HistoryRow> history_;
    std::uint64_t historyEnd_ = 0;
    std::unique_ptr<HistoryFileWriter> historyWriter_;
    std::uint64_t historyFileNumber_ = 0;  // counts AppendHistoryTo, so a late problem finds its file
    std::string historyFilePath_;
    std::string historyFileMessage_;
};
