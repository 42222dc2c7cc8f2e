/*
 * Builds a row of labels laid over a status bar, outside the bar's own layout, and ties the row's
 * size to the bar's through an event filter that the row owns as its parent.
 */
#include "StatusPanels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>

namespace {

// Keeps a widget covering the whole of its parent.
class CoverParent : public QObject {
public:
    explicit CoverParent(QWidget& child) : QObject(&child), child_(child)
    {
        child.parentWidget()->installEventFilter(this);
        child.setGeometry(child.parentWidget()->rect());
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == child_.parentWidget() && event->type() == QEvent::Resize)
            child_.setGeometry(child_.parentWidget()->rect());
        // False passes the event on, so the bar still handles its own resize.
        return false;
    }

private:
    QWidget& child_;
};

} // namespace

std::vector<QLabel*> BuildStatusPanels(QStatusBar& bar, const std::vector<int>& widths, const QString& namePrefix)
{
    bar.setSizeGripEnabled(false);
    auto* row = new QWidget(&bar);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::vector<QLabel*> panels;
    // Runs once more than there are widths: {50, 80} makes panels 0, 1 and 2, and panel 2
    // stretches.
    for (std::size_t i = 0; i <= widths.size(); ++i) {
        auto* panel = new QLabel(row);
        panel->setObjectName(namePrefix + QString::number(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        const bool last = i == widths.size();
        if (!last)
            panel->setFixedWidth(widths[i]);
        layout->addWidget(panel, last ? 1 : 0);
        panels.push_back(panel);
    }
    new CoverParent(*row);
    return panels;
}
