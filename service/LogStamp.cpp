/*
 * Tells whether standard error is the journal, by matching JOURNAL_STREAM with the device and
 * inode of descriptor 2, and puts the time before a line.
 */
#include "LogStamp.h"

#include "ValueText.h"

#include <charconv>
#include <cstdlib>
#include <sys/stat.h>

namespace {

template <class Number>
bool ReadWhole(std::string_view text, Number& number)
{
    // from_chars stops at the first character that is no digit, so the end is checked too: "12x"
    // reads as 12 but is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

bool NamesStream(std::string_view journalStream, dev_t device, ino_t inode)
{
    const auto colon = journalStream.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned long long namedDevice = 0, namedInode = 0;
    return ReadWhole(journalStream.substr(0, colon), namedDevice) &&
           ReadWhole(journalStream.substr(colon + 1), namedInode) && namedDevice == device && namedInode == inode;
}

bool StandardErrorIsTheJournal()
{
    const char* journalStream = std::getenv("JOURNAL_STREAM");
    struct stat standardError {};
    // An unset variable ends the test before a string_view is made from a null pointer.
    return journalStream && ::fstat(2, &standardError) == 0 &&
           NamesStream(journalStream, standardError.st_dev, standardError.st_ino);
}

std::string StampedLine(std::int64_t utcMs, const std::string& line)
{
    std::string stamped = UtcTimeText(utcMs);
    stamped += ' ';
    stamped += line;
    return stamped;
}
