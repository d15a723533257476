#include "app/idle_time.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// A desktop service answers at once or not at all; the GUI thread must not wait for it.
constexpr int kCallTimeoutMilliseconds = 300;

} // namespace

IdleTime::IdleTime(QDBusConnection bus, Fallback fallback)
    : m_bus(std::move(bus))
    , m_fallback(std::move(fallback))
{ }

std::optional<qint64> IdleTime::ask(const QString &service, const QString &path, const QString &interface,
                                    const QString &method)
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = reply.arguments().constFirst().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> IdleTime::idleMilliseconds()
{
    if (!m_mutterFailed) {
        // Milliseconds.
        if (const auto idle = ask(u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s,
                                  u"org.gnome.Mutter.IdleMonitor"_s, u"GetIdletime"_s)) {
            m_source = u"mutter"_s;
            return idle;
        }
        m_mutterFailed = true;
    }
    if (!m_screenSaverFailed) {
        // Seconds as the interface defines it (KDE answers milliseconds; the idle check only compares).
        if (const auto idle = ask(u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
                                  u"org.freedesktop.ScreenSaver"_s, u"GetSessionIdleTime"_s)) {
            m_source = u"screensaver"_s;
            return *idle * 1000;
        }
        m_screenSaverFailed = true;
    }
    if (m_fallback) {
        if (const auto idle = m_fallback()) {
            m_source = u"fallback"_s;
            return idle;
        }
    }
    m_source.clear();
    return std::nullopt;
}
