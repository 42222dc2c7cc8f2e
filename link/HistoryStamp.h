#pragma once
// Whether the state history has changed since it was last read, without reading it: the size and
// modification time of the database and of its write-ahead log, which every commit changes.

#include <array>
#include <cstdint>
#include <string>

struct HistoryStamp {
    std::array<std::int64_t, 4> Facts{};  // size and time of the database, then of its log; -1 for a missing file
    bool operator==(const HistoryStamp&) const = default;
};

HistoryStamp HistoryChangeStamp(const std::string& databasePath);
