#pragma once
// An in-memory serial line for tests. The test holds the MemoryLine, sets CTS and DSR, feeds
// received bytes, makes calls fail, and reads back what was written and purged, in order. A wait
// for a line change ends only on a change, an interrupt or a loss, never for its limit.
// Devices that TComPort opens through opener() all talk to this one line.

#include "ComPort.h"
#include "SerialDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MemoryLine {
public:
    // What the port did to the line, in order: an open or close, a write (with its bytes), a purge.
    struct Action {
        enum Kind { Write, PurgeInput, PurgeOutput, Open, Close } kind;
        std::string bytes;  // for Write
        bool operator==(const Action&) const = default;
    };

    static std::shared_ptr<MemoryLine> Create();

    // A DeviceOpener for TComPort whose devices use this line (any port name).
    TComPort::DeviceOpener opener();

    void setCTS(bool on);
    void setDSR(bool on);
    // The controller changes the lines to these right after the next look at them (modemLines()),
    // before anyone can wait for a change.
    void changeLinesAfterNextLook(ModemLines lines);
    // Bytes the controller sends; they wait until the port reads them. Writes never wait: the
    // line takes every byte at once, whatever CTS shows.
    void receive(const std::string& bytes);

    // The next open() fails with this errno (0: opens normally).
    void failOpenWith(int code);
    // Every later write, read, count or purge fails with this errno (0: works again); the modem
    // lines still read.
    void failCallsWith(int code);
    // The device is gone (a watcher waiting on the lines wakes): every later call, modemLines()
    // included, fails as a lost device with this errno, until the next open() (the device
    // plugged back in).
    void loseDevice(int code);

    std::vector<Action> actions() const;
    std::string written() const;  // all written bytes, concatenated
    void clearActions();
    bool isOpen() const;
    TComSettings lastSettings() const;

    // What the line and its devices share.
    struct State;

private:
    MemoryLine();
    std::shared_ptr<State> state_;
};
