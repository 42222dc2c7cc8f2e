#pragma once
// Which device a port name stands for. "COMn" is looked up in Config/Ports.ini (beside the
// program, or in the per-user store of an installed copy: SettingsLocation.h),
// section [Ports], key "COMn"; a value found there is the device's address as it stands (a
// device path such as /dev/ttyUSB0 or /dev/serial/by-id/...). Without an entry, COMn is
// /dev/ttyS<n-1>. A port name that is itself an absolute path is used as it stands.

#include "ComPort.h"
#include "SerialDevice.h"

#include <memory>
#include <string>

// The map's file in the Config folder and its section.
inline constexpr const char* PortsIniFileName = "Ports.ini";
inline constexpr const char* PortsIniSection = "Ports";

std::string PortName(int number);            // "COM3"
std::string DefaultPortAddress(int number);  // "/dev/ttyS2": COM3's address without an entry

// The Config/Ports.ini that ResolvePortAddress reads.
std::string PortMapFile(const std::string& programFolder);

// The address of port (a "COMn" name, any case, or an absolute path). A name of neither kind
// without an entry comes back unchanged, and opening it fails.
std::string ResolvePortAddress(const std::string& programFolder, const std::string& port);

// The one place where an address becomes a device, not yet opened: the device of its transport
// (Transport.h), where every kind of device that an address can name plugs in.
std::unique_ptr<SerialDevice> DeviceForAddress(const std::string& address);

// A DeviceOpener for TComPort over the real devices named as above; Ports.ini is read afresh at
// each Open().
TComPort::DeviceOpener SystemDeviceOpener(std::string programFolder);
