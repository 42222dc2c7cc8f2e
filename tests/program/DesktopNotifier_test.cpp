/*
 * Drives DesktopNotifier over a real D-Bus connection to a fake notification service, so no
 * desktop is needed. A private bus daemon carries the Notify calls from the client connection to
 * the fake, which records them and answers with a number; the tests then look at the records.
 * Calls and replies arrive only as events are handled, so a test has to wait for them before it
 * checks.
 */
#include "DesktopNotifier.h"
#include "QtApplicationTest.h"

#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMessageBox>
#include <QProcess>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A session bus of the test's own: a dbus-daemon it starts and ends.
class PrivateBus {
public:
    // The option --print-address=1 makes the daemon write its address to standard output, and
    // --nofork keeps it the very process the destructor kills. If it does not start, or prints
    // nothing within 10 seconds, the address stays empty, and the tests assert that it is not.
    PrivateBus()
    {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& Address() const { return address_; }
    // Qt keeps connections by name for the whole process, so names in use together must differ and
    // are given up with disconnectFromBus.
    QDBusConnection Connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};

// The desktop's notification service as far as Notify goes: it keeps each call and numbers the
// notifications as a desktop does, a replaced one keeping its number.
class FakeNotifications : public QDBusVirtualObject {
public:
    struct Call {
        quint32 Replaces = 0;
        QString Summary;
        QString Body;
        int Timeout = 0;
    };
    std::vector<Call> calls;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != "Notify")
            return false;
        const auto arguments = message.arguments();
        // Positions follow the Notify signature: 1 is the number to replace, 3 the summary, 4 the
        // body, 7 the timeout. A missing argument reads as 0 or an empty text.
        const Call call{arguments.value(1).toUInt(), arguments.value(3).toString(), arguments.value(4).toString(), arguments.value(7).toInt()};
        calls.push_back(call);
        // A replaced notification gets its own number back; for a new one the counter goes up
        // first, so from 40 the first number is 41.
        const quint32 id = call.Replaces != 0 ? call.Replaces : ++numbered_;
        return connection.send(message.createReply(QVariant::fromValue(id)));
    }
    QString introspect(const QString&) const override { return {}; }

private:
    quint32 numbered_ = 40;
};

// The second time lies seconds * 1000 ms after the first: Alert(1, 60) spans 60000 ms.
AlertEvent Alert(int rule, std::int64_t seconds, bool repeat = false, bool cleared = false)
{
    return {rule, "alarm", "Alarm", 1'800'000'000'000, 1'800'000'000'000 + seconds * 1000, seconds, repeat, cleared};
}

class DesktopNotifierTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The object is registered before the
    // service name, so a client that sees the name finds the object too.
    void SetUp() override
    {
        ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerVirtualObject(DesktopNotifier::Path, &fake));
        ASSERT_TRUE(service.registerService(DesktopNotifier::Service));
    }
    void TearDown() override
    {
        service.unregisterObject(DesktopNotifier::Path);
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("client");
    }
    bool CallsReach(std::size_t count)
    {
        return WaitFor([&] { return fake.calls.size() >= count; });
    }

    // The order of the members matters: the service and client connections need the address of a
    // running bus, and the bus is destroyed last.
    PrivateBus bus;
    FakeNotifications fake;
    QDBusConnection service = bus.Connect("service");
    DesktopNotifier notifier{bus.Connect("client")};
};

// An episode keeps its notification: the repeat and the clearing replace it; the next episode
// of the rule, and another rule, are notifications of their own.
TEST_F(DesktopNotifierTest, AnEpisodeReplacesItsOwnNotificationAndSaysWhenItCleared)
{
    notifier.Tell("Lathe 3", Alert(1, 60));
    ASSERT_TRUE(CallsReach(1));
    EXPECT_EQ(fake.calls[0].Replaces, 0u);
    EXPECT_EQ(fake.calls[0].Summary, "Lathe 3: Alarm for 0:01:00");
    EXPECT_THAT(fake.calls[0].Body.toStdString(), ::testing::StartsWith("Since "));

    // A recorded call is not enough to go on: the notifier learns the number 41 from the reply,
    // and the repeat below can replace the notification only once it has it.
    ASSERT_TRUE(WaitFor([&] { return notifier.Showing(1); })) << "numbered by the service";
    notifier.Tell("Lathe 3", Alert(1, 360, true));
    ASSERT_TRUE(CallsReach(2));
    EXPECT_EQ(fake.calls.back().Replaces, 41u);
    EXPECT_EQ(fake.calls.back().Summary, "Lathe 3: Alarm for 0:06:00");
    notifier.Tell("Lathe 3", Alert(2, 300));
    ASSERT_TRUE(CallsReach(fake.calls.size() + 1));
    EXPECT_EQ(fake.calls.back().Replaces, 0u) << "another rule";

    notifier.Tell("Lathe 3", Alert(1, 400, false, true));
    ASSERT_TRUE(WaitFor([&] { return fake.calls.back().Summary.contains("cleared"); }));
    EXPECT_EQ(fake.calls.back().Replaces, 41u);
    EXPECT_EQ(fake.calls.back().Summary, "Lathe 3: Alarm cleared after 0:06:40");
    EXPECT_GT(fake.calls.back().Timeout, 0) << "a cleared alert goes by itself";

    const auto before = fake.calls.size();
    notifier.Tell("Lathe 3", Alert(1, 60));
    ASSERT_TRUE(CallsReach(before + 1));
    EXPECT_EQ(fake.calls.back().Replaces, 0u) << "a new episode";
}

// No notification service, or no bus at all: nothing shows, no error box.
TEST(DesktopNotifier, WithoutTheServiceNothingIsShown)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    {
        DesktopNotifier lonely{bus.Connect("lonely")};
        lonely.Tell("Lathe 3", Alert(1, 60));
        lonely.Tell("Lathe 3", Alert(1, 60, false, true));
        DesktopNotifier unconnected{QDBusConnection("nowhere")};
        unconnected.Tell("Lathe 3", Alert(1, 60));
        // Fifty rounds of event handling give the error reply of a failed call time to come in,
        // and a box time to open if there were one.
        for (int round = 0; round < 50; ++round)
            RunPendingEvents();
        for (const auto* window : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<const QMessageBox*>(window), nullptr);
    }
    QDBusConnection::disconnectFromBus("lonely");
}

}  // namespace
