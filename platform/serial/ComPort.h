#pragma once
// TComPort: the serial-port component every byte to and from the controller passes through.
//
// Settings are the plain members of TComSettings, set while the port is closed and applied by
// the next Open(), which hands them to the device as they stand.
// The line-state handlers OnCTSChange and OnDSRChange always run on the main thread: right after
// a successful Open() (CTS first, with the present states), on every change while open (handed
// over from the component's watcher thread, which waits until the handler has run; a device
// driven by an event loop tells its changes itself and gets no watcher), and with
// false just before Close() shuts the device. No event follows those off reports.
//
// Every failing call throws EComPort: "<what failed> (win error code: N)", N being the system's
// error number (errno), with the device's own words as its detail; a call on a closed port fails
// so with EBADF. A lost device (an adapter
// pulled out, a dropped connection) reports both lines off once, like Close(), and counts as
// closed from then on, so that the next Open() opens it anew; the call that found it lost still
// throws. Destroying an open component shuts the device without reports.

#include "SerialSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class SerialDevice;

// The component's texts, one for each call that can fail.
inline constexpr const char* OpenFailedText = "Unable to open com port";          // Open
inline constexpr const char* WriteFailedText = "WriteFile function failed";       // WriteStr
inline constexpr const char* ReadFailedText = "ReadFile function failed";         // Read
inline constexpr const char* PurgeFailedText = "PurgeComm function failed";       // ClearBuffer
inline constexpr const char* CountFailedText = "ClearCommError function failed";  // InputCount

class EComPort : public std::runtime_error {
public:
    // what(): text + " (win error code: " + code + ")", the text shown. detail: the device's own
    // words for what happened ("flock: Resource busy"), for logs and a details view; may be empty.
    EComPort(const std::string& text, int code, std::string detail = {});
    // The component's text alone, without the error number ("Unable to open com port").
    const std::string& Text() const { return text_; }
    int WinCode() const { return code_; }
    const std::string& Detail() const { return detail_; }

private:
    std::string text_;
    int code_;
    std::string detail_;
};

// "message: detail", or message alone when there is no detail: how a failure is logged, with
// the device's own words after the shown text.
std::string TextWithDetail(const std::string& message, const std::string& detail);

// The failure in the system's words, for a log or a published text: the component's text with
// the device's detail where that says what the system said ("Unable to open com port: cannot
// connect to h:1: Connection refused"), else with the system's text for the error number and the
// detail after it ("Unable to open com port: No such device (no device for COM9)").
std::string InSystemWords(const EComPort& error);

class TComPort : public TComSettings {
public:
    using TComSignalEvent = std::function<void(TComPort& Sender, bool OnOff)>;
    // Makes the (not yet opened) device that a port name such as "COM3" stands for.
    using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& port)>;
    // Runs a callable later on the main thread; must not block the caller.
    using MainThreadPost = std::function<void(std::function<void()>)>;

    TComPort(DeviceOpener openDevice, MainThreadPost postToMainThread);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;

    bool Connected() const;
    // Opens the device with all settings; nothing when already open. On failure throws
    // EComPort "Unable to open com port" and stays closed, with no event fired.
    void Open();
    // Reports both lines off, then shuts the device; nothing when closed.
    void Close();
    // Returns when everything is written or the write time-out (100 ms a character plus
    // 1000 ms) has passed; what is left then is dropped. Returns the count written.
    int WriteStr(const std::string& text);
    // Input: drop received, unread bytes. Output: drop bytes not yet sent.
    void ClearBuffer(bool Input, bool Output);
    // Bytes received and waiting.
    int InputCount();
    // Copies up to Count waiting bytes into Buffer at once; returns how many.
    int Read(void* Buffer, int Count);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
