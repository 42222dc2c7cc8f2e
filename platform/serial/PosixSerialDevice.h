#pragma once
// A serial line through the operating system's terminal interface: a device path such as
// /dev/ttyUSB0, /dev/serial/by-id/..., or one side of a pseudo-terminal pair.
//
// Opened non-blocking and exclusive (a port another program holds fails with EBUSY), raw, at any
// baud rate, with hang-up on close (DTR and RTS drop at the last close). A device without modem
// lines (a pseudo-terminal) reports both lines off and still carries data; a pseudo-terminal
// opens with any data bits, parity and stop bits, having no framing of its own. EIO, ENXIO and
// ENODEV mark the device as lost (an adapter pulled out).
//
// Line changes are waited for with the kernel's TIOCMIWAIT where the driver has it (interrupted
// by a signal to the waiting thread, see waitInKernel()), and looked at every 15 ms elsewhere.

#include "SerialDevice.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>

class PosixSerialDevice : public SerialDevice {
public:
    explicit PosixSerialDevice(std::string path);
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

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
    void configure(const TComSettings& settings);
    // The kernel's wait for the lines to differ from seen, at most limit; returns the present
    // lines, or nothing when the driver has no such wait.
    std::optional<ModemLines> waitInKernel(ModemLines seen, std::chrono::milliseconds limit);
    bool waitInterrupted();
    void setModemLine(int line, bool on);
    // Bytes written but not sent yet.
    std::size_t outputQueued();
    // Throws the failure of a call, errno being its cause.
    [[noreturn]] void fail(const char* what, int code) const;

    std::string path_;
    int fd_ = -1;  // changed only by open() and close(), which never run beside the watcher

    std::mutex waitMutex_;
    std::condition_variable waitWake_;  // ends the sleep between looks at the lines
    bool waitInterrupted_ = false;      // guarded by waitMutex_
    bool kernelWaitMissing_ = false;    // the watcher's own, reset by open()
    std::atomic<bool> inKernelWait_ = false;
    std::atomic<pthread_t> waiter_{};   // the thread in the kernel's wait, while inKernelWait_
};
