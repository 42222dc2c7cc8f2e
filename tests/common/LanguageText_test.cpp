/*
 * Checks, mostly at compile time, that a table of indexed texts is accepted only with its rows in
 * index order, and that the list made from it keeps that order.
 */
#include "LanguageText.h"

#include <gtest/gtest.h>

#include <array>

namespace {

enum Sample { First, Second, Third, SampleCount };
using SampleTable = std::array<IndexedText<Sample>, SampleCount>;

constexpr SampleTable InOrder = {{{First, "A", "a"}, {Second, "B", "b"}, {Third, "C", "c"}}};
constexpr SampleTable Swapped = {{{First, "A", "a"}, {Third, "C", "c"}, {Second, "B", "b"}}};
// The array still has three entries: Third sits at position 1, and the last entry is filled in
// without a row.
constexpr SampleTable RowLeftOut = {{{First, "A", "a"}, {Third, "C", "c"}}};
constexpr SampleTable RowTwice = {{{First, "A", "a"}, {Second, "B", "b"}, {Second, "B", "b"}}};

// The check runs where the tables are built; a table it rejects does not compile.
static_assert(InIndexOrder(InOrder));
static_assert(!InIndexOrder(Swapped));
static_assert(!InIndexOrder(RowLeftOut));
static_assert(!InIndexOrder(RowTwice));

TEST(IndexedText, ATableGivesItsKeysAndEnglishTextsInItsOrder)
{
    constexpr auto texts = LanguageTexts(InOrder);
    ASSERT_EQ(texts.size(), 3u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].key, InOrder[i].key);
        EXPECT_EQ(texts[i].english, InOrder[i].english);
    }
}

}  // namespace
