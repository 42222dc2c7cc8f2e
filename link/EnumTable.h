#pragma once
// A table read by an enum: each row names the enum value it stands for, so a table whose rows
// were swapped or left out fails InEnumOrder, which every such table asserts at compile time.

#include <array>
#include <cstddef>

// Whether every row stands at the position its enum value (the row's Index) gives.
template <class Row, std::size_t Size>
constexpr bool InEnumOrder(const std::array<Row, Size>& table)
{
    for (std::size_t i = 0; i < Size; ++i)
        if (static_cast<std::size_t>(table[i].Index) != i)
            return false;
    return true;
}

// The row of value in a table that passed InEnumOrder.
template <class Row, std::size_t Size, class Enum>
constexpr const Row& RowOf(const std::array<Row, Size>& table, Enum value)
{
    return table[static_cast<std::size_t>(value)];
}
