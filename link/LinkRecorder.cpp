#include "LinkRecorder.h"

#include "ComPort.h"
#include "CsvField.h"
#include "EnumTable.h"
#include "FileReplacement.h"
#include "ProgramFrames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// The names of the control characters 0x00..0x1F.
constexpr const char* controlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

// How each kind of log line begins, after its time.
struct EntryName {
    LinkRecorder::Entry Index;
    const char* Name;
};
constexpr std::array<EntryName, 4> EntryNames{{
    {LinkRecorder::Entry::Out, "OUT "},
    {LinkRecorder::Entry::In, "IN  "},
    {LinkRecorder::Entry::Line, "LINE"},
    {LinkRecorder::Entry::Error, "ERR "},
}};
static_assert(InEnumOrder(EntryNames));

std::string LineFlagsText(const LinkRecorder::LogLine& line)
{
    return std::string("CTS ") + (line.bytes[0] ? "ON" : "OFF") + ", DSR " + (line.bytes[1] ? "ON" : "OFF");
}

// What the operator is told for the failures a pipe or a full disk gives; the system's words
// for the rest.
struct FileFailureWords {
    int code;
    const char* words;
};
constexpr FileFailureWords fileFailureWords[] = {
    {ENXIO, "no program reads this pipe"},
    {EPIPE, "the program reading this pipe has gone"},
    {EAGAIN, "the program reading this pipe does not keep up"},
};

std::string FileFailureText(int code)
{
    for (const auto& known : fileFailureWords)
        if (known.code == code)
            return known.words;
    return std::generic_category().message(code);
}

// Why rows were given up that the file had not yet taken: too many waiting, or a stop.
constexpr const char* fileBehindWords = "the file does not keep up with the changes";

// Writes all of line to file or, failing, takes back what went in; gives 0 or the failure's errno.
int WriteWhole(int file, const std::string& line)
{
    struct stat before {};
    const bool regularFile = ::fstat(file, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(file, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        const int failure = written < 0 ? errno : ENOSPC;
        // A half line would be joined by the next append: the file goes back to where it began.
        if (done > 0 && regularFile && ::ftruncate(file, before.st_size) != 0)
            return errno;
        return failure;
    }
    return 0;
}

}  // namespace

// Writes the rows queued for one open file as CSV lines (the header first when asked), in order,
// one write each, on a thread of its own, so that the recorder's thread neither waits for the disk
// nor makes the text. The thread looks for rows every HistoryFileWritePeriod instead of being
// woken for each: queuing one costs the tick no call into the kernel, and a crash loses at most
// that long's rows. The first failure ends the writing: the queue is dropped and failed(reason) is
// called on the writer's thread.
class LinkRecorder::HistoryFileWriter {
public:
    HistoryFileWriter(int file, bool headerFirst, std::function<void(const std::string&)> failed)
        : file_(file), headerFirst_(headerFirst), failed_(std::move(failed)), thread_([this] { Run(); })
    {
    }
    ~HistoryFileWriter()
    {
        if (thread_.joinable())
            Finish();
        ::close(file_);
    }
    HistoryFileWriter(const HistoryFileWriter&) = delete;
    HistoryFileWriter& operator=(const HistoryFileWriter&) = delete;

    // Never waits for the disk; a row that finds HistoryFileQueueBound waiting gives the file up.
    void Queue(const HistoryRow& row)
    {
        std::unique_lock lock(mutex_);
        if (!problem_.empty())
            return;
        if (queue_.size() < HistoryFileQueueBound)
            return queue_.push_back(row);
        GiveUp(fileBehindWords);
        lock.unlock();
        wake_.notify_one();
    }

    // Lets the thread write what is queued for up to HistoryFileFinishBound, drops the rest and
    // joins it. Gives why the file stopped taking rows, or nothing when it took them all.
    std::string Finish()
    {
        {
            std::lock_guard lock(mutex_);
            finishBy_ = std::chrono::steady_clock::now() + HistoryFileFinishBound;
        }
        wake_.notify_one();
        thread_.join();
        return problem_;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        if (headerFirst_)
            WriteLine(lock, HistoryCsvHeader);
        for (;;) {
            wake_.wait_for(lock, HistoryFileWritePeriod, [this] { return !problem_.empty() || finishBy_; });
            while (!queue_.empty() && problem_.empty()) {
                if (finishBy_ && std::chrono::steady_clock::now() > *finishBy_)
                    return GiveUp(fileBehindWords);  // the stop tells
                const HistoryRow row = std::move(queue_.front());
                queue_.pop_front();
                WriteLine(lock, HistoryCsvLine(row));
            }
            if (!problem_.empty()) {
                lock.unlock();
                return failed_(problem_);
            }
            if (finishBy_)
                return;  // all written
        }
    }

    // Writes with the lock released; a failure gives the file up.
    void WriteLine(std::unique_lock<std::mutex>& lock, const std::string& line)
    {
        lock.unlock();
        const int failure = WriteWhole(file_, line);
        lock.lock();
        if (failure)
            GiveUp(FileFailureText(failure));
    }

    // Called with the lock held; the first reason stays.
    void GiveUp(std::string reason)
    {
        if (problem_.empty())
            problem_ = std::move(reason);
        queue_.clear();
    }

    const int file_;
    const bool headerFirst_;
    const std::function<void(const std::string&)> failed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<HistoryRow> queue_;
    std::string problem_;  // set once, when the file is given up
    std::optional<std::chrono::steady_clock::time_point> finishBy_;  // set by Finish
    std::thread thread_;   // last: it starts on the members above
};

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

std::string DatedFileName(const std::string& stem, WallClock::time_point time, const std::string& extension)
{
    std::string stamp = IsoTime(time).substr(0, 19);  // to the second
    // No colons: some file systems refuse them.
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    return stem + '-' + stamp + '.' + extension;
}

std::string ReadableBytes(const unsigned char* data, std::size_t size)
{
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c < 0x20) {
            text += '<';
            text += controlNames[c];
            text += '>';
        } else if (c == 0x7F) {
            text += "<DEL>";
        } else if (c > 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string HexBytes(const unsigned char* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

void SaveTextFile(const std::string& path, const std::string& text)
{
    errno = 0;
    if (ReplaceFileContent(path, text))
        return;
    const int reason = errno;
    throw std::runtime_error(
        TextWithDetail("Unable to write to " + path, reason ? std::generic_category().message(reason) : ""));
}

const std::string LinkRecorder::HistoryCsvHeader = "time,status_word,changed_bits,state\n";

LinkRecorder::LinkRecorder(TComPort::MainThreadPost post, Clock clock)
    : post_(std::move(post)), clock_(std::move(clock)), reachable_(std::make_shared<LinkRecorder*>(this))
{
}

LinkRecorder::~LinkRecorder() = default;

void LinkRecorder::FrameSent(const std::string& frame, std::size_t written)
{
    static const std::string clearingProgram = ClearingProgram();
    static const std::string linkRequest = RequestProgram(LinkRequestText());
    const bool clearing = frame == clearingProgram;
    if (clearing || (!lastFrameWasClearing_ && frame == linkRequest)) {
        counters_ = Counters{};
        linkFailed_ = false;
    }
    lastFrameWasClearing_ = clearing;
    ++counters_.framesOut;
    counters_.bytesOut += written;
    Record(Entry::Out, clock_(), reinterpret_cast<const unsigned char*>(frame.data()), frame.size(), true);
}

void LinkRecorder::BytesReceived(const unsigned char* data, std::size_t size)
{
    const auto time = clock_();
    counters_.bytesIn += size;
    Record(Entry::In, time, data, size, true);
}

void LinkRecorder::StatusDecoded(std::uint32_t word)
{
    ++counters_.repliesDecoded;
    if (statusWord_ == word)
        return;
    if (countersOnly_ && !historyWriter_) {
        statusWord_ = word;
        return;
    }
    const HistoryRow row{clock_(), word, word ^ statusWord_.value_or(0),
                         states_ ? states_->CurrentDefinition().Name : std::string()};
    statusWord_ = word;
    if (!countersOnly_) {
        if (history_.size() == HistoryCapacity)
            history_.pop_front();
        history_.push_back(row);
        ++historyEnd_;
    }
    AppendToHistoryFile(row);
}

void LinkRecorder::LineChanged(const LineStatus& status)
{
    const unsigned char flags[2] = {status.CTS, status.DSR};
    Record(Entry::Line, clock_(), flags, sizeof flags, false);
}

void LinkRecorder::LinkFailed(const std::string& message, const std::string& detail)
{
    const std::string text = TextWithDetail(message, detail);
    if (!linkFailed_)
        counters_.lastError = text;
    linkFailed_ = true;
    Record(Entry::Error, clock_(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), false);
}

void LinkRecorder::LinkBegun()
{
    linkFailed_ = false;
}

// One line per frame (ending after each DC4), and no line longer than LogLineBytes.
void LinkRecorder::Record(Entry entry, WallClock::time_point time, const unsigned char* data, std::size_t size,
                          bool splitAtFrameEnds)
{
    if (countersOnly_)
        return;
    while (size > 0) {
        std::size_t piece = std::min(size, LogLineBytes);
        // A DC4 leading a piece (the clearing program's) closes nothing in it.
        if (splitAtFrameEnds && piece > 1) {
            if (const void* end = std::memchr(data + 1, ProgramText::Dc4Code, piece - 1))
                piece = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - data) + 1;
        }
        AddLogLine(entry, time, data, piece);
        data += piece;
        size -= piece;
    }
}

void LinkRecorder::AddLogLine(Entry entry, WallClock::time_point time, const unsigned char* data, std::size_t size)
{
    const std::size_t slot = logEnd_ % LogCapacity;
    auto& block = logBlocks_[slot / LogBlockLines];
    if (!block)
        block = std::make_unique_for_overwrite<LogLine[]>(LogBlockLines);
    LogLine& line = block[slot % LogBlockLines];
    line.time = time;
    line.entry = entry;
    line.size = static_cast<std::uint8_t>(size);
    std::memcpy(line.bytes.data(), data, size);
    ++logEnd_;
    if (logEnd_ - logBegin_ > LogCapacity)
        logBegin_ = logEnd_ - LogCapacity;
}

std::string LinkRecorder::LogText(std::uint64_t number, bool hex, TimeShown times) const
{
    const LogLine& line = LogLineAt(number);
    std::string text = (times == TimeShown::Utc ? IsoTime(line.time) : LocalTime(line.time)) + ' ' + RowOf(EntryNames, line.entry).Name + ' ';
    if (line.entry == Entry::Line)
        return text + LineFlagsText(line);
    if (line.entry == Entry::Error && !hex)
        return text + std::string(reinterpret_cast<const char*>(line.bytes.data()), line.size);
    return text + (hex ? HexBytes(line.bytes.data(), line.size) : ReadableBytes(line.bytes.data(), line.size));
}

std::string LinkRecorder::LogFileText(bool hex) const
{
    std::string text;
    for (std::uint64_t number = logBegin_; number < logEnd_; ++number)
        text += LogText(number, hex) + '\n';
    return text;
}

std::string LinkRecorder::HistoryCsvLine(const HistoryRow& row)
{
    std::string line = IsoTime(row.time);
    line.append(",").append(StatusWordText(row.word)).append(",").append(StatusWordText(row.changedBits)).append(",");
    line += CsvField(row.state);
    line += '\n';
    return line;
}

std::string LinkRecorder::HistoryCsv() const
{
    std::string csv = HistoryCsvHeader;
    for (const auto& row : history_)
        csv += HistoryCsvLine(row);
    return csv;
}

void LinkRecorder::AppendHistoryTo(const std::string& path)
{
    StopAppendingHistory();
    historyFileMessage_.clear();
    historyFilePath_ = path;
    // Non-blocking: a pipe nobody reads refuses the open (ENXIO) instead of holding the program
    // in it, and a full pipe refuses a write instead of holding the writer.
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (file < 0)
        return HistoryFileFailed("cannot open", FileFailureText(errno));
    const bool empty = ::lseek(file, 0, SEEK_END) == 0;
    const auto failed = [post = post_, recorder = std::weak_ptr(reachable_),
                         fileNumber = ++historyFileNumber_](const std::string& reason) {
        post([recorder, fileNumber, reason] {
            if (const auto reached = recorder.lock())
                (*reached)->HistoryWriterFailed(fileNumber, reason);
        });
    };
    historyWriter_ = std::make_unique<HistoryFileWriter>(file, empty, failed);
}

void LinkRecorder::StopAppendingHistory()
{
    if (!historyWriter_)
        return;
    const std::string problem = historyWriter_->Finish();
    historyWriter_.reset();
    if (!problem.empty())
        HistoryFileFailed("cannot write", problem);
}

void LinkRecorder::AppendToHistoryFile(const HistoryRow& row)
{
    if (historyWriter_)
        historyWriter_->Queue(row);
}

void LinkRecorder::HistoryWriterFailed(std::uint64_t fileNumber, const std::string& reason)
{
    // A file stopped or replaced since was told of by the stop.
    if (fileNumber != historyFileNumber_ || !historyWriter_)
        return;
    historyWriter_.reset();  // its thread has ended with the post
    HistoryFileFailed("cannot write", reason);
}

void LinkRecorder::HistoryFileFailed(const std::string& what, const std::string& reason)
{
    historyFileMessage_ = "Status history " + what + " " + historyFilePath_ + ": " + reason +
                          "; appending stopped, the history in memory goes on.";
    if (OnHistoryFileProblem)
        OnHistoryFileProblem(historyFileMessage_);
}
