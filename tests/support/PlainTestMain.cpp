#include <gtest/gtest.h>

// The main of the tests of plain logic: no application object, no Qt at all.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
