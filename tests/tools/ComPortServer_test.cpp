/*
 * Feeds telnet bytes straight into a ComPortServer, without any socket, and compares the bytes for
 * the client, the data, the notes and the purge flag it puts into an Output. The server keeps
 * state between calls, so the steps of a table build on each other and their order matters. Linked
 * brings a server to the point where the client has agreed to the COM-PORT option; tests about the
 * time before that use a bare server.
 */
#include "ComPortServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cncsim::ComPortServer;
using namespace telnet;

namespace {

// Built with a length, so that a zero byte gives a string of one character and not an empty one.
std::string Byte(std::uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

// A server whose client has agreed to the COM-PORT option, with what that produced dropped.
struct Linked {
    // The greeting comes first, so the client's two binary messages are answers to offers already
    // made. Agreeing to COM-PORT makes the server report its lines at once, which is why that
    // output is thrown away here.
    explicit Linked(std::uint8_t lines = ModemCts | ModemDsr) : server(lines)
    {
        server.greeting();
        ComPortServer::Output ignored;
        server.receive(Negotiation(WILL, OptionComPort) + Negotiation(DO, OptionBinary) + Negotiation(WILL, OptionBinary),
                       ignored);
    }
    ComPortServer::Output send(const std::string& wire)
    {
        // A fresh Output each time, so a test sees only what this one message caused.
        ComPortServer::Output out;
        server.receive(wire, out);
        return out;
    }
    ComPortServer server;
};

// Answering only changes keeps two telnet sides from confirming each other's confirmations for
// ever. Options the server does not support are declined, WILL with DONT and DO with WONT. A
// withdrawn COM-PORT is confirmed once, and its repetition gets nothing.
TEST(ComPortServer, GreetsAndAnswersNegotiationOnlyWhenStateChanges)
{
    ComPortServer server(ModemCts);
    EXPECT_EQ(server.greeting(), Negotiation(WILL, OptionBinary) + Negotiation(DO, OptionBinary));
    const struct {
        std::string wire;
        std::string answer;
    } steps[] = {
        {Negotiation(WILL, OptionComPort),
         Negotiation(DO, OptionComPort) + ComPortMessage(ServerOffset + NotifyModemState, Byte(ModemCts))},
        {Negotiation(WILL, OptionComPort), ""},  // already agreed: no echo
        {Negotiation(DO, OptionBinary), ""},     // offered in the greeting
        {Negotiation(WILL, 24), Negotiation(DONT, 24)},
        {Negotiation(DO, 1), Negotiation(WONT, 1)},
        {Negotiation(WONT, OptionComPort), Negotiation(DONT, OptionComPort)},
        {Negotiation(WONT, OptionComPort), ""},
    };
    for (const auto& step : steps) {
        ComPortServer::Output out;
        server.receive(step.wire, out);
        // The third byte of a negotiation is the option; it goes through int so that the message
        // shows a number, not a character.
        EXPECT_EQ(out.toClient, step.answer) << static_cast<int>(static_cast<std::uint8_t>(step.wire[2]));
    }
}

// The answer always carries the value in force, not the one asked for. A baud rate or parity of 0
// is a question, and a data size of 9 is not taken, so the answer is still 7. Only a real change
// leaves a note.
TEST(ComPortServer, KeepsAndConfirmsTheLineSettings)
{
    const struct {
        std::uint8_t command;
        std::string value;
        std::string answer;
        const char* note;  // nullptr: none
    } cases[] = {
        {SetBaudRate, BaudRateBytes(38400), BaudRateBytes(38400), "set baud 38400"},
        {SetBaudRate, BaudRateBytes(0), BaudRateBytes(38400), nullptr},
        {SetDataSize, Byte(7), Byte(7), "set datasize 7"},
        {SetDataSize, Byte(9), Byte(7), nullptr},
        {SetParity, Byte(ParityEven), Byte(ParityEven), "set parity even"},
        {SetParity, Byte(0), Byte(ParityEven), nullptr},
        {SetStopSize, Byte(StopTwo), Byte(StopTwo), "set stopsize 2"},
        {SetControl, Byte(FlowHardware), Byte(FlowHardware), "set flow hardware"},
        {SetControl, Byte(ControlAskFlow), Byte(FlowHardware), nullptr},
        {SetControl, Byte(DtrOn), Byte(DtrOn), "set dtr on"},
        {SetControl, Byte(ControlAskDtr), Byte(DtrOn), nullptr},
        {SetControl, Byte(ControlAskRts), Byte(RtsOff), nullptr},
    };
    // One server for all the cases: the questions in the table are answered from what earlier rows
    // set.
    Linked link;
    for (const auto& c : cases) {
        const auto out = link.send(ComPortMessage(c.command, c.value));
        EXPECT_EQ(out.toClient, ComPortMessage(ServerOffset + c.command, c.answer)) << c.note;
        EXPECT_EQ(out.notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
    // The refused size and the questions must not have overwritten the stored values.
    EXPECT_EQ(link.server.baudRate(), 38400u);
    EXPECT_EQ(link.server.dataSize(), 7);
    EXPECT_EQ(link.server.parity(), ParityEven);
    EXPECT_EQ(link.server.stopSize(), StopTwo);
}

// All three known codes are confirmed, but only those that include the receive side raise the
// flag; purging the transmit side leaves it down.
TEST(ComPortServer, PurgeConfirmsAndSaysWhetherToDropTheClientsInput)
{
    const struct {
        std::uint8_t code;
        bool purgeReceive;
    } cases[] = {{PurgeReceive, true}, {PurgeTransmit, false}, {PurgeBoth, true}};
    Linked link;
    for (const auto& c : cases) {
        const auto out = link.send(ComPortMessage(PurgeData, Byte(c.code)));
        EXPECT_EQ(out.toClient, ComPortMessage(ServerOffset + PurgeData, Byte(c.code)));
        EXPECT_EQ(out.purgeReceive, c.purgeReceive) << int(c.code);
    }
    EXPECT_EQ(link.send(ComPortMessage(PurgeData, Byte(9))).toClient, "") << "an unknown purge is not confirmed";
}

// A report holds the present state of the lines plus a delta bit for each that changed. From CTS
// and DSR on, switching DSR off gives CTS with the DSR delta.
TEST(ComPortServer, ReportsLineChangesTheMaskCovers)
{
    Linked link(ModemCts | ModemDsr);
    const auto modemState = [](std::uint8_t state) { return ComPortMessage(ServerOffset + NotifyModemState, Byte(state)); };
    ComPortServer::Output out;
    link.server.setLines(ModemCts, out);
    EXPECT_EQ(out.toClient, modemState(ModemCts | ModemDsrDelta));

    // A mask of CTS only: the mask's answer, then the state seen through it.
    out = link.send(ComPortMessage(SetModemStateMask, Byte(ModemCts | ModemCtsDelta)));
    EXPECT_EQ(out.toClient, ComPortMessage(ServerOffset + SetModemStateMask, Byte(ModemCts | ModemCtsDelta)) + modemState(ModemCts));
    // Emptied, so that the answers to the mask do not count in the next check.
    out = {};
    link.server.setLines(ModemCts | ModemDsr, out);
    EXPECT_EQ(out.toClient, "") << "a DSR change the mask hides stays unsaid";
    // CTS goes off while DSR stays on. The mask hides DSR's state, so only the CTS delta is left
    // in the report.
    link.server.setLines(ModemDsr, out);
    EXPECT_EQ(out.toClient, modemState(ModemCtsDelta));

    // A request without a value asks for the state. CTS is off, its change has been reported and
    // DSR is hidden, so the answer is 0.
    EXPECT_EQ(link.send(ComPortMessage(NotifyModemState)).toClient, modemState(0)) << "asked: the state through the mask";
}

// Before the option is agreed a client need not understand COM-PORT messages, so the change from
// both lines on to both off is kept from it.
TEST(ComPortServer, SaysNothingAboutLinesBeforeTheClientSpeaksComPort)
{
    ComPortServer server(ModemCts | ModemDsr);
    server.greeting();
    ComPortServer::Output out;
    server.setLines(0, out);
    EXPECT_EQ(out.toClient, "");
}

TEST(ComPortServer, PassesDataUndoubledAndDoublesItOnTheWayOut)
{
    Linked link;
    // Appended to a std::string, not prepended with +: GCC 12 at -O3 takes "..." + std::string for an
    // overlapping copy and warns (-Wrestrict) about its own std::string.
    const auto out = link.send(std::string("\x12\xff\xff" "A") + ComPortMessage(SetDataSize, Byte(8)) + "\x14");
    // The doubled 0xFF comes out single, and the message in the middle is taken out, so the data
    // on both sides of it joins up. The literals are split before "A" because A is a hex digit and
    // would become part of the escape.
    EXPECT_EQ(out.data, "\x12\xff" "A\x14");
    EXPECT_EQ(ComPortServer::dataToClient("\xff" "A"), "\xff\xff" "A");
    EXPECT_EQ(ComPortServer::flowControl(true), ComPortMessage(ServerOffset + FlowControlSuspend));
}

}  // namespace
