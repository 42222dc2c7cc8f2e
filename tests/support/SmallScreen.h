#pragma once
// A window that must fit a 1024x600 screen beside a title bar and a panel: at its opening size
// and at its smallest, every button shows whole, inside the window, at no less than its own
// smallest width.

#include <QCoreApplication>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

inline constexpr QSize SmallScreenRoom{1024, 520};

inline void ExpectFitsSmallScreenWithEveryButtonInside(QWidget& window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize opening = window.size();
    const QSize smallest = window.minimumSizeHint();
    for (const QSize size : {opening, smallest}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        EXPECT_LE(size.width(), SmallScreenRoom.width());
        EXPECT_LE(size.height(), SmallScreenRoom.height());
        window.resize(size);
        QCoreApplication::processEvents();
        for (auto* button : window.findChildren<QPushButton*>()) {
            const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
            EXPECT_TRUE(window.rect().contains(place)) << button->objectName().toStdString();
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->objectName().toStdString();
        }
    }
}
