#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

// Notices sound devices and HID devices that come and go, so that the phone can open the
// devices its settings name again. Two sources:
// - the sound server (PulseAudio, or PipeWire through its PulseAudio interface): devices added
//   or removed, and a new default device. Watched on a thread of libpulse's own, which only
//   posts to this object's thread; when the server goes away it is looked for again, at most
//   every few seconds. Without a server nothing arrives.
// - udev: hidraw devices added or removed. Without udev (containers) nothing arrives.
// Lives on the GUI thread.
class DeviceMonitor : public QObject
{
    Q_OBJECT

public:
    enum class Source {
        Sound, // a sound device came, went or became the default
        Hid,   // a hidraw device came or went
    };
    Q_ENUM(Source)

    explicit DeviceMonitor(QObject *parent = nullptr);
    // Stops both sources; the sound thread is joined.
    ~DeviceMonitor() override;

    DeviceMonitor(const DeviceMonitor &) = delete;
    DeviceMonitor &operator=(const DeviceMonitor &) = delete;

    // The sound server to watch, in PULSE_SERVER's form ("unix:/path"); by default the one
    // libpulse finds itself. Takes effect at start().
    void setSoundServer(const QByteArray &address) { m_soundServer = address; }

    // Starts watching; a source that is not available stays silent. Starting again does nothing.
    void start();
    void stop();

    // The sound server is connected and reports device changes.
    bool soundServerWatched() const { return m_soundWatched; }
    // The udev monitor is open.
    bool hidWatched() const { return m_udevNotifier != nullptr; }

Q_SIGNALS:
    void changed(DeviceMonitor::Source source);
    // The sound server's reports are subscribed (true) or the server went away (false).
    void soundServerWatchedChanged(bool watched);

private:
    struct Sound;
    struct Udev;

    void startUdev();
    void readUdev();
    void setSoundWatched(bool watched);

    std::unique_ptr<Sound> m_sound;
    std::unique_ptr<Udev> m_udev;
    QSocketNotifier *m_udevNotifier = nullptr;
    bool m_soundWatched = false;
    QByteArray m_soundServer;
};
