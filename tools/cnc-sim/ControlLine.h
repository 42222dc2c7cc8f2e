#pragma once
// One line of the simulator's control input: "[N] COMMAND [ARGUMENT]", e.g. "dsr off",
// "3 status 1234ABCD".

#include <optional>
#include <string>

namespace cncsim {

struct ControlLine {
    std::optional<unsigned> controller;  // 1-based; nullopt: every controller
    std::string command;                 // empty for a blank line
    std::string argument;                // the rest of the line, trimmed
};

ControlLine ParseControlLine(const std::string& line);

}  // namespace cncsim
