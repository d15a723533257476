/*
 * Tests IdleTime against fake desktop services exported on a private D-Bus daemon. FakeIdleMonitor
 * and FakeScreenSaver live on a thread of their own and are exported through one named connection.
 * IdleTime talks through a second connection, so its blocking calls can be answered. The cases
 * check the preference order of the GNOME monitor, the screen saver and a fallback callback, and
 * the conversion of seconds to milliseconds.
 */
#include "app/idle_time.h"

#include "tests/unit/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;
using TestBus::PrivateBus;

// A global environment that provides the private bus whose address both connections use.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// GNOME's idle monitor as the desktop answers: milliseconds.
class FakeIdleMonitor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    // Atomic because the test thread writes it while the service thread reads it in the slot.
    std::atomic<qulonglong> idle{0};

public Q_SLOTS:
    qulonglong GetIdletime() { return idle; }
};

// The freedesktop screen saver: seconds.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::atomic<uint> idle{0};

public Q_SLOTS:
    uint GetSessionIdleTime() { return idle; }
};

namespace {

// The desktop's services answer from a thread of their own: the phone's call blocks its thread.
class IdleTimeTest : public ::testing::Test
{
protected:
    // Connection names include the test name so each test opens fresh named connections; the fakes
    // are moved to m_thread before registration so their slots run there.
    void SetUp() override
    {
        if (!PrivateBus::daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_serviceName = u"idle-desktop-"_s + test;
        m_clientName = u"idle-phone-"_s + test;
        m_thread.start();
        m_monitor.moveToThread(&m_thread);
        m_saver.moveToThread(&m_thread);
        m_desktop = QDBusConnection::connectToBus(PrivateBus::address(), m_serviceName);
        ASSERT_TRUE(m_desktop.isConnected());
    }

    // Named connections stay open until disconnectFromBus, so each test removes its own before the
    // service thread stops.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(m_serviceName);
        QDBusConnection::disconnectFromBus(m_clientName);
        m_thread.quit();
        m_thread.wait();
    }

    void offer(QObject *object, const QString &service, const QString &path)
    {
        ASSERT_TRUE(m_desktop.registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_desktop.registerService(service));
    }

    // Connects only when called, after the test has offered its services.
    QDBusConnection client() { return QDBusConnection::connectToBus(PrivateBus::address(), m_clientName); }

    QThread m_thread;
    FakeIdleMonitor m_monitor;
    FakeScreenSaver m_saver;
    // An unconnected placeholder until SetUp assigns the real connection.
    QDBusConnection m_desktop{QString()};
    QString m_serviceName;
    QString m_clientName;
};

TEST_F(IdleTimeTest, GnomeFirst)
{
    offer(&m_monitor, u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s);
    offer(&m_saver, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s);
    // Both services answer, and the monitor wins; the later change shows its value is read on each
    // call rather than cached.
    m_monitor.idle = 4200;
    m_saver.idle = 99;
    IdleTime idle(client());
    EXPECT_EQ(idle.idleMilliseconds(), 4200);
    EXPECT_EQ(idle.source(), u"mutter"_s);
    m_monitor.idle = 9200;
    EXPECT_EQ(idle.idleMilliseconds(), 9200);
}

TEST_F(IdleTimeTest, TheScreenSaverInSecondsWithoutGnome)
{
    offer(&m_saver, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s);
    m_saver.idle = 7;
    // The fallback would answer 1, so 7000 shows the screen saver was asked first and its 7
    // seconds were multiplied by 1000.
    IdleTime idle(client(), [] { return std::optional<qint64>(1); });
    EXPECT_EQ(idle.idleMilliseconds(), 7000);
    EXPECT_EQ(idle.source(), u"screensaver"_s);
}

TEST_F(IdleTimeTest, TheFallbackThenNothing)
{
    bool fallbackAnswers = true;
    // No service is offered, so only the fallback is left; once it gives nothing, the result is
    // empty and the source is blank.
    IdleTime idle(client(), [&] { return fallbackAnswers ? std::optional<qint64>(1500) : std::nullopt; });
    EXPECT_EQ(idle.idleMilliseconds(), 1500);
    EXPECT_EQ(idle.source(), u"fallback"_s);
    fallbackAnswers = false;
    EXPECT_EQ(idle.idleMilliseconds(), std::nullopt);
    EXPECT_TRUE(idle.source().isEmpty());
    // Without a session bus at all.
    IdleTime noBus(QDBusConnection(u"no-such-connection"_s));
    EXPECT_EQ(noBus.idleMilliseconds(), std::nullopt);
}

} // namespace

#include "test_idle_time.moc"
