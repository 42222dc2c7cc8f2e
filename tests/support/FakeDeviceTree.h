#pragma once
// A device tree of a test's own: sys/class/tty, sys/devices and dev folders in a temporary
// folder, with terminals, USB adapters and by-id links made on request, so the device list and
// its change events are tested without hardware.

#include "SerialDeviceList.h"
#include "TempFolder.h"

#include <filesystem>
#include <string>

class FakeDeviceTree {
public:
    FakeDeviceTree()
    {
        tree.makeFolder("sys/class/tty");
        tree.makeFolder("dev");
    }

    DeviceRoots roots() const { return {tree.file("sys/class/tty"), tree.file("dev")}; }
    std::string dev(const std::string& name) const { return tree.file("dev/" + name); }

    // A terminal without a device (a virtual console), with its node.
    void addVirtual(const std::string& name) const
    {
        tree.makeFolder("sys/class/tty/" + name);
        tree.writeFile("dev/" + name, "");
    }
    // An on-board port; type 0 is a phantom slot.
    void addOnBoard(const std::string& name, int type) const
    {
        addDevice(name, "sys/devices/platform/serial8250/" + name);
        tree.writeFile("sys/class/tty/" + name + "/type", std::to_string(type) + "\n");
    }
    // A USB adapter with the USB device's strings (empty ones left out); the node comes last,
    // as the system makes it.
    void addUsb(const std::string& name, const std::string& maker, const std::string& product,
                const std::string& serial) const
    {
        const std::string usb = "sys/devices/pci0000:00/usb1/1-" + name;
        tree.writeFile(usb + "/idVendor", "0403\n");
        for (const auto& [file, text] : {std::pair{"manufacturer", maker}, {"product", product}, {"serial", serial}})
            if (!text.empty())
                tree.writeFile(usb + "/" + file, text + "\n");
        addDevice(name, usb + "/1-1:1.0/" + name);
    }
    void addByIdLink(const std::string& linkName, const std::string& name) const
    {
        tree.makeFolder("dev/serial/by-id");
        std::filesystem::create_symlink("../../" + name, tree.file("dev/serial/by-id/" + linkName));
    }
    // Pulls a device out: its node goes first, then its class entry.
    void remove(const std::string& name) const
    {
        std::filesystem::remove(dev(name));
        std::filesystem::remove_all(tree.file("sys/class/tty/" + name));
    }

    TempFolder tree;

private:
    void addDevice(const std::string& name, const std::string& deviceFolder) const
    {
        tree.makeFolder(deviceFolder);
        tree.makeFolder("sys/class/tty/" + name);
        std::filesystem::create_symlink(tree.file(deviceFolder), tree.file("sys/class/tty/" + name + "/device"));
        tree.writeFile("dev/" + name, "");
    }
};
