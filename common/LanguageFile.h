#pragma once
// The interface language files, one set of rules for the program and its library.
//
// The file of a LanguageIndex is <program folder>Language/<name>: 0 Chinese.Ini (simplified),
// 1 English.Ini, 2 ChineseF.Ini (traditional). Any other index names the bare program folder,
// so nothing is read or created and every text is empty. A missing file is created empty (the
// Language folder never is); texts are read as they stand, with the empty text as default.

#include "LanguageKeys.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// programFolder ends with the path separator.
std::string LanguageFilePath(const std::string& programFolder, std::int32_t languageIndex);

// The texts of keys, in the order given (a key may appear twice), from one section of the
// language file of languageIndex.
std::vector<std::string> ReadLanguageTexts(const std::string& programFolder, std::int32_t languageIndex,
                                           std::string_view section, std::span<const std::string_view> keys);

// As ReadLanguageTexts, but a key missing from the file (or a file that cannot be had) gives
// its English text instead of the empty one.
std::vector<std::string> ReadLanguageTextsOrEnglish(const std::string& programFolder, std::int32_t languageIndex,
                                                    std::string_view section, std::span<const LanguageText> texts);
