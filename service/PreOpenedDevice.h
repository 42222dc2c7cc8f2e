#pragma once
// A device opened ahead of the port's Open(), on a thread of its own: opening a network serial
// server that never answers takes seconds (the connection, then each negotiation's wait), and the
// service's one thread must not stall every other link meanwhile. The port's Open() then finds
// the device open, or meets the failure the early open met, with the same words and number.

#include "SerialDevice.h"

#include <exception>
#include <memory>

class PreOpenedDevice : public SerialDevice {
public:
    // Opens device with settings now, on the calling thread, and keeps the outcome. The result
    // may be handed to another thread, which makes every later call.
    PreOpenedDevice(std::unique_ptr<SerialDevice> device, const TComSettings& settings);

    // Does nothing more when the early open succeeded (the settings were applied then); throws
    // what it threw otherwise.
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

private:
    std::unique_ptr<SerialDevice> device_;
    std::exception_ptr failure_;
};
