/*
 * Checks the Telnet codec in both directions: byte streams decoded into events, and data,
 * negotiations and serial port messages encoded into bytes. Small helpers build streams and
 * expected events, and Decode runs the pieces of a stream through a single decoder. Each decoding
 * case is fed whole, byte by byte and cut in two at every inner position, and must give equal
 * events each time. The last test joins both halves by decoding what the encoder made.
 */
#include "TelnetCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace telnet;

namespace {

// Takes numbers, so a stream can hold zero bytes and 0xFF and can mix the named Telnet codes with
// plain characters.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// An event carries a kind, two small numbers and a text. Negotiate fills both numbers, verb before
// option; Subnegotiate and Command use only the first.
Event Data(std::string bytes) { return {Event::Data, 0, 0, std::move(bytes)}; }
Event Negotiate(std::uint8_t verb, std::uint8_t option) { return {Event::Negotiate, verb, option, {}}; }
Event Sub(std::uint8_t option, std::string payload) { return {Event::Subnegotiate, option, 0, std::move(payload)}; }
Event Command(std::uint8_t code) { return {Event::Command, code, 0, {}}; }

// Feeds the pieces one after the other into one decoder and merges adjacent data events, so
// the result does not depend on where the transport cut the stream.
std::vector<Event> Decode(const std::vector<std::string>& pieces)
{
    // One decoder for all pieces: it must remember a sequence that was cut in the middle, such as
    // an IAC whose second byte comes with the next piece.
    Decoder decoder;
    std::vector<Event> raw;
    for (const auto& piece : pieces)
        decoder.feed(piece, raw);
    std::vector<Event> merged;
    for (auto& event : raw) {
        // Only direct neighbours are joined. Data on either side of a command stays in two events,
        // so their order remains visible.
        if (event.kind == Event::Data && !merged.empty() && merged.back().kind == Event::Data)
            merged.back().bytes += event.bytes;
        else
            merged.push_back(event);
    }
    return merged;
}

std::vector<std::string> OneByteAtATime(const std::string& stream)
{
    std::vector<std::string> pieces;
    for (char c : stream)
        pieces.emplace_back(1, c);
    return pieces;
}

struct DecodeCase {
    const char* name;
    std::string stream;
    std::vector<Event> expected;
};

TEST(TelnetDecode, GivesTheSameEventsHoweverTheStreamIsCut)
{
    // A doubled IAC stands for one byte 0xFF, both in data and inside a subnegotiation. In the
    // broken-off case the payload 7 never gets its IAC SE, so it is dropped without an event, and
    // the WILL that cut it short is decoded as usual.
    const DecodeCase cases[] = {
        {"PlainData", "\x12%\rO9000\r%\x14", {Data("\x12%\rO9000\r%\x14")}},
        {"DoubledIacIsOneDataByte", Bytes({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF}), {Data(Bytes({'a', 0xFF, 'b', 0xFF}))}},
        {"NegotiationBetweenData", Bytes({'a', IAC, WILL, OptionBinary, 'b', IAC, DONT, 44}),
         {Data("a"), Negotiate(WILL, OptionBinary), Data("b"), Negotiate(DONT, 44)}},
        {"ModemStateNotification", Bytes({IAC, SB, 44, 107, 0x30, IAC, SE, 'x'}),
         {Sub(44, Bytes({107, 0x30})), Data("x")}},
        {"DoubledIacInsideASubnegotiation", Bytes({IAC, SB, 44, 101, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, IAC, SE}),
         {Sub(44, Bytes({101, 0, 0, 0xFF, 0xFF}))}},
        {"OtherCommands", Bytes({IAC, 0xF1, 'z', IAC, 0xF6}), {Command(0xF1), Data("z"), Command(0xF6)}},
        {"BrokenOffSubnegotiationGivesWayToTheCommand", Bytes({IAC, SB, 44, 7, IAC, WILL, 3, 'q'}),
         {Negotiate(WILL, 3), Data("q")}},
        {"SubnegotiationWithoutPayload", Bytes({IAC, SB, 44, IAC, SE}), {Sub(44, "")}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode({c.stream}), c.expected) << "in one piece";
        EXPECT_EQ(Decode(OneByteAtATime(c.stream)), c.expected) << "byte by byte";
        // Starts at 1 and ends before the size, so neither piece is empty; the eight bytes of the
        // modem state case are cut at seven places.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut)
            EXPECT_EQ(Decode({c.stream.substr(0, cut), c.stream.substr(cut)}), c.expected) << "cut at " << cut;
    }
}

TEST(TelnetDecode, KeepsOnlyTheFirstBytesOfAnOverlongSubnegotiation)
{
    std::string stream = Bytes({IAC, SB, 44});
    stream += std::string(10000, 'x');
    stream += Bytes({IAC, SE, 'd'});
    // The surplus is swallowed, not turned into data, and the closing IAC SE is still recognised:
    // the "d" behind it arrives as data again.
    EXPECT_EQ(Decode({stream}), (std::vector<Event>{Sub(44, std::string(Decoder::MaxPayload, 'x')), Data("d")}));
}

TEST(TelnetEncode, DoublesEveryIacAndNothingElse)
{
    // Six bytes with three 0xFF among them become nine; 0xFE, right next to it, stays single.
    EXPECT_EQ(EscapeData(Bytes({0x12, 0xFF, 0x00, 0xFF, 0xFF, 0xFE})), Bytes({0x12, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(EscapeData(""), "");
}

TEST(TelnetEncode, FramesComPortMessagesAndDoublesIacInTheirValue)
{
    // The rate goes out as four bytes, highest first: 38400 is 0x9600, hence 0, 0, 0x96, 0x00.
    EXPECT_EQ(ComPortMessage(SetBaudRate, BaudRateBytes(38400)), Bytes({IAC, SB, 44, 1, 0, 0, 0x96, 0x00, IAC, SE}));
    // The value itself holds a 0xFF here, which has to be doubled, so the four bytes take up five
    // in the frame.
    EXPECT_EQ(ComPortMessage(SetBaudRate, BaudRateBytes(0xFF01)), Bytes({IAC, SB, 44, 1, 0, 0, 0xFF, 0xFF, 0x01, IAC, SE}));
    EXPECT_EQ(ComPortMessage(NotifyModemState), Bytes({IAC, SB, 44, 7, IAC, SE}));
    EXPECT_EQ(Negotiation(WILL, OptionComPort), Bytes({IAC, WILL, 44}));
}

TEST(TelnetEncode, BaudRateBytesRoundTrip)
{
    for (std::uint32_t rate : {0u, 110u, 9600u, 28800u, 38400u, 115200u, 0xFFFFFFFFu})
        EXPECT_EQ(BaudRateFromBytes(BaudRateBytes(rate)), rate);
    // Three bytes are no complete rate, and the answer is 0 instead of a number made from part of
    // it.
    EXPECT_EQ(BaudRateFromBytes("abc"), 0u);
}

TEST(TelnetCodec, WhatIsEncodedDecodesToTheSame)
{
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    // The message between the two runs of data carries a 0xFF of its own, so escaping is tested in
    // both places, and it keeps "end" from merging with the bytes before it.
    const std::string stream = EscapeData(everyByte) + ComPortMessage(PurgeData, Bytes({0xFF})) + EscapeData("end");
    EXPECT_EQ(Decode(OneByteAtATime(stream)),
              (std::vector<Event>{Data(everyByte), Sub(44, Bytes({PurgeData, 0xFF})), Data("end")}));
}

}  // namespace
