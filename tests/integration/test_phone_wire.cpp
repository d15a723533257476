// The whole phone on the wire: the built executable, started in a folder of its own with the
// settings of each case, against sipp peers on 127.0.0.1. Checks what must be exact in the SIP
// messages: response codes and their order, Reason headers, hidden caller identity, SIP INFO
// digits, the CANCEL and BYE the phone sends, the command hooks' arguments, and the call
// history the phone leaves in its settings file.
#include "app/translation.h"
#include "tests/integration/phone_process.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using EngineTest::PhoneProcess;
using EngineTest::SippPeer;

namespace {

// Ports of this test: the phone's SIP port from 28000, its RTP ports, the sipps from 28100.
constexpr int kPhonePortFrom = 28000;
constexpr int kRtpPortMin = 28600;
constexpr int kRtpPortMax = 28799;
constexpr int kPeerPortFrom = 28100;
constexpr int kPeerPortStep = 40;
constexpr int kPeerMilliseconds = 30000;

// ---- The message log of a sipp --------------------------------------------------------------------

// One SIP message as sipp logged it.
struct LoggedMessage
{
    qint64 msecs = 0; // sipp's clock, milliseconds since the epoch
    bool sent = false;
    QString text;

    QString firstLine() const { return text.section(u"\r\n"_s, 0, 0); }
    bool isRequest(const QString &method) const { return firstLine().startsWith(method + u' '); }
    bool isResponse(int code) const { return firstLine().startsWith(u"SIP/2.0 %1 "_s.arg(code)); }
    bool isResponseTo(int code, const QString &method) const
    {
        return isResponse(code) && header(u"CSeq"_s).endsWith(u' ' + method);
    }
    // The first header of that name (any case), without the name; none when absent.
    std::optional<QString> optionalHeader(const QString &name) const
    {
        const QString head = text.section(u"\r\n\r\n"_s, 0, 0);
        const QStringList lines = head.split(u"\r\n"_s);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(u':');
            if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return lines[i].mid(colon + 1).trimmed();
        }
        return std::nullopt;
    }
    QString header(const QString &name) const { return optionalHeader(name).value_or(QString()); }
    // The body as Content-Length gives it.
    QString body() const
    {
        const qsizetype start = text.indexOf(u"\r\n\r\n"_s);
        if (start < 0)
            return {};
        return text.mid(start + 4, header(u"Content-Length"_s).toInt());
    }
};

// sipp writes each message after a line of dashes with the time, then "UDP message sent" or
// "... received", a blank line and the message.
std::vector<LoggedMessage> ParseMessageLog(const QString &log)
{
    static const QRegularExpression separator(u"^-{20,} (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d*\n"_s,
                                              QRegularExpression::MultilineOption);
    std::vector<LoggedMessage> messages;
    QRegularExpressionMatchIterator matches = separator.globalMatch(log);
    std::vector<QRegularExpressionMatch> all;
    while (matches.hasNext())
        all.push_back(matches.next());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const qsizetype from = all[i].capturedEnd();
        const qsizetype to = i + 1 < all.size() ? all[i + 1].capturedStart() : log.size();
        QString entry = log.mid(from, to - from);
        LoggedMessage message;
        message.msecs = QDateTime::fromString(all[i].captured(1), u"yyyy-MM-dd HH:mm:ss.zzz"_s).toMSecsSinceEpoch();
        message.sent = entry.section(u'\n', 0, 0).contains(u" sent"_s);
        // The description line and the blank line after it; the message keeps its CR LF ends.
        message.text = entry.section(u'\n', 2);
        messages.push_back(message);
    }
    return messages;
}

std::vector<LoggedMessage> Messages(const SippPeer &peer)
{
    return ParseMessageLog(peer.messages());
}

// The first message that matches, or none.
template <typename Predicate>
std::optional<LoggedMessage> First(const std::vector<LoggedMessage> &messages, Predicate predicate)
{
    for (const LoggedMessage &message : messages) {
        if (predicate(message))
            return message;
    }
    return std::nullopt;
}

// ---- Callers and callees ----------------------------------------------------------------------------

// One call from a sipp to the phone (sipp/phone_caller.xml explains the outcomes).
struct Caller
{
    QString outcome;
    QString fromUser = u"sipp"_s;
    QString fromName = u"Sipp Caller"_s;
    QString fromHost = u"127.0.0.1"_s;
    QString toPrefix = u"alice@"_s;
    QString headerName = u"X-Nothing"_s;
    QString headerValue = u"none"_s;
    int talkMilliseconds = 300;
    int ringMilliseconds = 300;
    // A fixed SIP Call-ID instead of sipp's own.
    QString callId;
};

QStringList CallerArguments(const Caller &caller, int phonePort)
{
    const std::pair<QString, QString> keys[] = {
        {u"outcome"_s, caller.outcome},
        {u"from_user"_s, caller.fromUser},
        {u"from_name"_s, caller.fromName},
        {u"from_host"_s, caller.fromHost},
        {u"to_prefix"_s, caller.toPrefix},
        {u"hdr_name"_s, caller.headerName},
        {u"hdr_value"_s, caller.headerValue},
        {u"talk_ms"_s, QString::number(caller.talkMilliseconds)},
        {u"ring_ms"_s, QString::number(caller.ringMilliseconds)},
    };
    QStringList arguments = {u"127.0.0.1:%1"_s.arg(phonePort)};
    for (const auto &[key, value] : keys)
        arguments << u"-key"_s << key << value;
    if (!caller.callId.isEmpty())
        arguments << u"-cid_str"_s << caller.callId;
    return arguments;
}

// The base of the phone's settings: the local account alone on a port of the test's choosing,
// every call in a tab of its own, no announcement beep before an auto answer.
QString SettingsText(int sipPort, const QString &settings, const QString &localAccount)
{
    return u"[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n"
           "singleMode=0\r\nlocalDTMF=0\r\nupdatesInterval=never\r\n%4\r\n[Account0]\r\nlabel=Local\r\n%5\r\n"_s
               .arg(sipPort)
               .arg(kRtpPortMin)
               .arg(kRtpPortMax)
               .arg(settings, localAccount);
}

class PhoneWireTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(phone.ready()) << "cannot copy " << HALCYRA_PHONE_EXECUTABLE; }

    void TearDown() override
    {
        phone.kill();
        if (HasFailure())
            std::cerr << "--- the phone's output:\n" << phone.output().toStdString() << '\n';
    }

    // Writes the settings and starts the phone on a free port; `settings` and `localAccount` are
    // lines for [Settings] and [Account0].
    void startPhone(const QString &settings, const QString &localAccount = {})
    {
        phonePort = EngineTest::FreePorts(kPhonePortFrom);
        ASSERT_GT(phonePort, 0);
        ASSERT_TRUE(phone.writeSettings(SettingsText(phonePort, settings, localAccount)));
        ASSERT_TRUE(phone.start(phonePort)) << phone.output().toStdString();
    }

    std::unique_ptr<SippPeer> peer(const QString &scenario, const QStringList &arguments)
    {
        auto created = std::make_unique<SippPeer>(scenario, arguments);
        const int from = kPeerPortFrom + kPeerPortStep * (peerCount++ % 10);
        if (!created->start(from)) {
            ADD_FAILURE() << "sipp did not start: " << created->logs().toStdString();
            return nullptr;
        }
        return created;
    }

    std::unique_ptr<SippPeer> call(const Caller &caller)
    {
        return peer(u"phone_caller.xml"_s, CallerArguments(caller, phonePort));
    }

    // A sipp the phone calls, answering as `answer` (486, 180 or 200).
    std::unique_ptr<SippPeer> callee(const QString &answer)
    {
        return peer(u"phone_callee.xml"_s, {u"-key"_s, u"answer"_s, answer});
    }

    // Dials the sipp with a second start of the phone, as a link handler would.
    void dial(const SippPeer &party, const QString &user)
    {
        EXPECT_EQ(phone.command({u"sip:%1@127.0.0.1:%2"_s.arg(user).arg(party.port())}), 0);
    }

    // Waits until the sipp has logged a message that matches.
    template <typename Predicate>
    static bool waitForMessage(SippPeer &party, Predicate predicate, int milliseconds = 10000)
    {
        return EngineTest::RunEventsUntil(
                   [&] { return First(Messages(party), predicate).has_value() || party.hasExited(); }, milliseconds)
            && First(Messages(party), predicate).has_value();
    }

    // Once the callee rings, the user ends the call from a second start: a CANCEL.
    void cancelWhenRinging(SippPeer &party)
    {
        ASSERT_TRUE(waitForMessage(party, [](const LoggedMessage &m) { return m.sent && m.isResponse(180); }))
            << party.logs().toStdString();
        EXPECT_EQ(phone.command({u"/hangupcalling"_s}), 0);
    }

    static void expectPassed(SippPeer &party)
    {
        EXPECT_EQ(party.waitForExit(kPeerMilliseconds), 0) << party.logs().toStdString();
    }

    PhoneProcess phone;
    int phonePort = -1;
    int peerCount = 0;
};

// ---- The incoming-call policy -------------------------------------------------------------------------

// One call of a case and what must be seen of it besides its outcome.
struct Step
{
    Caller caller;
    // The refusal's text in the Reason header; empty: the refusal carries no text.
    QString reason;
    // The call stays up while the next steps run; it is checked at the end.
    bool background = false;
    // Bounds of the time from the INVITE to the 200, when set.
    int answerNotBeforeMs = -1;
    int answerWithinMs = -1;
};

struct PolicyCase
{
    const char *name;
    QString settings;
    std::vector<Step> steps;
};

Caller Calling(const QString &outcome)
{
    Caller caller;
    caller.outcome = outcome;
    return caller;
}

Caller With(Caller caller, const QString &headerName, const QString &headerValue)
{
    caller.headerName = headerName;
    caller.headerValue = headerValue;
    return caller;
}

Caller From(Caller caller, const QString &user, const QString &host = u"127.0.0.1"_s)
{
    caller.fromUser = user;
    caller.fromHost = host;
    return caller;
}

Caller To(Caller caller, const QString &prefix)
{
    caller.toPrefix = prefix;
    return caller;
}

Caller Talking(Caller caller, int milliseconds)
{
    caller.talkMilliseconds = milliseconds;
    return caller;
}

Caller WithCallId(Caller caller, const QString &callId)
{
    caller.callId = callId;
    return caller;
}

Step Refused(Caller caller, const QString &reason = {})
{
    return Step{std::move(caller), reason, false, -1, -1};
}

Step Answered(Caller caller, int notBeforeMs = -1, int withinMs = -1)
{
    return Step{std::move(caller), {}, false, notBeforeMs, withinMs};
}

// Answered, and talking on while the next calls come.
Step InCall(Caller caller)
{
    return Step{Talking(std::move(caller), 6000), {}, true, -1, -1};
}

Step Rings(Caller caller)
{
    return Step{std::move(caller), {}, false, -1, -1};
}

const QString kAnswerAll = u"autoAnswer=all\r\n"_s;

const PolicyCase kPolicyCases[] = {
    {"DenyAll", u"denyIncoming=all"_s, {Refused(Calling(u"486"_s), u"Denied"_s)}},
    {"DoNotDisturb", u"denyIncoming=button\r\nDND=1"_s, {Refused(Calling(u"486"_s), u"Do Not Disturb"_s)}},
    // The button mode without DND lets calls ring; the auto-answer header alone answers nothing
    // while the setting does not allow it.
    {"ButtonWithoutDnd",
     u"denyIncoming=button\r\nDND=0\r\nautoAnswer=button\r\nAA=0"_s,
     {Rings(With(Calling(u"180"_s), u"X-AUTOANSWER"_s, u"true"_s))}},
    // The local account has no user name: a call to a user is not for this phone.
    {"DenyUser",
     u"denyIncoming=user"_s,
     {Refused(Calling(u"486"_s), u"Denied"_s), Rings(To(Calling(u"180"_s), QString()))}},
    {"DenyAddress", u"denyIncoming=address"_s, {Refused(Calling(u"486"_s), u"Denied"_s)}},
    // Without a configured account the domain rules refuse nothing.
    {"DenyDomainWithoutAccount", u"denyIncoming=domain"_s, {Rings(Calling(u"180"_s))}},
    {"DenyRemoteDomainWithoutAccount", u"denyIncoming=rdomain"_s, {Rings(Calling(u"180"_s))}},
    {"CallWaitingOff",
     kAnswerAll + u"callWaiting=0"_s,
     {InCall(From(Calling(u"200"_s), u"first"_s)), Refused(From(Calling(u"486"_s), u"second"_s))}},
    {"MaxConcurrentCallsReached",
     kAnswerAll + u"maxConcurrentCalls=1"_s,
     {InCall(From(Calling(u"200"_s), u"first"_s)), Refused(From(Calling(u"486"_s), u"second"_s))}},
    // The same user at the same host is busy; someone else during the call rings (auto answer
    // applies only to a call that comes alone).
    {"SameCallerTwice",
     kAnswerAll,
     {InCall(From(Calling(u"200"_s), u"first"_s)), Refused(From(Calling(u"486"_s), u"first"_s)),
      Rings(From(Calling(u"180"_s), u"third"_s))}},
    {"CallIdOfAnAnsweredCall",
     kAnswerAll,
     {Answered(WithCallId(From(Calling(u"200"_s), u"first"_s), u"reused-call-id@127.0.0.1"_s)),
      Refused(WithCallId(From(Calling(u"487"_s), u"second"_s), u"reused-call-id@127.0.0.1"_s))}},
    {"AutoAnswerHeader",
     u"autoAnswer=header"_s,
     {Answered(With(Calling(u"200"_s), u"X-AUTOANSWER"_s, u"TRUE"_s), -1, 2000),
      Answered(With(From(Calling(u"180-200"_s), u"later"_s), u"Call-Info"_s, u"<sip:127.0.0.1>;answer-after=3"_s), 3000,
               7000),
      Rings(From(Calling(u"180"_s), u"plain"_s))}},
};

void PrintTo(const PolicyCase &policy, std::ostream *os)
{
    *os << policy.name;
}

class IncomingPolicyTest : public PhoneWireTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(IncomingPolicyTest, AnswersOnTheWireAsTheSettingsSay)
{
    const PolicyCase &policy = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPhone(policy.settings));

    std::vector<std::pair<const Step *, std::unique_ptr<SippPeer>>> calls;
    for (const Step &step : policy.steps) {
        std::unique_ptr<SippPeer> party = call(step.caller);
        ASSERT_TRUE(party);
        if (step.background) {
            ASSERT_TRUE(waitForMessage(*party, [](const LoggedMessage &m) { return m.sent && m.isRequest(u"ACK"_s); }))
                << party->logs().toStdString();
        } else {
            expectPassed(*party);
        }
        calls.emplace_back(&step, std::move(party));
    }

    for (auto &[step, party] : calls) {
        SCOPED_TRACE(step->caller.fromUser.toStdString() + " expecting " + step->caller.outcome.toStdString());
        if (step->background)
            expectPassed(*party);
        const std::vector<LoggedMessage> messages = Messages(*party);
        const std::optional<LoggedMessage> invite
            = First(messages, [](const LoggedMessage &m) { return m.sent && m.isRequest(u"INVITE"_s); });
        ASSERT_TRUE(invite);

        const std::optional<LoggedMessage> final = First(messages, [](const LoggedMessage &m) {
            return !m.sent && (m.isResponse(486) || m.isResponse(487) || m.isResponse(200));
        });
        ASSERT_TRUE(final) << party->logs().toStdString();
        // The refusal's text goes in a Reason header; a refusal without one has no text.
        const QString reason = final->header(u"Reason"_s);
        if (step->reason.isEmpty()) {
            EXPECT_FALSE(reason.contains(u"text="_s)) << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.contains(u"cause=486"_s)) << reason.toStdString();
            EXPECT_TRUE(reason.contains(u"text=\"%1\""_s.arg(step->reason))) << reason.toStdString();
        }
        if (final->isResponse(200)) {
            const qint64 elapsed = final->msecs - invite->msecs;
            if (step->answerNotBeforeMs >= 0) {
                EXPECT_GE(elapsed, step->answerNotBeforeMs);
            }
            if (step->answerWithinMs >= 0) {
                EXPECT_LT(elapsed, step->answerWithinMs);
            }
        }
    }
    EXPECT_EQ(phone.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IncomingPolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const ::testing::TestParamInfo<PolicyCase> &param) {
                             return std::string(param.param.name);
                         });

// ---- Outgoing calls -----------------------------------------------------------------------------------

class OutgoingCallTest : public PhoneWireTest
{
};

TEST_F(OutgoingCallTest, HiddenCallerIdAndDigitsBySipInfo)
{
    ASSERT_NO_FATAL_FAILURE(startPhone(u"DTMFMethod=3"_s, u"hideCID=1"_s));
    std::unique_ptr<SippPeer> party = callee(u"200"_s);
    ASSERT_TRUE(party);
    dial(*party, u"bob"_s);
    ASSERT_TRUE(waitForMessage(*party, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"ACK"_s); }))
        << party->logs().toStdString();

    EXPECT_EQ(phone.command({u"/dtmf:123"_s}), 0);
    const auto isInfo = [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"INFO"_s); };
    EngineTest::RunEventsUntil(
        [&] {
            const std::vector<LoggedMessage> messages = Messages(*party);
            return std::count_if(messages.begin(), messages.end(), isInfo) >= 3;
        },
        10000);
    EXPECT_EQ(phone.command({u"/hangupall"_s}), 0);
    expectPassed(*party);

    const std::vector<LoggedMessage> messages = Messages(*party);
    const std::optional<LoggedMessage> invite
        = First(messages, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"INVITE"_s); });
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->header(u"Privacy"_s), u"id"_s);
    const QString from = invite->header(u"From"_s);
    EXPECT_TRUE(from.startsWith(u"\"Anonymous\" <sip:anonymous@anonymous.invalid>"_s)) << from.toStdString();

    // One INFO per digit, in order, each with the exact body.
    QStringList bodies;
    for (const LoggedMessage &message : messages) {
        if (!isInfo(message))
            continue;
        EXPECT_EQ(message.header(u"Content-Type"_s), u"application/dtmf-relay"_s);
        bodies << message.body();
    }
    EXPECT_EQ(
        bodies,
        (QStringList{u"Signal=1\r\nDuration=160"_s, u"Signal=2\r\nDuration=160"_s, u"Signal=3\r\nDuration=160"_s}));
    EXPECT_EQ(phone.stop(), 0);
}

TEST_F(OutgoingCallTest, CancelAfterRinging)
{
    ASSERT_NO_FATAL_FAILURE(startPhone(QString()));
    std::unique_ptr<SippPeer> party = callee(u"180"_s);
    ASSERT_TRUE(party);
    dial(*party, u"bob"_s);
    ASSERT_NO_FATAL_FAILURE(cancelWhenRinging(*party));
    // The scenario passes only with the CANCEL and the ACK of the 487.
    expectPassed(*party);

    // Without hideCID the caller is named and nothing asks for privacy.
    const std::vector<LoggedMessage> messages = Messages(*party);
    const std::optional<LoggedMessage> invite
        = First(messages, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"INVITE"_s); });
    ASSERT_TRUE(invite);
    EXPECT_FALSE(invite->optionalHeader(u"Privacy"_s).has_value());
    EXPECT_FALSE(invite->header(u"From"_s).contains(u"anonymous"_s, Qt::CaseInsensitive));
    EXPECT_EQ(phone.stop(), 0);
}

TEST_F(OutgoingCallTest, MaximumDurationEndsTheCallWithAReason)
{
    ASSERT_NO_FATAL_FAILURE(startPhone(u"autoHangUpTime=2"_s));
    std::unique_ptr<SippPeer> party = callee(u"200"_s);
    ASSERT_TRUE(party);
    dial(*party, u"bob"_s);
    expectPassed(*party);

    const std::vector<LoggedMessage> messages = Messages(*party);
    const std::optional<LoggedMessage> ack
        = First(messages, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"ACK"_s); });
    const std::optional<LoggedMessage> bye
        = First(messages, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"BYE"_s); });
    ASSERT_TRUE(ack && bye) << party->logs().toStdString();
    const QString reason = bye->header(u"Reason"_s);
    EXPECT_TRUE(reason.startsWith(u"SIP"_s)) << reason.toStdString();
    EXPECT_TRUE(reason.contains(u"cause=200"_s)) << reason.toStdString();
    EXPECT_TRUE(reason.contains(u"text=\"Call duration exceeded\""_s)) << reason.toStdString();
    EXPECT_GE(bye->msecs - ack->msecs, 2000);
    EXPECT_LT(bye->msecs - ack->msecs, 6000);
    EXPECT_EQ(phone.stop(), 0);
}

// ---- Command hooks -------------------------------------------------------------------------------------

// A hook program that writes its arguments, one a line, to a file of its own in `folder`; with
// `sleepSeconds` it then sleeps that long (as the same process, so that killing it ends it).
bool WriteHookScript(const QString &path, const QString &folder, int sleepSeconds = 0)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString text = u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/'$$\n"_s.arg(folder);
    if (sleepSeconds > 0)
        text += u"exec sleep %1\n"_s.arg(sleepSeconds);
    script.write(text.toUtf8());
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every run of the hooks: the arguments each one got, by the file name (its process id).
std::vector<QStringList> HookRuns(const QString &folder)
{
    std::vector<QStringList> runs;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        runs.push_back(lines);
    }
    return runs;
}

class HookTest : public PhoneWireTest
{
protected:
    void SetUp() override
    {
        PhoneWireTest::SetUp();
        hooks = phone.path(u"hooks"_s);
        ASSERT_TRUE(QDir().mkpath(hooks));
    }

    void TearDown() override
    {
        PhoneWireTest::TearDown();
        // A sleeping hook the phone left behind ends with the test.
        for (const QFileInfo &info : QDir(hooks).entryInfoList(QDir::Files)) {
            const int pid = info.fileName().toInt();
            QFile command(u"/proc/%1/cmdline"_s.arg(pid));
            if (pid > 0 && command.open(QIODevice::ReadOnly) && command.readAll().startsWith("sleep"))
                ::kill(pid, SIGKILL);
        }
    }

    QString hooks;
};

TEST_F(HookTest, HostileCallerIdReachesTheHooksAsOneArgument)
{
    const QString script = phone.path(u"hook"_s);
    ASSERT_TRUE(WriteHookScript(script, hooks));
    QStringList settings;
    for (const QString &hook : {u"IncomingCall"_s, u"CallRing"_s, u"CallEnd"_s, u"OutgoingCall"_s, u"CallBusy"_s})
        settings << u"cmd%1=%2 %1"_s.arg(hook, script);
    ASSERT_NO_FATAL_FAILURE(startPhone(settings.join(u"\r\n"_s)));

    // Shell syntax that SIP allows in a user part (no blanks: $IFS stands for one), and with
    // blanks in the display name. Each caller gives up while the phone rings.
    const QStringList callers = {u"a;touch$IFS'x'"_s, u"$(touch$IFS'y')"_s};
    for (const QString &user : callers) {
        Caller caller = From(Calling(u"180"_s), user);
        caller.fromName = u"a;touch x $(touch y)"_s;
        std::unique_ptr<SippPeer> party = call(caller);
        ASSERT_TRUE(party);
        expectPassed(*party);
    }
    // The same text as the user of a number dialled here, which is busy.
    const QString dialled = u"$(touch$IFS'z')"_s;
    std::unique_ptr<SippPeer> busy = callee(u"486"_s);
    ASSERT_TRUE(busy);
    dial(*busy, dialled);
    expectPassed(*busy);

    std::vector<QStringList> expected;
    for (const QString &user : callers) {
        for (const QString &hook : {u"IncomingCall"_s, u"CallRing"_s, u"CallEnd"_s})
            expected.push_back({hook, user});
    }
    expected.push_back({u"OutgoingCall"_s, dialled});
    expected.push_back({u"CallBusy"_s, dialled});
    EngineTest::RunEventsUntil([&] { return HookRuns(hooks).size() >= expected.size(); }, 15000);
    EXPECT_EQ(phone.stop(), 0);

    std::vector<QStringList> runs = HookRuns(hooks);
    std::sort(runs.begin(), runs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runs, expected);

    // Nothing of the callers' text was run.
    QDirIterator files(phone.path(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = QFileInfo(files.next()).fileName();
        EXPECT_FALSE(name == u"x" || name == u"y" || name == u"z" || name.startsWith(u"touch"_s)) << name.toStdString();
    }
}

TEST_F(HookTest, SlowHookDoesNotHoldUpCalls)
{
    const QString script = phone.path(u"sleeper"_s);
    ASSERT_TRUE(WriteHookScript(script, hooks, 30));
    ASSERT_NO_FATAL_FAILURE(startPhone(kAnswerAll + u"callWaiting=0\r\ncmdIncomingCall=%1 incoming"_s.arg(script)));

    // A hook that waited for the sleeper would hold each answer back by ten seconds.
    std::unique_ptr<SippPeer> first = call(Talking(From(Calling(u"200"_s), u"first"_s), 4000));
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForMessage(*first, [](const LoggedMessage &m) { return m.sent && m.isRequest(u"ACK"_s); }))
        << first->logs().toStdString();
    std::unique_ptr<SippPeer> second = call(From(Calling(u"486"_s), u"second"_s));
    ASSERT_TRUE(second);
    expectPassed(*second);
    expectPassed(*first);

    for (const auto *party : {first.get(), second.get()}) {
        const std::vector<LoggedMessage> messages = Messages(*party);
        const std::optional<LoggedMessage> invite
            = First(messages, [](const LoggedMessage &m) { return m.sent && m.isRequest(u"INVITE"_s); });
        const std::optional<LoggedMessage> final = First(
            messages, [](const LoggedMessage &m) { return !m.sent && (m.isResponse(200) || m.isResponse(486)); });
        ASSERT_TRUE(invite && final);
        EXPECT_LT(final->msecs - invite->msecs, 3000);
    }
    // Both calls started the sleeper, so the quick answers were not for want of a hook.
    std::vector<QStringList> runs = HookRuns(hooks);
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<QStringList>{{u"incoming"_s, u"first"_s}, {u"incoming"_s, u"second"_s}}));
    EXPECT_EQ(phone.stop(), 0);
}

// ---- Call history --------------------------------------------------------------------------------------

struct Record
{
    QString number;
    QString name;
    int type = -1;
    qint64 time = 0;
    int duration = -1;
    QString info;
};

Record ParseRecord(const QString &text)
{
    const QStringList fields = text.split(u';');
    Record record;
    if (fields.size() != 6)
        return record;
    record.number = fields[0];
    record.name = fields[1];
    record.type = fields[2].toInt();
    record.time = fields[3].toLongLong();
    record.duration = fields[4].toInt();
    record.info = fields[5];
    return record;
}

class CallHistoryTest : public PhoneWireTest
{
};

TEST_F(CallHistoryTest, EveryKindOfCallLeavesItsRecord)
{
    const qint64 begin = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(startPhone(u"autoAnswer=header"_s));

    // Outgoing, answered, ended here after a second and a half.
    std::unique_ptr<SippPeer> bob = callee(u"200"_s);
    ASSERT_TRUE(bob);
    dial(*bob, u"bob"_s);
    ASSERT_TRUE(waitForMessage(*bob, [](const LoggedMessage &m) { return !m.sent && m.isRequest(u"ACK"_s); }))
        << bob->logs().toStdString();
    EngineTest::RunEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(phone.command({u"/hangupall"_s}), 0);
    expectPassed(*bob);

    // Incoming, answered, ended by the caller after a second and a half.
    Caller carol = Talking(With(From(Calling(u"200"_s), u"carol"_s), u"X-AUTOANSWER"_s, u"true"_s), 1500);
    carol.fromName = u"Carol"_s;
    std::unique_ptr<SippPeer> incoming = call(carol);
    ASSERT_TRUE(incoming);
    expectPassed(*incoming);

    // Missed: the caller gives up while the phone rings.
    Caller dave = From(Calling(u"180"_s), u"dave"_s);
    dave.fromName = u"Dave"_s;
    std::unique_ptr<SippPeer> missed = call(dave);
    ASSERT_TRUE(missed);
    expectPassed(*missed);

    // Outgoing, busy.
    std::unique_ptr<SippPeer> erin = callee(u"486"_s);
    ASSERT_TRUE(erin);
    dial(*erin, u"erin"_s);
    expectPassed(*erin);

    // Outgoing, cancelled here while it rings.
    std::unique_ptr<SippPeer> frank = callee(u"180"_s);
    ASSERT_TRUE(frank);
    dial(*frank, u"frank"_s);
    ASSERT_NO_FATAL_FAILURE(cancelWhenRinging(*frank));
    expectPassed(*frank);

    // The records are written as they change; they are read even when the phone would not end.
    EXPECT_EQ(phone.stop(), 0);
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    const IniFile ini = phone.settings();
    EXPECT_EQ(ini.value(u"Settings", u"callsLastKey"), u"4"_s);

    struct Expected
    {
        QString number;
        QString name; // empty: any name
        int type;
        int minDuration;
        int maxDuration;
        QString info;
    };
    // The phone's own result texts go through its language pack; the response's phrase does not.
    ASSERT_TRUE(LoadLanguagePack());
    const QString ended = Translate(u"Call Ended"_s);
    const QString cancelled = Translate(u"Cancel"_s);
    const Expected expected[] = {
        {u"bob@127.0.0.1:%1"_s.arg(bob->port()), {}, 0, 1, 3, ended},
        {u"carol@127.0.0.1"_s, u"Carol"_s, 1, 1, 3, ended},
        {u"dave@127.0.0.1"_s, u"Dave"_s, 2, 0, 0, cancelled},
        {u"erin@127.0.0.1:%1"_s.arg(erin->port()), {}, 0, 0, 0, u"Busy Here"_s},
        {u"frank@127.0.0.1:%1"_s.arg(frank->port()), {}, 0, 0, 0, cancelled},
    };
    EXPECT_EQ(ini.keys(u"Calls").size(), qsizetype(std::size(expected))) << ini.keys(u"Calls").join(u' ').toStdString();
    for (int key = 0; key < int(std::size(expected)); ++key) {
        const Expected &want = expected[key];
        const QString text = ini.readString(u"Calls", QString::number(key));
        SCOPED_TRACE("key " + std::to_string(key) + ": " + text.toStdString());
        const Record record = ParseRecord(text);
        EXPECT_EQ(record.number, want.number);
        if (want.name.isEmpty()) {
            EXPECT_FALSE(record.name.isEmpty());
        } else {
            EXPECT_EQ(record.name, want.name);
        }
        EXPECT_EQ(record.type, want.type);
        EXPECT_GE(record.time, begin);
        EXPECT_LE(record.time, end);
        EXPECT_GE(record.duration, want.minDuration);
        EXPECT_LE(record.duration, want.maxDuration);
        EXPECT_EQ(record.info, want.info);
    }
}

} // namespace
