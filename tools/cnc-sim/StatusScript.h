#pragma once
// A machine's day as a script of status words, played in a loop by cnc-sim --script. One step a
// line: a duration and the status word the controller reports for that long.
//
//    # warming up, then a cycle with a feed hold
//    20s 00000000
//    90s 00000001      # cycle running
//    1500ms 3          # feed hold
//
// A duration is a whole number with its unit: ms, s, m (minutes) or h, from 1ms to 24h. A word is
// up to 8 hex digits, with or without 0x. "#" starts a comment to the end of the line; blank lines
// are skipped. A script has at least one step.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cncsim {

// A script that cannot be read, with "FILE:LINE: what is wrong" (or "FILE: ..." for the whole file).
class StatusScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptStep {
    std::chrono::milliseconds duration{0};
    std::uint32_t word = 0;
    int line = 0;  // in the file, so the log can say which step plays
    bool operator==(const ScriptStep&) const = default;
};

class StatusScript {
public:
    // steps: at least one, each lasting at least 1 ms.
    explicit StatusScript(std::vector<ScriptStep> steps);

    const std::vector<ScriptStep>& steps() const { return steps_; }
    // One round of the loop.
    std::chrono::milliseconds length() const { return ends_.back(); }
    // The step that plays sinceStart after the script's start; the script repeats itself every
    // length() in both directions.
    const ScriptStep& stepAt(std::chrono::milliseconds sinceStart) const;

private:
    std::vector<ScriptStep> steps_;
    std::vector<std::chrono::milliseconds> ends_;  // where each step ends, from the start
};

// The script in text; name is the file's name for the messages. Throws StatusScriptError.
StatusScript ParseStatusScript(const std::string& text, const std::string& name);
// The script in the file at path. Throws StatusScriptError, also when the file cannot be read.
StatusScript ReadStatusScript(const std::string& path);

}  // namespace cncsim
