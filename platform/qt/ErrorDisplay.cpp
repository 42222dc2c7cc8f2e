/*
 * Funnels information messages, errors and caught exceptions into one routine that picks the way
 * out: standard error once the session is ending, otherwise an installed presenter or a modal box.
 * The presenter, the detailer and two flags are shared by the whole process and have no locking.
 */
#include "ErrorDisplay.h"

#include "EightBitText.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

// Being local statics, the presenter and the detailer below are constructed on first use, so they
// can be set at any point of start-up.
MessagePresenter& CurrentPresenter()
{
    static MessagePresenter presenter;
    return presenter;
}

ErrorDetailer& CurrentDetailer()
{
    static ErrorDetailer detailer;
    return detailer;
}

// A box still open while another error arrives (a poll tick firing under it, say) would
// otherwise stack boxes without end; the later one is dropped.
bool boxShowing = false;

bool sessionEnding = false;

void ShowModalBox(MessageKind kind, const QString& title, const QString& text, const QString& details)
{
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok);
    box.setDetailedText(details);
    box.exec();
}

void Present(MessageKind kind, const std::string& text, const std::string& details)
{
    // Tested before the open-box check, so a message arriving while a box is still up is written
    // out and not dropped. The details are left out here.
    if (sessionEnding) {
        std::fprintf(stderr, "%s: %s\n", QGuiApplication::applicationDisplayName().toLocal8Bit().constData(),
                     text.c_str());
        return;
    }
    if (boxShowing)
        return;
    boxShowing = true;
    const QString title = QGuiApplication::applicationDisplayName();
    try {
        if (CurrentPresenter())
            CurrentPresenter()(kind, title.toStdString(), text, details);
        else
            ShowModalBox(kind, title, EightBitText(text), EightBitText(details));
    } catch (...) {
        // Without this reset, a presenter that throws would leave the flag set and every later box
        // would be dropped.
        boxShowing = false;
        throw;
    }
    boxShowing = false;
}

std::string WithFullStop(std::string message)
{
    // An empty message stays empty instead of becoming a lone full stop.
    if (!message.empty() && message.back() != '.')
        message += '.';
    return message;
}

}  // namespace

void EndSession()
{
    sessionEnding = true;
}

bool SessionEnding()
{
    return sessionEnding;
}

MessagePresenter SetMessagePresenter(MessagePresenter presenter)
{
    return std::exchange(CurrentPresenter(), std::move(presenter));
}

void SetErrorDetailer(ErrorDetailer detailer)
{
    CurrentDetailer() = std::move(detailer);
}

std::string ErrorDetails(const std::exception& error)
{
    return CurrentDetailer() ? CurrentDetailer()(error) : std::string();
}

void ShowMessage(const std::string& text, const std::string& details)
{
    Present(MessageKind::Information, text, details);
}

void ShowErrorMessage(const std::string& message, const std::string& details)
{
    Present(MessageKind::Error, WithFullStop(message), details);
}

void ShowCurrentException()
{
    try {
        // Rethrows the exception being handled to recover its type, so this must be called from
        // within a catch block; with none in flight, throw ends the program.
        throw;
    } catch (const std::exception& error) {
        ShowErrorMessage(error.what(), ErrorDetails(error));
    } catch (...) {
        ShowErrorMessage("");
    }
}
