#include "HistoryStamp.h"

#include <filesystem>

namespace {

std::array<std::int64_t, 2> FileStamp(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {-1, -1};
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return {-1, -1};
    return {static_cast<std::int64_t>(size), static_cast<std::int64_t>(time.time_since_epoch().count())};
}

}  // namespace

HistoryStamp HistoryChangeStamp(const std::string& databasePath)
{
    // SQLite in WAL mode appends commits to "<database>-wal" and folds them into the database at
    // checkpoints: one of the two files changes with every commit.
    const auto database = FileStamp(databasePath);
    const auto log = FileStamp(databasePath + "-wal");
    return {{database[0], database[1], log[0], log[1]}};
}
