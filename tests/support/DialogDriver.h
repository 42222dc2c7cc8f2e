#pragma once
// Driving a modal dialog from a test: the dialog's exec() blocks the test's call, so a timer of
// the test's own drives it with real key and mouse events while it shows.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using DialogDriver = std::function<void(QDialog& dialog)>;

// Runs call (which shows a modal dialog and blocks until it closes) and, as soon as the dialog
// shows, driver on it. A dialog the driver leaves open is closed afterwards, so no test waits
// on a dialog nobody closes; a driver that throws fails the test.
inline void WhileDialogShows(const DialogDriver& driver, const std::function<void()>& call)
{
    bool driven = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || driven)
            return;
        driven = true;
        poll.stop();
        const QPointer<QDialog> open(dialog);
        try {
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                throw std::runtime_error("the dialog never became the active window");
            driver(*dialog);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        if (open && open->isVisible())
            open->done(QDialog::Rejected);
    });
    poll.start();
    call();
    EXPECT_TRUE(driven) << "the dialog never showed";
}

// A control inside parent (the dialog, say) by its object name.
template <class Widget = QWidget>
Widget& Control(QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<Widget*>(name);
    if (!widget)
        throw std::runtime_error(std::string("no control named ") + name);
    return *widget;
}

// A left click on a control; on a radio button, on its round indicator.
inline void Click(QWidget& parent, const char* name)
{
    QWidget& control = Control(parent, name);
    const bool isRadio = control.inherits("QRadioButton");
    QTest::mouseClick(&control, Qt::LeftButton, {}, isRadio ? QPoint(6, control.height() / 2) : QPoint());
}

