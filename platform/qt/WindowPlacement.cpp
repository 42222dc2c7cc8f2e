#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Where a span of length size starts, from wanted, so that it stays inside [low, high); the low
// end wins when it cannot.
int Inside(int wanted, int size, int low, int high)
{
    return std::max(low, std::min(wanted, high - size));
}

// The border and title bar the window manager puts around a window, as around anchor (a window
// not shown yet has none to go by).
QMargins FrameMargins(const QWidget& anchor)
{
    const QRect frame = anchor.frameGeometry();
    const QRect client = anchor.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

}  // namespace

QPoint PlaceBeside(const QRect& anchor, const QSize& frameSize, const QRect& area)
{
    const int areaEnd = area.left() + area.width();
    const int right = anchor.left() + anchor.width();
    const int left = anchor.left() - frameSize.width();
    int x = 0;
    if (right + frameSize.width() <= areaEnd)
        x = right;
    else if (left >= area.left())
        x = left;
    else if (areaEnd - right >= anchor.left() - area.left())
        x = areaEnd - frameSize.width();
    else
        x = area.left();
    return {Inside(x, frameSize.width(), area.left(), areaEnd),
            Inside(anchor.top(), frameSize.height(), area.top(), area.top() + area.height())};
}

void PlaceBesideWindow(QWidget& window, const QWidget& anchor)
{
    const QWidget& main = *anchor.window();
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameMargins(main);
    const QSize room = area.size().shrunkBy(frame);
    window.resize(window.sizeHint().expandedTo(window.minimumSizeHint()).boundedTo(room));
    const QPoint corner = PlaceBeside(main.frameGeometry(), window.size().grownBy(frame), area);
    window.move(corner);
}
