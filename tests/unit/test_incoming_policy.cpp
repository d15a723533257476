#include "sip/incoming_policy.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <QMap>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Headers = QMap<QByteArray, QByteArray>;
using Sounds = std::vector<std::pair<int, QString>>;

// The active account is alice@example.com; calls are answered by the user.
AppSettings BaseSettings()
{
    AppSettings settings;
    settings.accountId = 1;
    settings.account.username = u"alice"_s;
    settings.account.domain = u"example.com"_s;
    settings.autoAnswer = u"button"_s;
    settings.AA = false;
    settings.localDTMF = true;
    settings.callWaiting = true;
    settings.maxConcurrentCalls = 0;
    return settings;
}

CallSnapshot Call(int callId, const QString &remote, CallRole role, CallState state)
{
    CallSnapshot call;
    call.callId = callId;
    call.role = role;
    call.state = state;
    call.remoteAddress = remote;
    call.localAddress = u"<sip:alice@example.com>"_s;
    call.sipCallId = u"call-"_s + QString::number(callId);
    return call;
}

CallSnapshot NewCall(const QString &remote = u"\"Bob\" <sip:bob@example.com>"_s)
{
    return Call(7, remote, CallRole::Callee, CallState::Incoming);
}

CallSnapshot Connected(int callId, const QString &remote)
{
    return Call(callId, remote, CallRole::Caller, CallState::Confirmed);
}

CallSnapshot Ringing(int callId, const QString &remote)
{
    return Call(callId, remote, CallRole::Callee, CallState::Incoming);
}

IncomingCallFacts Facts(const Headers &headers = {})
{
    IncomingCallFacts facts;
    facts.call = NewCall();
    facts.header = [headers](const QByteArray &name) { return headers.value(name.toLower()); };
    return facts;
}

Sounds SoundsOf(const IncomingDecision &decision)
{
    Sounds sounds;
    for (const SoundRequest &sound : decision.sounds)
        sounds.emplace_back(sound.kind, sound.file);
    return sounds;
}

using SettingsChange = std::function<void(AppSettings &)>;
using FactsChange = std::function<void(IncomingCallFacts &)>;

const SettingsChange kSameSettings = [](AppSettings &) {};
const FactsChange kSameFacts = [](IncomingCallFacts &) {};

TEST(IncomingPolicyTest, RefusesInOrder)
{
    struct Case
    {
        const char *name;
        SettingsChange settings;
        FactsChange facts;
        IncomingOutcome outcome;
        int code;
        QString reason;
    };
    const auto others = [](std::vector<CallSnapshot> calls) {
        return [calls](IncomingCallFacts &facts) { facts.otherCalls = calls; };
    };
    const auto deny = [](QString mode) { return [mode](AppSettings &settings) { settings.denyIncoming = mode; }; };
    const auto local
        = [](QString address) { return [address](IncomingCallFacts &facts) { facts.call.localAddress = address; }; };
    const auto remote
        = [](QString address) { return [address](IncomingCallFacts &facts) { facts.call.remoteAddress = address; }; };
    const FactsChange answeredBefore = [](IncomingCallFacts &facts) { facts.answeredCallIds = {u"call-7"_s}; };
    const FactsChange noWindow = [](IncomingCallFacts &facts) { facts.mainWindowExists = false; };
    const auto Ring = IncomingOutcome::Ring;
    const auto Refuse = IncomingOutcome::Refuse;
    const Case cases[] = {
        {"a plain call rings", kSameSettings, kSameFacts, Ring, 0, {}},
        {"same user at host in another call",
         kSameSettings,
         others({Connected(1, u"\"Robert\" <sip:bob@example.com;transport=tcp>"_s)}),
         Refuse,
         486,
         {}},
        {"same user at host still ringing",
         kSameSettings,
         others({Ringing(1, u"sip:bob@example.com"_s)}),
         Refuse,
         486,
         {}},
        {"same user at another host", kSameSettings, others({Connected(1, u"sip:bob@example.org"_s)}), Ring, 0, {}},
        {"an ended call of the same caller",
         kSameSettings,
         others({Call(1, u"sip:bob@example.com"_s, CallRole::Callee, CallState::Disconnected)}),
         Ring,
         0,
         {}},
        {"the new call among the engine's calls", kSameSettings, others({NewCall()}), Ring, 0, {}},
        {"call waiting off during a call",
         [](AppSettings &s) { s.callWaiting = false; },
         others({Connected(1, u"sip:carol@example.com"_s)}),
         Refuse,
         486,
         {}},
        {"call waiting off, no other call", [](AppSettings &s) { s.callWaiting = false; }, kSameFacts, Ring, 0, {}},
        {"call waiting off, the other call ended",
         [](AppSettings &s) { s.callWaiting = false; },
         others({Call(1, u"sip:carol@example.com"_s, CallRole::Caller, CallState::Disconnected)}),
         Ring,
         0,
         {}},
        {"third call above a limit of 2",
         [](AppSettings &s) { s.maxConcurrentCalls = 2; },
         others({Connected(1, u"sip:carol@example.com"_s), Connected(2, u"sip:dave@example.com"_s)}),
         Refuse,
         486,
         {}},
        {"second call within a limit of 2",
         [](AppSettings &s) { s.maxConcurrentCalls = 2; },
         others({Connected(1, u"sip:carol@example.com"_s)}),
         Ring,
         0,
         {}},
        {"a ringing call counts toward the limit",
         [](AppSettings &s) { s.maxConcurrentCalls = 1; },
         others({Ringing(1, u"sip:carol@example.com"_s)}),
         Refuse,
         486,
         {}},
        // Answering the new call ends the other one in single-call mode; nothing is refused here.
        {"single-call mode lets a second call ring",
         [](AppSettings &s) { s.singleMode = true; },
         others({Connected(1, u"sip:carol@example.com"_s)}),
         Ring,
         0,
         {}},
        {"main window gone", kSameSettings, noWindow, IncomingOutcome::LeaveAlone, 0, {}},
        {"limits come before the window check",
         [](AppSettings &s) { s.callWaiting = false; },
         [](IncomingCallFacts &f) {
             f.mainWindowExists = false;
             f.otherCalls = {Connected(1, u"sip:carol@example.com"_s)};
         },
         Refuse,
         486,
         {}},
        {"Call-ID answered before", kSameSettings, answeredBefore, Refuse, 487, {}},
        {"another Call-ID answered before",
         kSameSettings,
         [](IncomingCallFacts &f) { f.answeredCallIds = {u"call-1"_s}; },
         Ring,
         0,
         {}},
        {"answered Call-ID before deny all", deny(u"all"_s), answeredBefore, Refuse, 487, {}},
        {"duplicate before answered Call-ID",
         kSameSettings,
         [](IncomingCallFacts &f) {
             f.answeredCallIds = {u"call-7"_s};
             f.otherCalls = {Connected(1, u"sip:bob@example.com"_s)};
         },
         Refuse,
         486,
         {}},
        {"deny all", deny(u"all"_s), kSameFacts, Refuse, 486, u"Denied"_s},
        {"deny button with DND on",
         [](AppSettings &s) {
             s.denyIncoming = u"button"_s;
             s.DND = true;
         },
         kSameFacts, Refuse, 486, u"Do Not Disturb"_s},
        {"deny button with DND off", deny(u"button"_s), kSameFacts, Ring, 0, {}},
        {"DND without deny button", [](AppSettings &s) { s.DND = true; }, kSameFacts, Ring, 0, {}},
        {"deny user, another local user", deny(u"user"_s), local(u"<sip:bob2@example.com>"_s), Refuse, 486,
         u"Denied"_s},
        {"deny user, own user at any host", deny(u"user"_s), local(u"<sip:alice@10.0.0.1>"_s), Ring, 0, {}},
        {"deny domain, another local host", deny(u"domain"_s), local(u"<sip:alice@10.0.0.1>"_s), Refuse, 486,
         u"Denied"_s},
        {"deny domain, own domain", deny(u"domain"_s), local(u"<sip:other@example.com>"_s), Ring, 0, {}},
        {"deny domain without an account",
         [](AppSettings &s) {
             s.denyIncoming = u"domain"_s;
             s.accountId = 0;
         },
         local(u"<sip:alice@10.0.0.1>"_s),
         Ring,
         0,
         {}},
        {"deny rdomain, caller elsewhere", deny(u"rdomain"_s), remote(u"sip:bob@example.org"_s), Refuse, 486,
         u"Denied"_s},
        {"deny rdomain, caller in the domain", deny(u"rdomain"_s), kSameFacts, Ring, 0, {}},
        {"deny rdomain without an account",
         [](AppSettings &s) {
             s.denyIncoming = u"rdomain"_s;
             s.accountId = 0;
         },
         remote(u"sip:bob@example.org"_s),
         Ring,
         0,
         {}},
        {"deny address, another user", deny(u"address"_s), local(u"<sip:bob2@example.com>"_s), Refuse, 486,
         u"Denied"_s},
        {"deny address, another host", deny(u"address"_s), local(u"<sip:alice@10.0.0.1>"_s), Refuse, 486, u"Denied"_s},
        {"deny address, own address", deny(u"address"_s), kSameFacts, Ring, 0, {}},
        {"deny address, no domain to compare",
         [](AppSettings &s) {
             s.denyIncoming = u"address"_s;
             s.account.domain.clear();
         },
         local(u"<sip:alice@10.0.0.1>"_s),
         Ring,
         0,
         {}},
        {"deny with an unknown value", deny(u"ALL"_s), kSameFacts, Ring, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = BaseSettings();
        c.settings(settings);
        IncomingCallFacts facts = Facts();
        c.facts(facts);
        const IncomingDecision decision = DecideIncomingCall(settings, facts);
        EXPECT_EQ(decision.outcome, c.outcome);
        EXPECT_EQ(decision.refuseCode, c.code);
        EXPECT_EQ(decision.refuseReason, c.reason);
        const bool rings = c.outcome == IncomingOutcome::Ring;
        EXPECT_EQ(decision.postIncomingCall, rings);
        EXPECT_EQ(decision.ringIndicator, rings);
        EXPECT_EQ(decision.lastCallNumber.has_value(), rings);
        if (!rings) {
            EXPECT_TRUE(decision.sounds.empty());
        }
    }
}

TEST(IncomingPolicyTest, DecidesAutoAnswer)
{
    struct Case
    {
        const char *name;
        SettingsChange settings;
        Headers headers;
        FactsChange facts;
        IncomingOutcome outcome;
        int delaySeconds;
    };
    const auto mode = [](QString value, int delay = 0) {
        return [value, delay](AppSettings &settings) {
            settings.autoAnswer = value;
            settings.autoAnswerDelay = delay;
        };
    };
    const FactsChange duringCall
        = [](IncomingCallFacts &f) { f.otherCalls = {Connected(1, u"sip:carol@example.com"_s)}; };
    const FactsChange pending = [](IncomingCallFacts &f) { f.autoAnswerPending = true; };
    const auto Now = IncomingOutcome::AutoAnswer;
    const auto Ring = IncomingOutcome::Ring;
    const Case cases[] = {
        {"all", mode(u"all"_s), {}, kSameFacts, Now, 0},
        {"all after a delay", mode(u"all"_s, 5), {}, kSameFacts, Ring, 5},
        {"a delay while another is pending", mode(u"all"_s, 5), {}, pending, Ring, 0},
        {"a negative delay answers now", mode(u"all"_s, -3), {}, kSameFacts, Now, 0},
        {"all during another call", mode(u"all"_s), {}, duringCall, Ring, 0},
        {"all beside another ringing call",
         mode(u"all"_s),
         {},
         [](IncomingCallFacts &f) { f.otherCalls = {Ringing(1, u"sip:carol@example.com"_s)}; },
         Ring,
         0},
        {"button with AA on",
         [](AppSettings &s) {
             s.autoAnswer = u"button"_s;
             s.AA = true;
         },
         {},
         kSameFacts,
         Now,
         0},
        {"button with AA off", mode(u"button"_s), {}, kSameFacts, Ring, 0},
        {"AA on without button",
         [](AppSettings &s) {
             s.autoAnswer = u"header"_s;
             s.AA = true;
         },
         {},
         kSameFacts,
         Ring,
         0},
        {"header X-AUTOANSWER TRUE", mode(u"header"_s), {{"x-autoanswer", "TRUE"}}, kSameFacts, Now, 0},
        {"header X-AUTOANSWER 1", mode(u"header"_s), {{"x-autoanswer", "1"}}, kSameFacts, Now, 0},
        {"header X-AUTOANSWER yes", mode(u"header"_s), {{"x-autoanswer", "yes"}}, kSameFacts, Ring, 0},
        {"header X-AUTOANSWER keeps the set delay",
         mode(u"header"_s, 4),
         {{"x-autoanswer", "true"}},
         kSameFacts,
         Ring,
         4},
        {"header without headers", mode(u"header"_s), {}, kSameFacts, Ring, 0},
        {"Call-Info auto answer",
         mode(u"header"_s),
         {{"call-info", "<http://pbx/x>;info=Auto Answer"}},
         kSameFacts,
         Now,
         0},
        {"Call-Info answer-after",
         mode(u"header"_s),
         {{"call-info", "<sip:pbx.example.com>;answer-after=3"}},
         kSameFacts,
         Ring,
         3},
        {"Call-Info Answer-After in capitals",
         mode(u"header"_s, 9),
         {{"call-info", "<sip:p>;Answer-After=7"}},
         kSameFacts,
         Ring,
         7},
        {"Call-Info answer-after=0 replaces the set delay",
         mode(u"header"_s, 10),
         {{"call-info", "<sip:p>;answer-after=0"}},
         kSameFacts,
         Now,
         0},
        {"Call-Info answer-after without digits",
         mode(u"header"_s),
         {{"call-info", "<sip:p>;answer-after="}},
         kSameFacts,
         Ring,
         0},
        {"Call-Info huge answer-after",
         mode(u"header"_s),
         {{"call-info", "<sip:p>;answer-after=99999999999"}},
         kSameFacts,
         Ring,
         kMaxAutoAnswerDelaySeconds},
        {"header mode during another call", mode(u"header"_s), {{"x-autoanswer", "true"}}, duringCall, Ring, 0},
        {"an unknown mode", mode(u"always"_s), {{"x-autoanswer", "true"}}, kSameFacts, Ring, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = BaseSettings();
        c.settings(settings);
        IncomingCallFacts facts = Facts(c.headers);
        c.facts(facts);
        const IncomingDecision decision = DecideIncomingCall(settings, facts);
        EXPECT_EQ(decision.outcome, c.outcome);
        EXPECT_EQ(decision.autoAnswerDelaySeconds, c.delaySeconds);
        EXPECT_EQ(decision.lastCallNumber, std::optional<QString>(u"bob"_s));
        if (c.outcome == IncomingOutcome::AutoAnswer) {
            EXPECT_FALSE(decision.postIncomingCall);
            EXPECT_TRUE(decision.sounds.empty());
            EXPECT_FALSE(decision.ringIndicator);
        }
    }
}

TEST(IncomingPolicyTest, RingsWithTheRightSounds)
{
    struct Case
    {
        const char *name;
        QString ringingSound;
        bool localDTMF;
        std::vector<CallSnapshot> otherCalls;
        bool waiting;
        Sounds sounds;
    };
    const QString file = u"C:/ring/bell.wav"_s;
    const Case cases[] = {
        {"built-in ring tone", {}, true, {}, false, {{5, {}}}},
        {"ring sound setting", file, true, {}, false, {{0, file}}},
        {"beside a ringing call", {}, true, {Ringing(1, u"sip:carol@example.com"_s)}, false, {{5, {}}}},
        {"waiting call beeps", file, true, {Connected(1, u"sip:carol@example.com"_s)}, true, {{6, {}}}},
        {"waiting call, sound events off", file, false, {Connected(1, u"sip:carol@example.com"_s)}, true, {}},
        {"ring tone even with sound events off", {}, false, {}, false, {{5, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = BaseSettings();
        settings.ringingSound = c.ringingSound;
        settings.localDTMF = c.localDTMF;
        IncomingCallFacts facts = Facts();
        facts.otherCalls = c.otherCalls;
        const IncomingDecision decision = DecideIncomingCall(settings, facts);
        ASSERT_EQ(decision.outcome, IncomingOutcome::Ring);
        EXPECT_EQ(decision.waitingCall, c.waiting);
        EXPECT_EQ(SoundsOf(decision), c.sounds);
    }
}

TEST(IncomingPolicyTest, AutoAnswerDuringACallRingsAndBeeps)
{
    AppSettings settings = BaseSettings();
    settings.autoAnswer = u"all"_s;
    IncomingCallFacts facts = Facts();
    facts.otherCalls = {Connected(1, u"sip:carol@example.com"_s)};
    const IncomingDecision decision = DecideIncomingCall(settings, facts);
    EXPECT_EQ(decision.outcome, IncomingOutcome::Ring);
    EXPECT_TRUE(decision.postIncomingCall);
    EXPECT_EQ(SoundsOf(decision), (Sounds{{6, {}}}));
}

TEST(IncomingPolicyTest, RunsHooksWithTheCallersUserPart)
{
    AppSettings settings = BaseSettings();
    settings.cmdIncomingCall = u"notify.exe --in"_s;
    settings.cmdCallRing = u"ring.exe"_s;
    const HookRun incoming{u"notify.exe --in"_s, u"bob"_s};

    EXPECT_EQ(DecideIncomingCall(settings, Facts()).hooks, (std::vector<HookRun>{incoming, {u"ring.exe"_s, u"bob"_s}}));

    // The incoming-call hook runs before any check; the ring hook only for a call that rings.
    settings.denyIncoming = u"all"_s;
    EXPECT_EQ(DecideIncomingCall(settings, Facts()).hooks, std::vector<HookRun>{incoming});
    IncomingCallFacts gone = Facts();
    gone.mainWindowExists = false;
    settings.denyIncoming.clear();
    EXPECT_EQ(DecideIncomingCall(settings, gone).hooks, std::vector<HookRun>{incoming});
    settings.autoAnswer = u"all"_s;
    EXPECT_EQ(DecideIncomingCall(settings, Facts()).hooks, std::vector<HookRun>{incoming});

    settings = BaseSettings();
    EXPECT_TRUE(DecideIncomingCall(settings, Facts()).hooks.empty());
}

TEST(IncomingPolicyTest, ReadsTheCallerIdentity)
{
    struct Case
    {
        const char *name;
        Headers headers;
        QString divertedFrom;
        QString assertedIdentity;
        QString userAgent;
    };
    const Case cases[] = {
        {"no headers", {}, {}, {}, {}},
        {"diverted from a user", {{"diversion", "<sip:200@pbx.example.com>;reason=unconditional"}}, u"200"_s, {}, {}},
        {"diverted from a host", {{"diversion", "sip:pbx.example.com;reason=user-busy"}}, u"pbx.example.com"_s, {}, {}},
        {"asserted identity, UTF-8",
         {{"p-asserted-identity", "\"J\xc3\xbcrgen\" <sip:300@example.com>"}},
         {},
         u"\"J\u00fcrgen\" <sip:300@example.com>"_s,
         {}},
        {"remote party id instead",
         {{"remote-party-id", "<sip:400@example.com>;party=calling"}},
         {},
         u"<sip:400@example.com>;party=calling"_s,
         {}},
        {"asserted identity first",
         {{"p-asserted-identity", "<sip:300@example.com>"}, {"remote-party-id", "<sip:400@example.com>"}},
         {},
         u"<sip:300@example.com>"_s,
         {}},
        {"user agent", {{"user-agent", "Phone/1.0"}}, {}, {}, u"Phone/1.0"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IncomingDecision decision = DecideIncomingCall(BaseSettings(), Facts(c.headers));
        EXPECT_EQ(decision.remoteName, u"Bob"_s);
        EXPECT_EQ(decision.divertedFrom, c.divertedFrom);
        EXPECT_EQ(decision.assertedIdentity, c.assertedIdentity);
        EXPECT_EQ(decision.remoteUserAgent, c.userAgent);
    }
}

TEST(IncomingPolicyTest, IdentityIsReadOnlyAsFarAsTheCallGets)
{
    const Headers headers{
        {"diversion", "<sip:200@pbx>"}, {"p-asserted-identity", "<sip:300@pbx>"}, {"user-agent", "Phone/1.0"}};
    AppSettings settings = BaseSettings();
    settings.callWaiting = false;
    IncomingCallFacts busy = Facts(headers);
    busy.otherCalls = {Connected(1, u"sip:carol@example.com"_s)};
    IncomingDecision decision = DecideIncomingCall(settings, busy);
    EXPECT_EQ(decision.remoteName, u"Bob"_s);
    EXPECT_TRUE(decision.divertedFrom.isEmpty());
    EXPECT_TRUE(decision.assertedIdentity.isEmpty());

    IncomingCallFacts answered = Facts(headers);
    answered.answeredCallIds = {u"call-7"_s};
    decision = DecideIncomingCall(BaseSettings(), answered);
    EXPECT_EQ(decision.refuseCode, 487);
    EXPECT_EQ(decision.divertedFrom, u"200"_s);
    EXPECT_EQ(decision.assertedIdentity, u"<sip:300@pbx>"_s);
    EXPECT_TRUE(decision.remoteUserAgent.isEmpty());
}

TEST(IncomingPolicyTest, StartedHiddenRingsWithoutAPopup)
{
    AppSettings settings = BaseSettings();
    settings.startHidden = true;
    const IncomingDecision decision = DecideIncomingCall(settings, Facts({{"user-agent", "Phone/1.0"}}));
    EXPECT_EQ(decision.outcome, IncomingOutcome::Ring);
    EXPECT_FALSE(decision.postIncomingCall);
    EXPECT_TRUE(decision.remoteUserAgent.isEmpty());
    EXPECT_TRUE(decision.ringIndicator);
    EXPECT_EQ(SoundsOf(decision), (Sounds{{5, {}}}));
}

TEST(IncomingPolicyTest, HiddenCallerIdentity)
{
    const QString anonymous = u"\"Anonymous\" <sip:anonymous@anonymous.invalid>"_s;
    IncomingCallFacts facts = Facts();
    facts.call.remoteAddress = anonymous;
    IncomingDecision decision = DecideIncomingCall(BaseSettings(), facts);
    EXPECT_EQ(decision.outcome, IncomingOutcome::Ring);
    EXPECT_EQ(decision.remoteName, u"Anonymous"_s);
    EXPECT_EQ(decision.lastCallNumber, std::optional<QString>(u"anonymous"_s));

    // Withheld callers share one address, so a second one is taken for the same caller.
    facts.otherCalls = {Connected(1, anonymous)};
    decision = DecideIncomingCall(BaseSettings(), facts);
    EXPECT_EQ(decision.outcome, IncomingOutcome::Refuse);
    EXPECT_EQ(decision.refuseCode, 486);
}

TEST(IncomingPolicyTest, PassesOnTheCodecPreference)
{
    AppSettings settings = BaseSettings();
    EXPECT_FALSE(DecideIncomingCall(settings, Facts()).preferLocalCodecOrder);
    settings.forceCodec = true;
    settings.denyIncoming = u"all"_s;
    EXPECT_TRUE(DecideIncomingCall(settings, Facts()).preferLocalCodecOrder);
}

} // namespace
