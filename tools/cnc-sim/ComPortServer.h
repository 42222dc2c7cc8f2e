#pragma once
// The server side of RFC 2217 for one client connection: answers the Telnet negotiation and
// the COM-PORT-OPTION commands, keeps the line settings the client asked for, and tells the
// client about CTS and DSR. Plain bytes in, bytes and readable notes out; no sockets.

#include "TelnetCodec.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cncsim {

class ComPortServer {
public:
    // What one call produced.
    struct Output {
        std::string toClient;            // wire bytes to send
        std::string data;                // data bytes the client sent, undoubled
        std::vector<std::string> notes;  // one line each, e.g. "set baud 38400", "purge receive"
        bool purgeReceive = false;       // the client asked to drop data not yet sent to it
    };

    // lines: ModemCts / ModemDsr bits as the controller drives them.
    explicit ComPortServer(std::uint8_t lines);

    // What the server says first: it offers and asks for binary mode.
    std::string greeting();
    void receive(std::string_view wire, Output& out);
    // New line states; a notification goes out when the client's mask covers the change.
    void setLines(std::uint8_t lines, Output& out);
    // Data to the client, with 0xFF doubled.
    static std::string dataToClient(std::string_view data) { return telnet::EscapeData(data); }
    // Tells the client to hold or resume its output.
    static std::string flowControl(bool suspend);
    // Whether purge requests are confirmed (by default) or left unanswered.
    void answerPurges(bool answer) { answerPurges_ = answer; }

    // The settings in force, for tests and notes.
    std::uint32_t baudRate() const { return baudRate_; }
    std::uint8_t dataSize() const { return dataSize_; }
    std::uint8_t parity() const { return parity_; }
    std::uint8_t stopSize() const { return stopSize_; }

private:
    void negotiate(std::uint8_t verb, std::uint8_t option, Output& out);
    void comPort(std::uint8_t command, const std::string& value, Output& out);
    void control(std::uint8_t code, Output& out);
    void notify(std::uint8_t deltas, Output& out);
    void answer(std::uint8_t command, std::string_view value, Output& out);

    telnet::Decoder decoder_;
    std::array<bool, 256> weDo_{}, theyDo_{}, offered_{}, asked_{};
    std::uint8_t lines_;
    std::uint8_t modemMask_ = 0xFF;
    std::uint8_t lineMask_ = 0;
    std::uint32_t baudRate_ = 9600;
    std::uint8_t dataSize_ = 8;
    std::uint8_t parity_ = telnet::ParityNone;
    std::uint8_t stopSize_ = telnet::StopOne;
    std::uint8_t flow_ = telnet::FlowNone;
    std::uint8_t dtr_ = telnet::DtrOff;
    std::uint8_t rts_ = telnet::RtsOff;
    bool answerPurges_ = true;
};

}  // namespace cncsim
