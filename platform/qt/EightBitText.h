#pragma once
// Text is 8-bit throughout (files, INI values, captions) and reaches Qt in the system's 8-bit
// encoding, which here is UTF-8. The QString owns its characters, so nothing it holds points
// into a library that is later unloaded.

#include <QString>

#include <string>

inline QString EightBitText(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
