#include "app/media_keys.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

const QString kBusService = u"org.freedesktop.DBus"_s;
const QString kBusPath = u"/org/freedesktop/DBus"_s;
const QString kBusInterface = u"org.freedesktop.DBus"_s;
const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;

// RequestName: fail at once instead of waiting in line for a name another process owns.
constexpr quint32 kDoNotQueue = 4;
constexpr quint32 kPrimaryOwner = 1;
constexpr quint32 kAlreadyOwner = 4;
constexpr int kCallMilliseconds = 5000;

} // namespace

// org.mpris.MediaPlayer2: who the player is. The phone cannot be quit from the desktop's media
// controls, but can be brought forward.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MediaKeys *keys)
        : QDBusAbstractAdaptor(keys)
        , m_keys(keys)
    { }

    QString identity() const { return u"Halcyra"_s; }
    QString desktopEntry() const { return u"halcyra"_s; }
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() { Q_EMIT m_keys->raiseRequested(); }
    void Quit() { }

private:
    MediaKeys *m_keys;
};

// org.mpris.MediaPlayer2.Player: the transport commands become media keys; there are no tracks
// to seek in or skip to.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(MediaKeys *keys)
        : QDBusAbstractAdaptor(keys)
        , m_keys(keys)
    { }

    QString playbackStatus() const { return m_keys->isCallActive() ? u"Playing"_s : u"Stopped"_s; }
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return {}; }
    double volume() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public Q_SLOTS:
    void PlayPause() { Q_EMIT m_keys->mediaKey(MediaKey::PlayPause); }
    void Play() { Q_EMIT m_keys->mediaKey(MediaKey::Play); }
    void Pause() { Q_EMIT m_keys->mediaKey(MediaKey::Pause); }
    void Stop() { Q_EMIT m_keys->mediaKey(MediaKey::Stop); }
    void Next() { Q_EMIT m_keys->mediaKey(MediaKey::Next); }
    void Previous() { Q_EMIT m_keys->mediaKey(MediaKey::Previous); }
    void Seek(qlonglong) { }
    void SetPosition(const QDBusObjectPath &, qlonglong) { }
    void OpenUri(const QString &) { }

private:
    MediaKeys *m_keys;
};

MediaKeys::MediaKeys(QObject *parent)
    : MediaKeys(QDBusConnection::sessionBus(), parent)
{ }

MediaKeys::MediaKeys(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Qt parents own the adaptors; the bus sees them once the object is registered.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MediaKeys::~MediaKeys()
{
    setEnabled(false);
}

QString MediaKeys::baseServiceName()
{
    return u"org.mpris.MediaPlayer2.halcyra"_s;
}

QString MediaKeys::objectPath()
{
    return u"/org/mpris/MediaPlayer2"_s;
}

bool MediaKeys::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return !enabled || m_bus.isConnected();
    if (enabled) {
        if (!m_bus.isConnected())
            return false;
        if (!m_bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors))
            return false;
        m_enabled = true;
        ++m_generation;
        requestName(baseServiceName());
        return true;
    }
    m_enabled = false;
    ++m_generation;
    // Sent even while the claim is unanswered: the bus handles both in order.
    if (!m_requestedName.isEmpty()) {
        QDBusMessage release = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, u"ReleaseName"_s);
        release << m_requestedName;
        m_bus.send(release);
        m_requestedName.clear();
    }
    m_bus.unregisterObject(objectPath());
    setServiceName({});
    return true;
}

void MediaKeys::setCallActive(bool active)
{
    if (active == m_callActive)
        return;
    m_callActive = active;
    if (m_serviceName.isEmpty())
        return;
    QDBusMessage changed
        = QDBusMessage::createSignal(objectPath(), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    changed << kPlayerInterface << QVariantMap{{u"PlaybackStatus"_s, active ? u"Playing"_s : u"Stopped"_s}}
            << QStringList();
    m_bus.send(changed);
}

void MediaKeys::requestName(const QString &name)
{
    m_requestedName = name;
    QDBusMessage request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, u"RequestName"_s);
    request << name << kDoNotQueue;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request, kCallMilliseconds), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<quint32> reply = *watcher;
        nameRequested(name, reply.isError() ? 0 : reply.value());
    });
}

void MediaKeys::nameRequested(const QString &name, quint32 result)
{
    if (result == kPrimaryOwner || result == kAlreadyOwner) {
        setServiceName(name);
        return;
    }
    m_requestedName.clear();
    // Another player of this name runs: take the per-process name the MPRIS rules give for that.
    if (name == baseServiceName()) {
        requestName(name + u".instance"_s + QString::number(QCoreApplication::applicationPid()));
        return;
    }
    // Neither name can be had: the keys stay off, and the object is no use without a name.
    m_bus.unregisterObject(objectPath());
}

void MediaKeys::setServiceName(const QString &name)
{
    if (name == m_serviceName)
        return;
    m_serviceName = name;
    Q_EMIT serviceNameChanged(name);
}

#include "media_keys.moc"
