// The facts of the device list through libudev, the system's own device database.
#include "SerialDeviceFacts.h"

#include <libudev.h>

#include <filesystem>
#include <memory>

namespace {

// One deleter for all three libudev types; the pointer type picks the unref call, so each handle
// gives back its own reference exactly once.
struct UdevDeleter {
    void operator()(udev* handle) const { udev_unref(handle); }
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};
template <class T>
using UdevHandle = std::unique_ptr<T, UdevDeleter>;

// Takes a null device too, which is what Facts passes for a terminal without a USB parent; a
// missing device and a missing attribute both give empty text.
std::string Attribute(udev_device* device, const char* name)
{
    const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    return value ? value : "";
}

std::optional<int> NumberAttribute(udev_device* device, const char* name)
{
    return ParseWholeNumber(Attribute(device, name));
}

TerminalFacts Facts(udev_device* device)
{
    TerminalFacts facts;
    facts.name = udev_device_get_sysname(device);
    const char* node = udev_device_get_devnode(device);
    // Without a node from udev the path is built from the name, so ttyS0 becomes /dev/ttyS0.
    facts.devNode = node ? node : "/dev/" + facts.name;
    std::error_code error;
    // The error_code overload does not throw; a failed lookup counts as no device.
    facts.hasDevice = std::filesystem::exists(std::string(udev_device_get_syspath(device)) + "/device", error);
    facts.uartType = NumberAttribute(device, "type");
    // The parent belongs to device and is released with it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    facts.maker = Attribute(usb, "manufacturer");
    facts.product = Attribute(usb, "product");
    facts.serial = Attribute(usb, "serial");
    return facts;
}

}  // namespace

// Nothing means the database could not be asked, while an empty list means it answered and knows
// no terminal.
std::optional<std::vector<TerminalFacts>> UdevTerminalFacts()
{
    const UdevHandle<udev> context(udev_new());
    if (!context)
        return std::nullopt;
    const UdevHandle<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0)
        return std::nullopt;
    std::vector<TerminalFacts> all;
    udev_list_entry* entry = nullptr;
    // The entries belong to the enumeration, which therefore has to outlive this loop.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get()))
    {
        // A device unplugged since the scan can give null here and is then left out.
        const UdevHandle<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device)
            all.push_back(Facts(device.get()));
    }
    return all;
}
