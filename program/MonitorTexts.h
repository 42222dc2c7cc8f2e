#pragma once
// The captions of the link monitor and of its menu item, from the language files. These texts
// came after the first language files were shipped, so a file without a key shows its English
// text.

#include "LanguageKeys.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MonitorTexts {

// Section [Time]: the Operate menu's item that opens the monitor.
inline constexpr LanguageText Menu = {"Monitor", "Link Monitor"};

// Section [Monitor]: the window's captions, each at the place of its Caption.
inline constexpr std::string_view Section = "Monitor";
enum Caption {
    FormCaption, StatusWord, Bits, State, SinceReply, NoReplyYet, PortClosed, Waiting, Polling, Counters,
    FramesOut, Replies, BytesIn, BytesOut, LastError, Traffic, Pause, Clear, Save, Hex, History, Export, Append,
    Close, NoReply, Time, ChangedBits, CaptionCount
};

inline constexpr std::array<IndexedText<Caption>, CaptionCount> Captions = {{
    {FormCaption, LanguageKeys::Key::FormCaption, "Link Monitor"},
    {StatusWord, "StatusWord", "Status word"},
    {Bits, "Bits", "Bits"},
    {State, "State", "State"},
    {SinceReply, "SinceReply", "Since newest reply"},
    {NoReplyYet, "NoReplyYet", "no reply yet"},
    {PortClosed, "PortClosed", "Port closed"},
    {Waiting, "Waiting", "Waiting for the controller"},
    {Polling, "Polling", "Polling"},
    {Counters, "Counters", "Counters since Link"},
    {FramesOut, "FramesOut", "Frames out"},
    {Replies, "Replies", "Replies decoded"},
    {BytesIn, "BytesIn", "Bytes in"},
    {BytesOut, "BytesOut", "Bytes out"},
    {LastError, "LastError", "Last error"},
    {Traffic, "Traffic", "Traffic"},
    {Pause, "Pause", "Pause"},
    {Clear, "Clear", "Clear"},
    {Save, "Save", "Save..."},
    {Hex, "Hex", "Hex"},
    {History, "History", "Status history"},
    {Export, "Export", "Export CSV..."},
    {Append, "Append", "Append to file..."},
    {Close, "Close", "Close"},
    {NoReply, "NoReply", "No reply"},
    {Time, "Time", "Time"},
    {ChangedBits, "ChangedBits", "Changed bits"},
}};
static_assert(InIndexOrder(Captions));

}  // namespace MonitorTexts

// programFolder ends with the path separator. The window's captions, indexed by MonitorTexts::Caption.
std::vector<std::string> MonitorCaptions(const std::string& programFolder, std::int32_t languageIndex);
