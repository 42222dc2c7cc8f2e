#pragma once
// The captions of the link monitor and of its menu item, from the language files. These texts
// came after the first language files were shipped, so a file without a key shows its English
// text.

#include "LanguageKeys.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MonitorTexts {

// Section [Time]: the Operate menu's item that opens the monitor.
inline constexpr LanguageText Menu = {"Monitor", "Link Monitor"};

// Section [Monitor]: the window's captions, in this order.
inline constexpr std::string_view Section = "Monitor";
enum Caption {
    FormCaption, StatusWord, Bits, State, SinceReply, NoReplyYet, PortClosed, Waiting, Polling, Counters,
    FramesOut, Replies, BytesIn, BytesOut, LastError, Traffic, Pause, Clear, Save, Hex, History, Export, Append,
    Close, CaptionCount
};

inline constexpr LanguageText Captions[CaptionCount] = {
    {LanguageKeys::Key::FormCaption, "Link Monitor"},
    {"StatusWord", "Status word"},
    {"Bits", "Bits"},
    {"State", "State"},
    {"SinceReply", "Since newest reply"},
    {"NoReplyYet", "no reply yet"},
    {"PortClosed", "Port closed"},
    {"Waiting", "Waiting for the controller"},
    {"Polling", "Polling"},
    {"Counters", "Counters since Link"},
    {"FramesOut", "Frames out"},
    {"Replies", "Replies decoded"},
    {"BytesIn", "Bytes in"},
    {"BytesOut", "Bytes out"},
    {"LastError", "Last error"},
    {"Traffic", "Traffic"},
    {"Pause", "Pause"},
    {"Clear", "Clear"},
    {"Save", "Save..."},
    {"Hex", "Hex"},
    {"History", "Status history"},
    {"Export", "Export CSV..."},
    {"Append", "Append to file..."},
    {"Close", "Close"},
};

}  // namespace MonitorTexts

// programFolder ends with the path separator. The menu item's caption.
std::string MonitorMenuCaption(const std::string& programFolder, std::int32_t languageIndex);
// The window's captions, indexed by MonitorTexts::Caption.
std::vector<std::string> MonitorCaptions(const std::string& programFolder, std::int32_t languageIndex);
