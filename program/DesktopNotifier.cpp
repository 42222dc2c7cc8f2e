/*
 * Turns an alert event into a Notify call on the bus. Tell builds the texts from the captions,
 * takes the number to replace from shown_ and sends the call; the reply arrives later through the
 * event loop and stores the number the rule's next Tell replaces.
 */
#include "DesktopNotifier.h"

#include "EightBitText.h"
#include "StateExport.h"
#include "StateWindowTexts.h"

#include <QDateTime>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace StateWindowTexts;

namespace {

// A cleared alert's notification goes by itself; one that fired stays until the desktop's own
// timeout.
constexpr int ClearedShownMs = 10000;
// For Notify, -1 leaves the expiry to the notification server.
constexpr int DesktopsTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    // English holds until SetCaptions is called, so Tell can look up captions from the start.
    for (const auto& caption : Captions)
        captions_.emplace_back(caption.english);
}

void DesktopNotifier::Tell(const std::string& machine, const AlertEvent& event)
{
    if (!bus_.isConnected())
        return;
    const auto text = [this](Caption caption) { return EightBitText(captions_.at(caption)); };
    // The three values go into one arg() call, so a machine name containing "%2" is not filled in
    // again.
    const QString summary = text(event.Cleared ? AlertCleared : AlertFired)
                                .arg(EightBitText(machine), EightBitText(event.State), QString::fromStdString(DurationText(event.Seconds * 1000)));
    const QString body = text(Since) + " " + QDateTime::fromMSecsSinceEpoch(event.SinceUtcMs).toString("yyyy-MM-dd HH:mm:ss");
    const auto shown = shown_.find(event.Rule);
    // A replaces number of 0 asks the service for a new notification.
    const quint32 replaces = shown != shown_.end() ? shown->second : 0;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, "Notify");
    call << QString("Timer") << replaces << QString() << summary << body << QStringList() << QVariantMap()
         << (event.Cleared ? ClearedShownMs : DesktopsTimeout);
    // The next episode of the rule is a notification of its own.
    if (event.Cleared) {
        // The call already carries the number, so the entry can go before sending.
        if (shown != shown_.end())
            shown_.erase(shown);
        bus_.send(call);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The rule is captured by value because event is only borrowed and may be gone when the reply
    // comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, rule = event.Rule](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<quint32> reply = *finished;
        // No service: nothing to replace, nothing to tell.
        if (reply.isValid())
            shown_[rule] = reply.value();
        finished->deleteLater();
    });
}
