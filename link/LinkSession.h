#pragma once
// The link to the controller, without windows: the port component, the CTS/DSR gate, the
// clearing, request and MDI-block programs, the purge, and the poll tick that drains the port
// into the reply ring and decodes the status word. The main window and the headless service
// drive it the same way; both only show or publish what it reports.
//
// Everything runs on the thread that owns the session (the component hands its line events to
// that thread through the MainThreadPost it is given). Errors of the component (EComPort) pass
// on to the caller, except where Open() says otherwise.

#include "ComPort.h"
#include "LineSettings.h"
#include "ReplyRing.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The CTS-on and DSR-on flags; written only by the port's two line-state events.
struct LineStatus {
    bool CTS = false;
    bool DSR = false;
    bool operator==(const LineStatus&) const = default;
};

// What the session reports while it works, for a recorder, a monitor or a publisher. Each call
// comes on the session's thread, after the step it reports, to each observer in the order they
// were added; the default of each does nothing. A session without observers does no reporting
// work at all.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    // A whole program frame was handed to the port (written, or timed out: the count is what the
    // port took).
    virtual void FrameSent(const std::string& /*frame*/, std::size_t /*written*/) {}
    // Bytes drained from the port into the ring by one tick, as read.
    virtual void BytesReceived(const unsigned char* /*data*/, std::size_t /*size*/) {}
    // A tick's decode completed (the frame carried its markers); word is the status word now in
    // force, whether or not it changed.
    virtual void StatusDecoded(std::uint32_t /*word*/) {}
    // A line event arrived and the flags now read status.
    virtual void LineChanged(const LineStatus& /*status*/) {}
    // A component call failed: its shown text and the device's own detail (may be empty).
    virtual void LinkFailed(const std::string& /*message*/, const std::string& /*detail*/) {}
    // The caller begins a Link (the open, then the programs): the failures reported from here to
    // the next Link are that Link's.
    virtual void LinkBegun() {}
    // The port opened; it closed (after the lines' off reports).
    virtual void PortOpened() {}
    virtual void PortClosed() {}
    // A poll tick ended, whatever it received: time-driven news (a controller gone quiet) is
    // decided here.
    virtual void Ticked() {}
};

class LinkSession {
public:
    // openDevice: the device layer behind the port; post: hands the port's line events to the
    // session's thread (see TComPort).
    LinkSession(TComPort::DeviceOpener openDevice, TComPort::MainThreadPost post);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // The port component itself, for the line settings (PortConfiguration.h) and Connected().
    TComPort& Port() { return port_; }
    const TComPort& Port() const { return port_; }

    // Called after the flags have changed, with the line that changed (the window writes its
    // panels here). CTS first after an open; both off before a close.
    std::function<void(bool OnOff)> OnCTSChange;
    std::function<void(bool OnOff)> OnDSRChange;

    // An observer must outlive the session or be removed first. Adding one twice adds it once.
    void AddObserver(LinkObserver& observer);
    void RemoveObserver(LinkObserver& observer);

    const LineStatus& Status() const { return status_; }
    const ReplyRing& Replies() const { return ring_; }

    // Tells the observer that a Link begins; the caller then opens the port and sends the request
    // program.
    void BeginLink();

    // Opens the port unless DSR is on. A failure to open throws EComPort as the component does;
    // the caller decides how to show it (the window shows "Comm: " and the message and goes on).
    void Open();
    // Closes the port if it is open (the line events report both lines off first).
    void Close();

    // The clearing program and the input purge, only when CTS and DSR are both on.
    void SendClearProgram();
    // SendClearProgram, then the request program whatever the flags say.
    void SendRequestProgram(const std::string& request);
    // The MDI-block program, only when CTS and DSR are both on.
    void SendMdiBlock(const std::string& block);
    // Each block in turn, waiting the MDI interval (sleepTime, clamped: ProgramFrames.h) after
    // every one, the last included, through wait.
    void SendMdiBlocks(const std::vector<std::string>& blocks, std::int32_t sleepTime,
                       const std::function<void(std::chrono::milliseconds)>& wait);

    // One poll tick: with DSR on, drains what is waiting (as much as fits after WritePos) into the
    // ring, scans for the newest frame and decodes it; then tells the observers the tick ended. A
    // tick that receives nothing changes nothing and costs one InputCount.
    void Tick();

private:
    void LineEvent(bool& flag, bool on, const std::function<void(bool)>& notify);
    void TellPortChange();
    void Write(const std::string& frame);
    bool BothLinesUp() const;
    void Drain();
    // Runs one component call; an EComPort it throws is reported to the observer, then passes on.
    template <class Call>
    auto Reported(Call call);
    template <class Report>
    void Tell(Report report) const;

    TComPort port_;
    LineStatus status_;
    bool portOpen_ = false;  // as last told to the observers
    ReplyRing ring_;
    std::vector<LinkObserver*> observers_;
};
