// The client side of a network serial line over arbitrary bytes from the server, cut into
// arbitrary chunks. Besides the sanitizers' reports it checks that where the transport cuts makes
// no difference (to the data, the answers and every state the client reports), that every answer
// is a whole Telnet negotiation, and that the codec's own messages decode as what was put in.
#include "FuzzCheck.h"

#include "ComPortClient.h"
#include "TelnetCodec.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using telnet::ComPortClient;

TComSettings SettingsOf(FuzzedDataProvider& input)
{
    TComSettings settings;
    settings.BaudRate = static_cast<TBaudRate>(input.ConsumeIntegralInRange<int>(br110, br256000));
    settings.Parity.Bits = static_cast<TParityBits>(input.ConsumeIntegralInRange<int>(prNone, prSpace));
    settings.DataBits = static_cast<TDataBits>(input.ConsumeIntegralInRange<int>(dbFive, dbEight));
    settings.StopBits = static_cast<TStopBits>(input.ConsumeIntegralInRange<int>(sbOneStopBit, sbTwoStopBits));
    TComFlowControl& flow = settings.FlowControl;
    flow.OutCTSFlow = input.ConsumeBool();
    flow.OutDSRFlow = input.ConsumeBool();
    flow.XonXoffOut = input.ConsumeBool();
    flow.ControlDTR = static_cast<TDTRFlowControl>(input.ConsumeIntegralInRange<int>(dtrDisable, dtrHandshake));
    flow.ControlRTS = static_cast<TRTSFlowControl>(input.ConsumeIntegralInRange<int>(rtsDisable, rtsToggle));
    return settings;
}

// Everything a client tells its device, taken once the bytes are in.
auto Observed(ComPortClient& client)
{
    return std::make_tuple(client.Input(), client.TakeAnswers(), client.OptionAnswer(), client.SettingsAnswer(),
                           client.ModemStateKnown(), client.PurgePending(), client.Lines(), client.MayTransmit(),
                           client.ReceivedDropped());
}

void CheckAnswers(const std::string& answers)
{
    Check(answers.size() % 3 == 0, "answers that are not whole negotiations");
    for (std::size_t at = 0; at < answers.size(); at += 3) {
        const auto verb = static_cast<std::uint8_t>(answers[at + 1]);
        Check(static_cast<std::uint8_t>(answers[at]) == telnet::IAC &&
                  (verb == telnet::DO || verb == telnet::DONT || verb == telnet::WONT),
              "an answer that is no negotiation");
    }
}

void CheckCodecMessages(const std::string& bytes)
{
    std::vector<telnet::Event> events;
    telnet::Decoder().feed(telnet::EscapeData(bytes), events);
    Check(bytes.empty() ? events.empty() : events == std::vector<telnet::Event>{{telnet::Event::Data, 0, 0, bytes}},
          "escaped data does not decode as itself");
    events.clear();
    const std::string value = bytes.substr(0, telnet::Decoder::MaxPayload - 1);
    telnet::Decoder().feed(telnet::ComPortMessage(telnet::SetBaudRate, value), events);
    Check(events == std::vector<telnet::Event>{{telnet::Event::Subnegotiate, telnet::OptionComPort, 0,
                                                 static_cast<char>(telnet::SetBaudRate) + value}},
          "a COM-PORT message does not decode as itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const TComSettings settings = SettingsOf(input);
    const bool purges = input.ConsumeBool();
    const auto purge = static_cast<telnet::PurgeCode>(input.ConsumeIntegralInRange<int>(telnet::PurgeReceive, telnet::PurgeBoth));
    const auto requestsAt = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    const std::vector<std::string> chunks = Chunks(input);
    const std::size_t split = std::min(requestsAt, chunks.size());
    const std::vector<std::string> early(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<std::string> late(chunks.begin() + static_cast<std::ptrdiff_t>(split), chunks.end());
    const std::string whole = Joined(chunks);

    // The requests go out after the first few chunks, as a device sends them once the server
    // has answered the greeting; both clients send them at the same place in the stream.
    ComPortClient inOne("fuzz"), inChunks("fuzz");
    const auto request = [&](ComPortClient& client) {
        client.SettingsRequest(settings);
        if (purges)
            client.PurgeRequest(purge);
    };
    inOne.Feed(Joined(early));
    request(inOne);
    inOne.Feed(Joined(late));
    for (const std::string& chunk : early)
        inChunks.Feed(chunk);
    request(inChunks);
    for (const std::string& chunk : late)
        inChunks.Feed(chunk);
    const auto observed = Observed(inOne);
    Check(observed == Observed(inChunks), "the same bytes cut otherwise are taken otherwise");
    CheckAnswers(std::get<1>(observed));
    Check(inOne.Input().size() <= ComPortClient::QueueLimit, "more received data held than the bound");
    CheckCodecMessages(whole);
    return 0;
}
