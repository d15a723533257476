#include "sip/account_status.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;

inline void PrintTo(const StatusDecision &d, std::ostream *os)
{
    *os << "{skip " << d.skip << ", \"" << d.text.toStdString() << "\", icon " << d.icon << ", raise " << d.raiseWindow
        << ", editor " << d.openEditor << ", registered " << d.registered << ", tray " << d.refreshTray << "}";
}

namespace {

// A running engine with a registered main account and no call: the status shows "Online".
StatusFacts Registered()
{
    StatusFacts facts;
    facts.engineRunning = true;
    facts.mainAccountValid = true;
    facts.account = {true, true, 200, u"OK"_s};
    facts.accountTransport = u"udp"_s;
    facts.autoAnswer = u"all"_s;
    return facts;
}

StatusDecision Shown(const QString &text, int icon, bool tray)
{
    StatusDecision decision;
    decision.text = text;
    decision.icon = icon;
    decision.refreshTray = tray;
    return decision;
}

StatusDecision Online(const QString &text, int icon = StatusIcon::Online)
{
    StatusDecision decision = Shown(text, icon, true);
    decision.registered = true;
    return decision;
}

TEST(AccountStatusTest, DecidesTheStatusLine)
{
    struct Case
    {
        const char *name;
        std::function<void(StatusFacts &)> arrange;
        StatusDecision decision;
    };
    StatusDecision skipped;
    skipped.skip = true;
    StatusDecision wrongPassword = Shown(u"Incorrect Password"_s, StatusIcon::IncorrectPassword, false);
    wrongPassword.raiseWindow = true;
    StatusDecision wrongPasswordWithEditor = wrongPassword;
    wrongPasswordWithEditor.openEditor = true;
    StatusDecision noEngineWithEditor = Shown(u"Halcyra"_s, StatusIcon::Idle, false);
    noEngineWithEditor.openEditor = true;

    const Case cases[] = {
        {"a call keeps its own status", [](StatusFacts &f) { f.callInProgress = true; }, skipped},
        {"a dash shows the account state even during a call",
         [](StatusFacts &f) {
             f.callInProgress = true;
             f.text = u"-"_s;
         },
         Online(u"Online"_s)},
        {"a given text during a call",
         [](StatusFacts &f) {
             f.callInProgress = true;
             f.text = u"Calling..."_s;
         },
         Shown(u"Calling..."_s, StatusIcon::Idle, false)},
        {"a given text with its icon refreshes the tray",
         [](StatusFacts &f) {
             f.text = u"Ready"_s;
             f.icon = StatusIcon::Online;
         },
         Shown(u"Ready"_s, StatusIcon::Online, true)},
        {"a given text without icon",
         [](StatusFacts &f) {
             f.text = u"Ready"_s;
             f.icon = StatusIcon::None;
         },
         Shown(u"Ready"_s, StatusIcon::None, true)},
        {"no engine", [](StatusFacts &f) { f = StatusFacts(); }, Shown(u"Halcyra"_s, StatusIcon::Idle, false)},
        {"no engine, the editor flag opens the editor",
         [](StatusFacts &f) {
             f = StatusFacts();
             f.openEditorOnAuthFailure = true;
         },
         noEngineWithEditor},
        {"no engine ignores a call in progress",
         [](StatusFacts &f) {
             f = StatusFacts();
             f.callInProgress = true;
         },
         Shown(u"Halcyra"_s, StatusIcon::Idle, false)},
        {"only the local account: the tray is refreshed",
         [](StatusFacts &f) {
             f.mainAccountValid = false;
             f.enableLocalAccount = true;
         },
         Shown(u"Halcyra"_s, StatusIcon::Idle, true)},
        {"an account without registration is idle",
         [](StatusFacts &f) {
             f.account = {true, false, 0, {}};
         },
         Shown(u"Idle"_s, StatusIcon::Idle, true)},
        {"online", [](StatusFacts &) {}, Online(u"Online"_s)},
        {"online over TLS",
         [](StatusFacts &f) {
             f.accountTransport = u"tls"_s;
             f.tlsTransport = true;
         },
         Online(u"Online"_s, StatusIcon::OnlineSecure)},
        {"a TLS account without TLS transport", [](StatusFacts &f) { f.accountTransport = u"tls"_s; },
         Online(u"Online"_s)},
        {"away", [](StatusFacts &f) { f.presenceState = PresenceState::Away; }, Online(u"Away"_s, StatusIcon::Away)},
        {"do not disturb has no suffix",
         [](StatusFacts &f) {
             f.presenceState = PresenceState::DoNotDisturb;
             f.autoConference = true;
             f.singleMode = false;
         },
         Online(u"Do Not Disturb"_s, StatusIcon::DoNotDisturb)},
        {"auto conference outside single call mode",
         [](StatusFacts &f) {
             f.autoConference = true;
             f.singleMode = false;
             f.autoAnswerSwitch = true;
             f.autoAnswer = u"button"_s;
         },
         Online(u"Online (Auto Conference)"_s)},
        {"auto conference in single call mode gives way to auto answer",
         [](StatusFacts &f) {
             f.autoConference = true;
             f.autoAnswerSwitch = true;
             f.autoAnswer = u"button"_s;
         },
         Online(u"Online (Auto Answer)"_s)},
        {"auto answer while away",
         [](StatusFacts &f) {
             f.presenceState = PresenceState::Away;
             f.autoAnswerSwitch = true;
             f.autoAnswer = u"button"_s;
         },
         Online(u"Away (Auto Answer)"_s, StatusIcon::Away)},
        {"auto answer of all calls is no button switch", [](StatusFacts &f) { f.autoAnswerSwitch = true; },
         Online(u"Online"_s)},
        {"registration in progress",
         [](StatusFacts &f) {
             f.account = {true, true, 100, u"In Progress"_s};
         },
         Shown(u"Connecting..."_s, StatusIcon::Idle, false)},
        {"401 without the editor flag",
         [](StatusFacts &f) {
             f.account = {true, true, 401, u"Unauthorized"_s};
         },
         wrongPassword},
        {"403 with the editor flag",
         [](StatusFacts &f) {
             f.account = {true, true, 403, u"Forbidden"_s};
             f.openEditorOnAuthFailure = true;
         },
         wrongPasswordWithEditor},
        {"another failure shows its phrase",
         [](StatusFacts &f) {
             f.account = {true, true, 503, u"io error"_s};
         },
         Shown(u"io error"_s, StatusIcon::Idle, false)},
        {"another failure with the given icon",
         [](StatusFacts &f) {
             f.account = {true, true, 404, u"Not Found"_s};
             f.icon = StatusIcon::Away;
         },
         Shown(u"Not Found"_s, StatusIcon::Away, true)},
        {"no phrase: the response code",
         [](StatusFacts &f) {
             f.account = {true, true, 499, u"Default status message"_s};
         },
         Shown(u"Response Code: 499"_s, StatusIcon::Idle, false)},
        {"no phrase wins over no registration",
         [](StatusFacts &f) {
             f.account = {true, false, 0, u"Default status message"_s};
         },
         Shown(u"Response Code: 0"_s, StatusIcon::Idle, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatusFacts facts = Registered();
        c.arrange(facts);
        EXPECT_EQ(DecideStatus(facts), c.decision);
    }
}

} // namespace
