#pragma once
// DesktopNotifier: the alerts as notifications of the desktop, through the freedesktop
// notification service on the session bus. A rule's episode keeps one notification, replaced
// as the alert repeats and when it clears; a desktop without the service shows nothing, and no
// error is told.

#include "AlertWatch.h"

#include <QDBusConnection>
#include <QObject>

#include <map>
#include <string>
#include <vector>

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* Interface = "org.freedesktop.Notifications";

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // captions: the state window's (StateWindowTexts::Caption).
    void SetCaptions(std::vector<std::string> captions) { captions_ = std::move(captions); }
    // Shows the alert of the machine, replacing the notification of the rule's episode.
    void Tell(const std::string& machine, const AlertEvent& event);
    // Whether the rule's episode shows under a notification the service has numbered.
    bool Showing(int rule) const { return shown_.contains(rule); }

private:
    QDBusConnection bus_;
    std::vector<std::string> captions_;
    // The notification each rule's episode shows under, once the service has numbered it.
    std::map<int, quint32> shown_;
};
