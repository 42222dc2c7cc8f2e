#pragma once
// The client side of a network serial line's Telnet COM-PORT-OPTION conversation, as a state
// machine over bytes: what to send to open the line (binary mode both ways, the option, the line
// settings, the modem-state notifications), what the server's bytes mean, and what is due as an
// answer. It owns no socket and never waits, so that a blocking device and one driven by an
// event loop speak the protocol the same way.

#include "SerialDevice.h"
#include "TelnetCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telnet {

class ComPortClient {
public:
    // Received data held is bounded: past it the oldest is dropped (counted, and logged on
    // standard error under the name given), so the newest is always there to read. A device
    // bounds what it queues to send the same way.
    static constexpr std::size_t QueueLimit = 1 << 20;

    enum class Answer { Pending, Agreed, Refused };

    // name: how the line is called in the overrun log line (its address).
    ComPortClient() = default;
    explicit ComPortClient(std::string name);

    // The opening request: binary mode both ways and the COM-PORT-OPTION.
    static std::string Greeting();
    // The line settings, the modem-state mask and a request for the present modem state; the
    // answers to the settings are awaited from here on.
    std::string SettingsRequest(const TComSettings& settings);
    // A purge of the server's buffers; the receive purge drops what is held here at once and once
    // more when the server confirms (data that came before the confirmation was stale).
    std::string PurgeRequest(PurgeCode code);

    // Takes bytes from the server: data to Input(), answers due to TakeAnswers().
    void Feed(std::string_view bytes);

    // Whether the server took binary mode both ways and the COM-PORT-OPTION, or refused either.
    Answer OptionAnswer() const;
    // Whether every setting sent was confirmed with the value asked for, or one was refused.
    Answer SettingsAnswer() const;
    bool ModemStateKnown() const { return modemStateKnown_; }
    bool PurgePending() const { return purgePending_ != 0; }
    ModemLines Lines() const;
    // Whether data may go out now: the server has not suspended the flow, and the lines the
    // settings gate output on (CTS, DSR) are on.
    bool MayTransmit() const;

    // Received data not yet taken.
    std::string& Input() { return input_; }
    const std::string& Input() const { return input_; }
    // Bytes counted as dropped because the reader fell QueueLimit behind.
    std::uint64_t ReceivedDropped() const { return receivedDropped_; }
    // Takes the answers due to the server (Telnet bytes), leaving none.
    std::string TakeAnswers();
    // The reader has caught up: a later overrun is logged again.
    void InputTaken() { overrunLogged_ = overrunLogged_ && !input_.empty(); }

private:
    void Handle(const Event& event);
    void AnswerNegotiation(std::uint8_t verb, std::uint8_t option);
    void HandleComPort(std::uint8_t command, const std::string& value);
    void KeepNewestInput();

    std::string name_;
    Decoder decoder_;
    std::string input_;
    std::uint64_t receivedDropped_ = 0;
    bool overrunLogged_ = false;
    std::string answers_;
    bool outCtsFlow_ = false, outDsrFlow_ = false;
    std::uint8_t modemState_ = 0;
    bool modemStateKnown_ = false;
    bool suspended_ = false;
    bool serverTakesBinary_ = false, serverSendsBinary_ = false, serverTakesComPort_ = false;
    bool serverOffersComPort_ = false;
    bool optionRefused_ = false;
    unsigned settingsPending_ = 0;  // bit n: setting command n sent, not yet answered
    bool settingsSent_ = false;
    bool settingRefused_ = false;
    std::string expectedAnswer_[SetStopSize + 1];
    std::uint8_t purgePending_ = 0;  // PurgeCode sent, not yet answered (0: none)
};

}  // namespace telnet
