#include "ui/icons.h"

#include "sip/account_status.h"

#include <QFile>
#include <QStringView>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// A phone icon and the freedesktop names that stand in for it. The first name is the icon; the
// others, when given, name the other states of the same toggle or set, which the theme must have
// too, so that a toggle or a set never mixes the theme's pictures with the phone's own.
struct ThemeName
{
    QStringView name;
    QStringView theme;
    QStringView partner;
    QStringView secondPartner = {};
};

constexpr ThemeName kThemeNames[] = {
    {u"halcyra", u"halcyra", {}},
    {u"call", u"call-start", {}},
    {u"hangup", u"call-stop", {}},
    {u"video-call", u"camera-web", {}},
    {u"message", u"mail-message-new", {}},
    {u"hold", u"media-playback-pause", {}},
    {u"redial", u"view-refresh", {}},
    {u"clear", u"edit-clear", {}},
    {u"record", u"media-record", {}},
    {u"menu", u"open-menu", {}},
    {u"mic", u"audio-input-microphone", u"microphone-sensitivity-muted"},
    {u"mic-muted", u"microphone-sensitivity-muted", u"audio-input-microphone"},
    {u"speaker", u"audio-volume-high", u"audio-volume-muted"},
    {u"speaker-muted", u"audio-volume-muted", u"audio-volume-high"},
    {u"contacts", u"x-office-address-book", {}},
    {u"logs", u"document-open-recent", {}},
    {u"phone", u"phone", {}},
    // The kinds of logged calls, shown side by side in the call history.
    {u"call-outgoing", u"call-outgoing", u"call-incoming", u"call-missed"},
    {u"call-incoming", u"call-incoming", u"call-outgoing", u"call-missed"},
    {u"call-missed", u"call-missed", u"call-outgoing", u"call-incoming"},
    {u"find", u"edit-find", {}},
    {u"person", u"avatar-default", {}},
};

bool ThemeHas(QStringView name)
{
    return name.isEmpty() || QIcon::hasThemeIcon(name.toString());
}

QIcon OwnIcon(const QString &name)
{
    const QString path = u":/icons/"_s + name + u".svg"_s;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

QIcon PhoneIcon(const QString &name)
{
    const auto *entry = std::find_if(std::begin(kThemeNames), std::end(kThemeNames),
                                     [&name](const ThemeName &t) { return t.name == name; });
    if (entry != std::end(kThemeNames)) {
        const QString theme = entry->theme.toString();
        if (QIcon::hasThemeIcon(theme) && ThemeHas(entry->partner) && ThemeHas(entry->secondPartner))
            return QIcon::fromTheme(theme);
    }
    return OwnIcon(name);
}

QIcon StatusIconFor(int icon)
{
    switch (icon) {
    case StatusIcon::Idle: return OwnIcon(u"idle"_s);
    case StatusIcon::Online: return OwnIcon(u"online"_s);
    case StatusIcon::OnlineSecure: return OwnIcon(u"online-secure"_s);
    case StatusIcon::Away: return OwnIcon(u"away"_s);
    case StatusIcon::DoNotDisturb: return OwnIcon(u"do-not-disturb"_s);
    case StatusIcon::IncorrectPassword: return OwnIcon(u"incorrect-password"_s);
    default: return {};
    }
}

QIcon PresenceIcon(int image)
{
    // By the contacts' image index: unknown, offline, away, online, on the phone, the blink
    // frame of a ringing contact, busy, no presence.
    static const QStringView names[]
        = {u"unknown", u"offline", u"away", u"online", u"on-phone", u"blank", u"busy", u"none"};
    if (image < 0 || image >= static_cast<int>(std::size(names)))
        return {};
    return OwnIcon(u"presence-"_s + names[image].toString());
}
