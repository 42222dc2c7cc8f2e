#include "CloseOnTerminationSignals.h"

#include "ErrorDisplay.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

namespace {

// Every open modal dialog (a library dialog, a message box over it) closes as if Cancel were
// pressed, innermost first, so that each nested loop returns and its command runs on.
void CancelModalDialogs()
{
    for (QWidget* modal = QApplication::activeModalWidget(); modal;) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            break;
        dialog->reject();
        QWidget* next = QApplication::activeModalWidget();
        if (next == modal)
            break;
        modal = next;
    }
}

} // namespace

void CloseOnTerminationSignals(QWidget& window)
{
    const int descriptor = TerminationSignalDescriptor();
    if (descriptor < 0)
        return;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        AcknowledgeTerminationSignal();
        EndSession();
        CancelModalDialogs();
        window.close();
    });
}
