#pragma once
// Which device a port name stands for. "COMn" is looked up in <folder>/Config/Ports.ini,
// section [Ports], key "COMn": an absolute device path is used as it stands. Without an entry,
// COMn is /dev/ttyS<n-1>.

#include "ComPort.h"

#include <string>

std::string ResolvePortAddress(const std::string& programFolder, const std::string& port);

// A DeviceOpener for TComPort over the real devices named as above.
TComPort::DeviceOpener SystemDeviceOpener(std::string programFolder);
