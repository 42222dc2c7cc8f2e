#pragma once
// A webhook receiver of the test's own on a free loopback port, served by the test's event loop:
// it reads each request (headers and a Content-Length body), keeps it, and answers with the
// status the test's script gives for the request's number (1 for the first), then closes.

#include "EventLoop.h"
#include "LoopbackSockets.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

class HttpReceiver {
public:
    struct Request {
        std::string Head;  // the request line and headers
        std::string Body;
    };
    using Script = std::function<int(int request)>;

    HttpReceiver(EventLoop& loop, Script script)
        : loop_(loop), script_(std::move(script)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        port_ = BindToFreeLoopbackPort(listener_);
        ::listen(listener_, 8);
        loop_.Watch(listener_, EPOLLIN, [this](std::uint32_t) { Accept(); });
    }
    ~HttpReceiver()
    {
        for (const auto& [connection, input] : inputs_) {
            loop_.Unwatch(connection);
            ::close(connection);
        }
        loop_.Unwatch(listener_);
        ::close(listener_);
    }
    HttpReceiver(const HttpReceiver&) = delete;
    HttpReceiver& operator=(const HttpReceiver&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/alerts"; }
    // Every request read whole, in the order they came.
    const std::vector<Request>& Requests() const { return requests_; }

private:
    void Accept()
    {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        inputs_[connection];
        loop_.Watch(connection, EPOLLIN, [this, connection](std::uint32_t) { Read(connection); });
    }
    void Read(int connection)
    {
        char buffer[4096];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        std::string& input = inputs_[connection];
        if (count > 0)
            input.append(buffer, static_cast<std::size_t>(count));
        const auto headEnd = input.find("\r\n\r\n");
        if (count > 0 && headEnd == std::string::npos)
            return;
        if (headEnd != std::string::npos) {
            const std::string head = input.substr(0, headEnd);
            const auto length = head.find("Content-Length: ");
            const std::size_t bodyBytes = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
            if (count > 0 && input.size() < headEnd + 4 + bodyBytes)
                return;
            requests_.push_back({head, input.substr(headEnd + 4, bodyBytes)});
            const std::string answer = "HTTP/1.1 " + std::to_string(script_(static_cast<int>(requests_.size()))) +
                                       " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        loop_.Unwatch(connection);
        ::close(connection);
        inputs_.erase(connection);
    }

    EventLoop& loop_;
    Script script_;
    int listener_;
    std::uint16_t port_ = 0;
    std::map<int, std::string> inputs_;  // by connection, what it sent so far
    std::vector<Request> requests_;
};
