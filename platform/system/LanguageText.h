#pragma once
// A text of a window added beside the described ones: its key in the language files, with the
// English text it shows when the language file lacks the key. Below every reader of the
// language files, so a lower layer can name its own words without knowing those files.

#include <string_view>

struct LanguageText {
    std::string_view key;
    std::string_view english;
};
