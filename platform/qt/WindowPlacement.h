#pragma once
// A window the program opens next to its main window goes beside it, not over it, and fits
// the screen, so that a small screen (1024x600, say) shows the whole of it and the main window
// stays in view.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner for a window frame of frameSize beside the frame anchor, inside area:
// right of anchor where there is room, else left of it, else on the side with more room, as
// far from anchor as area allows. Level with anchor's top, moved up or down to stay inside area.
QPoint PlaceBeside(const QRect& anchor, const QSize& frameSize, const QRect& area);

// Gives window (a top-level window, not shown yet) its preferred size, shrunk to fit the
// available area of anchor's screen, and moves it beside anchor's window.
void PlaceBesideWindow(QWidget& window, const QWidget& anchor);
