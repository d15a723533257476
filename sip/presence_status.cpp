#include "sip/presence_status.h"

using namespace Qt::StringLiterals;

BuddyShown ShownForBuddy(const BuddyPresence &presence)
{
    BuddyShown shown;
    if (!presence.known) {
        shown.image = 0;
    } else if (!presence.online) {
        shown.image = 1;
    } else {
        if (presence.activity.endsWith(u"on-the-phone"_s))
            shown.image = 4;
        else if (presence.activity.endsWith(u"away"_s))
            shown.image = 2;
        else if (presence.activity.endsWith(u"busy"_s))
            shown.image = 6;
        else
            shown.image = 3;
        if (presence.note == u"On the phone"_s) {
            shown.image = 4;
        } else if (presence.note.startsWith(u"Ring"_s)) {
            shown.image = 4;
            shown.ringing = true;
        }
    }
    shown.info = !presence.note.isEmpty() ? presence.note : presence.online ? u"Online"_s : u"Offline"_s;
    return shown;
}

std::optional<PublishChoice> ChoosePublish(int published, bool busyWish, bool idle)
{
    if (published == PublishedActivity::Busy) {
        if (busyWish)
            return std::nullopt;
        return PublishChoice{PublishedActivity::Online, u"unknown"_s, u"Idle"_s};
    }
    if (busyWish)
        return PublishChoice{PublishedActivity::Busy, u"busy"_s, u"Busy"_s};
    if (idle)
        return PublishChoice{PublishedActivity::Online, u"unknown"_s, u"Idle"_s};
    return PublishChoice{PublishedActivity::Away, u"away"_s, u"Away"_s};
}

IdleCheck::Step IdleCheck::check(std::optional<qint64> idleMilliseconds, qint64 elapsedMilliseconds, bool away)
{
    if (!idleMilliseconds)
        return Step::Nothing;
    // Without input the idle time grows by the time between checks; anything less (a second of
    // slack for the timer) means the user did something.
    const bool quiet = m_lastIdle && *idleMilliseconds >= *m_lastIdle + elapsedMilliseconds - 1000;
    m_lastIdle = idleMilliseconds;
    if (quiet) {
        return ++m_quiet == kQuietChecks ? Step::GoAway : Step::Nothing;
    }
    m_quiet = 0;
    return away ? Step::ComeBack : Step::Nothing;
}
