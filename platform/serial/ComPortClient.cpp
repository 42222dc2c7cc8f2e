#include "ComPortClient.h"

#include <array>
#include <cstdio>
#include <vector>

namespace telnet {

namespace {

constexpr std::array<std::uint8_t, 5> ParityCodes = {ParityNone, ParityOdd, ParityEven, ParityMark, ParitySpace};  // by TParityBits
constexpr std::array<std::uint8_t, 3> StopSizeCodes = {StopOne, StopOneAndHalf, StopTwo};  // by TStopBits
constexpr std::array<std::uint8_t, 3> DtrCodes = {DtrOff, DtrOn, DtrOn};                    // by TDTRFlowControl
// By TRTSFlowControl; 0: the server's hardware flow control drives RTS.
constexpr std::array<std::uint8_t, 4> RtsCodes = {RtsOff, RtsOn, 0, RtsOn};

std::string Byte(std::uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

}  // namespace

ComPortClient::ComPortClient(std::string name) : name_(std::move(name)) {}

std::string ComPortClient::Greeting()
{
    return Negotiation(WILL, OptionBinary) + Negotiation(DO, OptionBinary) + Negotiation(WILL, OptionComPort);
}

std::string ComPortClient::SettingsRequest(const TComSettings& settings)
{
    const TComFlowControl& flowControl = settings.FlowControl;
    outCtsFlow_ = flowControl.OutCTSFlow;
    outDsrFlow_ = flowControl.OutDSRFlow;
    std::string request;
    const auto setting = [&](ComPortCommand command, std::string value) {
        request += ComPortMessage(command, value);
        expectedAnswer_[command] = std::move(value);
        settingsPending_ |= 1u << command;
    };
    setting(SetBaudRate, BaudRateBytes(BitsPerSecond(settings)));
    setting(SetDataSize, Byte(static_cast<std::uint8_t>(DataBitCount(settings.DataBits))));
    setting(SetParity, Byte(ParityCodes.at(settings.Parity.Bits)));
    setting(SetStopSize, Byte(StopSizeCodes.at(settings.StopBits)));
    const std::uint8_t flow = flowControl.XonXoffOut   ? FlowXonXoff
                              : flowControl.OutCTSFlow ? FlowHardware
                                                       : FlowNone;
    request += ComPortMessage(SetControl, Byte(flow));
    request += ComPortMessage(SetControl, Byte(DtrCodes.at(flowControl.ControlDTR)));
    if (const std::uint8_t rts = RtsCodes.at(flowControl.ControlRTS))
        request += ComPortMessage(SetControl, Byte(rts));
    // The change bits too: a server may send only notifications whose masked byte is not zero.
    request += ComPortMessage(SetModemStateMask, Byte(ModemCts | ModemDsr | ModemCtsDelta | ModemDsrDelta));
    request += ComPortMessage(NotifyModemState);
    settingsSent_ = true;
    return request;
}

std::string ComPortClient::PurgeRequest(PurgeCode code)
{
    if (code == PurgeReceive)
        input_.clear();
    purgePending_ = code;
    return ComPortMessage(PurgeData, Byte(code));
}

void ComPortClient::Feed(std::string_view bytes)
{
    std::vector<Event> events;
    decoder_.feed(bytes, events);
    for (const Event& event : events)
        Handle(event);
    KeepNewestInput();
}

ComPortClient::Answer ComPortClient::OptionAnswer() const
{
    if (optionRefused_)
        return Answer::Refused;
    return serverTakesBinary_ && serverSendsBinary_ && serverTakesComPort_ ? Answer::Agreed : Answer::Pending;
}

ComPortClient::Answer ComPortClient::SettingsAnswer() const
{
    if (settingRefused_)
        return Answer::Refused;
    return settingsSent_ && settingsPending_ == 0 ? Answer::Agreed : Answer::Pending;
}

ModemLines ComPortClient::Lines() const
{
    return {(modemState_ & ModemCts) != 0, (modemState_ & ModemDsr) != 0};
}

bool ComPortClient::MayTransmit() const
{
    return !suspended_ && (!outCtsFlow_ || (modemState_ & ModemCts)) && (!outDsrFlow_ || (modemState_ & ModemDsr));
}

std::string ComPortClient::TakeAnswers()
{
    std::string taken;
    taken.swap(answers_);
    return taken;
}

void ComPortClient::KeepNewestInput()
{
    // A peer that sends faster than the program reads would otherwise leave only stale bytes to
    // decode: the newest are kept, so the latest reply is always there, and the loss is counted
    // and logged once for each stretch in which the reader does not catch up.
    if (input_.size() <= QueueLimit)
        return;
    const std::size_t dropped = input_.size() - QueueLimit;
    input_.erase(0, dropped);
    receivedDropped_ += dropped;
    if (!overrunLogged_)
        std::fprintf(stderr, "%s: more than %zu received bytes unread: the oldest are dropped (%llu so far)\n",
                     name_.c_str(), QueueLimit, static_cast<unsigned long long>(receivedDropped_));
    overrunLogged_ = true;
}

void ComPortClient::Handle(const Event& event)
{
    switch (event.kind) {
    case Event::Data:
        input_ += event.bytes;  // bounded after each chunk, see KeepNewestInput()
        return;
    case Event::Negotiate:
        AnswerNegotiation(event.code, event.option);
        return;
    case Event::Subnegotiate:
        if (event.code == OptionComPort && !event.bytes.empty())
            HandleComPort(static_cast<std::uint8_t>(event.bytes[0]), event.bytes.substr(1));
        return;
    case Event::Command:
        return;
    }
}

void ComPortClient::AnswerNegotiation(std::uint8_t verb, std::uint8_t option)
{
    // Binary mode and the COM-PORT-OPTION were asked for at connection; the server's yes needs
    // no answer, and every other option is declined.
    const bool wanted = option == OptionBinary || option == OptionComPort;
    switch (verb) {
    case DO:
        if (option == OptionBinary)
            serverTakesBinary_ = true;
        else if (option == OptionComPort)
            serverTakesComPort_ = true;
        else
            answers_ += Negotiation(WONT, option);
        break;
    case DONT:
        optionRefused_ = optionRefused_ || wanted;
        break;
    case WILL:
        if (option == OptionBinary) {
            serverSendsBinary_ = true;
        } else if (option == OptionComPort) {
            if (!serverOffersComPort_)
                answers_ += Negotiation(DO, OptionComPort);
            serverOffersComPort_ = true;
        } else {
            answers_ += Negotiation(DONT, option);
        }
        break;
    case WONT:
        optionRefused_ = optionRefused_ || option == OptionBinary;
        break;
    }
}

void ComPortClient::HandleComPort(std::uint8_t command, const std::string& value)
{
    // Some servers send the suspend and resume under the client's numbers.
    const std::uint8_t base = command >= ServerOffset ? command - ServerOffset : command;
    switch (base) {
    case SetBaudRate:
    case SetDataSize:
    case SetParity:
    case SetStopSize:
        if (settingsPending_ & (1u << base)) {
            settingsPending_ &= ~(1u << base);
            settingRefused_ = settingRefused_ || value != expectedAnswer_[base];
        }
        return;
    case NotifyModemState:
        if (command == ServerOffset + NotifyModemState && !value.empty()) {
            modemState_ = static_cast<std::uint8_t>(value[0]);
            modemStateKnown_ = true;
        }
        return;
    case FlowControlSuspend:
        suspended_ = true;
        return;
    case FlowControlResume:
        suspended_ = false;
        return;
    case PurgeData:
        if (purgePending_ != 0 && value == Byte(purgePending_)) {
            // In stream order: data that came ahead of this answer was taken before the purge.
            if (purgePending_ == PurgeReceive)
                input_.clear();
            purgePending_ = 0;
        }
        return;
    default:
        return;
    }
}

}  // namespace telnet
