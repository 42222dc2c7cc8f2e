/*
 * Builds the list of serial terminals and checks addresses against it. Facts come from the device
 * database or, without it, from a walk of the tty class folder; both routes end in the same
 * builder, which filters them, adds the by-id links and sorts. Nothing is kept between calls, so a
 * list is only a snapshot. Path lookups here take error codes, so a device pulled out midway loses
 * facts or its entry instead of raising an exception.
 */
#include "SerialDeviceList.h"

#include "FileSystem.h"
#include "SerialDeviceFacts.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OnBoardPrefix = "ttyS";
constexpr int UnknownUartType = 0;  // PORT_UNKNOWN: a slot with no chip behind it
constexpr int MaxParentSteps = 16;

std::string ReadFirstLine(const fs::path& file)
{
    // A file that cannot be opened yields an empty line, so a missing attribute reads as an empty
    // one.
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::optional<int> ReadNumber(const fs::path& file)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    return ParseWholeNumber(ReadFirstLine(file));
}

// The USB device above a terminal's device: the first folder up the chain that has an idVendor.
void ReadUsbFacts(const fs::path& device, TerminalFacts& facts)
{
    std::error_code error;
    // Links are resolved first because parent_path() only cuts text: climbing from the unresolved
    // path would lead through the tty class folder, not the hardware.
    fs::path folder = fs::canonical(device, error);
    for (int step = 0; !error && step < MaxParentSteps && folder.has_relative_path(); ++step, folder = folder.parent_path()) {
        // A folder that merely lacks idVendor leaves error clear and the climb goes on; a failed
        // lookup sets it and ends the loop.
        if (!fs::exists(folder / "idVendor", error))
            continue;
        facts.maker = ReadFirstLine(folder / "manufacturer");
        facts.product = ReadFirstLine(folder / "product");
        facts.serial = ReadFirstLine(folder / "serial");
        // Stops at the nearest match, since a USB hub further up has an idVendor too.
        return;
    }
}

std::vector<TerminalFacts> FolderFacts(const DeviceRoots& roots)
{
    std::vector<TerminalFacts> all;
    ForEachFolderEntry(roots.sysClassTty, [&](const fs::directory_entry& entry) {
        TerminalFacts facts;
        facts.name = entry.path().filename().string();
        facts.devNode = roots.dev + "/" + facts.name;
        const fs::path device = entry.path() / "device";
        std::error_code gone;
        facts.hasDevice = fs::exists(device, gone);
        facts.uartType = ReadNumber(entry.path() / "type");
        if (facts.hasDevice)
            ReadUsbFacts(device, facts);
        all.push_back(std::move(facts));
    });
    return all;
}

// Each by-id link by the node it leads to; links whose target is gone are left out.
std::map<std::string, std::string> ByIdLinks(const DeviceRoots& roots)
{
    std::map<std::string, std::string> links;
    ForEachFolderEntry(roots.byId(), [&](const fs::directory_entry& entry) {
        std::error_code gone;
        const fs::path target = fs::canonical(entry.path(), gone);
        // When two links lead to one node, emplace keeps the first one met.
        if (!gone)
            links.emplace(target.string(), entry.path().string());
    });
    return links;
}

}  // namespace

std::optional<int> ParseWholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text fails the end check: "16a" stops at the "a" and gives nothing, not 16.
    // Overflow is reported through problem.
    if (text.empty() || problem != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string DescribeDevice(const std::string& maker, const std::string& product, const std::string& serial)
{
    std::string text = product;
    if (!serial.empty())
        text += (text.empty() ? "" : " — ") + serial;
    // With a maker alone the text is just "FTDI"; the brackets appear only after other text.
    if (!maker.empty())
        text += text.empty() ? maker : " (" + maker + ")";
    return text;
}

bool IsListedSerialTerminal(const TerminalFacts& facts)
{
    if (!facts.hasDevice)
        return false;
    // Without a readable type the test is skipped and the bound device counts.
    if (facts.name.starts_with(OnBoardPrefix) && facts.uartType)
        return *facts.uartType != UnknownUartType;
    return true;
}

std::vector<SerialDeviceInfo> BuildSerialDeviceList(const std::vector<TerminalFacts>& terminals, const DeviceRoots& roots)
{
    const auto links = ByIdLinks(roots);
    std::vector<SerialDeviceInfo> devices;
    for (const TerminalFacts& facts : terminals) {
        std::error_code error;
        if (!IsListedSerialTerminal(facts) || !fs::exists(facts.devNode, error))
            continue;
        SerialDeviceInfo device{facts.name, facts.devNode, {}, DescribeDevice(facts.maker, facts.product, facts.serial)};
        // Resolved because the links are keyed by their resolved targets.
        const auto link = links.find(fs::canonical(facts.devNode, error).string());
        if (!error && link != links.end())
            device.byIdPath = link->second;
        devices.push_back(std::move(device));
    }
    // Plain text order: ttyUSB10 comes before ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.name < b.name; });
    return devices;
}

std::vector<SerialDeviceInfo> ListSerialDevices(const DeviceRoots& roots)
{
    return BuildSerialDeviceList(FolderFacts(roots), roots);
}

std::vector<SerialDeviceInfo> ListSystemSerialDevices()
{
    const DeviceRoots roots;
    // An empty list from the database is still an answer; only nothing at all leads to the
    // folders.
    if (auto facts = UdevTerminalFacts())
        return BuildSerialDeviceList(*facts, roots);
    return ListSerialDevices(roots);
}

// The list should be recent: a terminal plugged in after it was built counts as missing.
bool DevicePresent(const std::string& address, const std::vector<SerialDeviceInfo>& devices, const DeviceRoots& roots)
{
    if (!address.starts_with('/'))
        return false;
    std::error_code error;
    const fs::path node = fs::canonical(address, error);
    if (error)
        return false;
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const SerialDeviceInfo& device) {
        std::error_code ignored;
        // Both sides are resolved, so a by-id link matches its node; a listed device now gone
        // resolves to an empty path and matches nothing.
        return fs::canonical(device.path, ignored) == node;
    });
    // A node the tty class knows but the list left out is a phantom slot; anything else that
    // exists (a pseudo-terminal, say) is taken as it is.
    return listed || !fs::exists(fs::path(roots.sysClassTty) / node.filename(), error);
}
