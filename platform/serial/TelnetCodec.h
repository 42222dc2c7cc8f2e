#pragma once
// The Telnet layer of a network serial line (RFC 854 framing with the COM-PORT-OPTION of
// RFC 2217): what the bytes on the wire mean, as plain functions and a byte-level decoder.
// Both ends use it: the program's network serial device and the controller simulator.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telnet {

inline constexpr std::uint8_t IAC = 0xFF;
inline constexpr std::uint8_t DONT = 0xFE;
inline constexpr std::uint8_t DO = 0xFD;
inline constexpr std::uint8_t WONT = 0xFC;
inline constexpr std::uint8_t WILL = 0xFB;
inline constexpr std::uint8_t SB = 0xFA;
inline constexpr std::uint8_t SE = 0xF0;

inline constexpr std::uint8_t OptionBinary = 0;
inline constexpr std::uint8_t OptionComPort = 44;

// Commands inside IAC SB 44 ... IAC SE. A client sends these values; the server answers
// with the value plus ServerOffset.
enum ComPortCommand : std::uint8_t {
    SetBaudRate = 1,        // 4 bytes, big-endian; 0 asks for the present rate
    SetDataSize = 2,        // 5..8; 0 asks
    SetParity = 3,          // ParityCode; 0 asks
    SetStopSize = 4,        // StopSizeCode; 0 asks
    SetControl = 5,         // ControlCode
    NotifyLineState = 6,
    NotifyModemState = 7,   // from the server: the modem-state byte; from a client: asks for it
    FlowControlSuspend = 8, // the sender can take no more data for now
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,         // PurgeCode
};
inline constexpr std::uint8_t ServerOffset = 100;

enum ParityCode : std::uint8_t { ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5 };
enum StopSizeCode : std::uint8_t { StopOne = 1, StopTwo = 2, StopOneAndHalf = 3 };
enum ControlCode : std::uint8_t {
    ControlAskFlow = 0,
    FlowNone = 1,
    FlowXonXoff = 2,
    FlowHardware = 3,
    ControlAskDtr = 7,
    DtrOn = 8,
    DtrOff = 9,
    ControlAskRts = 10,
    RtsOn = 11,
    RtsOff = 12,
};
enum PurgeCode : std::uint8_t { PurgeReceive = 1, PurgeTransmit = 2, PurgeBoth = 3 };

// Bits of the modem-state byte.
inline constexpr std::uint8_t ModemCtsDelta = 0x01;
inline constexpr std::uint8_t ModemDsrDelta = 0x02;
inline constexpr std::uint8_t ModemCts = 0x10;
inline constexpr std::uint8_t ModemDsr = 0x20;

// Data bytes as they go on the wire: every 0xFF doubled.
std::string EscapeData(std::string_view data);
// IAC verb option, verb being WILL, WONT, DO or DONT.
std::string Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB 44 command value IAC SE, with 0xFF in the value doubled.
std::string ComPortMessage(std::uint8_t command, std::string_view value = {});
// The 4 big-endian bytes of a baud rate, and back (0 unless value holds exactly 4 bytes).
std::string BaudRateBytes(std::uint32_t baudRate);
std::uint32_t BaudRateFromBytes(std::string_view value);

// One piece of the stream from the peer: a run of data bytes or a Telnet command.
struct Event {
    enum Kind { Data, Negotiate, Subnegotiate, Command } kind;
    std::uint8_t code = 0;     // Negotiate: the verb; Subnegotiate: the option; Command: the byte after IAC
    std::uint8_t option = 0;   // Negotiate only
    std::string bytes;         // Data: the bytes, undoubled; Subnegotiate: the bytes after the option
    bool operator==(const Event&) const = default;
};

// Splits the byte stream from the peer into data and Telnet commands, in the order they came
// (so data can be told apart as before or after a command). Keeps its state between calls, so
// a sequence may be cut anywhere by the transport. A subnegotiation keeps only its first
// MaxPayload bytes, so a peer cannot make it grow without end.
class Decoder {
public:
    static constexpr std::size_t MaxPayload = 64;

    // Appends what input holds to events; consecutive data bytes share one Data event.
    void feed(std::string_view input, std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac };
    void take(std::uint8_t byte, std::vector<Event>& events);
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t subOption_ = 0;
    std::string payload_;
};

}  // namespace telnet
