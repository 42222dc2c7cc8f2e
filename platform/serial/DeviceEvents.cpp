/*
 * Turns plugging and unplugging into a readable descriptor, through either of two sources behind
 * one interface. WatchSystemDevices() tries a udev monitor first and falls back to inotify on /dev
 * when that yields none. Neither source passes on what changed: Drain() throws the notifications
 * away, so the caller has to list the devices anew after it.
 */
#include "DeviceEvents.h"

#include <libudev.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The device manager leaves its control socket here while it runs.
constexpr const char* UdevRunningMark = "/run/udev/control";

class FolderEvents : public DeviceEvents {
public:
    explicit FolderEvents(const std::string& devFolder)
        : folders_{devFolder, devFolder + "/serial", devFolder + "/serial/by-id"},
          descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor_ < 0)
            throw std::system_error(errno, std::generic_category(), "inotify_init1");
        AddWatches();
    }
    ~FolderEvents() override { ::close(descriptor_); }

    int Descriptor() const override { return descriptor_; }

    void Drain() override
    {
        // Has to hold at least one whole inotify event with its name, or read() fails and the
        // notifications stay queued.
        std::array<char, 4096> buffer;
        while (::read(descriptor_, buffer.data(), buffer.size()) > 0) {
        }
        // serial/ and serial/by-id/ come and go with the first and last USB adapter.
        AddWatches();
    }

private:
    void AddWatches()
    {
        // IN_ATTRIB catches a node whose permissions are set only after it was created.
        constexpr std::uint32_t changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;
        // Adding a folder already watched only renews its watch, so repeating this after every
        // Drain() piles up nothing.
        for (const std::string& folder : folders_)
            inotify_add_watch(descriptor_, folder.c_str(), changes);  // a missing folder is watched later
    }

    const std::array<std::string, 3> folders_;
    const int descriptor_;
};

class UdevEvents : public DeviceEvents {
public:
    // Takes over the caller's reference to each; the destructor drops them.
    UdevEvents(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
    ~UdevEvents() override
    {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

    int Descriptor() const override { return udev_monitor_get_fd(monitor_); }

    void Drain() override
    {
        // Ends on null once nothing is queued; each device handed out carries a reference of its
        // own to drop.
        while (udev_device* device = udev_monitor_receive_device(monitor_))
            udev_device_unref(device);
    }

private:
    udev* const context_;
    udev_monitor* const monitor_;
};

std::unique_ptr<DeviceEvents> TryUdevEvents()
{
    std::error_code error;
    if (!std::filesystem::exists(UdevRunningMark, error))
        return nullptr;
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // "udev" asks for the events sent after the device manager has applied its rules, when links
    // and permissions are in place.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevEvents>(context, monitor);
}

}  // namespace

std::unique_ptr<DeviceEvents> WatchDeviceFolder(const std::string& devFolder)
{
    return std::make_unique<FolderEvents>(devFolder);
}

std::unique_ptr<DeviceEvents> WatchSystemDevices()
{
    if (auto events = TryUdevEvents())
        return events;
    return WatchDeviceFolder("/dev");
}
