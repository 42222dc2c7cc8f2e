#pragma once
// A broker of the test's own on a free loopback port, served by the test's event loop: it
// answers each connection's CONNECT with what the test gives for the MQTT version the client
// asked for (its protocol level: 4 for 3.1.1, 5 for 5), and after that only answers pings. A
// broker of an older version, or one that misbehaves after the login.

#include "EventLoop.h"
#include "LoopListener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

class ScriptedBroker {
public:
    using Answer = std::function<std::string(int protocolLevel)>;

    ScriptedBroker(EventLoop& loop, Answer answer)
        : loop_(loop), answer_(std::move(answer)), listener_(loop, [this](int connection) { Accept(connection); })
    {
    }
    ~ScriptedBroker()
    {
        for (const int connection : connections_) {
            loop_.Unwatch(connection);
            ::close(connection);
        }
    }
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    // Sends bytes on every connection the client has not closed.
    void SendToAll(const std::string& bytes) const
    {
        for (const int connection : connections_)
            ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // The protocol level of each CONNECT, in the order they came; 0 for what was no CONNECT.
    const std::vector<int>& Levels() const { return levels_; }

    // "CONNACK, accepted" as a broker of the level sends it.
    static std::string Accepted(int protocolLevel)
    {
        return protocolLevel == 5 ? std::string("\x20\x03\x00\x00\x00", 5) : std::string("\x20\x02\x00\x00", 4);
    }

private:
    static constexpr std::string_view PingRequest{"\xc0\x00", 2};
    static constexpr std::string_view PingResponse{"\xd0\x00", 2};

    void Accept(int connection)
    {
        connections_.push_back(connection);
        loop_.Watch(connection, EPOLLIN, [this, connection, answered = false](std::uint32_t) mutable {
            char bytes[4096];
            const ssize_t got = ::recv(connection, bytes, sizeof bytes, 0);
            if (got <= 0) {
                loop_.Unwatch(connection);  // closed with the others at the end
                return;
            }
            if (std::exchange(answered, true)) {
                if (std::string_view(bytes, static_cast<std::size_t>(got)).find(PingRequest) != std::string_view::npos)
                    ::send(connection, PingResponse.data(), PingResponse.size(), MSG_NOSIGNAL);
                return;
            }
            levels_.push_back(ProtocolLevel(std::string(bytes, static_cast<std::size_t>(got))));
            const std::string answer = answer_(levels_.back());
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        });
    }

    // CONNECT: 0x10, the remaining length (1 to 4 bytes), "\0\4MQTT", the level. The client
    // writes it whole, so it comes in one read on loopback.
    static int ProtocolLevel(const std::string& packet)
    {
        std::size_t at = 1;
        while (at < packet.size() && at < 5 && (static_cast<unsigned char>(packet[at]) & 0x80) != 0)
            ++at;
        at += 1 + 6;
        if (packet.empty() || packet[0] != '\x10' || at >= packet.size())
            return 0;
        return static_cast<unsigned char>(packet[at]);
    }

    EventLoop& loop_;
    Answer answer_;
    std::vector<int> connections_;
    std::vector<int> levels_;
    LoopListener listener_;  // last: gone first, so that nothing is accepted into what is gone
};
