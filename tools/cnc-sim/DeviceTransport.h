#pragma once
// The controller sitting on a serial device path (a real port through a null-modem cable, or
// a pseudo-terminal). Speed and framing stay as the device has them; CTS and DSR go out as
// RTS and DTR.

#include "Outbox.h"
#include "Transport.h"

#include <string>

namespace cncsim {

class DeviceTransport : public Transport {
public:
    // Opens the device; throws std::runtime_error with the reason when it cannot.
    DeviceTransport(const std::string& path, std::uint8_t lines, Log& log);
    ~DeviceTransport() override;
    DeviceTransport(const DeviceTransport&) = delete;
    DeviceTransport& operator=(const DeviceTransport&) = delete;

    std::string where() const override { return "device " + path_; }
    void watch(std::vector<pollfd>& fds) override;
    void handle(const pollfd* fds, Controller& controller, Clock::time_point now) override;
    void sendData(std::string_view data) override;
    void setLines(std::uint8_t lines) override;
    void flowControl(bool suspend) override;
    void drop() override;
    int pollLimit() const override { return hungUp_ ? 100 : -1; }

private:
    // Queues bytes for the device; what a device that takes nothing leaves waiting is dropped.
    void queue(std::string_view bytes);

    Log& log_;
    std::string path_;
    int fd_ = -1;
    Outbox outbox_;
    bool hungUp_ = false;
    bool saidHungUp_ = false;
};

}  // namespace cncsim
