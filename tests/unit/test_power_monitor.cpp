#include "app/power_monitor.h"

#include "tests/unit/private_bus.h"
#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kLogin = u"org.freedesktop.login1"_s;
const QString kManagerPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;
const QString kSession = u"org.freedesktop.login1.Session"_s;
const QString kSessionPath = u"/org/freedesktop/login1/session/_32"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

using TestBus::PrivateBus;

[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Whether the other ends of the pipe are all closed, i.e. the lock is given back.
bool Closed(int readEnd)
{
    pollfd descriptor{readEnd, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP) != 0;
}

} // namespace

// logind's manager as far as the monitor uses it. Each sleep lock is a pipe whose write end goes
// to the caller: once the caller closes it, the read end kept here reports the hang-up.
class FakeLoginManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLoginManager() override
    {
        for (int readEnd : lockReadEnds)
            ::close(readEnd);
    }

    std::vector<QStringList> inhibitions;
    std::vector<int> lockReadEnds;
    std::vector<uint> askedPids;
    QStringList askedSessions;
    bool knowsPid = true;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        inhibitions.push_back({what, who, why, mode});
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        lockReadEnds.push_back(ends[0]);
        const QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return lock;
    }

    QDBusObjectPath GetSessionByPID(uint pid)
    {
        askedPids.push_back(pid);
        if (!knowsPid)
            sendErrorReply(u"org.freedesktop.login1.NoSessionForPID"_s, u"PID does not belong to any session"_s);
        return QDBusObjectPath(kSessionPath);
    }

    QDBusObjectPath GetSession(const QString &id)
    {
        askedSessions.append(id);
        return QDBusObjectPath(kSessionPath);
    }
};

class FakeLoginSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)

public:
    bool active() const { return m_active; }
    bool m_active = true;
};

namespace {

class PowerMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_FALSE(PrivateBus::address().isEmpty());
        m_login = connectBus(u"login"_s);
        m_monitorBus = connectBus(u"monitor"_s);
        ASSERT_TRUE(m_login.isConnected());
        ASSERT_TRUE(m_monitorBus.isConnected());
        ASSERT_TRUE(m_login.registerObject(kManagerPath, &m_manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_login.registerObject(kSessionPath, &m_session, QDBusConnection::ExportAllProperties));
        // The previous test's logind may still be leaving the bus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_login.registerService(kLogin); }));
    }

    void TearDown() override
    {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection connectBus(const QString &role)
    {
        const QString name = u"power-"_s + role + u'-'
            + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_connections.push_back(name);
        return QDBusConnection::connectToBus(PrivateBus::address(), name);
    }

    void emitFromLogin(const QString &path, const QString &interface, const QString &name,
                       const QVariantList &arguments = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(m_login.send(signal));
    }

    void emitSessionChange(const QVariantMap &changed, const QStringList &invalidated = {},
                           const QString &interface = kSession)
    {
        emitFromLogin(kSessionPath, kProperties, u"PropertiesChanged"_s, {interface, changed, invalidated});
    }

    bool waitForLock(PowerMonitor &monitor, size_t inhibitions)
    {
        return QTest::qWaitFor([&] { return monitor.holdsSleepLock() && m_manager.inhibitions.size() == inhibitions; });
    }

    QDBusConnection m_login{QString()};
    QDBusConnection m_monitorBus{QString()};
    FakeLoginManager m_manager;
    FakeLoginSession m_session;
    std::vector<QString> m_connections;
};

TEST_F(PowerMonitorTest, SleepWaitsUntilTheLockIsReleased)
{
    PowerMonitor monitor(m_monitorBus);
    QSignalSpy suspending(&monitor, &PowerMonitor::suspending);
    QSignalSpy resumed(&monitor, &PowerMonitor::resumed);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitForLock(monitor, 1));
    EXPECT_EQ(m_manager.inhibitions[0],
              (QStringList{u"sleep"_s, u"Halcyra"_s, u"Remove the SIP account before sleeping"_s, u"delay"_s}));
    const int firstLock = m_manager.lockReadEnds[0];
    EXPECT_FALSE(Closed(firstLock));

    emitFromLogin(kManagerPath, kManager, u"PrepareForSleep"_s, {true});
    ASSERT_TRUE(suspending.wait(5000));
    EXPECT_EQ(resumed.count(), 0);
    // The handler has not given its word yet: the system keeps waiting.
    EXPECT_TRUE(monitor.holdsSleepLock());
    EXPECT_FALSE(Closed(firstLock));

    QSignalSpy released(&monitor, &PowerMonitor::sleepLockReleased);
    monitor.releaseSleepLock();
    EXPECT_FALSE(monitor.holdsSleepLock());
    EXPECT_TRUE(Closed(firstLock));
    EXPECT_EQ(released.count(), 1);

    emitFromLogin(kManagerPath, kManager, u"PrepareForSleep"_s, {false});
    ASSERT_TRUE(resumed.wait(5000));
    EXPECT_EQ(suspending.count(), 1);
    ASSERT_TRUE(waitForLock(monitor, 2));
    EXPECT_FALSE(Closed(m_manager.lockReadEnds[1]));
}

TEST_F(PowerMonitorTest, LockReleasedBeforeLogindAnsweredIsNotKept)
{
    PowerMonitor monitor(m_monitorBus);
    ASSERT_TRUE(monitor.start());
    monitor.releaseSleepLock();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_manager.lockReadEnds.size() == 1 && Closed(m_manager.lockReadEnds[0]); }));
    EXPECT_FALSE(monitor.holdsSleepLock());
}

TEST_F(PowerMonitorTest, ReportsShutdownButNotItsCancellation)
{
    PowerMonitor monitor(m_monitorBus);
    QSignalSpy shuttingDown(&monitor, &PowerMonitor::shuttingDown);
    QSignalSpy suspending(&monitor, &PowerMonitor::suspending);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitForLock(monitor, 1));

    emitFromLogin(kManagerPath, kManager, u"PrepareForShutdown"_s, {true});
    ASSERT_TRUE(shuttingDown.wait(5000));
    // Signals of one sender arrive in order: once the sleep signal is in, the cancellation was too.
    emitFromLogin(kManagerPath, kManager, u"PrepareForShutdown"_s, {false});
    emitFromLogin(kManagerPath, kManager, u"PrepareForSleep"_s, {true});
    ASSERT_TRUE(suspending.wait(5000));
    EXPECT_EQ(shuttingDown.count(), 1);
}

TEST_F(PowerMonitorTest, IgnoresSignalsFromOthersThanLogind)
{
    PowerMonitor monitor(m_monitorBus);
    QSignalSpy suspending(&monitor, &PowerMonitor::suspending);
    QSignalSpy shuttingDown(&monitor, &PowerMonitor::shuttingDown);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitForLock(monitor, 1));

    QDBusConnection impostor = connectBus(u"impostor"_s);
    ASSERT_TRUE(impostor.send(QDBusMessage::createSignal(kManagerPath, kManager, u"PrepareForSleep"_s) << true));
    // A call over the same connection: the bus has routed the forged signal once it answers.
    EXPECT_TRUE(impostor.interface()->isServiceRegistered(kLogin).value());
    emitFromLogin(kManagerPath, kManager, u"PrepareForShutdown"_s, {true});
    ASSERT_TRUE(shuttingDown.wait(5000));
    EXPECT_EQ(suspending.count(), 0);
}

TEST_F(PowerMonitorTest, FollowsTheSessionItRunsIn)
{
    m_session.m_active = false;
    PowerMonitor monitor(m_monitorBus);
    QSignalSpy active(&monitor, &PowerMonitor::sessionActiveChanged);
    QSignalSpy locked(&monitor, &PowerMonitor::sessionLockChanged);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isSessionActive(); }));
    EXPECT_EQ(monitor.sessionPath(), kSessionPath);
    EXPECT_EQ(m_manager.askedPids, (std::vector<uint>{uint(QCoreApplication::applicationPid())}));
    EXPECT_TRUE(m_manager.askedSessions.isEmpty());
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.takeFirst().at(0).toBool(), false);

    // Another interface's change is not the session's.
    emitSessionChange({{u"Active"_s, false}}, {}, u"org.freedesktop.login1.User"_s);
    emitSessionChange({{u"Active"_s, true}, {u"IdleHint"_s, false}});
    ASSERT_TRUE(active.wait(5000));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.takeFirst().at(0).toBool(), true);

    // Announced without a value: the monitor reads it.
    m_session.m_active = false;
    emitSessionChange({}, {u"Active"_s});
    ASSERT_TRUE(active.wait(5000));
    EXPECT_EQ(active.takeFirst().at(0).toBool(), false);

    emitFromLogin(kSessionPath, kSession, u"Lock"_s);
    emitFromLogin(kSessionPath, kSession, u"Unlock"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return locked.count() == 2; }));
    EXPECT_EQ(locked.at(0).at(0).toBool(), true);
    EXPECT_EQ(locked.at(1).at(0).toBool(), false);
}

TEST_F(PowerMonitorTest, ProcessOutsideASessionFollowsTheUsersSession)
{
    m_manager.knowsPid = false;
    PowerMonitor monitor(m_monitorBus);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.sessionPath().isEmpty(); }));
    EXPECT_EQ(monitor.sessionPath(), kSessionPath);
    EXPECT_EQ(m_manager.askedSessions, QStringList{u"auto"_s});
}

TEST(PowerMonitorWithoutLogindTest, StaysQuiet)
{
    if (!PrivateBus::daemonInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString busName = u"power-without-logind"_s;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(PrivateBus::address(), busName);
        // The fake logind of an earlier test may still be leaving the bus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bus.interface()->isServiceRegistered(kLogin).value(); }));
        PowerMonitor monitor(bus);
        QSignalSpy suspending(&monitor, &PowerMonitor::suspending);
        ASSERT_TRUE(monitor.start());
        QTest::qWait(200);
        EXPECT_FALSE(monitor.holdsSleepLock());
        EXPECT_TRUE(monitor.sessionPath().isEmpty());
        EXPECT_TRUE(monitor.isSessionActive());
        EXPECT_EQ(suspending.count(), 0);
    }
    QDBusConnection::disconnectFromBus(busName);

    const QString noBus = u"power-without-bus"_s;
    {
        PowerMonitor monitor(QDBusConnection::connectToBus(u"unix:path=/nonexistent/halcyra-test-bus"_s, noBus));
        EXPECT_FALSE(monitor.start());
        monitor.releaseSleepLock();
        EXPECT_FALSE(monitor.holdsSleepLock());
    }
    QDBusConnection::disconnectFromBus(noBus);
}

} // namespace

#include "test_power_monitor.moc"
