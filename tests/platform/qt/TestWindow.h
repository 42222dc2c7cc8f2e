#pragma once
// A window whose commands and close event go through CloseRequests, as the main window's do.

#include "CloseRequests.h"

#include <QCloseEvent>
#include <QWidget>

class TestWindow : public QWidget {
public:
    CloseRequests Requests{*this};
    int ClosesCarriedOut = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (Requests.KeepWhileCommandRuns()) {
            event->ignore();
            return;
        }
        ++ClosesCarriedOut;
        event->accept();
    }
};
