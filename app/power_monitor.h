#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Sleep, wake-up, shutdown and the user's session, as logind reports them on the system bus.
// While started it holds a delay lock on sleep, so that the system waits (at most logind's
// InhibitDelayMaxSec) until the suspending() handler has taken the account off the server and
// called releaseSleepLock(); after wake-up the lock is taken again. Without a bus or without
// logind nothing arrives. Lives on the GUI thread; every call to the bus is asynchronous.
class PowerMonitor : public QObject
{
    Q_OBJECT

public:
    // On the system bus.
    explicit PowerMonitor(QObject *parent = nullptr);
    explicit PowerMonitor(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PowerMonitor() override;

    // Listens to logind, takes the sleep lock and looks up the session this process runs in.
    // Returns false when there is no bus.
    bool start();
    // Lets the system go to sleep; call when the work for suspending() is done.
    void releaseSleepLock();
    bool holdsSleepLock() const { return m_sleepLock.isValid(); }

    // The logind object path of this process's session; empty until it is known.
    QString sessionPath() const { return m_sessionPath; }
    // True until the session is known to be inactive (another user's session is in front).
    bool isSessionActive() const { return m_sessionActive; }

Q_SIGNALS:
    void suspending();
    // releaseSleepLock() let the system go to sleep.
    void sleepLockReleased();
    void resumed();
    void shuttingDown();
    // The session came to the front of its seat again, or left it.
    void sessionActiveChanged(bool active);
    void sessionLockChanged(bool locked);

private Q_SLOTS:
    void onPrepareForSleep(bool starting);
    void onPrepareForShutdown(bool starting);
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated);
    void onSessionLock();
    void onSessionUnlock();

private:
    void takeSleepLock();
    void findSession();
    void askSession(const QString &method, const QVariant &argument, bool lastTry);
    void watchSession(const QString &path);
    void readSessionActive();
    void setSessionActive(bool active);

    QDBusConnection m_bus;
    bool m_started = false;
    // Whether the lock should be held: a lock that arrives while it should not is dropped.
    bool m_wantSleepLock = false;
    bool m_sleepLockPending = false;
    // logind's lock: sleep waits while this descriptor is open.
    QDBusUnixFileDescriptor m_sleepLock;
    QString m_sessionPath;
    bool m_sessionActive = true;
};
