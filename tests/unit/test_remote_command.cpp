#include "app/remote_command.h"

#include "tests/unit/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Writes down every action as a short text.
class RecordingTarget : public RemoteCommandTarget
{
public:
    bool running = true;
    CallTargetFacts facts = registeredAccount();
    QStringList actions;

    static CallTargetFacts registeredAccount()
    {
        CallTargetFacts registered;
        registered.accountId = 1;
        registered.accountValid = true;
        registered.server = u"sip.test"_s;
        registered.lastRegistrationStatus = 200;
        return registered;
    }

    bool engineRunning() const override { return running; }
    CallTargetFacts callTargetFacts() const override { return facts; }
    void hideMainWindow() override { actions << u"hide"_s; }
    void showDialer() override { actions << u"dialer"_s; }
    void exitApplication() override { actions << u"exit"_s; }
    void postCommand(const QString &text) override { actions << u"post "_s + text; }
    void answerFirstRinging() override { actions << u"answer"_s; }
    void hangUpActiveCalls() override { actions << u"hangup"_s; }
    void cancelOutgoingCalls() override { actions << u"cancel"_s; }
    void toggleHold() override { actions << u"hold"_s; }
    void transferCall(const QString &target) override { actions << u"transfer "_s + target; }
    void sendDtmf(const QString &digits) override { actions << u"dtmf "_s + digits; }
    void call(const QString &number) override { actions << u"call "_s + number; }
    void sendMessage(const QString &number, const QString &message) override
    {
        actions << u"message "_s + number + u" / "_s + message;
    }
    void toggleMicrophoneMute() override { actions << u"micmute"_s; }
    void toggleSpeakerMute() override { actions << u"speakmute"_s; }
    void microphoneUp() override { actions << u"micup"_s; }
    void microphoneDown() override { actions << u"micdown"_s; }
    void speakerUp() override { actions << u"speakup"_s; }
    void speakerDown() override { actions << u"speakdown"_s; }
};

struct CommandCase
{
    const char *name;
    QString text;
    QStringList actions;
};

template <std::size_t N>
void ExpectActions(const CommandCase (&cases)[N], bool engineRunning = true)
{
    for (const CommandCase &row : cases) {
        SCOPED_TRACE(row.name);
        RecordingTarget target;
        target.running = engineRunning;
        RemoteControl control(target);
        EXPECT_FALSE(control.ExecuteCommand(row.text));
        EXPECT_EQ(target.actions, row.actions);
        EXPECT_TRUE(control.pendingCallTarget().isEmpty());
    }
}

TEST(RemoteCommandTest, CarriesOutTheFixedCommands)
{
    const CommandCase cases[] = {
        {"answer", u"/answer"_s, {u"answer"_s}},
        {"hang up all", u"/hangupall"_s, {u"hangup"_s}},
        {"cancel outgoing", u"/hangupcalling"_s, {u"cancel"_s}},
        {"exit", u"/exit"_s, {u"exit"_s}},
        {"minimized is a start-up mode", u"/minimized"_s, {}},
        {"hidden is a start-up mode", u"/hidden"_s, {}},
        {"dtmf", u"/dtmf:12#"_s, {u"dtmf 12#"_s}},
        {"dtmf queued", u"/dtmf:55?"_s, {u"dtmf 55?"_s}},
        {"dtmf without digits", u"/dtmf:"_s, {}},
        {"transfer", u"/transfer:200"_s, {u"transfer 200"_s}},
        {"transfer without target", u"/transfer:"_s, {}},
        {"trimmed and unquoted", u"  \"/answer\"\r\n"_s, {u"answer"_s}},
        {"empty", u""_s, {}},
        {"blank", u"  \t "_s, {}},
        {"empty quotes", u"\"\""_s, {}},
        {"commands are case-sensitive", u"/ANSWER"_s, {u"dialer"_s, u"call /ANSWER"_s}},
        {"commands are whole texts", u"/answer now"_s, {u"dialer"_s, u"message /answer / now"_s}},
        {"scheme: minimize", u"cvne:minimize"_s, {u"hide"_s}},
        {"scheme: answer", u"cvne:answer"_s, {u"answer"_s}},
        {"scheme: hang up all", u"cvne:hangupall"_s, {u"hangup"_s}},
        {"scheme: hold", u"cvne:hold"_s, {u"hold"_s}},
        {"scheme: transfer", u"cvne:transfer_300"_s, {u"transfer 300"_s}},
        {"scheme: transfer without target", u"cvne:transfer_"_s, {}},
        {"scheme: microphone mute", u"cvne:micmute"_s, {u"micmute"_s}},
        {"scheme: speaker mute", u"cvne:speakmute"_s, {u"speakmute"_s}},
        {"scheme: levels", u"cvne:micup"_s, {u"micup"_s}},
        {"scheme: levels down", u"cvne:micdown"_s, {u"micdown"_s}},
        {"scheme: speaker up", u"cvne:speakup"_s, {u"speakup"_s}},
        {"scheme: speaker down", u"cvne:speakdown"_s, {u"speakdown"_s}},
        {"scheme: a number is called", u"cvne:5551234"_s, {u"dialer"_s, u"call 5551234"_s}},
        {"scheme: nothing after it", u"cvne:"_s, {}},
        {"scheme in other case is a target", u"CVNE:answer"_s, {u"dialer"_s, u"call CVNE:answer"_s}},
        {"scheme commands are exact", u"cvne:Answer"_s, {u"dialer"_s, u"call Answer"_s}},
    };
    ExpectActions(cases);
}

TEST(RemoteCommandTest, AnswersOnlyWhileTheEngineRuns)
{
    const CommandCase cases[] = {
        {"answer", u"/answer"_s, {}},
        {"scheme: answer", u"cvne:answer"_s, {}},
        {"hang up all still runs", u"/hangupall"_s, {u"hangup"_s}},
    };
    ExpectActions(cases, false);
}

TEST(RemoteCommandTest, CallsOrMessagesTargets)
{
    const CommandCase cases[] = {
        {"plain number", u"5551234"_s, {u"dialer"_s, u"call 5551234"_s}},
        {"quoted sip link", u"\"sip:alice@example.org\""_s, {u"dialer"_s, u"call alice@example.org"_s}},
        {"tel link", u"tel:+15551234"_s, {u"dialer"_s, u"call +15551234"_s}},
        {"callto link", u"callto:bob"_s, {u"dialer"_s, u"call bob"_s}},
        {"scheme in any case", u"SIP:carol@example.org"_s, {u"dialer"_s, u"call carol@example.org"_s}},
        {"sips stays", u"sips:dave@example.org"_s, {u"dialer"_s, u"call sips:dave@example.org"_s}},
        {"other schemes stay", u"http://example.org"_s, {u"dialer"_s, u"call http://example.org"_s}},
        {"number and message", u"sip:100 hello there"_s, {u"dialer"_s, u"message 100 / hello there"_s}},
        {"trailing blanks make no message", u"\"100  \""_s, {u"dialer"_s, u"call 100"_s}},
        {"scheme alone", u"sip:"_s, {u"dialer"_s}},
        {"leading blank leaves no number", u"sip: 100"_s, {u"dialer"_s}},
    };
    ExpectActions(cases);
}

// Link texts come from web pages: whatever they hold stays one target, taken as written.
TEST(RemoteCommandTest, TakesHostileLinksAsPlainTargets)
{
    const CommandCase cases[] = {
        {"no second scheme stripped", u"sip:tel:100"_s, {u"dialer"_s, u"call tel:100"_s}},
        {"a link cannot become a command", u"sip:/hangupall"_s, {u"dialer"_s, u"call /hangupall"_s}},
        {"nor a scheme command", u"tel:cvne:answer"_s, {u"dialer"_s, u"call cvne:answer"_s}},
        {"nor a start-up mode", u"callto:/exit"_s, {u"dialer"_s, u"call /exit"_s}},
        {"scheme command target not reread", u"cvne:/answer"_s, {u"dialer"_s, u"call /answer"_s}},
        {"not percent-decoded", u"sip:100%20hello"_s, {u"dialer"_s, u"call 100%20hello"_s}},
        {"encoded separators stay", u"tel:%2F%61nswer"_s, {u"dialer"_s, u"call %2F%61nswer"_s}},
        {"shell text stays text", u"sip:$(reboot)"_s, {u"dialer"_s, u"call $(reboot)"_s}},
        {"inner quotes stay", u"\"sip:\"a\"\""_s, {u"dialer"_s, u"call \"a\""_s}},
        {"a lone quote", u"\""_s, {u"dialer"_s, u"call \""_s}},
    };
    ExpectActions(cases);
}

TEST(RemoteCommandTest, DecidesWhenATargetIsActedOn)
{
    struct Case
    {
        const char *name;
        int accountId;
        bool localExists;
        bool enableLocal;
        bool valid;
        QString server;
        int status;
        CallTargetDisposition expected;
    };
    const Case cases[] = {
        {"local account exists", 0, true, false, false, {}, 0, CallTargetDisposition::ActNow},
        {"local account coming", 0, false, true, false, {}, 0, CallTargetDisposition::KeepPending},
        {"no local account", 0, false, false, false, {}, 0, CallTargetDisposition::Drop},
        {"negative id is local", -1, true, false, false, {}, 0, CallTargetDisposition::ActNow},
        {"registered", 1, false, false, true, u"sip.test"_s, 200, CallTargetDisposition::ActNow},
        {"no server needs no registration", 2, false, false, true, {}, 0, CallTargetDisposition::ActNow},
        {"registering", 1, false, false, true, u"sip.test"_s, 0, CallTargetDisposition::KeepPending},
        {"refused", 1, false, false, true, u"sip.test"_s, 403, CallTargetDisposition::KeepPending},
        {"not added yet", 1, true, true, false, {}, 0, CallTargetDisposition::KeepPending},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        CallTargetFacts facts;
        facts.accountId = row.accountId;
        facts.localAccountExists = row.localExists;
        facts.enableLocalAccount = row.enableLocal;
        facts.accountValid = row.valid;
        facts.server = row.server;
        facts.lastRegistrationStatus = row.status;
        EXPECT_EQ(DecideCallTarget(facts), row.expected);
    }
}

TEST(RemoteCommandTest, KeepsTheLastTargetUntilRegistration)
{
    RecordingTarget target;
    target.facts.lastRegistrationStatus = 0;
    RemoteControl control(target);

    control.ExecuteCommand(u"\"sip:alice@example.org\""_s);
    EXPECT_EQ(control.pendingCallTarget(), u"alice@example.org"_s);
    control.ExecuteCommand(u"cvne:200 see you"_s);
    EXPECT_EQ(control.pendingCallTarget(), u"200 see you"_s);
    // An empty link does not wipe out the waiting target.
    control.ExecuteCommand(u"tel:"_s);
    EXPECT_EQ(control.pendingCallTarget(), u"200 see you"_s);
    EXPECT_EQ(target.actions, (QStringList{u"dialer"_s, u"dialer"_s, u"dialer"_s}));

    target.actions.clear();
    control.dialPendingCallTarget();
    EXPECT_EQ(target.actions, QStringList{u"message 200 / see you"_s});
    EXPECT_TRUE(control.pendingCallTarget().isEmpty());
    control.dialPendingCallTarget();
    EXPECT_EQ(target.actions.size(), 1);
}

TEST(RemoteCommandTest, DropsATargetWithoutAnyAccount)
{
    RecordingTarget target;
    target.facts = {};
    RemoteControl control(target);
    control.ExecuteCommand(u"5551234"_s);
    EXPECT_EQ(target.actions, QStringList{u"dialer"_s});
    EXPECT_TRUE(control.pendingCallTarget().isEmpty());
}

TEST(RemoteCommandTest, AnswersRequestsFromAnotherProcess)
{
    struct Case
    {
        const char *name;
        int mode;
        bool running;
        QString text;
        int answer;
        QStringList actions;
    };
    const Case cases[] = {
        {"mode 1 runs at once", 1, true, u"/hangupall"_s, 0, {u"hangup"_s}},
        {"mode 2 is posted", 2, true, u"/hangupall"_s, 0, {u"post /hangupall"_s}},
        {"engine not started", 1, false, u"/hangupall"_s, 1, {}},
        {"no text", 1, true, u""_s, 1, {}},
        {"unknown mode", 3, true, u"/hangupall"_s, 1, {}},
        {"mode 0", 0, true, u"/hangupall"_s, 1, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        RecordingTarget target;
        target.running = row.running;
        RemoteControl control(target);
        EXPECT_EQ(control.acceptRequest(row.mode, row.text), row.answer);
        EXPECT_EQ(target.actions, row.actions);
    }
}

TEST(RemoteCommandTest, SplitsANumberFromItsMessage)
{
    struct Case
    {
        QString text;
        QString number;
        QString message;
    };
    const Case cases[] = {
        {u"100"_s, u"100"_s, {}},
        {u"100 hi"_s, u"100"_s, u"hi"_s},
        {u"100   hi  there "_s, u"100"_s, u"hi  there"_s},
        {u" 100 hi"_s, {}, u"100 hi"_s},
        {u"100\thi"_s, u"100\thi"_s, {}},
        {u""_s, {}, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        const MessageOrCallParts parts = SplitMessageOrCall(row.text);
        EXPECT_EQ(parts.number, row.number);
        EXPECT_EQ(parts.message, row.message);
    }
}

} // namespace
