#pragma once
// The words of the error boxes' details (ErrorAdvice.h) in the chosen language, from section
// [Advice] of the language files. They came after the first files were shipped, so a file
// without a key gives its English words.

#include "ErrorAdvice.h"

#include <cstdint>
#include <string>

// programFolder ends with a separator, as the language-file rules want.
AdviceWords ReadAdviceWords(const std::string& programFolder, std::int32_t languageIndex);
