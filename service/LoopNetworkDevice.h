#pragma once
// A network serial line (RFC 2217, "rfc2217://host:port") driven by the service's event loop:
// the name look-up (NameResolver), a non-blocking connection, the Telnet negotiation, the line
// settings and the line-state news all happen in the loop's handlers and timers, so a thousand
// lines cost no thread and no blocking wait each. The protocol is the blocking device's
// (telnet::ComPortClient); NetworkSerialDevice.h tells the failures and their error numbers.
//
// start() opens; the port's open() then finds it open. Writes go to an output buffer flushed as
// the socket takes them (held while the server suspends the flow, or CTS/DSR gate it off);
// purges return at once and a server that does not confirm one within the answer time counts as
// lost. Line changes and the loss are told through tellLineChanges(), so the port runs no
// watcher. Everything, the destructor included, is called on the loop's thread.
//
// bytesWaiting() reads the socket too. Once it has been called with DSR on, the socket is read
// at those calls alone for as long as DSR stays on, instead of at a wake-up of the loop for each
// reply: the link drains its port every poll while DSR is on (LinkSession.h), so news comes
// within a poll, and a thousand links' replies cost no wake-up each. With DSR off, or before
// any such call, the loop watches the socket.

#include "ComPortClient.h"
#include "EventLoop.h"
#include "NameResolver.h"
#include "NetworkSerialDevice.h"
#include "SerialDevice.h"

#include <exception>
#include <functional>
#include <string>

class LoopNetworkDevice : public SerialDevice {
public:
    // Told once when start() ends: failure empty once open, else why not (the device then closed).
    using Opened = std::function<void(std::exception_ptr failure)>;

    LoopNetworkDevice(std::string address, EventLoop& loop, NameResolver& resolver, NetworkTimeouts timeouts = {});
    ~LoopNetworkDevice() override;
    LoopNetworkDevice(const LoopNetworkDevice&) = delete;
    LoopNetworkDevice& operator=(const LoopNetworkDevice&) = delete;

    // Opens with settings, on the loop; opened runs on the loop, never from inside this call.
    // close() (or the end of the device) gives up, and opened never runs.
    void start(const TComSettings& settings, Opened opened);

    // Nothing once start() has opened the line; throws EBADF otherwise.
    void open(const TComSettings& settings) override;
    void close() noexcept override;
    // Takes all of data (bounded by QueueLimit, past which the line counts as lost) and returns
    // its size; it goes out as the socket and the flow control allow.
    std::size_t write(const char* data, std::size_t size, Clock::time_point deadline) override;
    std::size_t bytesWaiting() override;
    std::size_t read(char* buffer, std::size_t size) override;
    void purgeInput() override;
    void purgeOutput() override;
    ModemLines modemLines() override;
    // Never waited on (the device tells its news): the present lines.
    ModemLines waitForLineChange(ModemLines seen, std::chrono::milliseconds limit) override;
    void interruptWait() noexcept override {}
    bool tellLineChanges(LineNews news) override;

    static constexpr std::size_t QueueLimit = telnet::ComPortClient::QueueLimit;

private:
    enum class Phase { Closed, LookingUp, Connecting, Negotiating, Setting, Open, Lost };

    void Resolved(const ResolvedName& answer);
    void ConnectNext();
    void Connected();
    void Ready(std::uint32_t events);
    void Pump();
    void UpdateWatch();
    void Advance();
    void Flush();
    void Purge(telnet::PurgeCode code);
    void QueueOut(const std::string& bytes);
    void Succeed();
    void Fail(const std::string& what, int code);
    void Lose(const std::string& what, int code);
    void Deadline(std::chrono::milliseconds after);
    void TimeUp();
    void RequireOpen() const;
    void CloseSocket() noexcept;

    const std::string address_;
    EventLoop& loop_;
    NameResolver& resolver_;
    const NetworkTimeouts timeouts_;
    Phase phase_ = Phase::Closed;
    NetworkAddress target_;
    TComSettings settings_;
    Opened opened_;
    LineNews news_;
    NameResolver::Ticket lookup_ = 0;
    ResolvedName candidates_;
    std::size_t nextCandidate_ = 0;
    int lastConnectError_ = ETIMEDOUT;
    int socket_ = -1;
    std::uint32_t watched_ = 0;  // the epoll events the loop wakes the line for
    bool polled_ = false;        // bytesWaiting() was called since the open
    EventLoop::TimerId timer_ = 0;  // the present wait's time limit (opening, or a purge)
    telnet::ComPortClient client_;
    ModemLines toldLines_;  // the lines last told as news
    std::string out_;       // bytes for the socket, in order
    std::string heldData_;  // data (escaped) the flow control holds back
    std::string lostWhat_;
    int lostCode_ = 0;
};
