#pragma once
// Word that the set of serial devices may have changed, for a list that follows plugging and
// unplugging. A source offers a file descriptor that turns readable when something happened;
// the caller waits on it (a socket notifier, poll()), calls Drain() and lists the devices anew.
//
// The system's device events (a udev monitor) are used where the device manager runs; without
// one (containers, CI) the device folder and its serial/by-id folder are watched with inotify,
// which also serves tests over a device tree of their own.

#include <memory>
#include <string>

class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // Readable while notifications wait; stays valid for the life of the source.
    virtual int Descriptor() const = 0;
    // Consumes the waiting notifications; never blocks.
    virtual void Drain() = 0;
};

// inotify on devFolder, devFolder/serial and devFolder/serial/by-id (the last two are watched
// from the moment they appear). Throws std::system_error when inotify cannot be had.
std::unique_ptr<DeviceEvents> WatchDeviceFolder(const std::string& devFolder);

// A udev monitor of the tty subsystem when the device manager runs, else WatchDeviceFolder on
// /dev. Throws std::system_error when neither can be had.
std::unique_ptr<DeviceEvents> WatchSystemDevices();
