#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <optional>

// How long the desktop has seen no keyboard or mouse input: GNOME's idle monitor, then the
// freedesktop screen saver (KDE, Xfce and others), over the session bus; then a fallback the
// caller gives (the X11 screen saver extension). A source that fails once is not asked again,
// so that a missing service costs one short call. GUI thread.
class IdleTime
{
public:
    using Fallback = std::function<std::optional<qint64>()>;

    explicit IdleTime(QDBusConnection bus = QDBusConnection::sessionBus(), Fallback fallback = {});

    // Milliseconds without input; none when no source can tell.
    std::optional<qint64> idleMilliseconds();
    // The source that answered last ("mutter", "screensaver", "fallback"), empty when none.
    const QString &source() const { return m_source; }

private:
    std::optional<qint64> ask(const QString &service, const QString &path, const QString &interface,
                              const QString &method);

    QDBusConnection m_bus;
    Fallback m_fallback;
    bool m_mutterFailed = false;
    bool m_screenSaverFailed = false;
    QString m_source;
};
