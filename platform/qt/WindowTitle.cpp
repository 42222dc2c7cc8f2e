#include "WindowTitle.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

class BlankTitleKeeper : public QObject {
public:
    explicit BlankTitleKeeper(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    // The widget hands its title to the platform window before these events reach us (a title
    // change), or when the platform window was just made (a show): either way the platform
    // window's title is ours to correct afterwards.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool titleGiven = event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show;
        if (watched == &window_ && titleGiven && window_.windowTitle().isEmpty() && window_.windowHandle())
            window_.windowHandle()->setTitle(QString(QChar(BlankTitle)));
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

void KeepEmptyTitleBlank(QWidget& window)
{
    new BlankTitleKeeper(window);
}
