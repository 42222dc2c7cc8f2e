#include "AccessKeys.h"

#include <gtest/gtest.h>

TEST(AccessKeys, EachSiblingGetsAFreeLetter)
{
    const struct {
        std::vector<std::string> captions;
        std::vector<std::string> expected;
    } cases[] = {
        {{"File", "Operate", "Help"}, {"&File", "&Operate", "&Help"}},
        {{"Help", "Hints"}, {"&Help", "H&ints"}},
        {{"E&xit", "Edit"}, {"E&xit", "&Edit"}},          // a key already chosen is kept and reserved
        {{"A&&B", "Ab"}, {"&A&&B", "A&b"}},               // "&&" is an ampersand, not a key
        {{"说明", "关于"}, {"说明", "关于"}},                 // nothing to put a key on
        {{"", "1st"}, {"", "&1st"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithAccessKeys(c.captions), c.expected);
}
