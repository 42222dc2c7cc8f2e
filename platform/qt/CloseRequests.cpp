#include "CloseRequests.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

namespace {

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

} // namespace

void CloseRequests::Started()
{
    if (running_++ == 0)
        loopLevelOfCommand_ = LoopLevel();
}

bool CloseRequests::KeepWhileCommandRuns()
{
    if (running_ == 0 || LoopLevel() <= loopLevelOfCommand_)
        return false;
    kept_ = true;
    return true;
}

void CloseRequests::Ended()
{
    if (--running_ > 0 || !kept_)
        return;
    kept_ = false;
    // Queued, so that the close runs from the event loop and not inside the close event or
    // handler that has just returned.
    QMetaObject::invokeMethod(&window_, [window = &window_] { window->close(); }, Qt::QueuedConnection);
}
