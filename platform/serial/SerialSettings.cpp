/*
 * Turns the setting enums into the plain numbers a device works with, throwing for a baud rate
 * that has none.
 */
#include "SerialSettings.h"

#include "SerialDevice.h"

#include <cerrno>

namespace {

struct NamedBaudRate {
    TBaudRate rate;
    std::uint32_t bitsPerSecond;
};

constexpr NamedBaudRate namedBaudRates[] = {
    {br110, 110},       {br300, 300},       {br600, 600},         {br1200, 1200},
    {br2400, 2400},     {br4800, 4800},     {br9600, 9600},       {br14400, 14400},
    {br19200, 19200},   {br38400, 38400},   {br56000, 56000},     {br57600, 57600},
    {br115200, 115200}, {br128000, 128000}, {br256000, 256000},
};

// The order must follow the enumerators of TDataBits, since their values are the indexes.
constexpr int dataBitsOf[] = {5, 6, 7, 8};  // indexed by TDataBits

}  // namespace

std::uint32_t BitsPerSecond(const TComSettings& settings)
{
    if (settings.BaudRate == brCustom) {
        if (settings.CustomBaudRate <= 0)
            throw SerialDeviceError("no custom baud rate", EINVAL);
        return static_cast<std::uint32_t>(settings.CustomBaudRate);
    }
    // brCustom has no row here, so it must be dealt with before this search.
    for (const NamedBaudRate& named : namedBaudRates)
        if (named.rate == settings.BaudRate)
            return named.bitsPerSecond;
    throw SerialDeviceError("unknown baud rate", EINVAL);
}

int DataBitCount(TDataBits bits)
{
    // bits must be one of the four enumerators; dbSeven is 2 and gives 7.
    return dataBitsOf[bits];
}
