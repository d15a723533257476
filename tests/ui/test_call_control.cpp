/*
 * Tests the window's call handling against a fake SIP engine, checking the commands the engine
 * receives, the message tabs, the call history and the hook scripts that run. Each fixture writes
 * a one-account settings file. build() then wraps a FakeEngine in the main window, attaches a
 * CallHistory, starts the engine and account, and clears the engine's log so that only the test's
 * own commands are checked. Tests push call states through the fake's callbacks and flush the
 * posted events with deliver() before checking anything. Table-driven tests call TearDown and
 * SetUp by hand between rows so each row starts from a new window and default settings.
 */
#include "ui/call_control.h"

#include "app/recording_jobs.h"
#include "app/settings_store.h"
#include "contacts/call_history.h"
#include "sip/engine_control.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Registered during static initialization, so the widget environment is in place before any test
// in this file runs; gtest owns the environment object from here on.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// One account on the sip.test domain, which is the domain every expected SIP address below
// carries. SetUp turns the line ends into CRLF before writing it as UTF-16.
const QString kAlice = uR"([Settings]
accountId=1
[Account1]
server=127.0.0.1:25999
username=alice
domain=sip.test
)"_s;

// Every call the tests build shares the account's domain, and its media defaults to None for calls
// that have not connected.
CallSnapshot Call(int id, CallRole role, CallState state, MediaStatus media = MediaStatus::None)
{
    return FakeCall(id, role, state, media, u"sip.test"_s);
}

// The states of one call in the order the main window receives them.
class CallStateOrder : public QObject
{
public:
    // Records the states of the single call whose id is given, as the window's events carry them.
    explicit CallStateOrder(int callId)
        : m_callId(callId)
    { }

    // States in arrival order, one entry per UM_CALL_STATE event for the watched call, repeats
    // included.
    std::vector<CallState> seen;

    // Only observes: returning false lets the window handle every event as usual, so installing
    // the filter does not change what the window does.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == UM_CALL_STATE) {
            // The payload's snapshot is the call as it stood when the event was posted, so its
            // state is the one the window is about to handle.
            const CallSnapshot &call = static_cast<CallStateEvent *>(event)->payload().snapshot;
            if (call.callId == m_callId)
                seen.push_back(call.state);
        }
        return false;
    }

private:
    // Events for any other call id are ignored.
    int m_callId;
};

class CallControlTest : public ::testing::Test
{
protected:
    // ASSERT in SetUp stops the test before build() when the settings file cannot be written.
    void SetUp() override
    {
        const SettingsPaths paths = PortablePaths(dir);
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, QString(kAlice).replace(u"\n"_s, u"\r\n"_s)));
        settingsStore().load(paths);
    }

    // The history goes first and then the window. Posted DeferredDelete events are then run so
    // objects the window scheduled for deletion are gone before the next row. Finally the global
    // settings are reset, so one row's changes to appSettings() do not carry into the next.
    void TearDown() override
    {
        history.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    // Called by each test after SetUp. The window takes ownership of the engine, and fake stays a
    // raw pointer into it that is valid for as long as window lives.
    void build()
    {
        auto engine = std::make_unique<FakeEngine>();
        fake = engine.get();
        window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        window->setSettingsSaver([] { return true; }, 60000);
        // The tests reach the controller through the window's call-handling interface, which must
        // be a CallControl.
        control = dynamic_cast<CallControl *>(&window->callHandling());
        ASSERT_NE(control, nullptr);
        history = std::make_unique<CallHistory>(settingsStore(), appSettings());
        control->setCallHistory(history.get());
        // Placing calls needs a started engine and a main account with a non-negative id.
        ASSERT_TRUE(window->engineControl().StartEngine());
        window->engineControl().StartAccount();
        ASSERT_GE(window->engineControl().mainAccountId(), 0);
        // Start-up commands are dropped so every log filter below counts only what the test itself
        // caused.
        fake->log.clear();
    }

    // Two rounds, so that events posted while the first round is handled, such as a handler's
    // follow-up event, are also delivered before the test checks anything.
    void deliver()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    // The engine reports the call's new state.
    void report(const CallSnapshot &call)
    {
        // The fake's callback only posts; deliver() makes sure the window has handled the new
        // state by the time report() returns.
        fake->reportCallState(call);
        deliver();
    }

    // The phone calls 200 from the dialer and the call connects: the call as last reported.
    CallSnapshot callConnected()
    {
        // The dialer call gets id 0 in the fake, so the Confirmed report for call 0 with an active
        // media stream completes that same call.
        EXPECT_TRUE(window->makeCall(u"200"_s, false, false));
        CallSnapshot call = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
        call.remoteAddress = u"<sip:200@sip.test>"_s;
        report(call);
        return call;
    }

    QTemporaryDir dir;
    FakeEngine *fake = nullptr;
    std::unique_ptr<CmainDlg> window;
    CallControl *control = nullptr;
    std::unique_ptr<CallHistory> history;
};

TEST_F(CallControlTest, MakeCallOpensATabAndLogsAnOutgoingCall)
{
    // Each row changes one outgoing-call setting and names the makeCall line the engine must log
    // for it.
    struct Case
    {
        const char *name;
        bool hideCallerId;
        int dtmfMethod;
        QString expected;
    };
    const Case cases[] = {
        {"plain", false, 0, u"makeCall 0 <sip:200@sip.test>"_s},
        {"hidden caller id", true, 0, u"makeCall 0 <sip:200@sip.test> hidden"_s},
        {"in-band digits offer no telephone events", false, 1, u"makeCall 0 <sip:200@sip.test> in-band"_s},
    };
    // Each row builds its own window, and the TearDown/SetUp pair at the end of the loop resets
    // the settings for the next row.
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        build();
        appSettings().account.hideCID = row.hideCallerId;
        appSettings().DTMFMethod = row.dtmfMethod;
        // "200,1": only "200" reaches the INVITE, and the ",1" after the comma is kept on the tab
        // as its DTMF suffix.
        EXPECT_TRUE(window->makeCall(u"200,1"_s, false, false));
        // With hideCID the engine's call is marked hidden, and DTMF method 1 marks it in-band.
        EXPECT_EQ(fake->log.filter(u"makeCall"_s), QStringList{row.expected});
        MessagesDlg *messages = control->messagesDlg();
        ASSERT_EQ(messages->tabCount(), 1);
        EXPECT_EQ(messages->currentTab()->address, u"200@sip.test"_s);
        EXPECT_EQ(messages->currentTab()->callId, 0);
        EXPECT_EQ(messages->currentTab()->dtmfSuffix, u",1"_s);
        ASSERT_EQ(history->count(), 1);
        EXPECT_EQ(history->entry(0).type, int(CallLogEntry::Outgoing));
        // The whole text typed, suffix included, is stored as the last number dialed.
        EXPECT_EQ(appSettings().lastCallNumber, u"200,1"_s);
        // Runs before each next row so it starts on a new window; the fixture still calls TearDown
        // once more after the last row.
        TearDown();
        SetUp();
    }
}

// The Phone page's Message button opens the party's conversation and calls no one.
TEST_F(CallControlTest, MessageButtonOpensTheConversation)
{
    build();
    EXPECT_TRUE(window->openMessage(u"300"_s));
    MessagesDlg *messages = control->messagesDlg();
    ASSERT_EQ(messages->tabCount(), 1);
    EXPECT_EQ(messages->tab(0)->address, u"300@sip.test"_s);
    // A conversation tab with no call attached carries call id -1.
    EXPECT_EQ(messages->tab(0)->callId, -1);
    EXPECT_TRUE(fake->log.filter(u"makeCall"_s).isEmpty());
    EXPECT_TRUE(messages->isVisible());
}

// Uses the default settings, under which a call already in the engine blocks a second one.
TEST_F(CallControlTest, SingleCallModeRefusesASecondOutgoingCall)
{
    build();
    // Put straight into the fake's table without a report; makeCall still sees it as an active
    // call.
    fake->calls[0] = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
    EXPECT_FALSE(window->makeCall(u"300"_s, false, false));
    EXPECT_TRUE(fake->log.filter(u"makeCall"_s).isEmpty());
}

TEST_F(CallControlTest, IncomingCallPolicyIsCarriedOut)
{
    struct Case
    {
        const char *name;
        QString denyIncoming;
        bool dnd;
        bool callWaiting;
        bool otherCall;
        QString expected;
    };
    // Deny-all refuses with 486 Denied. The button setting refuses only while DND is on. A second
    // call is refused with a bare 486 when call waiting is off, and rings with 180 when it is on.
    const Case cases[] = {
        {"deny all", u"all"_s, false, true, false, u"answer 5 486 Denied"_s},
        {"do not disturb", u"button"_s, true, true, false, u"answer 5 486 Do Not Disturb"_s},
        {"button without DND rings", u"button"_s, false, true, false, u"answer 5 180"_s},
        {"no call waiting", QString(), false, false, true, u"answer 5 486"_s},
        {"call waiting rings", QString(), false, true, true, u"answer 5 180"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        build();
        appSettings().denyIncoming = row.denyIncoming;
        appSettings().DND = row.dnd;
        appSettings().callWaiting = row.callWaiting;
        // The other call is put in the fake's table directly, which is enough for the
        // incoming-call policy to count it.
        if (row.otherCall)
            fake->calls[1] = Call(1, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
        // The call must be in the fake's table before the incoming callback is raised; the
        // window's answer comes only after deliver().
        fake->calls[5] = Call(5, CallRole::Callee, CallState::Incoming);
        fake->raiseIncomingCall(5);
        deliver();
        EXPECT_EQ(fake->log.filter(u"answer"_s), QStringList{row.expected});
        // A row rings exactly when its expected answer is 180, and only a ringing call gets a
        // popup.
        const bool rings = row.expected.endsWith(u"180"_s);
        EXPECT_EQ(window->ringingPopups().size(), rings ? 1U : 0U);
        const QStringList sounds = fake->log.filter(u"play"_s);
        // A lone ringing call loops the ringtone. A call waiting behind another plays ringing2.wav
        // once, and a refused call plays nothing.
        if (rings && !row.otherCall)
            EXPECT_TRUE(sounds.size() == 1 && sounds.front().endsWith(u"ringtone.wav loop ring"_s))
                << sounds.join(u'|').toStdString();
        else if (rings)
            EXPECT_TRUE(sounds.size() == 1 && sounds.front().endsWith(u"ringing2.wav"_s))
                << sounds.join(u'|').toStdString();
        else
            EXPECT_TRUE(sounds.isEmpty());
        // TearDown and SetUp reset the settings and the engine's table, including the other call
        // that row 1 added.
        TearDown();
        SetUp();
    }
}

TEST_F(CallControlTest, AnsweringInSingleCallModeEndsTheOtherCall)
{
    build();
    fake->calls[0] = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
    fake->calls[1] = Call(1, CallRole::Callee, CallState::Incoming);
    // In the default single-call mode, answering call 1 first hangs up the confirmed call 0 and
    // then answers call 1 with 200.
    control->answer(1, 0);
    EXPECT_EQ(fake->log.filter(u"hangup"_s), QStringList{u"hangup 0 0"_s});
    EXPECT_EQ(fake->log.filter(u"answer"_s), QStringList{u"answer 1 200"_s});
    // The controller keeps the Call-ID of the call it answered, which is how a repeated INVITE is
    // recognised below.
    EXPECT_EQ(control->controller().answeredCallId(), u"cid-1"_s);

    // Refused: the same Call-ID coming again is answered 487.
    fake->log.clear();
    // The same call reappears as a new incoming call with the same Call-ID.
    fake->calls[1] = Call(1, CallRole::Callee, CallState::Incoming);
    fake->raiseIncomingCall(1);
    // The engine callback only posts an event; the answer is sent from the window's handling of
    // it.
    EXPECT_TRUE(fake->log.filter(u"answer"_s).isEmpty()) << "the callback only posts";
    deliver();
    // 487 for the repeated INVITE, so the already-answered call is not answered twice.
    EXPECT_EQ(fake->log.filter(u"answer"_s), QStringList{u"answer 1 487"_s});
}

TEST_F(CallControlTest, PendingDtmfIsSentAfterTheConnection)
{
    build();
    // Presumably keeps local DTMF out of the dtmf log checked below; the code shown only sets it
    // to false here.
    appSettings().localDTMF = false;
    ASSERT_TRUE(window->makeCall(u"200,,5"_s, false, false));
    CallSnapshot call = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
    call.remoteAddress = u"<sip:200@sip.test>"_s;
    report(call);
    // Nothing is sent while the Confirmed report is handled; the digits after the commas go later
    // from a timer, hence the wait of up to 4000 ms.
    EXPECT_TRUE(fake->log.filter(u"dtmf"_s).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !fake->log.filter(u"dtmf"_s).isEmpty(); }, 4000));
    // Only the 5 is sent: the two commas in "200,,5" are not sent as digits.
    EXPECT_EQ(fake->log.filter(u"dtmf"_s), QStringList{u"dtmf 5 0"_s});
}

// The engine reports Calling for the INVITE and again for its 100, and Confirmed again after
// each hold and resume: the hooks (and the maximum duration) go by the state the call enters.
TEST_F(CallControlTest, HooksRunOncePerStateTheCallEnters)
{
    build();
    const QString output = dir.filePath(u"hooks.out"_s);
    // Each script appends its own name and its first argument as one line to the shared output
    // file, so repeated runs show up as repeated lines.
    for (const QString &name : {u"outgoing.sh"_s, u"start.sh"_s}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"$(basename \"$0\") $1\" >> '%1'\n").arg(output).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    appSettings().cmdOutgoingCall = dir.filePath(u"outgoing.sh"_s);
    appSettings().cmdCallStart = dir.filePath(u"start.sh"_s);
    // Sets a maximum duration so the Confirmed reports also exercise it; see the durationTimer
    // check below.
    appSettings().autoHangUpTime = 3600;

    ASSERT_TRUE(window->makeCall(u"200"_s, false, false));
    CallSnapshot call = Call(0, CallRole::Caller, CallState::Calling);
    call.remoteAddress = u"<sip:200@sip.test>"_s;
    report(call);
    // The second Calling report (after the 100) must not run the outgoing hook again.
    call.lastStatusCode = 100;
    report(call);
    call.state = CallState::Confirmed;
    call.mediaStatus = MediaStatus::Active;
    report(call);
    // attach() returns the call data stored for call 0 and its Call-ID.
    const std::shared_ptr<CallData> data = window->engineControl().callData().attach(0, call.sipCallId);
    EXPECT_EQ(data->durationTimer, 0);
    // Hold and resume bring two more reports, the second Confirmed with active media again;
    // neither may rerun the start hook.
    for (const MediaStatus media : {MediaStatus::LocalHold, MediaStatus::Active}) {
        call.mediaStatus = media;
        report(call);
    }

    const auto lines = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    // Hooks run in their own processes. The extra 300 ms after the first two lines lets any
    // duplicate run show up before the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() >= 2; }, 5000));
    QTest::qWait(300);
    QStringList ran = lines();
    // Sorted because the two hook processes may finish in either order.
    ran.sort();
    EXPECT_EQ(ran, (QStringList{u"outgoing.sh 200"_s, u"start.sh 200"_s}));
}

// "/exit" while the call window is up: hiding it must not bring the main window back, which
// would cancel the application's quit.
TEST_F(CallControlTest, ExitHidesTheCallWindowForGood)
{
    build();
    // Turns single-call mode off for this test only.
    appSettings().singleMode = false;
    callConnected();
    // The call window is shown explicitly, so the test covers hiding a window the user can see.
    control->messagesDlg()->show();
    window->exitApplication();
    EXPECT_FALSE(control->messagesDlg()->isVisible());
    control->messagesDlg()->close();
    // Closing the call window after the exit must leave the main window hidden.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CallControlTest, TheEndOfACallIsLoggedAndRunsTheEndHook)
{
    build();
    // The hook writes its argument count and arguments; the caller's text reaches no shell.
    const QString script = dir.filePath(u"hook.sh"_s);
    const QString output = dir.filePath(u"hook.out"_s);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Prints "$#:$1". The count shows whether the caller's text arrived as one argument, and
        // the text shows whether any shell expanded the $(id) in it.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > '%1'\n").arg(output).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    appSettings().cmdCallEnd = script;
    appSettings().localDTMF = false;

    CallSnapshot call = Call(5, CallRole::Callee, CallState::Incoming);
    // The display name and the $(id) user part are what the hook must receive literally.
    call.remoteAddress = uR"("Bob" <sip:$(id)x@sip.test>)"_s;
    // An incoming call is logged at once, as Missed until it is answered.
    report(call);
    ASSERT_EQ(control->messagesDlg()->tabCount(), 1);
    ASSERT_EQ(history->count(), 1);
    EXPECT_EQ(history->entry(0).type, int(CallLogEntry::Missed));

    call.state = CallState::Confirmed;
    call.mediaStatus = MediaStatus::Active;
    report(call);
    // Connecting turns the same history entry into an Incoming call and starts the call timer.
    EXPECT_EQ(history->entry(0).type, int(CallLogEntry::Incoming));
    EXPECT_TRUE(control->controller().callTimerRunning());

    call.state = CallState::Disconnected;
    call.lastStatusCode = 200;
    // 61 s and 600 ms are stored as a duration of 62.
    call.connectDurationSeconds = 61;
    call.connectDurationMilliseconds = 600;
    report(call);
    ASSERT_EQ(history->count(), 1);
    EXPECT_EQ(history->entry(0).duration, 62);
    EXPECT_EQ(history->entry(0).info, u"Call Ended"_s);
    // The tab stays open but is detached from the ended call, and the engine's per-call data for
    // call 5 is gone.
    EXPECT_EQ(control->messagesDlg()->tab(0)->callId, -1);
    EXPECT_TRUE(window->engineControl().callData().find(5) == nullptr);

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 5000));
    // Waits a little after the file appears so the script has finished writing it.
    QTest::qWait(100);
    QFile result(output);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // "1:$(id)x": one argument, and $(id) was passed as text, not run.
    EXPECT_EQ(QString::fromUtf8(result.readAll()), u"1:$(id)x"_s);
}

TEST_F(CallControlTest, RingbackPlaysWhileTheCallRingsWithoutEarlyMedia)
{
    build();
    // Turns single-call mode off for this test only.
    appSettings().singleMode = false;
    ASSERT_TRUE(window->makeCall(u"200"_s, false, false));
    // Early with a 180 and no media, so the phone plays its own ringback.
    CallSnapshot call = Call(0, CallRole::Caller, CallState::Early);
    call.remoteAddress = u"<sip:200@sip.test>"_s;
    call.lastStatusCode = 180;
    call.lastStatusText = u"Ringing"_s;
    report(call);
    EXPECT_TRUE(control->controller().ringbackRunning());
    ASSERT_EQ(fake->log.filter(u"play"_s).size(), 1);
    EXPECT_TRUE(fake->log.filter(u"play"_s).front().endsWith(u"ringing.wav"_s));

    // A 183 with active media counts as early media from the far end, which replaces the local
    // ringback with exactly one stop.
    call.lastStatusCode = 183;
    call.mediaStatus = MediaStatus::Active;
    report(call);
    EXPECT_FALSE(control->controller().ringbackRunning());
    EXPECT_EQ(fake->log.filter(u"stop sound"_s).size(), 1);
}

TEST_F(CallControlTest, MaximumDurationEndsTheCallWithAReason)
{
    build();
    // A one-second maximum, so the timer fires within the 3000 ms wait.
    appSettings().autoHangUpTime = 1;
    CallSnapshot call = Call(2, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
    report(call);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !fake->log.filter(u"reason"_s).isEmpty(); }, 3000));
    // The hangup carries the reason text, which the fake logs after "reason".
    EXPECT_EQ(fake->log.filter(u"reason"_s), QStringList{u"hangup 2 reason Call duration exceeded"_s});
}

// An announced auto answer waits for the engine to report the end of the beep.
TEST_F(CallControlTest, AnnouncedAutoAnswerBeepsThenAnswers)
{
    struct Case
    {
        const char *name;
        bool beepStarts;
        // The stale case posts an end-of-sound report directly through the callbacks, standing for
        // an end posted before the beep started.
        bool staleReport; // an end report posted before the beep started arrives first
    };
    const Case cases[] = {
        {"the beep ends", true, false},
        {"an older sound's end is not the beep's", true, true},
        {"a beep that cannot play answers at once", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        appSettings().AA = true;
        appSettings().localDTMF = true;
        // When false, the fake's sound fails to start, so no end report will ever come.
        fake->soundStarts = c.beepStarts;
        fake->calls[4] = Call(4, CallRole::Callee, CallState::Incoming);
        fake->raiseIncomingCall(4);
        deliver();
        // Auto answer first plays ringing2.wav once to announce the call.
        ASSERT_EQ(fake->log.filter(u"play"_s).size(), 1);
        EXPECT_TRUE(fake->log.filter(u"play"_s).front().endsWith(u"ringing2.wav"_s));
        if (c.beepStarts) {
            // While the beep plays, the call id waits in pendingAutoAnswer and nothing is answered
            // yet.
            EXPECT_EQ(control->controller().pendingAutoAnswer(), 4);
            EXPECT_TRUE(fake->log.filter(u"answer"_s).isEmpty());
            if (c.staleReport) {
                // This end report comes before the beep's own end, so it answers nothing and stops
                // no sound.
                fake->callbacks().onSoundEnded();
                deliver();
                EXPECT_TRUE(fake->log.filter(u"answer"_s).isEmpty());
                EXPECT_TRUE(fake->log.filter(u"stop sound"_s).isEmpty());
            }
            // The beep's real end. In the third row this step is skipped and the answer was
            // already sent while the incoming call was handled.
            fake->raiseSoundEnded();
        }
        deliver();
        EXPECT_EQ(fake->log.filter(u"answer"_s), QStringList{u"answer 4 200"_s});
        // -1 means no auto answer is waiting, in every row.
        EXPECT_EQ(control->controller().pendingAutoAnswer(), -1);
        TearDown();
        SetUp();
    }
}

// Answering another call stops the beep; that must not answer the call the beep announced.
TEST_F(CallControlTest, AnsweringAnotherCallDuringTheBeepLeavesTheAnnouncedCallRinging)
{
    build();
    appSettings().AA = true;
    appSettings().localDTMF = true;
    fake->calls[4] = Call(4, CallRole::Callee, CallState::Incoming);
    fake->raiseIncomingCall(4);
    deliver();
    ASSERT_EQ(control->controller().pendingAutoAnswer(), 4);
    // The beep for call 4 is still playing when call 5 is answered.
    ASSERT_TRUE(fake->soundRunning);
    fake->calls[5] = Call(5, CallRole::Callee, CallState::Incoming);

    // Answering call 5 stops the beep. The end of sound that follows must not complete the auto
    // answer of call 4, so the extra deliver() rounds give it every chance to.
    control->answer(5, 0);
    deliver();
    deliver();
    // Only call 5 gets a 200.
    EXPECT_EQ(fake->log.filter(u"answer"_s).filter(u"200"_s), QStringList{u"answer 5 200"_s});
    EXPECT_TRUE(IsRinging(fake->calls.at(4)));
    // Answering another call also drops the pending auto answer.
    EXPECT_EQ(control->controller().pendingAutoAnswer(), -1);
}

TEST_F(CallControlTest, TransfersActOnTheCurrentCall)
{
    build();
    appSettings().singleMode = false;
    CallSnapshot call = callConnected();
    // A second, held call that the attended transfer below uses.
    fake->calls[1] = Call(1, CallRole::Callee, CallState::Confirmed, MediaStatus::LocalHold);

    // A blind transfer of call 0 to 300 goes out as a REFER to 300's SIP address. The attended
    // transfer of call 1 refers call 0 with a replacement of call 1, as the second log line shows.
    control->controller().TransferCall(u"300"_s, 0);
    control->controller().AttendedTransfer(1);
    EXPECT_EQ(fake->log.filter(u"transfer"_s),
              (QStringList{u"transfer <sip:300@sip.test> 0"_s, u"transfer replacing 1 0"_s}));

    // A conference member is not transferred blindly.
    fake->log.clear();
    // Merging joins the held call 1 into a conference with call 0 and resumes it.
    control->controller().Merge(1);
    EXPECT_TRUE(fake->inConference(0));
    EXPECT_TRUE(fake->inConference(1));
    EXPECT_EQ(fake->log.filter(u"resume"_s), QStringList{u"resume 1"_s});
    // Once call 0 is a conference member, a blind transfer of it is refused and nothing is logged.
    control->controller().TransferCall(u"300"_s, 0);
    EXPECT_TRUE(fake->log.filter(u"transfer"_s).isEmpty());
}

// The call window's Call Transfer and the Phone page's button open one transfer dialog; its OK
// transfers the current call, and the dialog closes with the call.
TEST_F(CallControlTest, TransferDialogTransfersTheCurrentCall)
{
    build();
    callConnected();

    window->openTransfer();
    // A QPointer, so the checks below can see when the dialog is deleted.
    const QPointer<Transfer> dialog = window->transferDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Call Transfer"_s);
    // The call window's Invite to Conference reuses it.
    control->openTransferDialog(1);
    EXPECT_EQ(window->transferDialog(), dialog.data());
    EXPECT_EQ(dialog->windowTitle(), u"Invite to Conference"_s);
    control->openTransferDialog(0);

    auto *number = dialog->findChild<QComboBox *>(u"number"_s);
    ASSERT_NE(number, nullptr);
    // The spaces around the number are trimmed before the address is built.
    number->setEditText(u" 300 "_s);
    dialog->findChild<QPushButton *>(u"ok"_s)->click();
    // OK deletes the dialog with deleteLater, so the deferred deletions must run before the
    // QPointer goes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fake->log.filter(u"transfer"_s), QStringList{u"transfer <sip:300@sip.test> 0"_s});
    EXPECT_FALSE(dialog);

    // Open while the call ends: the call window closes it.
    window->openTransfer();
    ASSERT_TRUE(window->transferDialog());
    // The Disconnected report for call 0 makes the call window close the open dialog, again
    // through a deferred delete.
    report(Call(0, CallRole::Caller, CallState::Disconnected));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->transferDialog());
}

// The engine accepts a REFER by itself and places the new call from inside the request; the
// phone undoes a transfer to a party it is talking to already. The undoing runs after the
// engine's callbacks have returned, so the new call's states arrive in their real order.
TEST_F(CallControlTest, ATransferToAPartyInAnotherCallIsUndone)
{
    struct Case
    {
        const char *name;
        QString target;
        bool undone;
    };
    // Only the second target is treated as a party already in a call here; the first is a new
    // party, so the placed call stays.
    const Case cases[] = {
        {"a new party", u"<sip:carol@sip.test>"_s, false},
        {"a party in a call here", u"<sip:party2@sip.test>"_s, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        build();
        appSettings().cmdOutgoingCall.clear();
        // Two existing calls: call 0, whose REFER arrives, and call 2, held here.
        fake->calls[0] = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::RemoteHold);
        fake->calls[2] = Call(2, CallRole::Caller, CallState::Confirmed, MediaStatus::LocalHold);
        // Watches call 1, the call the engine places for the REFER.
        CallStateOrder order(1);
        window->installEventFilter(&order);
        // The fake places the new call inside the request and returns its id, which is 1.
        const int placed = fake->raiseTransferRequest(0, row.target);
        ASSERT_EQ(placed, 1);
        // Inside the callbacks the window only posts; hangups happen in the rounds of deliver()
        // below.
        EXPECT_TRUE(fake->log.filter(u"hangup"_s).isEmpty()) << "nothing is done inside the callbacks";
        deliver();
        deliver();
        // When undone, the new call is hung up, the referred call 0 is resumed, and the fake's
        // table no longer holds call 1.
        EXPECT_EQ(fake->log.filter(u"hangup 1"_s).size(), row.undone ? 1 : 0);
        EXPECT_EQ(fake->log.filter(u"resume 0"_s).size(), row.undone ? 1 : 0);
        EXPECT_EQ(fake->calls.count(placed), row.undone ? 0u : 1u);
        // The window hears of the undone call's end after its first state, not before.
        const std::vector<CallState> expected = row.undone
            ? std::vector<CallState>{CallState::Calling, CallState::Disconnected}
            : std::vector<CallState>{CallState::Calling};
        // Calling must come before Disconnected; the undoing must not let the window see the end
        // before the first state.
        EXPECT_EQ(order.seen, expected);
        window->removeEventFilter(&order);
        TearDown();
        SetUp();
    }
}

TEST_F(CallControlTest, MediaChangesAreWrittenInTheTab)
{
    build();
    CallSnapshot call = callConnected();
    CallTab *tab = control->messagesDlg()->tab(0);
    // callConnected() opened this tab for call 0.
    ASSERT_NE(tab, nullptr);
    struct Step
    {
        MediaStatus media;
        // Null when the step must leave the tab's text unchanged.
        const char *line; // the tab's new status line, or none
    };
    // The first Active repeats the state the call already has, so nothing is written; each real
    // change appends one line.
    const Step steps[] = {
        {MediaStatus::Active, nullptr},
        {MediaStatus::LocalHold, "Call on Local Hold"},
        {MediaStatus::Active, "Call is Active"},
        {MediaStatus::RemoteHold, "Call on Remote Hold"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line ? step.line : "no line");
        // Only the text added after this point is searched, so a line written at an earlier step
        // cannot satisfy a later one.
        const QString before = tab->messages;
        call.mediaStatus = step.media;
        // The fake's table is updated first, in case the window reads the call back from it while
        // handling the callback.
        fake->calls[0] = call;
        fake->callbacks().onCallMediaState(call);
        deliver();
        if (step.line)
            EXPECT_TRUE(tab->messages.mid(before.size()).contains(QString::fromUtf8(step.line)));
        else
            EXPECT_EQ(tab->messages, before);
        EXPECT_EQ(tab->mediaStatus, step.media);
    }
}

TEST_F(CallControlTest, CallTimerShowsTheHoldTime)
{
    build();
    CallSnapshot call = callConnected();
    // Put on hold at 85 s into the call.
    call.connectDurationSeconds = 85;
    call.mediaStatus = MediaStatus::LocalHold;
    fake->calls[0] = call;
    fake->callbacks().onCallMediaState(call);
    deliver();
    call.connectDurationSeconds = 90;
    fake->calls[0] = call;
    // Refreshed at 90 s, the status shows 5 s of hold (90 − 85) against the 1:30 total.
    control->controller().RefreshCallTimer();
    deliver();
    EXPECT_EQ(window->statusText(), u"Hold 0:05 / 1:30"_s);

    // With the call gone from the engine, a refresh stops the timer.
    fake->calls.erase(0);
    control->controller().RefreshCallTimer();
    EXPECT_FALSE(control->controller().callTimerRunning());
}

TEST_F(CallControlTest, RecordingWritesASafelyNamedWavFile)
{
    build();
    appSettings().recordingPath = dir.filePath(u"rec"_s);
    appSettings().recordingFormat = u"wav"_s;
    appSettings().account.label = u"Home Office"_s;
    // "a.b" is dialed so the final file name shows how the dot in the number is replaced.
    ASSERT_TRUE(window->makeCall(u"a.b@sip.test"_s, false, false));
    CallSnapshot call = Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active);
    call.remoteAddress = u"<sip:a.b@sip.test>"_s;
    report(call);
    EXPECT_TRUE(control->toggleRecording());
    // "record " with its space keeps "stop recording" out of the filter.
    const QStringList started = fake->log.filter(u"record "_s);
    ASSERT_EQ(started.size(), 1);
    // The engine hands the WAV over in the staging folder.
    const QRegularExpression staging(u"^record (.*/recording-staging/rec-\\d+-[0-9-]+\\.wav) 0$"_s);
    const QRegularExpressionMatch match = staging.match(started.front());
    ASSERT_TRUE(match.hasMatch()) << started.front().toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(u"rec"_s)).isDir());
    QFile wav(match.captured(1));
    // The test writes the file the fake engine does not, standing in for the engine's WAV.
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.write("audio");
    wav.close();
    // The second toggle stops the recording and returns false.
    EXPECT_FALSE(control->toggleRecording());
    EXPECT_EQ(fake->log.filter(u"stop recording"_s), QStringList{u"stop recording 0"_s});

    // Moving the file runs as a background job, so the test waits for the job queue to be idle.
    ASSERT_TRUE(QTest::qWaitFor([this] { return control->controller().recordingJobs().idle(); }, 5000));
    const QStringList files = QDir(dir.filePath(u"rec"_s)).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The name is date-time, number, direction and account label, with the dot in "a.b" and the
    // space in "Home Office" both turned into underscores.
    EXPECT_TRUE(QRegularExpression(u"^\\d{8}-\\d{6}-a_b-outgoing-Home_Office\\.wav$"_s).match(files.front()).hasMatch())
        << files.front().toStdString();
    // The staged file is moved, not copied: it no longer exists in staging.
    EXPECT_FALSE(wav.exists());
}

TEST_F(CallControlTest, TheEndOfACallIsDescribed)
{
    struct Case
    {
        const char *name;
        CallRole role;
        int code;
        QString reason;
        QString info;
        bool missed;
        // The name of the hook script expected to have run: "busy" or "end".
        QString hook; // the hook that ran
    };
    // A 487 on an incoming call counts as missed and reads "Cancel". A 486 runs the busy hook
    // instead of the end hook. Failures read "Server Failure" plus the code, and a reason naming
    // ERESOLVE is replaced by a sentence about the host's address.
    const Case cases[] = {
        {"answered elsewhere", CallRole::Callee, 487, u"Request Terminated"_s, u"Cancel"_s, true, u"end"_s},
        {"declined here", CallRole::Callee, 486, u"Busy Here"_s, u"Busy Here"_s, false, u"busy"_s},
        {"server failure", CallRole::Caller, 503, u"Service Unavailable"_s,
         u"Server Failure: 503 Service Unavailable"_s, false, u"end"_s},
        {"ended", CallRole::Caller, 200, u"OK"_s, u"Call Ended"_s, false, u"end"_s},
        {"host name not resolved", CallRole::Caller, 503, u"Unable to resolve host name (ERESOLVE)"_s,
         u"Server Failure: 503 Cannot get IP address of the called host."_s, false, u"end"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        build();
        const QString output = dir.filePath(u"hook.out"_s);
        // Each script writes only its own kind to the same output file, so the file shows which of
        // the two hooks ran.
        for (const QString &kind : {u"busy"_s, u"end"_s}) {
            const QString script = dir.filePath(kind + u".sh"_s);
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("#!/bin/sh\nprintf '%1' > '%2'\n").arg(kind, output).toUtf8());
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        appSettings().cmdCallBusy = dir.filePath(u"busy.sh"_s);
        appSettings().cmdCallEnd = dir.filePath(u"end.sh"_s);
        // Incoming for callees and Calling for callers, so the call is logged before it ends.
        CallSnapshot call = Call(7, row.role, row.role == CallRole::Callee ? CallState::Incoming : CallState::Calling);
        report(call);
        ASSERT_EQ(history->count(), 1);
        call.state = CallState::Disconnected;
        call.lastStatusCode = row.code;
        call.lastStatusText = row.reason;
        report(call);
        EXPECT_EQ(history->entry(0).info, row.info);
        // Only the first row, the cancelled incoming call, sets the window's missed-call state.
        EXPECT_EQ(window->missedCall(), row.missed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 5000));
        QTest::qWait(50);
        QFile result(output);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(result.readAll()), row.hook);
        result.close();
        // The output is removed so the next row's wait sees only that row's hook.
        result.remove();
        TearDown();
        SetUp();
    }
}

} // namespace
