#include "devices/device_monitor.h"

#include <libudev.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <QByteArray>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>

namespace {

// The sound server is looked for again after 1 s, then after twice as long each time, at most
// every 30 s: a restarted server is found quickly, a missing one costs next to nothing.
constexpr int kFirstRetrySeconds = 1;
constexpr int kLastRetrySeconds = 30;

QByteArray Name(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

} // namespace

// ---- The sound server ----------------------------------------------------------------------------

// Everything here except start() and stop() runs on libpulse's thread, with its lock held.
struct DeviceMonitor::Sound
{
    Sound(DeviceMonitor *monitor, const QByteArray &address)
        : owner(monitor)
        , server(address)
    { }
    ~Sound() { stop(); }

    Sound(const Sound &) = delete;
    Sound &operator=(const Sound &) = delete;

    void start()
    {
        if (loop)
            return;
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        pa_threaded_mainloop_set_name(loop, "device-monitor");
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
            return;
        }
        pa_threaded_mainloop_lock(loop);
        connect();
        pa_threaded_mainloop_unlock(loop);
    }

    void stop()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (retry) {
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
            retry = nullptr;
        }
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        // Joins the thread.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    void connect()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Halcyra device monitor");
        if (!context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context, &Sound::stateChanged, this);
        pa_context_set_subscribe_callback(context, &Sound::event, this);
        // No server of our own making: without one there is nothing to watch.
        if (pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr)
            < 0)
            scheduleRetry();
    }

    void dropContext()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // A failed context is replaced from the timer, outside its own callbacks.
    void scheduleRetry()
    {
        if (retry)
            return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(retrySeconds) * PA_USEC_PER_SEC);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        retry = api->time_new(api, &when, &Sound::retryNow, this);
        retrySeconds = std::min(retrySeconds * 2, kLastRetrySeconds);
    }

    static void retryNow(pa_mainloop_api *api, pa_time_event *timer, const timeval *, void *data)
    {
        auto *self = static_cast<Sound *>(data);
        api->time_free(timer);
        self->retry = nullptr;
        self->dropContext();
        self->connect();
    }

    static void stateChanged(pa_context *context, void *data)
    {
        auto *self = static_cast<Sound *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->retrySeconds = kFirstRetrySeconds;
            self->haveDefaults = false;
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                     | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation *operation = pa_context_subscribe(context, mask, &Sound::subscribed, self))
                pa_operation_unref(operation);
            self->askServer();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->postWatched(false);
            self->scheduleRetry();
            break;
        default: break;
        }
    }

    static void subscribed(pa_context *, int success, void *data)
    {
        if (success)
            static_cast<Sound *>(data)->postWatched(true);
    }

    // Sinks and sources that come or go, and a new default device. Changes of a device's
    // volume or state are left out: the phone's own streams cause them.
    static void event(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
    {
        auto *self = static_cast<Sound *>(data);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            self->askServer();
        else if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->postChange();
    }

    void askServer()
    {
        if (pa_operation *operation = pa_context_get_server_info(context, &Sound::serverInfo, this))
            pa_operation_unref(operation);
    }

    static void serverInfo(pa_context *, const pa_server_info *info, void *data)
    {
        auto *self = static_cast<Sound *>(data);
        if (!info)
            return;
        const QByteArray sink = Name(info->default_sink_name);
        const QByteArray source = Name(info->default_source_name);
        const bool moved = self->haveDefaults && (sink != self->defaultSink || source != self->defaultSource);
        self->haveDefaults = true;
        self->defaultSink = sink;
        self->defaultSource = source;
        if (moved)
            self->postChange();
    }

    // Queued to the monitor's thread; dropped when the monitor is gone by then.
    void postChange()
    {
        DeviceMonitor *monitor = owner;
        QMetaObject::invokeMethod(
            monitor,
            [monitor] {
                if (monitor->m_sound)
                    Q_EMIT monitor->changed(Source::Sound);
            },
            Qt::QueuedConnection);
    }
    void postWatched(bool watched)
    {
        DeviceMonitor *monitor = owner;
        QMetaObject::invokeMethod(
            monitor, [monitor, watched] { monitor->setSoundWatched(watched); }, Qt::QueuedConnection);
    }

    DeviceMonitor *owner;
    const QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    int retrySeconds = kFirstRetrySeconds;
    // The server's default sink and source as last seen, to tell a new default from other
    // server changes.
    bool haveDefaults = false;
    QByteArray defaultSink;
    QByteArray defaultSource;
};

// ---- udev ----------------------------------------------------------------------------------------

struct DeviceMonitor::Udev
{
    Udev() = default;
    ~Udev()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    Udev(const Udev &) = delete;
    Udev &operator=(const Udev &) = delete;

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
};

// ---- The monitor ---------------------------------------------------------------------------------

DeviceMonitor::DeviceMonitor(QObject *parent)
    : QObject(parent)
{ }

DeviceMonitor::~DeviceMonitor()
{
    stop();
}

void DeviceMonitor::start()
{
    if (!m_sound) {
        m_sound = std::make_unique<Sound>(this, m_soundServer);
        m_sound->start();
    }
    if (!m_udev)
        startUdev();
}

void DeviceMonitor::stop()
{
    // Joins libpulse's thread; what it posted before is dropped with this object or ignored.
    m_sound.reset();
    delete m_udevNotifier;
    m_udevNotifier = nullptr;
    m_udev.reset();
    m_soundWatched = false;
}

void DeviceMonitor::startUdev()
{
    auto udev = std::make_unique<Udev>();
    udev->context = udev_new();
    if (!udev->context)
        return;
    // "udev": events after udevd has handled them, when the device node exists.
    udev->monitor = udev_monitor_new_from_netlink(udev->context, "udev");
    if (!udev->monitor || udev_monitor_filter_add_match_subsystem_devtype(udev->monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(udev->monitor) < 0)
        return;
    const int descriptor = udev_monitor_get_fd(udev->monitor);
    if (descriptor < 0)
        return;
    m_udev = std::move(udev);
    m_udevNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_udevNotifier, &QSocketNotifier::activated, this, &DeviceMonitor::readUdev);
}

void DeviceMonitor::readUdev()
{
    if (!m_udev)
        return;
    bool cameOrWent = false;
    // The socket does not block: read everything that is there.
    while (udev_device *device = udev_monitor_receive_device(m_udev->monitor)) {
        const char *action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            cameOrWent = true;
        udev_device_unref(device);
    }
    if (cameOrWent)
        Q_EMIT changed(Source::Hid);
}

void DeviceMonitor::setSoundWatched(bool watched)
{
    // A report that was under way while stop() ran.
    if (!m_sound)
        watched = false;
    if (watched == m_soundWatched)
        return;
    m_soundWatched = watched;
    Q_EMIT soundServerWatchedChanged(watched);
}
