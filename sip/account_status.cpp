#include "sip/account_status.h"

#include "app/translation.h"

using namespace Qt::StringLiterals;

namespace {

// The engine's text for a status it has no phrase for.
const QString kDefaultStatusMessage = u"Default status message"_s;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;

QString Connecting()
{
    return Translate(u"Connecting"_s) + u"..."_s;
}

QString AutoSuffix(const StatusFacts &facts)
{
    if (facts.autoConference && !facts.singleMode)
        return u" (%1)"_s.arg(Translate(u"Auto Conference"_s));
    if (facts.autoAnswer == u"button"_s && facts.autoAnswerSwitch)
        return u" (%1)"_s.arg(Translate(u"Auto Answer"_s));
    return {};
}

void DecideOnline(const StatusFacts &facts, StatusDecision &decision)
{
    decision.registered = true;
    if (facts.presenceState == PresenceState::DoNotDisturb) {
        decision.text = Translate(u"Do Not Disturb"_s);
        decision.icon = StatusIcon::DoNotDisturb;
        return;
    }
    if (facts.presenceState == PresenceState::Away) {
        decision.text = Translate(u"Away"_s);
        decision.icon = StatusIcon::Away;
    } else {
        decision.text = Translate(u"Online"_s);
        const bool secure = facts.accountTransport == u"tls"_s && facts.tlsTransport;
        decision.icon = secure ? StatusIcon::OnlineSecure : StatusIcon::Online;
    }
    decision.text += AutoSuffix(facts);
}

// Returns whether the state is the idle one (an account without registration).
bool DecideRegistration(const StatusFacts &facts, StatusDecision &decision)
{
    const AccountInfo &info = facts.account;
    decision.icon = facts.icon;
    if (info.statusText == kDefaultStatusMessage) {
        decision.text = u"%1: %2"_s.arg(Translate(u"Response Code"_s)).arg(info.statusCode);
    } else if (!info.hasRegistration) {
        decision.text = Translate(u"Idle"_s);
        decision.icon = StatusIcon::Idle;
        return true;
    } else if (info.statusText == u"OK"_s) {
        DecideOnline(facts, decision);
    } else if (info.statusText == u"In Progress"_s) {
        decision.text = Connecting();
    } else if (info.statusCode == kUnauthorized || info.statusCode == kForbidden) {
        decision.raiseWindow = true;
        decision.text = Translate(u"Incorrect Password"_s);
        decision.icon = StatusIcon::IncorrectPassword;
        decision.openEditor = facts.openEditorOnAuthFailure;
    } else {
        decision.text = Translate(info.statusText);
    }
    return false;
}

bool TrayRefreshed(const StatusFacts &facts, int icon, bool idle)
{
    if (facts.engineRunning && !facts.mainAccountValid && facts.enableLocalAccount)
        return true;
    if (icon == StatusIcon::IncorrectPassword)
        return false;
    return icon != StatusIcon::Idle || idle;
}

} // namespace

StatusDecision DecideStatus(const StatusFacts &facts)
{
    StatusDecision decision;
    if (facts.text.isEmpty() && facts.engineRunning && facts.callInProgress) {
        decision.skip = true;
        return decision;
    }
    bool idle = false;
    if (!facts.text.isEmpty() && facts.text != u"-"_s) {
        decision.text = facts.text;
        decision.icon = facts.icon;
    } else if (facts.engineRunning && facts.mainAccountValid) {
        idle = DecideRegistration(facts, decision);
    } else {
        decision.text = u"Halcyra"_s;
        decision.icon = StatusIcon::Idle;
        decision.openEditor = facts.openEditorOnAuthFailure;
    }
    decision.refreshTray = TrayRefreshed(facts, decision.icon, idle);
    return decision;
}
