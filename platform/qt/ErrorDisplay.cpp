#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

MessagePresenter& CurrentPresenter()
{
    static MessagePresenter presenter;
    return presenter;
}

// A box still open while another error arrives (a poll tick firing under it, say) would
// otherwise stack boxes without end; the later one is dropped.
bool boxShowing = false;

bool sessionEnding = false;

void ShowModalBox(MessageKind kind, const QString& title, const QString& text)
{
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok);
    box.exec();
}

void Present(MessageKind kind, const std::string& text)
{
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
            CurrentPresenter()(kind, title.toStdString(), text);
        else
            ShowModalBox(kind, title, QString::fromStdString(text));
    } catch (...) {
        boxShowing = false;
        throw;
    }
    boxShowing = false;
}

std::string WithFullStop(std::string message)
{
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

void ShowMessage(const std::string& text)
{
    Present(MessageKind::Information, text);
}

void ShowErrorMessage(const std::string& message)
{
    Present(MessageKind::Error, WithFullStop(message));
}

void ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ShowErrorMessage(error.what());
    } catch (...) {
        ShowErrorMessage("");
    }
}
