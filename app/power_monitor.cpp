/*
 * Watches logind on a bus (the system bus by default) and turns its signals into this object's
 * signals. start() subscribes to the manager's sleep and shutdown signals, asks for a delay lock
 * on sleep, and looks up this process's session, after which the session's Active property and
 * Lock/Unlock signals are followed. Every call is asynchronous; each reply arrives through a
 * watcher owned by this object and deleted once it has finished. m_wantSleepLock and
 * m_sleepLockPending are shared by takeSleepLock(), its reply and releaseSleepLock(), so that a
 * lock arriving after a release is dropped and no second Inhibit call is sent while one is out.
 */
#include "app/power_monitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kLogin = u"org.freedesktop.login1"_s;
const QString kManagerPath = u"/org/freedesktop/login1"_s;
const QString kManagerInterface = u"org.freedesktop.login1.Manager"_s;
const QString kSessionInterface = u"org.freedesktop.login1.Session"_s;
const QString kPropertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString kActive = u"Active"_s;

// Ten seconds per call; a reply that has not arrived by then finishes the watcher with an error.
constexpr int kCallMilliseconds = 10000;

// Get replies and PropertiesChanged maps carry the value wrapped in a QDBusVariant; one layer is
// removed so toBool() reads the value itself, and any other value passes through unchanged.
QVariant Unwrapped(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PowerMonitor::PowerMonitor(QObject *parent)
    : PowerMonitor(QDBusConnection::systemBus(), parent)
{ }

PowerMonitor::PowerMonitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

// The bus drops the subscriptions of a destroyed receiver; the lock closes with its descriptor.
PowerMonitor::~PowerMonitor() = default;

bool PowerMonitor::start()
{
    // A second call subscribes nothing twice and still reports success.
    if (m_started)
        return true;
    if (!m_bus.isConnected())
        return false;
    m_started = true;
    // Subscribing by the well-known name: the bus delivers these only from logind itself.
    m_bus.connect(kLogin, kManagerPath, kManagerInterface, u"PrepareForSleep"_s, this, SLOT(onPrepareForSleep(bool)));
    m_bus.connect(kLogin, kManagerPath, kManagerInterface, u"PrepareForShutdown"_s, this,
                  SLOT(onPrepareForShutdown(bool)));
    takeSleepLock();
    findSession();
    return true;
}

void PowerMonitor::releaseSleepLock()
{
    // Cleared first so that an Inhibit reply still in flight discards its descriptor instead of
    // storing it.
    m_wantSleepLock = false;
    // An invalid descriptor in its place lets go of the held one.
    m_sleepLock = QDBusUnixFileDescriptor();
    Q_EMIT sleepLockReleased();
}

void PowerMonitor::onPrepareForSleep(bool starting)
{
    if (starting) {
        Q_EMIT suspending();
        return;
    }
    // Taken again before resumed() so that the next sleep is delayed as well.
    takeSleepLock();
    Q_EMIT resumed();
}

void PowerMonitor::onPrepareForShutdown(bool starting)
{
    // False means a planned shutdown was called off.
    if (starting)
        Q_EMIT shuttingDown();
}

void PowerMonitor::takeSleepLock()
{
    m_wantSleepLock = true;
    // Only one Inhibit call is out at a time; m_wantSleepLock is still set above, so a pending
    // reply will be kept.
    if (holdsSleepLock() || m_sleepLockPending)
        return;
    m_sleepLockPending = true;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kLogin, kManagerPath, kManagerInterface, u"Inhibit"_s);
    // The arguments are what, who, why and mode; "delay" lets sleep go ahead once the descriptor
    // is closed.
    inhibit << u"sleep"_s << u"Halcyra"_s << u"Remove the SIP account before sleeping"_s << u"delay"_s;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(inhibit, kCallMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Cleared whatever the answer, so that after a failed call a later takeSleepLock(), such
        // as the one on wake-up, asks again.
        m_sleepLockPending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Released while the answer was out: the descriptor closes with the reply.
        if (reply.isError() || !m_wantSleepLock)
            return;
        m_sleepLock = reply.value();
    });
}

void PowerMonitor::findSession()
{
    // A process started outside the session (by a user service, say) has no session of its own;
    // "auto" then stands for the user's graphical session.
    askSession(u"GetSessionByPID"_s, QVariant::fromValue(quint32(QCoreApplication::applicationPid())), false);
}

void PowerMonitor::askSession(const QString &method, const QVariant &argument, bool lastTry)
{
    QDBusMessage request = QDBusMessage::createMethodCall(kLogin, kManagerPath, kManagerInterface, method);
    request << argument;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request, kCallMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, lastTry] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // Only one fallback: if GetSession("auto") fails too, lastTry stops there and
        // sessionPath() stays empty.
        if (!reply.isError())
            watchSession(reply.value().path());
        else if (!lastTry)
            askSession(u"GetSession"_s, u"auto"_s, true);
    });
}

void PowerMonitor::watchSession(const QString &path)
{
    // Stored first because readSessionActive() builds its call from m_sessionPath.
    m_sessionPath = path;
    m_bus.connect(kLogin, path, kPropertiesInterface, u"PropertiesChanged"_s, this,
                  SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(kLogin, path, kSessionInterface, u"Lock"_s, this, SLOT(onSessionLock()));
    m_bus.connect(kLogin, path, kSessionInterface, u"Unlock"_s, this, SLOT(onSessionUnlock()));
    readSessionActive();
}

void PowerMonitor::readSessionActive()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogin, m_sessionPath, kPropertiesInterface, u"Get"_s);
    get << kSessionInterface << kActive;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kCallMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        if (!reply.isError())
            setSessionActive(Unwrapped(reply.value()).toBool());
    });
}

void PowerMonitor::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                              const QStringList &invalidated)
{
    if (interface != kSessionInterface)
        return;
    // A change may carry the new value or only name Active as invalidated; in that case it is read
    // again.
    const auto active = changed.constFind(kActive);
    if (active != changed.constEnd())
        setSessionActive(Unwrapped(*active).toBool());
    else if (invalidated.contains(kActive))
        readSessionActive();
}

void PowerMonitor::onSessionLock()
{
    Q_EMIT sessionLockChanged(true);
}

void PowerMonitor::onSessionUnlock()
{
    Q_EMIT sessionLockChanged(false);
}

void PowerMonitor::setSessionActive(bool active)
{
    // Emits only on a change; since m_sessionActive starts true, a first reading of true emits
    // nothing.
    if (active == m_sessionActive)
        return;
    m_sessionActive = active;
    Q_EMIT sessionActiveChanged(active);
}
