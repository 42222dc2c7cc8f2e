#include "WaitFor.h"

#include <gtest/gtest.h>

// Without an application object there are no events to run while waiting.
void RunPendingEvents() {}

// The main of the tests of plain logic: no application object, no Qt at all.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
