/*
 * Splits a control line into an optional controller number, a command and the remaining text.
 */
#include "ControlLine.h"

#include "ValueParsing.h"

#include <sstream>

namespace cncsim {

ControlLine ParseControlLine(const std::string& line)
{
    ControlLine parsed;
    std::istringstream words(line);
    words >> parsed.command;
    // The first word is a controller only if it is a number from 1 to 99999; otherwise it stays
    // the command, as in "0 cts on".
    if (const auto number = ParseNumber(parsed.command, 1, 99999)) {
        parsed.controller = static_cast<unsigned>(*number);
        parsed.command.clear();
        words >> parsed.command;
    }
    std::getline(words >> std::ws, parsed.argument);
    while (!parsed.argument.empty() && (parsed.argument.back() == '\r' || parsed.argument.back() == ' '))
        parsed.argument.pop_back();
    if (!parsed.command.empty() && parsed.command.back() == '\r')
        parsed.command.pop_back();
    return parsed;
}

}  // namespace cncsim
