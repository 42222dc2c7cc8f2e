#include "PreOpenedDevice.h"

#include <cerrno>

PreOpenedDevice::PreOpenedDevice(std::unique_ptr<SerialDevice> device, const TComSettings& settings)
    : device_(std::move(device))
{
    try {
        if (!device_)
            throw SerialDeviceError("no device for " + settings.Port, ENODEV);
        device_->open(settings);
    } catch (...) {
        failure_ = std::current_exception();
        if (device_)
            device_->close();
    }
}

void PreOpenedDevice::open(const TComSettings&)
{
    if (failure_)
        std::rethrow_exception(failure_);
}

void PreOpenedDevice::close() noexcept
{
    if (device_)
        device_->close();
}

std::size_t PreOpenedDevice::write(const char* data, std::size_t size, Clock::time_point deadline)
{
    return device_->write(data, size, deadline);
}

std::size_t PreOpenedDevice::bytesWaiting()
{
    return device_->bytesWaiting();
}

std::size_t PreOpenedDevice::read(char* buffer, std::size_t size)
{
    return device_->read(buffer, size);
}

void PreOpenedDevice::purgeInput()
{
    device_->purgeInput();
}

void PreOpenedDevice::purgeOutput()
{
    device_->purgeOutput();
}

ModemLines PreOpenedDevice::modemLines()
{
    return device_->modemLines();
}

ModemLines PreOpenedDevice::waitForLineChange(ModemLines seen, std::chrono::milliseconds limit)
{
    return device_->waitForLineChange(seen, limit);
}

void PreOpenedDevice::interruptWait() noexcept
{
    device_->interruptWait();
}
