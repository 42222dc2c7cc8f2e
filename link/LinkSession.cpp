/*
 * Drives one serial link: sends program frames, tracks the two line flags and, on each tick, turns
 * waiting bytes into a status word. Component calls that can fail go through Reported, which tells
 * the observers of an EComPort and lets it travel on to the caller. Line events update the shared
 * status_, and those flags gate opening, sending and draining. portOpen_ holds what observers were
 * last told, so it may trail the port until TellPortChange compares the two.
 */
#include "LinkSession.h"

#include "ProgramFrames.h"

#include <algorithm>
#include <utility>

LinkSession::LinkSession(TComPort::DeviceOpener openDevice, TComPort::MainThreadPost post)
    : port_(std::move(openDevice), std::move(post))
{
    // The flag and the callback member go by reference, so a callback assigned after construction
    // is still the one called.
    port_.OnCTSChange = [this](TComPort&, bool on) { LineEvent(status_.CTS, on, OnCTSChange); };
    port_.OnDSRChange = [this](TComPort&, bool on) { LineEvent(status_.DSR, on, OnDSRChange); };
}

// The port shuts an open device without reports, so nothing calls back into a session being
// destroyed.
LinkSession::~LinkSession() = default;

void LinkSession::AddObserver(LinkObserver& observer)
{
    if (std::ranges::find(observers_, &observer) == observers_.end())
        observers_.push_back(&observer);
}

void LinkSession::RemoveObserver(LinkObserver& observer)
{
    std::erase(observers_, &observer);
}

template <class Report>
void LinkSession::Tell(Report report) const
{
    // An observer must not add or remove observers from inside a report, as that would change the
    // vector under this loop.
    for (LinkObserver* observer : observers_)
        report(*observer);
}

void LinkSession::LineEvent(bool& flag, bool on, const std::function<void(bool)>& notify)
{
    flag = on;
    if (notify)
        notify(on);
    Tell([this](LinkObserver& o) { o.LineChanged(status_); });
}

template <class Call>
auto LinkSession::Reported(Call call)
{
    try {
        return call();
    } catch (const EComPort& error) {
        Tell([&error](LinkObserver& o) { o.LinkFailed(error.what(), error.Detail()); });
        throw;
    }
}

void LinkSession::BeginLink()
{
    Tell([](LinkObserver& o) { o.LinkBegun(); });
}

void LinkSession::Open()
{
    if (status_.DSR)
        return;
    // A throw here skips TellPortChange, so a failed open is told as a failure and not as an
    // opening.
    Reported([this] { port_.Open(); });
    TellPortChange();
}

void LinkSession::Close()
{
    if (!port_.Connected())
        return;
    // A close that fails still leaves the port shut.
    try {
        Reported([this] { port_.Close(); });
    } catch (const EComPort&) {
        TellPortChange();
        throw;
    }
    TellPortChange();
}

// The port may also shut itself (a device lost); the next tick tells that.
void LinkSession::TellPortChange()
{
    if (portOpen_ == port_.Connected())
        return;
    portOpen_ = port_.Connected();
    if (portOpen_)
        Tell([](LinkObserver& o) { o.PortOpened(); });
    else
        Tell([](LinkObserver& o) { o.PortClosed(); });
}

void LinkSession::Write(const std::string& frame)
{
    const int written = Reported([&] { return port_.WriteStr(frame); });
    // A negative count becomes 0 first, since -1 cast straight to size_t would read as an enormous
    // length.
    const auto taken = static_cast<std::size_t>(std::max(written, 0));
    Tell([&](LinkObserver& o) { o.FrameSent(frame, taken); });
}

bool LinkSession::BothLinesUp() const
{
    return status_.CTS && status_.DSR;
}

void LinkSession::SendClearProgram()
{
    if (!BothLinesUp())
        return;
    Write(ClearingProgram());
    Reported([this] { port_.ClearBuffer(true, false); });
}

void LinkSession::SendRequestProgram(const std::string& request)
{
    SendClearProgram();
    Write(RequestProgram(request));
}

void LinkSession::SendMdiBlock(const std::string& block)
{
    // Checked for each block, so if a line drops during a series, the later blocks are skipped
    // without an error.
    if (!BothLinesUp())
        return;
    Write(MdiBlockProgram(block));
}

void LinkSession::SendMdiBlocks(const std::vector<std::string>& blocks, std::int32_t sleepTime,
                                const std::function<void(std::chrono::milliseconds)>& wait)
{
    ::SendMdiBlocks(blocks, sleepTime, [this](const std::string& block) { SendMdiBlock(block); }, wait);
}

void LinkSession::Tick()
{
    TellPortChange();
    if (status_.DSR)
        Drain();
    // Not reached when Drain throws: observers then get LinkFailed for that tick but no Ticked.
    Tell([](LinkObserver& o) { o.Ticked(); });
}

void LinkSession::Drain()
{
    const int waiting = Reported([this] { return port_.InputCount(); });
    if (waiting < 1)
        return;
    // What does not fit after WritePos stays queued for the next tick.
    unsigned char* const area = ring_.WriteArea();
    // With 300 bytes waiting and room for 200, this asks for 200.
    const int received = Reported([&] { return port_.Read(area, std::min(waiting, ring_.WriteCapacity())); });
    if (received < 1)
        return;
    // Reported before the commit, whose spill copy may overwrite the start of a very long read.
    const auto size = static_cast<std::size_t>(received);
    Tell([&](LinkObserver& o) { o.BytesReceived(area, size); });
    ring_.Commit(received);
    ring_.ScanReplyFrames();
    if (ring_.DecodeReply()) {
        const std::uint32_t word = ring_.ControllerStatusWord();
        Tell([word](LinkObserver& o) { o.StatusDecoded(word); });
    }
}
