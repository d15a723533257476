#pragma once

#include "sip/engine.h"

#include <QString>

#include <optional>

// What a contact's row shows for a buddy's last report: the presence picture (0 unknown,
// 1 offline, 2 away, 3 online, 4 on the phone, 6 busy), whether its phone rings, and the status
// text (the note, else "Online" or "Offline").
struct BuddyShown
{
    int image = 0;
    bool ringing = false;
    QString info;
};
BuddyShown ShownForBuddy(const BuddyPresence &presence);

// The phone's own published activity, as the status line knows it.
namespace PublishedActivity {
inline constexpr int Online = 1;
inline constexpr int Away = 2;
inline constexpr int Busy = 3;
} // namespace PublishedActivity

// What to publish: the activity it becomes, the RPID activity and the note.
struct PublishChoice
{
    int activity = PublishedActivity::Online;
    QString rpid;
    QString note;
};
// From the activity published now, the wish to be busy (Do Not Disturb with incoming calls
// denied by the button) and idle (true: at the desk, false: away). None when nothing changes:
// busy stays busy while the wish lasts.
std::optional<PublishChoice> ChoosePublish(int published, bool busyWish, bool idle);

// The idle check run every 5 seconds: 120 checks without input (ten minutes) make the phone
// away, the first input afterwards brings it back.
class IdleCheck
{
public:
    static constexpr int kQuietChecks = 120;
    enum class Step { Nothing, GoAway, ComeBack };

    // idleMilliseconds: how long the desktop has seen no input, none when it cannot tell (the
    // phone then stays as it is); elapsedMilliseconds: since the previous check; away: the
    // published activity is away.
    Step check(std::optional<qint64> idleMilliseconds, qint64 elapsedMilliseconds, bool away);
    int quietChecks() const { return m_quiet; }

private:
    std::optional<qint64> m_lastIdle;
    int m_quiet = 0;
};
