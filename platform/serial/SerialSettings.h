#pragma once
// The serial line's settings, below both the component and its devices: the component's setting
// enums (the names its callers use), the settings themselves, and the few values a device
// computes from them.

#include <cstdint>
#include <string>

enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br256000
};
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

struct TComParity {
    TParityBits Bits = prEven;
};

struct TComFlowControl {
    bool OutCTSFlow = true;   // hold output while CTS is off
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = dtrEnable;
    TRTSFlowControl ControlRTS = rtsHandshake;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

// Accepted and unused: every device sizes its own queues.
struct TComBuffer {
    int InputSize = 2048;
    int OutputSize = 1024;
};

// The component's settings, set while the port is closed; a device is opened with all of them.
// Port names the device and is used by the component's opener, not by the device.
struct TComSettings {
    std::string Port = "COM1";
    TBaudRate BaudRate = br38400;
    int CustomBaudRate = 0;  // used when BaudRate is brCustom
    TComParity Parity;
    TDataBits DataBits = dbSeven;
    TStopBits StopBits = sbTwoStopBits;
    TComFlowControl FlowControl;
    TComBuffer Buffer;
};

// The rate the settings stand for, in bits per second. A rate the component cannot name, or a
// custom rate that is no rate at all, throws SerialDeviceError with EINVAL, as a device refuses
// any other setting.
std::uint32_t BitsPerSecond(const TComSettings& settings);
// 5 to 8.
int DataBitCount(TDataBits bits);
