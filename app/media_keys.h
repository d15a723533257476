#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// A media key the desktop handed to the phone.
enum class MediaKey { PlayPause, Play, Pause, Stop, Next, Previous };

// The keyboard's and headsets' media keys, received the way Linux desktops deliver them: as
// commands to an MPRIS media player on the session bus. While enabled the phone owns
// "org.mpris.MediaPlayer2.halcyra" (or, when another process has that name,
// "org.mpris.MediaPlayer2.halcyra.instance<pid>") with a player at /org/mpris/MediaPlayer2.
// Lives on the GUI thread. Every call to the bus is asynchronous, so a slow bus never holds up
// the window.
class MediaKeys : public QObject
{
    Q_OBJECT

public:
    // On the session bus.
    explicit MediaKeys(QObject *parent = nullptr);
    explicit MediaKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    ~MediaKeys() override;

    static QString baseServiceName();
    static QString objectPath();

    // Claims the player's name, or gives it up. Returns false when there is no bus to claim it
    // on (or the connection already serves another player); the claim itself completes later
    // (serviceNameChanged). When neither name is free the keys stay off. Disabling always
    // succeeds.
    bool setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The name the player owns on the bus; empty while it owns none.
    QString serviceName() const { return m_serviceName; }

    // The player shows as "Playing" while a call is up and "Stopped" otherwise, so that the
    // desktop sends the keys here rather than to a music player.
    void setCallActive(bool active);
    bool isCallActive() const { return m_callActive; }

Q_SIGNALS:
    void mediaKey(MediaKey key);
    void raiseRequested();
    // The player got its name (non-empty) or lost it (empty).
    void serviceNameChanged(const QString &name);

private:
    void requestName(const QString &name);
    void nameRequested(const QString &name, quint32 result);
    void setServiceName(const QString &name);

    QDBusConnection m_bus;
    bool m_enabled = false;
    bool m_callActive = false;
    // Counts enable and disable calls; replies to an earlier claim are ignored.
    quint64 m_generation = 0;
    // The name last asked for; released on disable even when the answer is still out.
    QString m_requestedName;
    QString m_serviceName;
};
