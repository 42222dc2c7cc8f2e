#pragma once
// A serial line through the operating system's terminal interface: a device path such as
// /dev/ttyUSB0, /dev/serial/by-id/..., or one side of a pseudo-terminal pair.
//
// Opened non-blocking and exclusive (a port another program holds fails with EBUSY), raw, at any
// baud rate. A device without modem lines (a pseudo-terminal) reports both lines off and still
// carries data. EIO, ENXIO and ENODEV mark the device as lost (an adapter pulled out).

#include "SerialDevice.h"

#include <string>

class PosixSerialDevice : public SerialDevice {
public:
    explicit PosixSerialDevice(std::string path);
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    void open(const SerialSettings& settings) override;
    void close() noexcept override;
    std::size_t write(const char* data, std::size_t size, Clock::time_point deadline) override;
    std::size_t bytesWaiting() override;
    std::size_t read(char* buffer, std::size_t size) override;
    void purgeInput() override;
    void purgeOutput() override;
    ModemLines modemLines() override;

private:
    void configure(const SerialSettings& settings);
    void setModemLine(int line, bool on);
    // Bytes written but not sent yet.
    std::size_t outputQueued();
    // Throws the failure of a call, errno being its cause.
    [[noreturn]] void fail(const char* what, int code) const;

    std::string path_;
    int fd_ = -1;  // changed only by open() and close(), which never run beside modemLines()
};
