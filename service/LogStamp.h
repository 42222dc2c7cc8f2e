#pragma once
// The service's log lines carry their time, ISO 8601 UTC with milliseconds, unless standard
// error is the journal, which stamps each line itself: systemd then names the stream it
// connected in JOURNAL_STREAM ("DEVICE:INODE"), which holds only while standard error is that
// very stream (a run by hand from a unit's shell inherits the variable with another stderr).

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whether journalStream ("DEVICE:INODE", decimal) names the file of that device and inode.
bool NamesStream(std::string_view journalStream, dev_t device, ino_t inode);

// Whether this process's standard error is the journal's stream.
bool StandardErrorIsTheJournal();

// "2026-12-15T13:41:49.207Z line".
std::string StampedLine(std::int64_t utcMs, const std::string& line);
