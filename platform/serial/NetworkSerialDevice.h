#pragma once
// A serial line behind a network device server speaking RFC 2217 (Telnet COM Port Control):
// the address "rfc2217://host:port" in Config/Ports.ini makes COMn a TCP connection to that
// server. The device only connects out; it listens on nothing.
//
// open() connects, negotiates binary mode both ways and the COM-PORT-OPTION, sends the line
// settings and waits until the server has confirmed them, asks for CTS/DSR notifications and
// takes the first one as the present line state (both off when the server sends none within
// the answer time-out). Every wait has a time-out. The name look-up runs on a thread of its own,
// so that the time-out holds even for a resolver that hangs; the thread is detached, so that
// such a look-up never holds up the program's exit either: it is left behind, and an answer
// that comes after its open gave up is dropped.
// Failures throw SerialDeviceError with an errno value:
//   ECONNREFUSED   nobody listens at host:port
//   EHOSTUNREACH   the host name does not resolve
//   ETIMEDOUT      no connection, or no answer to the negotiation or the settings, in time
//                  (purgeInput() and purgeOutput() too, when the server does not confirm)
//   EPROTONOSUPPORT the server refuses binary mode or the COM-PORT-OPTION
//   EINVAL         the address is malformed, or the server answers a setting with another value
//   ECONNRESET     the server closed the connection
// Once open, a dropped connection makes every call but close() throw with deviceLost set.
//
// write() holds output while the server has suspended the flow (FLOWCONTROL-SUSPEND) and, with
// outCtsFlow, while CTS is off, until the deadline; 0xFF data bytes are doubled on the wire.
// purgeInput() drops what this device holds and has the server purge its receive buffer.
//
// What the device holds for a connection is bounded (QueueLimit each way): past it the oldest
// received data is dropped, so the newest is always there to read (the loss is counted and
// logged on standard error), and a server that leaves more than that of our Telnet answers
// unread counts as lost (ENOBUFS). waitForLineChange() sleeps on the socket: notifications, data
// and a closed connection wake it, and so does a notification another call took off the socket
// meanwhile.

#include "SerialDevice.h"
#include "ComPortClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct NetworkAddress {
    std::string host;   // a name or a numeric address, without brackets
    std::uint16_t port = 0;
    bool operator==(const NetworkAddress&) const = default;
};

// "rfc2217://" (Transport.h) and a host:port as ParseHostPort reads it; nullopt when malformed
// or of another transport.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& address);

struct NetworkTimeouts {
    std::chrono::milliseconds connect{3000};  // name look-up and TCP connection together
    std::chrono::milliseconds answer{2000};   // each wait for the server during open and purges
};

struct addrinfo;

class NetworkSerialDevice : public SerialDevice {
public:
    // Looks a host and a port (a number) up for a stream connection as getaddrinfo does, waiting
    // as long as it takes; returns getaddrinfo's status, the addresses in found for
    // freeaddrinfo. Called on a look-up thread, which may outlive the device.
    using NameLookup = std::function<int(const std::string& host, const std::string& port, addrinfo** found)>;
    static int SystemNameLookup(const std::string& host, const std::string& port, addrinfo** found);

    // address as configured, e.g. "rfc2217://127.0.0.1:4001"; checked by open().
    explicit NetworkSerialDevice(std::string address, NetworkTimeouts timeouts = {},
                                 NameLookup lookup = SystemNameLookup);
    ~NetworkSerialDevice() override;

    static constexpr std::size_t QueueLimit = telnet::ComPortClient::QueueLimit;

    void open(const TComSettings& settings) override;
    void close() noexcept override;
    std::size_t write(const char* data, std::size_t size, Clock::time_point deadline) override;
    std::size_t bytesWaiting() override;
    std::size_t read(char* buffer, std::size_t size) override;
    void purgeInput() override;
    void purgeOutput() override;
    ModemLines modemLines() override;
    ModemLines waitForLineChange(ModemLines seen, std::chrono::milliseconds limit) override;
    void interruptWait() noexcept override;

    // The bytes held for the connection: received and not read, and to send; and the received
    // bytes dropped since open() because the reader fell QueueLimit behind.
    struct QueueSizes {
        std::size_t received = 0;
        std::size_t toSend = 0;
        std::uint64_t receivedDropped = 0;
    };
    QueueSizes queueSizes() const;

private:
    using Lock = std::unique_lock<std::mutex>;

    // Everything one connection knows; a fresh one for every open().
    struct Session {
        int socket = -1;
        telnet::ComPortClient client;    // the protocol: what came, what is due
        std::string controlOut;          // Telnet bytes waiting for a clean moment to go out
        bool writing = false;            // write() owns the outgoing stream; answers wait
        bool waitInterrupted = false;
        bool lost = false;
        int lostCode = 0;
        std::string lostWhat;
    };

    void connectTo(const NetworkAddress& address, Clock::time_point deadline);
    void negotiate(Lock&, const TComSettings& settings);
    void purge(telnet::PurgeCode code);
    // Reads and decodes whatever the socket holds, without waiting, and sends queued Telnet
    // answers. Throws with deviceLost when the connection is gone.
    void pump(Lock&);
    // Queues Telnet bytes to send; past QueueLimit the connection counts as lost.
    void queueControl(const std::string& bytes);
    void flushControl();
    // Sends control bytes, waiting for room until the deadline.
    void sendControl(Lock&, const std::string& bytes, Clock::time_point deadline);
    // Pumps until done() holds or the deadline passes; returns done().
    template <class Done>
    bool waitFor(Lock&, Done done, Clock::time_point deadline);
    // Waits a short slice (at most until the deadline) for the socket to have news.
    void waitForSocket(Lock&, Clock::time_point deadline, short events);
    [[noreturn]] void throwLost() const;
    [[noreturn]] void loseConnection(const std::string& what, int code);
    void requireOpen() const;
    void closeSocket() noexcept;
    // Forgets the last connection: a closed socket and a fresh protocol state.
    void resetSession() noexcept;

    const std::string address_;
    const NetworkTimeouts timeouts_;
    const NameLookup lookup_;

    // An eventfd that ends a waitForLineChange(): rung by interruptWait(), and by a line change
    // that another thread's call took off the socket.
    const int wakeFd_;

    mutable std::mutex mutex_;
    Session session_;
};
