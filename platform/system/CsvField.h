#pragma once
// One field of a CSV line, as spreadsheets read it back: as it stands, or in double quotes with
// its quotes doubled when it holds a comma, a quote or a line break.

#include <string>
#include <string_view>

std::string CsvField(std::string_view text);
