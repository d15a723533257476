// The main window's side of presence: the watcher of the contacts' presence, the phone's own
// published state and the idle check that makes it away.
#include "ui/main_dlg.h"

#include "app/app_settings.h"
#include "app/idle_time.h"
#include "app/translation.h"
#include "contacts/contacts_store.h"
#include "contacts/presence_watcher.h"
#include "sip/account_status.h"
#include "sip/engine_text.h"
#include "ui/x11_idle.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Idle time is polled every 5000 ms while the idle timer runs.
constexpr int kIdleCheckMilliseconds = 5000;

} // namespace

void CmainDlg::createPresence()
{
    m_presence
        = std::make_unique<PresenceWatcher>(*m_contacts, m_engineControl->engine(), *m_engineControl, m_settings);
    connect(m_presence.get(), &PresenceWatcher::subscribeFailed, this, [this](const QString &number, int status) {
        showTrayBalloon(Translate(u"Presence Subscription"_s) + u"\r\n"_s + number, EngineErrorText(status));
    });
    m_idleTime = std::make_unique<IdleTime>(QDBusConnection::sessionBus(), &X11IdleMilliseconds);
    // Wrapped in a function so the source can be replaced; runIdleCheck treats an empty function
    // as no source.
    m_idleSource = [this] { return m_idleTime->idleMilliseconds(); };
    m_idleTimer.setInterval(kIdleCheckMilliseconds);
    connect(&m_idleTimer, &QTimer::timeout, this, &CmainDlg::runIdleCheck);
}

void CmainDlg::publishStatus(bool idle, bool quiet)
{
    if (!m_engineControl->isRunning())
        return;
    // Busy is wanted only when incoming calls are denied by the button and DND is on.
    const bool busyWish = m_settings.denyIncoming == u"button"_s && m_settings.DND;
    // Nothing is returned when no change is needed. The remembered activity changes only after the
    // engine accepts the publication, so a failed one is chosen again next time.
    if (const std::optional<PublishChoice> choice = ChoosePublish(m_publishedActivity, busyWish, idle)) {
        if (m_engineControl->engine().publishPresence(choice->rpid, choice->note) == EngineStatus::Success)
            m_publishedActivity = choice->activity;
    }
    if (!quiet)
        m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
}

void CmainDlg::runIdleCheck()
{
    // While Busy is published, idle checks never replace it.
    if (!m_engineControl->isRunning() || m_publishedActivity == PublishedActivity::Busy)
        return;
    // Time since the last check. On the first check after the engine starts the clock is invalid,
    // so 5000 ms is assumed and the clock is started.
    const qint64 elapsed = m_idleClock.isValid() ? m_idleClock.restart() : kIdleCheckMilliseconds;
    if (!m_idleClock.isValid())
        m_idleClock.start();
    const std::optional<qint64> idle = m_idleSource ? m_idleSource() : std::nullopt;
    if (!idle && !m_idleUnknownTold) {
        // Without a source the phone never goes away by itself; said once.
        m_idleUnknownTold = true;
        std::fprintf(stderr, "Halcyra: the desktop's idle time is not available; presence stays online\n");
    }
    // The check is told whether Away is published now, so it can choose between going away, coming
    // back or nothing.
    switch (m_idleCheck.check(idle, elapsed, m_publishedActivity == PublishedActivity::Away)) {
    case IdleCheck::Step::GoAway: publishStatus(false, false); break;
    case IdleCheck::Step::ComeBack: publishStatus(true, false); break;
    case IdleCheck::Step::Nothing: break;
    }
}

// Away and Do Not Disturb are the published presence.
int CmainDlg::presenceState() const
{
    return m_publishedActivity;
}
