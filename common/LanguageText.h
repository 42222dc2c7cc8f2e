#pragma once
// A text of a window added beside the described ones: its key in the language files, with the
// English text it shows when the language file lacks the key.

#include <array>
#include <cstddef>
#include <string_view>

struct LanguageText {
    std::string_view key;
    std::string_view english;
};

// A row of a table of texts read by an enum: the row names the enum value it stands for, so a
// table whose rows were swapped or left out fails InIndexOrder, which each table asserts.
template <class Index>
struct IndexedText {
    Index index;
    std::string_view key;
    std::string_view english;
};

// Whether every row of table stands at the position its enum value gives.
template <class Index, std::size_t Size>
constexpr bool InIndexOrder(const std::array<IndexedText<Index>, Size>& table)
{
    for (std::size_t i = 0; i < Size; ++i)
        if (static_cast<std::size_t>(table[i].index) != i)
            return false;
    return true;
}

// The key and English text of each row, in the table's order.
template <class Index, std::size_t Size>
constexpr std::array<LanguageText, Size> LanguageTexts(const std::array<IndexedText<Index>, Size>& table)
{
    std::array<LanguageText, Size> texts;
    for (std::size_t i = 0; i < Size; ++i)
        texts[i] = {table[i].key, table[i].english};
    return texts;
}
