/*
 * Splits the opening of a serial device in two: OpenEarly does the slow part and turns a throw
 * into a value, and PreOpenedDevice replays that outcome when the port opens it. The calls for
 * data, modem lines and waiting go straight to the held device without looking at the outcome
 * first. They therefore need one that holds a device; after a failure only open() and close() may
 * be called.
 */
#include "PreOpenedDevice.h"

#include <cerrno>

EarlyOpen OpenEarly(std::unique_ptr<SerialDevice> device, const TComSettings& settings)
{
    try {
        // Thrown inside the try, so that a missing device also comes back as a Failure instead of
        // escaping to the opening thread.
        if (!device)
            throw SerialDeviceError("no device for " + settings.Port, ENODEV);
        device->open(settings);
    } catch (...) {
        // Released here, on the opening thread: a device may take its time to let go.
        if (device)
            device->close();
        return {nullptr, std::current_exception()};
    }
    return {std::move(device), nullptr};
}

PreOpenedDevice::PreOpenedDevice(EarlyOpen outcome) : outcome_(std::move(outcome)) {}

void PreOpenedDevice::open(const TComSettings&)
{
    // The failure stays stored, so each further open() throws it again.
    if (outcome_.Failure)
        std::rethrow_exception(outcome_.Failure);
}

void PreOpenedDevice::close() noexcept
{
    if (outcome_.Device)
        outcome_.Device->close();
}

std::size_t PreOpenedDevice::write(const char* data, std::size_t size, Clock::time_point deadline)
{
    return outcome_.Device->write(data, size, deadline);
}

std::size_t PreOpenedDevice::bytesWaiting()
{
    return outcome_.Device->bytesWaiting();
}

std::size_t PreOpenedDevice::read(char* buffer, std::size_t size)
{
    return outcome_.Device->read(buffer, size);
}

void PreOpenedDevice::purgeInput()
{
    outcome_.Device->purgeInput();
}

void PreOpenedDevice::purgeOutput()
{
    outcome_.Device->purgeOutput();
}

ModemLines PreOpenedDevice::modemLines()
{
    return outcome_.Device->modemLines();
}

ModemLines PreOpenedDevice::waitForLineChange(ModemLines seen, std::chrono::milliseconds limit)
{
    return outcome_.Device->waitForLineChange(seen, limit);
}

void PreOpenedDevice::interruptWait() noexcept
{
    outcome_.Device->interruptWait();
}

bool PreOpenedDevice::tellLineChanges(LineNews news)
{
    return outcome_.Device->tellLineChanges(std::move(news));
}
