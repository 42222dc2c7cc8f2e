#include "FirstFrame.h"

#include "EnvironmentValue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <ctime>
#include <iostream>
#include <utility>

namespace {

// A window's paint goes to the display within the same event, so a zero timer started at the
// first one fires once the first frame has been flushed.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget& window, std::function<void()> work) : QObject(&window), work_(std::move(work))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                work_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> work_;
};

void ReportFirstFrame()
{
    using std::chrono::microseconds;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto processorTime = std::clock() * 1'000'000 / CLOCKS_PER_SEC;
    std::cout << "first-frame " << std::chrono::duration_cast<microseconds>(now).count() << ' ' << processorTime
              << std::endl;
    // Straight out: quit() would ask the windows to close, and a window may run its own closing
    // work first.
    QCoreApplication::exit(0);
}

}  // namespace

void AfterFirstFrame(QWidget& window, std::function<void()> work)
{
    new FirstFrameWatch(window, std::move(work));
}

void ReportFirstFrameWhenAsked(QWidget& window)
{
    if (!EnvironmentValue(FirstFrameReportVariable).empty())
        AfterFirstFrame(window, ReportFirstFrame);
}
