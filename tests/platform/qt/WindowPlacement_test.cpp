// Where a window opened from the main window goes on a 1024x600 screen with a panel at the top:
// beside the main window where there is room, never outside the screen.

#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

const QRect Screen(0, 24, 1024, 576);  // what a 1024x600 screen leaves below a panel

struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize size;
    QPoint expected;
};

const PlacementCase PlacementCases[] = {
    {"RightWhereThereIsRoom", {10, 100, 370, 110}, {640, 500}, {380, 100}},
    {"RightFlushWithTheScreenEdge", {0, 24, 384, 110}, {640, 500}, {384, 24}},
    {"LeftWhenTheRightIsTooNarrow", {650, 100, 370, 110}, {640, 400}, {10, 100}},
    {"RaisedToStayOnTheScreen", {10, 400, 370, 110}, {640, 500}, {380, 100}},
    {"BelowThePanelWhenTheAnchorIsAboveIt", {10, 0, 370, 110}, {640, 500}, {380, 24}},
    {"NoRoomEitherSideRightIsWider", {320, 250, 370, 110}, {640, 560}, {384, 40}},
    {"NoRoomEitherSideLeftIsWider", {400, 250, 370, 110}, {640, 560}, {0, 40}},
    {"LargerThanTheScreenTopLeft", {328, 250, 370, 110}, {1200, 700}, {0, 24}},
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, BesideTheAnchorInsideTheScreen)
{
    const PlacementCase& c = GetParam();
    const QPoint corner = PlaceBeside(c.anchor, c.size, Screen);
    EXPECT_EQ(corner, c.expected) << corner.x() << "," << corner.y();
    if (c.size.width() <= Screen.width() && c.size.height() <= Screen.height()) {
        EXPECT_TRUE(Screen.contains(QRect(corner, c.size)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement, testing::ValuesIn(PlacementCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
