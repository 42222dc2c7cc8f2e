/*
 * Builds outgoing Telnet sequences and takes the incoming stream apart. The builders keep no
 * state, and ComPortMessage relies on EscapeData for its value. Decoder is a state machine: feed
 * hands each byte to take, which appends to the caller's events. A command is reported only when
 * its last byte has come, so state, verb and payload are carried over from one feed to the next.
 */
#include "TelnetCodec.h"

namespace telnet {

std::string EscapeData(std::string_view data)
{
    std::string out;
    out.reserve(data.size());
    // Each round copies up to and including the next 0xFF and then adds the second one: 41 FF 42
    // goes out as 41 FF, FF, 42.
    for (std::size_t start = 0; start < data.size();) {
        const std::size_t iac = data.find(static_cast<char>(IAC), start);
        const std::size_t end = iac == std::string_view::npos ? data.size() : iac + 1;
        out.append(data.substr(start, end - start));
        if (iac != std::string_view::npos)
            out += static_cast<char>(IAC);
        start = end;
    }
    return out;
}

std::string Negotiation(std::uint8_t verb, std::uint8_t option)
{
    return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

std::string ComPortMessage(std::uint8_t command, std::string_view value)
{
    std::string out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(OptionComPort),
                    static_cast<char>(command)};
    out += EscapeData(value);
    // The closing pair is added after the escaping, because a doubled IAC would be read as data
    // and the message would not end.
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
    return out;
}

std::string BaudRateBytes(std::uint32_t baudRate)
{
    // 115200 is 0x0001C200 and gives 00 01 C2 00.
    return {static_cast<char>(baudRate >> 24), static_cast<char>(baudRate >> 16),
            static_cast<char>(baudRate >> 8), static_cast<char>(baudRate)};
}

std::uint32_t BaudRateFromBytes(std::string_view value)
{
    if (value.size() != 4)
        return 0;
    std::uint32_t rate = 0;
    for (char c : value)
        rate = (rate << 8) | static_cast<std::uint8_t>(c);
    return rate;
}

namespace {

void AppendData(std::vector<Event>& events, std::uint8_t byte)
{
    // A run also goes on across calls of feed when the caller passes the same vector without
    // emptying it.
    if (events.empty() || events.back().kind != Event::Data)
        events.push_back({Event::Data, 0, 0, {}});
    events.back().bytes += static_cast<char>(byte);
}

}  // namespace

void Decoder::feed(std::string_view input, std::vector<Event>& events)
{
    for (char c : input)
        take(static_cast<std::uint8_t>(c), events);
}

void Decoder::take(std::uint8_t byte, std::vector<Event>& events)
{
    switch (state_) {
    case State::Data:
        if (byte == IAC)
            state_ = State::Iac;
        else
            AppendData(events, byte);
        return;
    case State::Iac:
        if (byte == IAC) {
            AppendData(events, byte);
            state_ = State::Data;
        } else if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
            verb_ = byte;
            state_ = State::Verb;
        } else if (byte == SB) {
            state_ = State::SubOption;
        } else {
            // Every other byte is a complete two-byte command, even an SE with no subnegotiation
            // open.
            events.push_back({Event::Command, byte, 0, {}});
            state_ = State::Data;
        }
        return;
    case State::Verb:
        events.push_back({Event::Negotiate, verb_, byte, {}});
        state_ = State::Data;
        return;
    case State::SubOption:
        subOption_ = byte;
        payload_.clear();
        state_ = State::Sub;
        return;
    case State::Sub:
        // Bytes past MaxPayload are dropped but the states still advance, so the closing IAC SE is
        // found and the stream stays in step.
        if (byte == IAC)
            state_ = State::SubIac;
        else if (payload_.size() < MaxPayload)
            payload_ += static_cast<char>(byte);
        return;
    case State::SubIac:
        if (byte == IAC) {
            if (payload_.size() < MaxPayload)
                payload_ += static_cast<char>(byte);
            state_ = State::Sub;
        } else if (byte == SE) {
            events.push_back({Event::Subnegotiate, subOption_, 0, payload_});
            state_ = State::Data;
        } else {
            // A peer that breaks off a subnegotiation with another command: drop the unfinished
            // subnegotiation and take the byte as that command.
            state_ = State::Iac;
            // This goes one level deep at most, as the Iac state never calls take again.
            take(byte, events);
        }
        return;
    }
}

}  // namespace telnet
