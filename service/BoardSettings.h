#pragma once
// How the plant board is served (PlantBoard.h): section [Board] of the service's configuration
// and its --board options.

#include <cstdint>
#include <optional>
#include <string>

struct BoardSettings {
    std::string Address;      // numeric; empty: no board
    std::uint16_t Port = 0;
    std::string CertFile;     // both: HTTPS
    std::string KeyFile;
    std::string UsersFile;    // name:role:hash lines (BoardUsers.h); empty: nobody logs in
    // Whether anyone may see the board without a login; unset: on a loopback address only.
    std::optional<bool> Public;
    bool Plant = false;       // also the machines other services publish under the prefix
    std::string Files;      // the pages' folder; the installed one unless given
    std::string Languages;  // the language files' folder, whose [Board] sections the pages read
    bool Enabled() const { return !Address.empty(); }
    bool operator==(const BoardSettings&) const = default;
};
