/*
 * Builds the details text of a port error from two constant tables, one naming the step that
 * failed by the error's text, the other giving the remedy by its errno value. ExceptionDetails
 * picks out port errors, has GatherPortErrorFacts collect what the remedy for that code needs, and
 * passes both to PortErrorDetails, which puts the lines together. Both functions look the code up
 * through AdviceFor, so the facts gathered match the facts shown.
 */
#include "ErrorAdvice.h"

#include "PortMap.h"
#include "ProcessesHolding.h"
#include "SerialDeviceList.h"
#include "Transport.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace {

// What each of the component's texts was doing.
struct ComponentStep {
    std::string_view text;
    AdviceWord step;
};

// Matched by the whole text: a component text that differs in any character finds no step.
constexpr ComponentStep componentSteps[] = {
    {OpenFailedText, AdviceStepOpen},
    {WriteFailedText, AdviceStepWrite},
    {ReadFailedText, AdviceStepRead},
    {PurgeFailedText, AdviceStepPurge},
    {CountFailedText, AdviceStepCount},
};

// Which facts a remedy wants shown beneath it.
enum class Facts { None, PresentDevices, Holders };

struct Advice {
    std::initializer_list<int> codes;
    AdviceWord remedy;
    Facts facts;
    std::string_view command = {};  // shown on a line of its own under the remedy, in no language
};

// The first row holding the code wins, so a code belongs in one row only. Rows that ask for
// Facts::None cost no scan.
const Advice adviceTable[] = {
    {{EACCES, EPERM}, AdviceRemedyPermission, Facts::None, "sudo usermod -aG dialout \"$USER\""},
    {{ENOENT, ENODEV, ENXIO}, AdviceRemedyNoDevice, Facts::PresentDevices},
    {{EBUSY}, AdviceRemedyBusy, Facts::Holders},
    {{ECONNREFUSED}, AdviceRemedyRefused, Facts::None},
    {{ETIMEDOUT}, AdviceRemedyTimedOut, Facts::None},
    {{EHOSTUNREACH, ENETUNREACH}, AdviceRemedyUnreachable, Facts::None},
    {{EINVAL}, AdviceRemedySetting, Facts::None},
    {{EIO}, AdviceRemedyNoAnswer, Facts::PresentDevices},
    {{EBADF}, AdviceRemedyNotOpen, Facts::None},
    {{ECONNRESET, EPIPE}, AdviceRemedyDropped, Facts::None},
};

// The pointer leads into the constant table and stays valid; null means there is no advice for the
// code.
const Advice* AdviceFor(int code)
{
    const auto found = std::find_if(std::begin(adviceTable), std::end(adviceTable), [code](const Advice& advice) {
        return std::find(advice.codes.begin(), advice.codes.end(), code) != advice.codes.end();
    });
    return found == std::end(adviceTable) ? nullptr : found;
}

const ComponentStep* StepOf(const std::string& text)
{
    for (const auto& entry : componentSteps)
        if (entry.text == text)
            return &entry;
    return nullptr;
}

// One line of the details: the word's pattern with %1 and %2 filled in, in one pass, so that
// a value holding "%2" stays as it is.
std::string Line(const AdviceWords& words, AdviceWord word, std::initializer_list<std::string> values)
{
    const std::string& pattern = words.at(word);
    std::string line;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // A number beyond the values given is no placeholder: with two values, "%3" gives index 2,
        // which is not below 2, so it is copied as it stands.
        const bool placeholder = pattern[at] == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' &&
                                 static_cast<std::size_t>(pattern[at + 1] - '1') < values.size();
        // The increment steps onto the digit, and the loop's own then passes it. "%1 (%2)" with
        // "COM1" and "/dev/ttyS0" becomes "COM1 (/dev/ttyS0)".
        if (placeholder)
            line += std::data(values)[pattern[++at] - '1'];
        else
            line += pattern[at];
    }
    return line + "\n";
}

std::string JoinedOr(const std::vector<std::string>& items, const std::string& none)
{
    if (items.empty())
        return none;
    std::string joined;
    for (const auto& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// Facts::None gives an empty text rather than an empty line, so the caller can append the result
// unconditionally.
std::string FactsLine(Facts facts, const PortErrorFacts& known, const AdviceWords& words)
{
    switch (facts) {
    case Facts::PresentDevices:
        return Line(words, AdviceLineDevicesPresent, {JoinedOr(known.presentDevices, words.at(AdviceNoneFound))});
    case Facts::Holders:
        return Line(words, AdviceLineHeldBy, {JoinedOr(known.holders, words.at(AdviceHolderUnknown))});
    case Facts::None:
        break;
    }
    return {};
}

}  // namespace

PortErrorFacts GatherPortErrorFacts(const std::string& programFolder, const std::string& port, int code)
{
    PortErrorFacts facts{port, ResolvePortAddress(programFolder, port), PortMapFile(programFolder), {}, {}};
    const Advice* advice = AdviceFor(code);
    const Facts wanted = advice ? advice->facts : Facts::None;
    if (wanted == Facts::PresentDevices)
        for (const auto& device : ListSystemSerialDevices())
            facts.presentDevices.push_back(device.PreferredAddress());
    // Only a local device can be looked up among this machine's processes. For another address the
    // list stays empty, and FactsLine then shows the "holder unknown" words.
    if (wanted == Facts::Holders && TransportOf(facts.address) == Transport::Local)
        facts.holders = ProcessesHolding(facts.address);
    return facts;
}

std::string PortErrorDetails(const EComPort& error, const PortErrorFacts& facts, const AdviceWords& words)
{
    std::string details = Line(words, AdviceLinePort, {facts.port, facts.address});
    details += Line(words, AdviceLinePortMap, {facts.portMapFile});
    // An error text not in the table leaves this line out; the others still follow.
    if (const ComponentStep* step = StepOf(error.Text()))
        details += Line(words, AdviceLineFailedWhile, {words.at(step->step)});
    // The generic category reads the number as an errno value, as adviceTable does.
    details += Line(words, AdviceLineSystem,
                    {std::generic_category().message(error.WinCode()), std::to_string(error.WinCode())});
    if (!error.Detail().empty())
        details += Line(words, AdviceLineDevice, {error.Detail()});
    if (const Advice* advice = AdviceFor(error.WinCode())) {
        // A copy, as the command is added to it. Both reach Line as a value, not a pattern, so a
        // percent sign in them is left alone.
        std::string remedy = words.at(advice->remedy);
        if (!advice->command.empty())
            remedy += "\n    " + std::string(advice->command);
        details += Line(words, AdviceLineWhatToDo, {remedy});
        details += FactsLine(advice->facts, facts, words);
    }
    return details;
}

std::string ExceptionDetails(const std::exception& error, const std::string& programFolder, const std::string& port,
                             const AdviceWords& words)
{
    // The pointer form of dynamic_cast yields null for another exception type instead of throwing.
    const auto* portError = dynamic_cast<const EComPort*>(&error);
    if (!portError)
        return {};
    return PortErrorDetails(*portError, GatherPortErrorFacts(programFolder, port, portError->WinCode()), words);
}
