#pragma once
// A broker of our own for the service's tests (mosquitto, started on a free loopback port with a
// configuration of its own), never the machine's service.

#include "ChildProcess.h"
#include "LoopbackSockets.h"
#include "TempFolder.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

inline bool AcceptsOnLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ConnectToLoopback(fd, port);
    ::close(fd);
    return connected;
}

// Loopback only, nothing kept on disk; started and killed by the test. settings are the
// listener's lines of mosquitto's configuration (certificates, logins); port 0 takes a free one.
// Run as root, it stays root, so that it reads the test's files as the test does.
class MosquittoProcess {
public:
    explicit MosquittoProcess(const std::string& settings = "allow_anonymous true\n", std::uint16_t onPort = 0)
        : port(onPort != 0 ? onPort : FreeLoopbackPort())
    {
        std::string configuration = "listener " + std::to_string(port) + " 127.0.0.1\n";
        configuration += settings;
        configuration += "persistence false\n";
        if (::geteuid() == 0)
            configuration += "user root\n";
        folder_.writeFile("mosquitto.conf", configuration);
    }
    void Start()
    {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", folder_.file("mosquitto.conf")});
        ASSERT_TRUE(WaitFor([&] { return AcceptsOnLoopback(port); })) << "mosquitto did not start";
    }
    void Kill()
    {
        process_->stop(SIGKILL);
        process_.reset();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    const std::uint16_t port;

private:
    TempFolder folder_;
    std::unique_ptr<ChildProcess> process_;
};
