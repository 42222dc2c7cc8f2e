/*
 * Joins one simulated controller to its transport and log, and turns control commands into calls
 * on them. The constructor picks a serial device or a TCP server. After that the two line flags
 * are the one record of CTS and DSR here, and nextDue() tells when tick() next has work.
 */
#include "Station.h"

#include "DeviceTransport.h"
#include "Frames.h"
#include "ServerTransport.h"
#include "TelnetCodec.h"
#include "ValueParsing.h"

#include <algorithm>
#include <array>

namespace cncsim {

namespace {

struct CommandRule {
    const char* name;
    bool (Station::*run)(const std::string& argument);
};

// Empty means nothing is due. It is handled first because std::optional orders empty before any
// value, so a plain std::min would let "nothing due" win over a real moment.
std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

}  // namespace

Station::Station(const Options& options, unsigned number, unsigned count, Log::Sink sink,
                 const std::optional<StatusScript>& script)
    : log_(std::move(sink), count > 1 ? std::to_string(number) + " " : std::string()),
      controller_(log_, options.status, options.every),
      cts_(options.cts),
      dsr_(options.dsr)
{
    controller_.flipEveryOther(options.flip);
    // A start in the past shifts the phase: with 4 controllers and a 120 s script, number 3 begins
    // 120 * 2 / 4 = 60 s in, and number 1 at the first step.
    if (script)
        controller_.play(*script, Clock::now() - script->length() * (number - 1) / count);
    if (!options.device.empty()) {
        transport_ = std::make_unique<DeviceTransport>(options.device, lines(), log_);
    } else {
        // Port 0 stays 0 for each station, so the system picks a free one; otherwise 7000 gives
        // number 3 port 7002.
        const unsigned port = options.port == 0 ? 0 : options.port + number - 1;
        const auto secondClient =
            options.replaceClient ? ServerTransport::SecondClient::Replace : ServerTransport::SecondClient::Refuse;
        transport_ = std::make_unique<ServerTransport>(options.host, std::to_string(port), secondClient, lines(), log_);
    }
}

void Station::announce()
{
    log_.say(transport_->where());
    log_.say(linesNote());
}

bool Station::command(const std::string& name, const std::string& argument)
{
    // A new command needs a row, a larger array size and a method of this signature. False covers
    // both an unknown name and an argument the method refused.
    static constexpr std::array<CommandRule, 8> Commands = {{
        {"cts", &Station::setCts},
        {"dsr", &Station::setDsr},
        {"status", &Station::setStatus},
        {"send", &Station::send},
        {"suspend", &Station::suspend},
        {"resume", &Station::resume},
        {"drop", &Station::drop},
        {"purges", &Station::answerPurges},
    }};
    for (const auto& rule : Commands)
        if (name == rule.name)
            return (this->*rule.run)(argument);
    return false;
}

std::optional<Clock::time_point> Station::nextDue() const
{
    return Earlier(controller_.nextRepeat(), log_.nextFlush());
}

void Station::tick(Clock::time_point now)
{
    if (const std::string repeat = controller_.repeatIfDue(now); !repeat.empty())
        transport_->sendData(repeat);
    log_.flush(now);
}

std::uint8_t Station::lines() const
{
    return static_cast<std::uint8_t>((cts_ ? telnet::ModemCts : 0) | (dsr_ ? telnet::ModemDsr : 0));
}

std::string Station::linesNote() const
{
    return std::string("lines cts ") + (cts_ ? "on" : "off") + " dsr " + (dsr_ ? "on" : "off");
}

bool Station::setCts(const std::string& argument)
{
    return setLine(cts_, argument);
}

bool Station::setDsr(const std::string& argument)
{
    return setLine(dsr_, argument);
}

bool Station::setLine(bool& line, const std::string& argument)
{
    const auto state = ParseOnOff(argument);
    if (!state)
        return false;
    // Stored before lines() is called, which builds the bits from both flags; the transport gets
    // the pair, not just the line that changed. A bad argument has already returned, leaving both
    // flags alone.
    line = *state;
    transport_->setLines(lines());
    log_.say(linesNote());
    return true;
}

bool Station::setStatus(const std::string& argument)
{
    std::optional<std::uint32_t> word;
    // "script" goes back to a loaded script and fails without one; "counter" leaves word empty,
    // which means counting.
    if (argument == "script") {
        if (!controller_.resumeScript())
            return false;
    } else if (ParseStatus(argument, word)) {
        controller_.setStatus(word);
    } else {
        return false;
    }
    log_.say("status " + argument);
    return true;
}

bool Station::send(const std::string& argument)
{
    const auto bytes = ParseHexBytes(argument);
    if (!bytes)
        return false;
    transport_->sendData(*bytes);
    log_.say("sent " + Readable(*bytes));
    return true;
}

bool Station::suspend(const std::string& argument)
{
    return flowControl(true, argument);
}

bool Station::resume(const std::string& argument)
{
    return flowControl(false, argument);
}

bool Station::flowControl(bool suspend, const std::string& argument)
{
    if (!argument.empty())
        return false;
    transport_->flowControl(suspend);
    log_.say(suspend ? "suspend" : "resume");
    return true;
}

bool Station::answerPurges(const std::string& argument)
{
    const auto answer = ParseOnOff(argument);
    // A bad argument never reaches the transport, and a transport that answers false gets the
    // command refused with nothing logged.
    if (!answer || !transport_->answerPurges(*answer))
        return false;
    log_.say(std::string("purges ") + (*answer ? "confirmed" : "unanswered"));
    return true;
}

bool Station::drop(const std::string& argument)
{
    if (!argument.empty())
        return false;
    transport_->drop();
    return true;
}

}  // namespace cncsim
