#include "sip/incoming_policy.h"

#include "sip/party_address.h"
#include "sip/reg_exp.h"
#include "sip/sip_address.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBusyHere = 486;
constexpr int kRequestTerminated = 487;

// `UM_PLAY_SOUND` kinds.
constexpr int kSoundRingFile = 0;
constexpr int kSoundRingTone = 5;
constexpr int kSoundCallWaiting = 6;

QString HeaderText(const IncomingCallFacts &facts, const char *name)
{
    if (!facts.header)
        return {};
    return QString::fromUtf8(facts.header(QByteArray(name)));
}

// A call the engine still lists after it ended takes no part in the checks.
std::vector<const CallSnapshot *> LiveOtherCalls(const IncomingCallFacts &facts)
{
    std::vector<const CallSnapshot *> calls;
    for (const CallSnapshot &other : facts.otherCalls) {
        if (other.callId != facts.call.callId && other.state != CallState::Disconnected)
            calls.push_back(&other);
    }
    return calls;
}

// The refusal reason of `denyIncoming`, or none when the call may pass.
std::optional<QString> DenyReason(const AppSettings &settings, const SipAddress &local, const SipAddress &caller)
{
    const QString &mode = settings.denyIncoming;
    const AccountConfig &account = settings.account;
    const bool accountConfigured = settings.accountId != 0;
    bool denied = false;
    if (mode == u"all")
        denied = true;
    else if (mode == u"button")
        return settings.DND ? std::optional<QString>(u"Do Not Disturb"_s) : std::nullopt;
    else if (mode == u"user")
        denied = local.user != account.username;
    else if (mode == u"domain")
        denied = accountConfigured && local.host != account.domain;
    else if (mode == u"rdomain")
        denied = accountConfigured && caller.host != account.domain;
    else if (mode == u"address")
        denied = local.user != account.username || (!account.domain.isEmpty() && local.host != account.domain);
    return denied ? std::optional<QString>(u"Denied"_s) : std::nullopt;
}

struct AutoAnswerRule
{
    bool applies = false;
    int delaySeconds = 0;
};

// "answer-after=N" in a Call-Info value (already in lower case); none without it.
std::optional<int> AnswerAfterSeconds(const QString &callInfo)
{
    static const std::optional<RegExp> pattern = RegExp::compile(u"answer-after={[0-9]+}");
    std::vector<RegExp::Capture> groups;
    if (!pattern || !pattern->match(callInfo, &groups) || groups.size() != 1)
        return std::nullopt;
    const QStringView digits = QStringView(callInfo).sliced(groups[0].start, groups[0].end - groups[0].start);
    return std::min(ParseNumber(digits), kMaxAutoAnswerDelaySeconds);
}

AutoAnswerRule DecideAutoAnswer(const AppSettings &settings, const IncomingCallFacts &facts)
{
    AutoAnswerRule rule{false, settings.autoAnswerDelay};
    const QString &mode = settings.autoAnswer;
    if (mode == u"all") {
        rule.applies = true;
    } else if (mode == u"button") {
        rule.applies = settings.AA;
    } else if (mode == u"header") {
        const QString flag = HeaderText(facts, "X-AUTOANSWER").toLower();
        const QString callInfo = HeaderText(facts, "Call-Info").toLower();
        if (flag == u"true" || flag == u"1" || callInfo.contains(u"auto answer")) {
            rule.applies = true;
        } else if (const std::optional<int> seconds = AnswerAfterSeconds(callInfo)) {
            rule.applies = true;
            rule.delaySeconds = *seconds;
        }
    }
    rule.delaySeconds = std::min(rule.delaySeconds, kMaxAutoAnswerDelaySeconds);
    return rule;
}

IncomingDecision Refused(IncomingDecision decision, int code, const QString &reason = {})
{
    decision.outcome = IncomingOutcome::Refuse;
    decision.refuseCode = code;
    decision.refuseReason = reason;
    return decision;
}

void ReadCallerIdentity(const IncomingCallFacts &facts, IncomingDecision *decision)
{
    const QString diversion = HeaderText(facts, "Diversion");
    if (!diversion.isEmpty()) {
        const SipAddress diverted = ParseSipAddress(diversion);
        decision->divertedFrom = diverted.user.isEmpty() ? diverted.host : diverted.user;
    }
    decision->assertedIdentity = HeaderText(facts, "P-Asserted-Identity");
    if (decision->assertedIdentity.isEmpty())
        decision->assertedIdentity = HeaderText(facts, "Remote-Party-Id");
}

void Ring(const AppSettings &settings, const IncomingCallFacts &facts, const std::vector<const CallSnapshot *> &others,
          const QString &callerUser, IncomingDecision *decision)
{
    decision->outcome = IncomingOutcome::Ring;
    if (!settings.startHidden) {
        decision->remoteUserAgent = HeaderText(facts, "User-Agent");
        decision->postIncomingCall = true;
    }
    decision->waitingCall
        = std::any_of(others.begin(), others.end(), [](const CallSnapshot *call) { return !IsRinging(*call); });
    if (!decision->waitingCall) {
        if (settings.ringingSound.isEmpty())
            decision->sounds.push_back({kSoundRingTone, {}});
        else
            decision->sounds.push_back({kSoundRingFile, settings.ringingSound});
    }
    decision->ringIndicator = true;
    if (!settings.cmdCallRing.isEmpty())
        decision->hooks.push_back({settings.cmdCallRing, callerUser});
    if (settings.localDTMF && decision->waitingCall)
        decision->sounds.push_back({kSoundCallWaiting, {}});
}

} // namespace

IncomingDecision DecideIncomingCall(const AppSettings &settings, const IncomingCallFacts &facts)
{
    IncomingDecision decision;
    const SipAddress caller = ParseSipAddress(facts.call.remoteAddress);
    decision.remoteName = caller.displayName;
    decision.preferLocalCodecOrder = settings.forceCodec;
    if (!settings.cmdIncomingCall.isEmpty())
        decision.hooks.push_back({settings.cmdIncomingCall, caller.user});

    const std::vector<const CallSnapshot *> others = LiveOtherCalls(facts);
    const QString callerKey = PartyKey(caller);
    for (const CallSnapshot *other : others) {
        if (PartyKey(other->remoteAddress) == callerKey)
            return Refused(std::move(decision), kBusyHere);
    }
    const qsizetype count = qsizetype(others.size()) + (facts.call.state != CallState::Disconnected ? 1 : 0);
    if ((!settings.callWaiting && count > 1)
        || (settings.maxConcurrentCalls > 0 && count > settings.maxConcurrentCalls))
        return Refused(std::move(decision), kBusyHere);

    if (!facts.mainWindowExists) {
        decision.outcome = IncomingOutcome::LeaveAlone;
        return decision;
    }

    ReadCallerIdentity(facts, &decision);

    if (!facts.call.sipCallId.isEmpty() && facts.answeredCallIds.contains(facts.call.sipCallId))
        return Refused(std::move(decision), kRequestTerminated);

    if (const std::optional<QString> reason = DenyReason(settings, ParseSipAddress(facts.call.localAddress), caller))
        return Refused(std::move(decision), kBusyHere, *reason);

    decision.lastCallNumber = caller.user;

    const AutoAnswerRule autoAnswer = DecideAutoAnswer(settings, facts);
    if (autoAnswer.applies && autoAnswer.delaySeconds > 0) {
        if (!facts.autoAnswerPending)
            decision.autoAnswerDelaySeconds = autoAnswer.delaySeconds;
    } else if (autoAnswer.applies && others.empty()) {
        decision.outcome = IncomingOutcome::AutoAnswer;
        return decision;
    }

    Ring(settings, facts, others, caller.user, &decision);
    return decision;
}
