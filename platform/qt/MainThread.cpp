#include "MainThread.h"

#include "ErrorDisplay.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

std::function<void(std::function<void()>)> QtMainThreadPost()
{
    return [](std::function<void()> work) {
        // Queued on the application object, so it runs on the main thread from its event loop. An
        // exception a handler lets out is shown here and never unwinds through the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [work = std::move(work)] { RunGuarded(work); }, Qt::QueuedConnection);
    };
}
