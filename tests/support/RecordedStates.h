#pragma once
// What a state history database holds, read as another program would: the states recorded for
// one machine, row by row in time order, as written. Every row counts, however short the
// state it began: the time per state drops a state that held for no time at all.

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<std::string> RecordedStates(const std::string& path, const std::string& machine)
{
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    const bool ready =
        sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(database,
                           "SELECT s.name FROM state_changes c JOIN states s ON s.id = c.state"
                           " WHERE c.machine = (SELECT id FROM machines WHERE name = ?) ORDER BY c.time_ms, c.sequence",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, machine.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    std::vector<std::string> states;
    while (ready && sqlite3_step(statement) == SQLITE_ROW)
        states.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    const std::string error = sqlite3_errmsg(database);
    sqlite3_finalize(statement);
    sqlite3_close(database);
    if (!ready)
        throw std::runtime_error(path + ": " + error);
    return states;
}
