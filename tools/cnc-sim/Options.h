#pragma once
// cnc-sim's command line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cncsim {

// The --help text.
std::string Usage();

struct Options {
    std::string host = "127.0.0.1";
    unsigned port = 0;  // the first controller's port; 0: any free port for each
    std::string portFile;
    std::string device;
    bool cts = true;
    bool dsr = true;
    std::optional<std::uint32_t> status;  // nullopt: counting
    std::string script;                   // a status script's path; empty: none
    std::chrono::milliseconds every{0};
    std::uint32_t flip = 0;  // bits flipped in every other reply
    unsigned controllers = 1;
    bool replaceClient = false;
    bool help = false;
    bool version = false;
};

// The options after the program name; throws std::invalid_argument saying what is wrong. After
// --help or --version the rest is not read.
Options ParseOptions(const std::vector<std::string>& arguments);

}  // namespace cncsim
