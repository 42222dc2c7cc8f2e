/*
 * Builds the details shown with a port error from its errno value and component text.
 * ExceptionDetails() lets only an EComPort through; GatherPortErrorFacts() then resolves the port
 * name and runs the scan, if any, that the error's advice calls for, and PortErrorDetails() puts
 * the lines together. Both look up the same table by the same number, so the facts gathered are
 * the ones shown beneath the remedy. A number without a row still gets the port, port map and
 * system lines, only no remedy.
 */
#include "ErrorAdvice.h"

#include "NetworkSerialDevice.h"
#include "PortMap.h"
#include "SerialDeviceList.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace {

// What each of the component's texts was doing, in the operator's words.
struct ComponentStep {
    // Has to equal the text in ComPort.h to the letter: when the two differ, StepOf() finds
    // nothing and the "Failed while" line is left out.
    std::string_view text;
    std::string_view step;
};

constexpr ComponentStep componentSteps[] = {
    {"Unable to open com port", "opening the port"},
    {"WriteFile function failed", "sending to the controller"},
    {"ReadFile function failed", "reading the controller's reply"},
    {"PurgeComm function failed", "dropping received bytes"},
    {"ClearCommError function failed", "counting received bytes"},
};

// Which facts a remedy wants shown beneath it.
enum class Facts { None, PresentDevices, Holders };

struct Advice {
    // errno values that share this remedy. The list only refers to its numbers, which live as long
    // as adviceTable; a row built as a local and returned would refer to dead ones.
    std::initializer_list<int> codes;
    std::string_view remedy;
    Facts facts;
};

// Searched from the top, so a number listed twice would only get its first row. Example: EIO finds
// the row about a device that does not answer and, through its Facts, the list of present devices.
const Advice adviceTable[] = {
    {{EACCES, EPERM},
     "You may not use the device. Serial devices belong to the group dialout: add yourself to it, "
     "then log out and in again:\n    sudo usermod -aG dialout \"$USER\"",
     Facts::None},
    {{ENOENT, ENODEV, ENXIO},
     "There is no such device. Check that the adapter is plugged in, and which device the port "
     "stands for in the port map.",
     Facts::PresentDevices},
    {{EBUSY},
     "Another program holds the device (a terminal program, a modem manager, another copy of this "
     "program). Close it, then press Link again.",
     Facts::Holders},
    {{ECONNREFUSED},
     "The network serial server refused the connection: check the address and TCP port in the port "
     "map, and that the server's port is set to RFC 2217 (Telnet with port control).",
     Facts::None},
    {{ETIMEDOUT},
     "The network serial server did not answer in time: it may be switched off, at another address, "
     "or behind a firewall that drops the connection.",
     Facts::None},
    {{EHOSTUNREACH, ENETUNREACH},
     "The network serial server cannot be reached: check the network cable, the server's address, "
     "and that this computer is in the same network.",
     Facts::None},
    {{EINVAL},
     "The device refuses a line setting (baud rate, parity, data bits, stop bits or flow control): "
     "choose settings it supports in Comm setup. A pseudo-terminal takes only 8 data bits without parity.",
     Facts::None},
    {{EIO},
     "The device does not answer: the adapter was pulled out, or no serial hardware stands behind "
     "this device. Plug it back in or choose the right device, then press Link.",
     Facts::PresentDevices},
    {{EBADF},
     "The port is not open: opening it failed before (see that message), or the device was lost. "
     "Press Link to open it again.",
     Facts::None},
    {{ECONNRESET, EPIPE},
     "The connection to the network serial server dropped. Press Link to connect again.",
     Facts::None},
};

// The row for an errno value, or null when none lists it, which both callers have to check.
const Advice* AdviceFor(int code)
{
    const auto found = std::find_if(std::begin(adviceTable), std::end(adviceTable), [code](const Advice& advice) {
        return std::find(advice.codes.begin(), advice.codes.end(), code) != advice.codes.end();
    });
    return found == std::end(adviceTable) ? nullptr : found;
}

std::string_view StepOf(const std::string& text)
{
    for (const auto& entry : componentSteps)
        if (entry.text == text)
            return entry.step;
    return {};
}

std::string JoinedOr(const std::vector<std::string>& items, std::string_view none)
{
    if (items.empty())
        return std::string(none);
    std::string joined;
    // The separator goes before each item but the first: "/dev/ttyS0" and "/dev/ttyS1" give
    // "/dev/ttyS0, /dev/ttyS1".
    for (const auto& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// Empty for Facts::None, so the caller can append it unasked; the other lines bring their own
// newline.
std::string FactsLine(Facts facts, const PortErrorFacts& known)
{
    switch (facts) {
    case Facts::PresentDevices:
        return "Serial devices present: " + JoinedOr(known.presentDevices, "none found") + "\n";
    case Facts::Holders:
        return "Held by: " + JoinedOr(known.holders, "the system does not say which process") + "\n";
    case Facts::None:
        break;
    }
    return {};
}

// The name stays empty when comm cannot be read, for instance because the process has ended
// meanwhile; the holder is then shown as "1234 ()".
std::string CommandName(const std::filesystem::path& processFolder)
{
    std::ifstream comm(processFolder / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Compares link texts, so target has to be the resolved path. An fd folder that may not be opened
// yields no entries and counts as not holding.
bool HasDescriptorOn(const std::filesystem::path& processFolder, const std::filesystem::path& target)
{
    std::error_code error;
    for (const auto& descriptor : std::filesystem::directory_iterator(processFolder / "fd", error)) {
        std::error_code linkError;
        // A link that has gone by now reads as an empty path, which never equals target.
        if (std::filesystem::read_symlink(descriptor.path(), linkError) == target)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ProcessesHolding(const std::string& path)
{
    std::error_code error;
    // Descriptor links name the real device node, so a link such as /dev/serial/by-id/x must first
    // become, say, /dev/ttyUSB0.
    const auto target = std::filesystem::canonical(path, error);
    if (error)
        return {};
    std::vector<std::string> holders;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        // Process folders are named by number: "1234" passes, "self" and "meminfo" do not.
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (HasDescriptorOn(entry.path(), target))
            holders.push_back(pid + " (" + CommandName(entry.path()) + ")");
    }
    return holders;
}

PortErrorFacts GatherPortErrorFacts(const std::string& programFolder, const std::string& port, int code)
{
    PortErrorFacts facts{port, ResolvePortAddress(programFolder, port), PortMapFile(programFolder), {}, {}};
    const Advice* advice = AdviceFor(code);
    const Facts wanted = advice ? advice->facts : Facts::None;
    if (wanted == Facts::PresentDevices)
        for (const auto& device : ListSystemSerialDevices())
            facts.presentDevices.push_back(device.PreferredAddress());
    // A network address has no device file to look for under /proc.
    if (wanted == Facts::Holders && !IsNetworkAddress(facts.address))
        facts.holders = ProcessesHolding(facts.address);
    return facts;
}

std::string PortErrorDetails(const EComPort& error, const PortErrorFacts& facts)
{
    std::string details = "Port: " + facts.port + " = " + facts.address + "\n";
    details += "Port map: " + facts.portMapFile + "\n";
    if (const auto step = StepOf(error.Text()); !step.empty())
        details += "Failed while " + std::string(step) + "\n";
    // WinCode() holds an errno value, which the generic category puts in words: ENOENT gives "No
    // such file or directory (error 2)".
    details += "System: " + std::generic_category().message(error.WinCode()) + " (error " +
               std::to_string(error.WinCode()) + ")\n";
    if (!error.Detail().empty())
        details += "Device: " + error.Detail() + "\n";
    if (const Advice* advice = AdviceFor(error.WinCode())) {
        details += "What to do: " + std::string(advice->remedy) + "\n";
        details += FactsLine(advice->facts, facts);
    }
    return details;
}

std::string ExceptionDetails(const std::exception& error, const std::string& programFolder, const std::string& port)
{
    const auto* portError = dynamic_cast<const EComPort*>(&error);
    // Leaves before the device and process scans, which only a port error needs.
    if (!portError)
        return {};
    return PortErrorDetails(*portError, GatherPortErrorFacts(programFolder, port, portError->WinCode()));
}
