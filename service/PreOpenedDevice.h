#pragma once
// A device opened ahead of the port's Open() (on a thread of its own, or by the loop): opening a
// network serial server that never answers takes seconds (the connection, then each
// negotiation's wait), and the service's one thread must not stall every other link meanwhile.
// The port's Open() then finds the device open, or meets the failure the early open met, with the
// same words and number.

#include "SerialDevice.h"

#include <exception>
#include <memory>

// What an early open came to: the open device, or the failure (the device then already closed
// and gone). A value, so that it can travel to the loop inside a posted task.
struct EarlyOpen {
    std::shared_ptr<SerialDevice> Device;
    std::exception_ptr Failure;
};

// Opens device with settings now, on the calling thread.
EarlyOpen OpenEarly(std::unique_ptr<SerialDevice> device, const TComSettings& settings);

class PreOpenedDevice : public SerialDevice {
public:
    // Takes the outcome over; the device is used from the thread that calls from then on.
    explicit PreOpenedDevice(EarlyOpen outcome);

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
    bool tellLineChanges(LineNews news) override;

private:
    EarlyOpen outcome_;
};
