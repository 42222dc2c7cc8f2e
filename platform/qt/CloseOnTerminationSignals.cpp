#include "CloseOnTerminationSignals.h"

#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <QWidget>

void CloseOnTerminationSignals(QWidget& window)
{
    const int descriptor = TerminationSignalDescriptor();
    if (descriptor < 0)
        return;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        AcknowledgeTerminationSignal();
        window.close();
    });
}
