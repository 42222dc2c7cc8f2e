#pragma once
// The serial devices present on this machine, for choosing which device a port stands for.
//
// Listed: USB serial adapters and modems (ttyUSB*, ttyACM*) and every other terminal the
// system binds to a device driver (ttyAMA*, rfcomm*...), and on-board ports (ttyS*) only where
// a UART really answers. The kernel creates a ttyS entry for every slot its 8250 driver
// reserves, usually dozens, whether or not a chip sits behind it; such a phantom slot reports
// type 0 ("unknown") in /sys/class/tty/ttyS<n>/type, so a ttyS with type 0 is left out (one
// without a type file, from another UART driver, counts when it has a device). Virtual consoles
// and pseudo-terminals have no device and are never listed. A device is listed only when its
// node exists under the device folder.
//
// With a usable libudev the facts come from the system's device database; without one
// (containers, CI, a fake tree in tests) they come from the device folders themselves. Either
// way the same rules above build the list.

#include <optional>
#include <string>
#include <vector>

// Where the device folders are; tests point these into a tree of their own.
struct DeviceRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
    // The stable names the system makes for USB serial devices: links to ../../ttyUSB0 and such.
    std::string byId() const { return dev + "/serial/by-id"; }
};

struct SerialDeviceInfo {
    std::string name;         // kernel name: "ttyUSB0"
    std::string path;         // device node: "/dev/ttyUSB0"
    std::string byIdPath;     // "/dev/serial/by-id/usb-FTDI_..." or empty when there is none
    std::string description;  // "FT232R USB UART — A50285BI (FTDI)"; empty when the system has none
    // The name to map a port to: the by-id link when there is one (it survives re-plugging and
    // reordering), else the node.
    const std::string& PreferredAddress() const { return byIdPath.empty() ? path : byIdPath; }
    bool operator==(const SerialDeviceInfo&) const = default;
};

// What the system says about one terminal, before the rules decide whether it is listed.
struct TerminalFacts {
    std::string name;
    std::string devNode;              // where its node should be
    bool hasDevice = false;           // bound to a device (real hardware or a driver's slot)
    std::optional<int> uartType;      // the "type" of a ttyS, when it has one
    std::string maker, product, serial;  // of the USB device above it, when there is one
};

// product — serial (maker), leaving out what is empty.
std::string DescribeDevice(const std::string& maker, const std::string& product, const std::string& serial);

// Whether the rules above list the terminal (its node's existence is checked separately).
bool IsListedSerialTerminal(const TerminalFacts& facts);

// The list from the device folders under roots, sorted by name. A by-id link whose target is
// gone is not listed; a device without a by-id link is listed with its node.
std::vector<SerialDeviceInfo> ListSerialDevices(const DeviceRoots& roots);

// The list from the system: through libudev when it can be used, else from the real device
// folders.
std::vector<SerialDeviceInfo> ListSystemSerialDevices();

// Whether an address names a device that is there now. For a path the node (through any
// links) must exist, and a terminal the system knows must also be listed, so a phantom ttyS
// counts as missing. Network addresses are not devices and count as missing here.
bool DevicePresent(const std::string& address, const std::vector<SerialDeviceInfo>& devices,
                   const DeviceRoots& roots = {});
