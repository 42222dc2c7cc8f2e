#pragma once
// The serial line's settings, below both the component and its devices: the component's setting
// enums (the names its callers use) and what a device is opened with.

#include <cstdint>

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
    bool OutCTSFlow = true;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = dtrEnable;
    TRTSFlowControl ControlRTS = rtsHandshake;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

struct TComBuffer {
    int InputSize = 2048;
    int OutputSize = 1024;
};

// What the device is opened with, taken from TComPort's settings at Open().
struct SerialSettings {
    std::uint32_t baudRate = 38400;   // bits per second, any value the device accepts
    TParityBits parity = prEven;
    int dataBits = 7;                 // 5 to 8
    TStopBits stopBits = sbTwoStopBits;
    bool outCtsFlow = true;           // hold output while CTS is off
    bool outDsrFlow = false;
    TDTRFlowControl dtr = dtrEnable;
    TRTSFlowControl rts = rtsHandshake;
    bool xonXoffOut = false;
    bool xonXoffIn = false;
};
