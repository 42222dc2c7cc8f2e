/*
 * Turns the Telnet bytes of one client into data, replies and notes. receive runs them through the
 * decoder and hands each event to negotiate or comPort, which passes SET-CONTROL on to control.
 * Replies are appended to the caller's Output, which is not cleared here. The option tables, masks
 * and settings belong to one connection and last as long as the object. greeting goes first,
 * because it records what was offered and asked, and negotiate then takes the client's agreement
 * without answering it.
 */
#include "ComPortServer.h"

#include <cstdio>
#include <utility>

namespace cncsim {

using namespace telnet;

namespace {

// Both tables are indexed by the code on the wire. Code 0 asks for the present value, so the names
// start at 1.
constexpr std::array<const char*, 6> ParityNames = {"?", "none", "odd", "even", "mark", "space"};
constexpr std::array<const char*, 4> StopSizeNames = {"?", "1", "2", "1.5"};

// SET-CONTROL values that set something, with the note they make; the queries are answered
// from the present state.
struct ControlSetting {
    std::uint8_t code;
    const char* note;
};
constexpr std::array<ControlSetting, 7> ControlSettings = {{
    {FlowNone, "set flow none"},
    {FlowXonXoff, "set flow xon/xoff"},
    {FlowHardware, "set flow hardware"},
    {DtrOn, "set dtr on"},
    {DtrOff, "set dtr off"},
    {RtsOn, "set rts on"},
    {RtsOff, "set rts off"},
}};

bool Accepted(std::uint8_t option)
{
    return option == OptionBinary || option == OptionComPort;
}

std::string Byte(std::uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, std::uint8_t code)
{
    return code < names.size() ? names[code] : "?";
}

}  // namespace

ComPortServer::ComPortServer(std::uint8_t lines) : lines_(lines) {}

std::string ComPortServer::greeting()
{
    // Marks binary mode as already proposed in both directions. Without this negotiate would
    // answer the client's DO and WILL with a second WILL and DO.
    offered_[OptionBinary] = asked_[OptionBinary] = true;
    return Negotiation(WILL, OptionBinary) + Negotiation(DO, OptionBinary);
}

std::string ComPortServer::flowControl(bool suspend)
{
    return ComPortMessage(ServerOffset + (suspend ? FlowControlSuspend : FlowControlResume));
}

void ComPortServer::receive(std::string_view wire, Output& out)
{
    std::vector<Event> events;
    decoder_.feed(wire, events);
    for (const Event& event : events) {
        switch (event.kind) {
        case Event::Data:
            out.data += event.bytes;
            break;
        case Event::Negotiate:
            negotiate(event.code, event.option, out);
            break;
        case Event::Subnegotiate:
            // The first byte is the command and the rest its value, so an empty subnegotiation has
            // to be dropped before bytes[0] is read.
            if (event.code == OptionComPort && !event.bytes.empty())
                comPort(static_cast<std::uint8_t>(event.bytes[0]), event.bytes.substr(1), out);
            break;
        case Event::Command:
            break;
        }
    }
}

// Answers only what changes an option's state, so two peers never echo each other for ever.
void ComPortServer::negotiate(std::uint8_t verb, std::uint8_t option, Output& out)
{
    switch (verb) {
    case WILL:
        if (!Accepted(option)) {
            out.toClient += Negotiation(DONT, option);
        } else if (!theyDo_[option]) {
            theyDo_[option] = true;
            if (!asked_[option])
                out.toClient += Negotiation(DO, option);
            if (option == OptionComPort) {
                out.notes.push_back("client speaks rfc2217");
                // The DO is already in the output, so the client sees its option accepted before
                // the first report of CTS and DSR. No deltas are given, as nothing has changed
                // yet.
                notify(0, out);
            }
        }
        return;
    case WONT:
        if (theyDo_[option]) {
            theyDo_[option] = false;
            out.toClient += Negotiation(DONT, option);
        }
        return;
    case DO:
        if (!Accepted(option)) {
            out.toClient += Negotiation(WONT, option);
        } else if (!weDo_[option]) {
            weDo_[option] = true;
            if (!offered_[option])
                out.toClient += Negotiation(WILL, option);
        }
        return;
    case DONT:
        if (weDo_[option]) {
            weDo_[option] = false;
            out.toClient += Negotiation(WONT, option);
        }
        return;
    }
}

void ComPortServer::comPort(std::uint8_t command, const std::string& value, Output& out)
{
    // An empty value counts as 0. For data size, parity and stop size 0 is out of range, so
    // nothing is set and the answer carries the present value; a query of 0 takes the same way.
    const std::uint8_t first = value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
    switch (command) {
    case SetBaudRate:
        // A rate of 0 sets nothing. The answer below gives the rate in force either way, so the
        // client can tell whether its wish was met.
        if (const std::uint32_t rate = BaudRateFromBytes(value)) {
            baudRate_ = rate;
            out.notes.push_back("set baud " + std::to_string(rate));
        }
        answer(command, BaudRateBytes(baudRate_), out);
        return;
    case SetDataSize:
        if (first >= 5 && first <= 8) {
            dataSize_ = first;
            out.notes.push_back("set datasize " + std::to_string(first));
        }
        answer(command, Byte(dataSize_), out);
        return;
    case SetParity:
        if (first >= ParityNone && first <= ParitySpace) {
            parity_ = first;
            out.notes.push_back(std::string("set parity ") + NameOf(ParityNames, first));
        }
        answer(command, Byte(parity_), out);
        return;
    case SetStopSize:
        if (first >= StopOne && first <= StopOneAndHalf) {
            stopSize_ = first;
            out.notes.push_back(std::string("set stopsize ") + NameOf(StopSizeNames, first));
        }
        answer(command, Byte(stopSize_), out);
        return;
    case SetControl:
        control(first, out);
        return;
    case NotifyLineState:
        answer(command, Byte(0), out);
        return;
    case NotifyModemState:
        answer(command, Byte(lines_ & modemMask_), out);
        return;
    case FlowControlSuspend:
        out.notes.push_back("client suspends");
        return;
    case FlowControlResume:
        out.notes.push_back("client resumes");
        return;
    case SetLineStateMask:
        lineMask_ = first;
        answer(command, Byte(lineMask_), out);
        return;
    case SetModemStateMask: {
        modemMask_ = first;
        char note[40];
        std::snprintf(note, sizeof note, "set modemstate mask 0x%02X", first);
        out.notes.push_back(note);
        answer(command, Byte(modemMask_), out);
        // Reports the lines once more under the new mask, so the client need not wait for a
        // change. The mask must be stored before this call, as notify applies it.
        notify(0, out);
        return;
    }
    case PurgeData:
        // The range check also guards the index into names.
        if (first >= PurgeReceive && first <= PurgeBoth) {
            static constexpr std::array<const char*, 4> names = {"", "receive", "transmit", "both"};
            out.notes.push_back(std::string("purge ") + names[first]);
            // Purging both includes the receive side, so only a transmit purge leaves the data
            // waiting for the client alone.
            out.purgeReceive = first != PurgeTransmit;
            // With answers turned off the purge still takes effect and is noted; just the
            // confirmation is left out.
            if (answerPurges_)
                answer(command, Byte(first), out);
        }
        return;
    default:
        out.notes.push_back("ignored com port command " + std::to_string(command));
        return;
    }
}

void ComPortServer::control(std::uint8_t code, Output& out)
{
    for (const auto& setting : ControlSettings) {
        if (setting.code != code)
            continue;
        // Relies on the numbering, in which the flow codes come before DTR and DTR before RTS.
        // Only codes from ControlSettings get here; a break code added to that table would fall
        // between flow and DTR and end up in dtr_.
        if (code <= FlowHardware)
            flow_ = code;
        else if (code <= DtrOff)
            dtr_ = code;
        else
            rts_ = code;
        out.notes.push_back(setting.note);
        answer(SetControl, Byte(code), out);
        return;
    }
    // Queries of flow, DTR and RTS get the present state; anything else is answered with the
    // value asked about.
    const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> queries = {{{ControlAskFlow, flow_}, {ControlAskDtr, dtr_}, {ControlAskRts, rts_}}};
    std::uint8_t present = code;
    for (const auto& [query, state] : queries)
        if (query == code)
            present = state;
    answer(SetControl, Byte(present), out);
}

void ComPortServer::setLines(std::uint8_t lines, Output& out)
{
    // Only CTS and DSR count as changes. With both on, dropping DSR goes from 0x30 to 0x10:
    // changed is 0x20, and the client gets state 0x10 with the DSR delta 0x02, together 0x12.
    const std::uint8_t changed = (lines ^ lines_) & (ModemCts | ModemDsr);
    // Stored before notify, which builds its report from lines_.
    lines_ = lines;
    if (changed)
        notify(static_cast<std::uint8_t>((changed & ModemCts ? ModemCtsDelta : 0) | (changed & ModemDsr ? ModemDsrDelta : 0)),
               out);
}

void ComPortServer::notify(std::uint8_t deltas, Output& out)
{
    // Stays silent until the COM port option is agreed in at least one direction, since a plain
    // Telnet client did not ask for such messages. setLines still keeps the new state for later.
    if (!theyDo_[OptionComPort] && !weDo_[OptionComPort])
        return;
    const auto state = static_cast<std::uint8_t>(lines_ | deltas);
    // A change the mask hides stays unsaid; the first report (no deltas) always goes out.
    const bool covered = deltas == 0 || (modemMask_ & (deltas | (deltas << 4))) != 0;
    if (covered)
        out.toClient += ComPortMessage(ServerOffset + NotifyModemState, Byte(state & modemMask_));
}

void ComPortServer::answer(std::uint8_t command, std::string_view value, Output& out)
{
    // The server answers with the client's command code plus a fixed offset, so command 1 comes
    // back as 101.
    out.toClient += ComPortMessage(ServerOffset + command, value);
}

}  // namespace cncsim
