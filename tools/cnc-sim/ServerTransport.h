#pragma once
// The controller as an RFC 2217 server on a TCP port: one linked client at a time. A second
// client is refused with a message while one is linked, or replaces it when the simulator was
// told so. A client that lets more than Outbox::DefaultLimit bytes pile up counts as lost.

#include "ComPortServer.h"
#include "Outbox.h"
#include "Transport.h"

#include <memory>
#include <string>

namespace cncsim {

class ServerTransport : public Transport {
public:
    enum class SecondClient { Refuse, Replace };

    // Listens on host:port (port "0": any free port); throws std::runtime_error with the
    // reason when it cannot.
    ServerTransport(const std::string& host, const std::string& port, SecondClient secondClient, std::uint8_t lines,
                    Log& log);
    ~ServerTransport() override;
    ServerTransport(const ServerTransport&) = delete;
    ServerTransport& operator=(const ServerTransport&) = delete;

    std::string port() const override { return port_; }
    std::string where() const override { return "listening " + host_ + ":" + port_; }
    void watch(std::vector<pollfd>& fds) override;
    void handle(const pollfd* fds, Controller& controller, Clock::time_point now) override;
    void sendData(std::string_view data) override;
    void setLines(std::uint8_t lines) override;
    void flowControl(bool suspend) override;
    bool answerPurges(bool answer) override;
    void drop() override;

private:
    void accept(Controller& controller);
    void readClient(Controller& controller, Clock::time_point now);
    // Queues bytes for the client; drops a client that has stopped reading.
    void queue(std::string_view bytes);
    void flush();
    void closeClient(const char* why);

    Log& log_;
    SecondClient secondClient_;
    std::uint8_t lines_;
    bool answerPurges_ = true;
    std::string host_;
    std::string port_;
    int listener_ = -1;
    int client_ = -1;
    std::unique_ptr<ComPortServer> session_;
    Outbox outbox_;
};

}  // namespace cncsim
