// The call rules without a window: the call controller on the fake engine, which calls back from
// inside its own calls as liblinphone does, with a view that records what it is shown.
#include "sip/call_controller.h"

#include "app/app_settings.h"
#include "sip/account_status.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/sip_address.h"
#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "test_call_controller";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// The tabs of a call window, one per party, and everything else the controller shows.
class RecordingView : public CallView
{
public:
    struct Line
    {
        QString party;
        MessageKind kind;
        QString text;
    };
    std::vector<Line> lines;
    QStringList balloons;
    QStringList wrongCommands;
    std::vector<int> errors;
    int ringIndicators = 0;
    bool lastBackground = false;
    bool windowVisible = true;
    bool configured = true;
    // The address book: a party's number and its name.
    std::map<QString, QString> contacts;

    QStringList linesOf(const QString &party, MessageKind kind) const
    {
        QStringList found;
        for (const Line &line : lines) {
            if (line.party == party && line.kind == kind)
                found << line.text;
        }
        return found;
    }

    TabLookup findOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                              const std::shared_ptr<CallData> &, bool background, bool findOnly,
                              const QString &) override
    {
        lastBackground = background;
        const SipAddress parts = ParseSipAddress(address);
        const QString key = parts.user.isEmpty() ? parts.host : parts.user + u'@' + parts.host;
        CallTab *tab = nullptr;
        for (const auto &existing : m_tabs) {
            if (existing->address == key)
                tab = existing.get();
        }
        if (!tab && findOnly)
            return {};
        if (!tab) {
            m_tabs.push_back(std::make_unique<CallTab>());
            tab = m_tabs.back().get();
            tab->address = key;
            tab->name = parts.displayName;
        }
        if (snapshot && snapshot->state != CallState::Disconnected)
            tab->callId = snapshot->callId;
        if (select)
            m_current = tab;
        return {tab, false};
    }
    std::vector<CallTab *> tabs() const override
    {
        std::vector<CallTab *> all;
        for (const auto &tab : m_tabs)
            all.push_back(tab.get());
        return all;
    }
    CallTab *currentTab() const override { return m_current; }
    int currentCallId() const override { return m_current ? m_current->callId : -1; }
    void addLine(CallTab &tab, const QString &text, MessageKind kind, bool) override
    {
        lines.push_back({tab.address, kind, text});
    }
    void refreshTabView(const CallSnapshot *, const std::shared_ptr<CallData> &) override { }
    void showCallButtons(bool, const CallSnapshot *, const std::shared_ptr<CallData> &) override { }
    void updateCallButtons(const CallSnapshot *) override { }
    void updateRecordButton(const std::shared_ptr<CallData> &) override { }
    void endTabCall(const CallSnapshot &snapshot) override
    {
        for (const auto &tab : m_tabs) {
            if (tab->callId == snapshot.callId)
                tab->callId = -1;
        }
    }
    void callTabUpdate(int) override { }
    bool callWindowActive() const override { return false; }
    bool mainWindowVisible() const override { return windowVisible; }
    bool mainWindowActive() const override { return true; }
    void showPhonePage() override { }
    void bringMainWindowUp() override { }
    void showTrayBalloon(const QString &title, const QString &text, bool) override
    {
        balloons << title + u": "_s + text;
    }
    void setMissedCall(bool) override { }
    QString contactName(const QString &number) override
    {
        const auto it = contacts.find(number);
        return it == contacts.end() ? QString() : it->second;
    }
    bool popupRinging() const override { return false; }
    void ringIndicatorOn() override { ++ringIndicators; }
    void requestSettingsSave() override { }
    void showEngineError(int status) override { errors.push_back(status); }
    void showWrongCommand(const QString &text) override { wrongCommands << text; }
    bool accountConfigured() const override { return configured; }
    void phoneCallEnded(bool) override { }
    void setRecordEnabled(bool) override { }
    void mediaStarted() override { }
    void showVideoPreview() override { ++previewShown; }
    void closeVideoPreview() override { ++previewClosed; }
    int previewShown = 0;
    int previewClosed = 0;

private:
    std::vector<std::unique_ptr<CallTab>> m_tabs;
    CallTab *m_current = nullptr;
};

// The call history as the controller writes it.
class RecordingLog : public CallLog
{
public:
    std::map<QString, int> types;
    std::map<QString, QString> names;
    std::map<QString, std::vector<int>> durations;

    void AddCall(const QString &, const QString &name, int type, const QString &sipCallId) override
    {
        types.try_emplace(sipCallId, type);
        names[sipCallId] = name; // the last one: the end of a call names it as fully as it can
    }
    void SetCallDuration(const QString &sipCallId, int seconds) override { durations[sipCallId].push_back(seconds); }
    void SetCallInfo(const QString &, const QString &) override { }
};

// Stands in for the main window: hands every message to the controller, as the window's
// handlers do, and keeps the order of the call states it was given.
class Window : public QObject, public EngineHost
{
public:
    CallController *controller = nullptr;
    EngineControl *engine = nullptr;
    std::map<int, std::vector<CallState>> states;

    bool saveSettings() override { return true; }
    bool loadAccount(int, AccountConfig &) override { return false; }
    bool callInProgress() const override { return controller && controller->CountActiveCalls() > 0; }
    int presenceState() const override { return PresenceState::Online; }
    bool checkForUpdates() override { return false; }
    void engineStarted() override { }
    void engineStopping() override { controller->StopCallActivity(); }
    void accountAdded() override { }
    void accountRegistered() override { }
    void accountLeaving() override { }

    bool event(QEvent *event) override
    {
        switch (static_cast<int>(event->type())) {
        case UM_CALL_STATE: {
            CallEvent &call = static_cast<CallStateEvent *>(event)->payload();
            states[call.snapshot.callId].push_back(call.snapshot.state);
            controller->OnCallState(call);
            return true;
        }
        case UM_CALL_MEDIA_STATE:
            controller->OnCallMediaState(static_cast<CallMediaStateEvent *>(event)->payload());
            return true;
        case UM_CALL_ARRIVED: controller->OnIncomingCall(static_cast<CallArrivedEvent *>(event)->value()); return true;
        case UM_TRANSFER_STATUS:
            controller->OnTransferStatus(static_cast<TransferStatusEvent *>(event)->payload());
            return true;
        case UM_ANSWER_CALL: {
            const auto *answer = static_cast<AnswerCallEvent *>(event);
            controller->Answer(answer->value(), answer->extra());
            return true;
        }
        case UM_PLAY_SOUND: controller->PlaySound(static_cast<PlaySoundEvent *>(event)->payload()); return true;
        case UM_STOP_TONE:
            if (static_cast<StopToneEvent *>(event)->value() == kSoundEnded)
                controller->OnSoundEnded();
            else
                controller->StopTone();
            return true;
        case UM_REG_STATE: QCoreApplication::sendEvent(engine, event); return true;
        default: return QObject::event(event);
        }
    }
};

CallSnapshot Call(int id, CallRole role, CallState state, MediaStatus media = MediaStatus::None)
{
    return FakeCall(id, role, state, media, u"pbx.example"_s);
}

class CallControllerTest : public ::testing::Test
{
protected:
    CallControllerTest()
    {
        Application();
        settings.singleMode = false;
        settings.localDTMF = false;
        settings.recordingPath = folder.filePath(u"recordings"_s);
        settings.localDir = folder.path();
        settings.accountId = 1;
        settings.account.username = u"alice"_s;
        settings.account.domain = u"pbx.example"_s;
        settings.account.server = u"pbx.example"_s;
        auto engine = std::make_unique<FakeEngine>();
        fake = engine.get();
        control = std::make_unique<EngineControl>(std::move(engine), settings, &window, window);
        controller = std::make_unique<CallController>(*control, settings, view, &window);
        controller->setCallLog(&log);
        window.controller = controller.get();
        window.engine = control.get();
        EXPECT_TRUE(control->StartEngine());
        control->StartAccount();
        deliver();
        fake->log.clear();
    }

    ~CallControllerTest() override
    {
        control->StopEngine();
        deliver();
    }

    // Messages that handlers post wait for the next round, as they do in the event loop.
    static void deliver()
    {
        for (int round = 0; round < 4; ++round)
            QCoreApplication::sendPostedEvents();
    }

    // A table's next row: no calls, nothing asked of the engine yet.
    void clearCalls()
    {
        fake->calls.clear();
        fake->conference.clear();
        fake->log.clear();
        control->callData().clear();
    }

    // The engine reports the call's state, and the window handles what was posted.
    void report(const CallSnapshot &call)
    {
        fake->reportCallState(call);
        deliver();
    }

    QTemporaryDir folder;
    AppSettings settings;
    Window window;
    RecordingView view;
    RecordingLog log;
    FakeEngine *fake = nullptr;
    std::unique_ptr<EngineControl> control;
    std::unique_ptr<CallController> controller;
};

// liblinphone reports Confirmed again after every hold and resume: what belongs to the
// connection (auto conference, auto recording, the "Connected" line) happens once.
TEST_F(CallControllerTest, HoldAndResumeDoNotRepeatWhatTheConnectionStarted)
{
    settings.AC = true;
    settings.autoRecording = true;
    report(Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active));
    report(Call(1, CallRole::Caller, CallState::Confirmed, MediaStatus::Active));
    EXPECT_EQ(fake->conference, (std::set<int>{0, 1})) << "auto conference merged the new call";
    EXPECT_EQ(fake->log.filter(u"record "_s).size(), 2);

    // The user takes call 1 out of the conference and stops its recording.
    controller->Separate();
    EXPECT_TRUE(controller->ToggleRecording() == false);
    fake->log.clear();
    // Holding and resuming it reports Confirmed again, twice.
    report(Call(1, CallRole::Caller, CallState::Confirmed, MediaStatus::LocalHold));
    report(Call(1, CallRole::Caller, CallState::Confirmed, MediaStatus::Active));

    EXPECT_TRUE(fake->log.filter(u"conference add"_s).isEmpty()) << fake->log.join(u", "_s).toStdString();
    EXPECT_TRUE(fake->log.filter(u"record "_s).isEmpty()) << "a stopped recording stays stopped";
    EXPECT_EQ(view.linesOf(u"party1@pbx.example"_s, MessageKind::Status).count(u"Connected"_s), 1);
}

// Holding or resuming a call holds or resumes the others as the conference rules say.
TEST_F(CallControllerTest, HoldAndResumeFollowTheConferenceRules)
{
    struct Case
    {
        const char *name;
        bool singleMode;
        bool autoConference;
        bool conference;
        int toggled;
        MediaStatus firstMedia;
        QStringList expected;
    };
    const Case cases[] = {
        {"hold the active call", true, false, false, 0, MediaStatus::Active, {u"hold 0"_s}},
        {"resume holds the other", false, false, false, 1, MediaStatus::Active, {u"hold 0"_s, u"resume 1"_s}},
        {"auto conference keeps the other", false, true, false, 1, MediaStatus::Active, {u"resume 1"_s}},
        {"single mode ignores auto conference",
         true,
         true,
         false,
         1,
         MediaStatus::Active,
         {u"hold 0"_s, u"resume 1"_s}},
        {"a held conference resumes together",
         false,
         false,
         true,
         1,
         MediaStatus::LocalHold,
         {u"resume 0"_s, u"resume 1"_s}},
        {"a held conference member holds the whole conference",
         false,
         false,
         true,
         0,
         MediaStatus::Active,
         {u"hold 0"_s}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        clearCalls();
        settings.singleMode = row.singleMode;
        settings.AC = row.autoConference;
        fake->calls[0] = Call(0, CallRole::Caller, CallState::Confirmed, row.firstMedia);
        fake->calls[1] = Call(1, CallRole::Caller, CallState::Confirmed, MediaStatus::LocalHold);
        for (const int id : {0, 1})
            control->callData().attach(id, QString())->inConference = row.conference;
        controller->ToggleHold(row.toggled);
        EXPECT_EQ(fake->log.filter(u"hold"_s) + fake->log.filter(u"resume"_s), row.expected);
    }
}

// Digits go by the chosen method; the user hears them unless the call carries them as tones.
TEST_F(CallControllerTest, DtmfGoesByTheChosenMethod)
{
    struct Case
    {
        const char *name;
        int method;
        MediaStatus media;
        QStringList expected;
    };
    const Case cases[] = {
        {"automatic", 0, MediaStatus::Active, {u"dtmf 12 0"_s, u"tone 1 160"_s, u"tone 2 160"_s}},
        {"in-band: the call carries the tones", 1, MediaStatus::Active, {u"dtmf 12 0"_s}},
        {"RFC 2833", 2, MediaStatus::Active, {u"dtmf 12 0"_s, u"tone 1 160"_s, u"tone 2 160"_s}},
        {"SIP INFO, one request per digit",
         3,
         MediaStatus::Active,
         {u"info application/dtmf-relay Signal=1\r\nDuration=160 0"_s,
          u"info application/dtmf-relay Signal=2\r\nDuration=160 0"_s, u"tone 1 160"_s, u"tone 2 160"_s}},
        {"a held call sends nothing", 2, MediaStatus::LocalHold, {u"tone 1 160"_s, u"tone 2 160"_s}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        clearCalls();
        settings.DTMFMethod = row.method;
        settings.localDTMF = true;
        fake->calls[0] = Call(0, CallRole::Caller, CallState::Confirmed, row.media);
        controller->SendDtmf(0, u"12"_s);
        EXPECT_EQ(fake->log, row.expected);
    }
}

// Which history type a call gets, from the states it went through.
TEST_F(CallControllerTest, TheHistoryTypeFollowsTheCallsStates)
{
    struct Case
    {
        const char *name;
        CallRole role;
        std::vector<CallState> states;
        int type;
    };
    const Case cases[] = {
        {"answered", CallRole::Callee, {CallState::Confirmed, CallState::Disconnected}, CallLogType::Incoming},
        {"rang and ended", CallRole::Callee, {CallState::Early, CallState::Disconnected}, CallLogType::Missed},
        {"placed", CallRole::Caller, {CallState::Calling, CallState::Disconnected}, CallLogType::Outgoing},
    };
    int id = 10;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        clearCalls();
        const int callId = id++;
        for (const CallState state : row.states)
            report(
                Call(callId, row.role, state, state == CallState::Confirmed ? MediaStatus::Active : MediaStatus::None));
        EXPECT_EQ(log.types[u"cid-%1"_s.arg(callId)], row.type);
    }
}

// A caller without a display name is logged and announced under the contact's name.
TEST_F(CallControllerTest, AMissedCallIsNamedFromTheContacts)
{
    view.contacts[u"party12"_s] = u"Ann Lee"_s;
    report(Call(12, CallRole::Callee, CallState::Early));
    report(Call(12, CallRole::Callee, CallState::Disconnected));
    EXPECT_EQ(log.types[u"cid-12"_s], CallLogType::Missed);
    EXPECT_EQ(log.names[u"cid-12"_s], u"Ann Lee"_s);
    report(Call(13, CallRole::Callee, CallState::Early));
    report(Call(13, CallRole::Callee, CallState::Disconnected));
    EXPECT_EQ(log.names[u"cid-13"_s], u"party13"_s);
}

// A message opens the call window with its tab, unless the phone is silent and out of sight.
TEST_F(CallControllerTest, AMessageBringsItsTabUpUnlessSilentAndHidden)
{
    struct Case
    {
        const char *what;
        bool silent;
        bool visible;
        bool background;
    };
    const Case cases[] = {
        {"visible", false, true, false},
        {"hidden, not silent", false, false, false},
        {"silent and visible", true, true, false},
        {"silent and hidden", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings.silent = c.silent;
        view.windowVisible = c.visible;
        PagerMessage message;
        message.address = u"sip:ann@pbx.example"_s;
        message.text = u"hello"_s;
        controller->OnPager(message);
        EXPECT_EQ(view.lastBackground, c.background);
        EXPECT_EQ(view.linesOf(u"ann@pbx.example"_s, MessageKind::Received).constLast(), u"hello"_s);
        controller->OnPagerStatus(message);
        EXPECT_EQ(view.lastBackground, c.background);
    }
}

// The engine places the new call of a REFER from inside the request; undoing a transfer to a
// party already in a call here ends that call after the callbacks have returned, so its first
// state still comes before its end.
TEST_F(CallControllerTest, RefusedTransferEndsTheNewCallAfterItsFirstState)
{
    report(Call(0, CallRole::Caller, CallState::Confirmed, MediaStatus::Active));
    report(Call(2, CallRole::Caller, CallState::Confirmed, MediaStatus::LocalHold));
    const int placed = fake->raiseTransferRequest(0, u"<sip:party2@pbx.example>"_s);
    EXPECT_TRUE(fake->log.filter(u"hangup"_s).isEmpty()) << "nothing is done inside the callbacks";
    deliver();
    EXPECT_EQ(fake->log.filter(u"hangup %1"_s.arg(placed)).size(), 1);
    EXPECT_EQ(fake->log.filter(u"resume 0"_s).size(), 1);
    EXPECT_EQ(window.states[placed], (std::vector<CallState>{CallState::Calling, CallState::Disconnected}));
}

// An auto-answered call: the policy runs in the handler, the answer is posted, and the answer's
// own report arrives after it.
TEST_F(CallControllerTest, AutoAnswerRunsAfterTheCallbackAndAnswersOnce)
{
    settings.AA = true;
    fake->calls[4] = Call(4, CallRole::Callee, CallState::Incoming);
    fake->raiseIncomingCall(4);
    EXPECT_TRUE(fake->log.filter(u"answer"_s).isEmpty()) << "the callback only posts";
    deliver();
    EXPECT_EQ(fake->log.filter(u"answer"_s), QStringList{u"answer 4 200"_s});
    EXPECT_EQ(window.states[4], std::vector<CallState>{CallState::Confirmed});
    EXPECT_EQ(log.types[u"cid-4"_s], CallLogType::Incoming);
}

// A ringing call puts the headset's ring LED on; an auto-answered one does not.
TEST_F(CallControllerTest, RingingCallSwitchesTheRingIndicatorOn)
{
    settings.AA = true;
    fake->calls[5] = Call(5, CallRole::Callee, CallState::Incoming);
    fake->raiseIncomingCall(5);
    deliver();
    EXPECT_EQ(view.ringIndicators, 0);

    settings.AA = false;
    fake->calls[4] = Call(4, CallRole::Callee, CallState::Incoming);
    fake->raiseIncomingCall(4);
    deliver();
    EXPECT_EQ(view.ringIndicators, 1);
}

// Ending the phone during a call logs the call's real duration; its end reported afterwards,
// with the engine already gone, changes nothing.
TEST_F(CallControllerTest, EndingThePhoneLogsTheCallsRealDuration)
{
    CallSnapshot call = Call(0, CallRole::Callee, CallState::Confirmed, MediaStatus::Active);
    report(call);
    call.connectDurationSeconds = 42;
    fake->calls[0] = call;
    // The end the engine reports as it stops carries the call's record.
    const std::shared_ptr<CallData> record = control->callData().find(0);
    control->StopEngine();
    call.state = CallState::Disconnected;
    call.connectDurationSeconds = 0;
    call.lastStatusCode = 200;
    auto event = std::make_unique<CallEvent>();
    event->snapshot = call;
    event->callData = record;
    controller->OnCallState(*event);
    EXPECT_EQ(log.durations[u"cid-0"_s], std::vector<int>{42});
}

TEST_F(CallControllerTest, MalformedAddressesOpenNoTab)
{
    struct Case
    {
        const char *name;
        QString text;
        bool opens;
    };
    const Case cases[] = {
        {"a number", u"200"_s, true},
        {"a full address", u"sip:bob@pbx.example"_s, true},
        {"two at signs", u"sip:bob@@pbx.example"_s, false},
        {"a blank in the host", u"sip:bob@pbx example"_s, false},
        {"a port out of range", u"sip:bob@pbx.example:99999"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = view.tabs().size();
        int error = EngineStatus::Success;
        EXPECT_EQ(controller->OpenCallTab(c.text, false, false, &error), c.opens);
        EXPECT_EQ(error, c.opens ? EngineStatus::Success : EngineStatus::InvalidUri);
        EXPECT_EQ(view.tabs().size(), before + (c.opens ? 1u : 0u));
    }
}

// Messages in and out, and the failures, reach the party's tab.
TEST_F(CallControllerTest, MessagesReachTheirTabs)
{
    controller->OnPager({u"bob@pbx.example"_s, u"hello there"_s});
    EXPECT_EQ(view.linesOf(u"bob@pbx.example"_s, MessageKind::Received), QStringList{u"hello there"_s});
    EXPECT_EQ(view.balloons.size(), 1);

    EXPECT_TRUE(controller->SendTextMessage(u"carol"_s, u"see you"_s));
    EXPECT_EQ(fake->log.filter(u"message"_s).size(), 1);
    EXPECT_TRUE(fake->log.filter(u"message"_s).front().endsWith(u"see you"_s));
    EXPECT_EQ(view.linesOf(u"carol@pbx.example"_s, MessageKind::Sent), QStringList{u"see you"_s});

    controller->OnPagerStatus({u"carol@pbx.example"_s, u"Not Found"_s});
    EXPECT_EQ(view.linesOf(u"carol@pbx.example"_s, MessageKind::Status), QStringList{u"Not Found"_s});
    // Without a reason from the engine the line says only what is known.
    controller->OnPagerStatus({u"carol@pbx.example"_s, QString()});
    EXPECT_EQ(view.linesOf(u"carol@pbx.example"_s, MessageKind::Status),
              (QStringList{u"Not Found"_s, u"Message not delivered"_s}));

    // The text goes trimmed; an empty one goes nowhere and shows nothing.
    fake->log.clear();
    EXPECT_TRUE(controller->SendTextMessage(u"carol"_s, u"  later \n"_s));
    EXPECT_FALSE(controller->SendTextMessage(u"carol"_s, u" \r\n "_s));
    EXPECT_EQ(fake->log.filter(u"message"_s), QStringList{u"message 0 <sip:carol@pbx.example> later"_s});
    EXPECT_EQ(view.linesOf(u"carol@pbx.example"_s, MessageKind::Sent), (QStringList{u"see you"_s, u"later"_s}));
}

// A message that cannot leave is shown in its party's tab, never dropped unseen.
TEST_F(CallControllerTest, MessagesThatCannotLeaveSayWhyInTheirTabs)
{
    struct Case
    {
        const char *name;
        QString number;
        bool engineRuns;
        bool withAccount;
        bool configured;
        QString party;
        int status;
    };
    const Case cases[] = {
        {"no valid address", u"sip:bob@@pbx.example"_s, true, true, true, u"bob@@pbx.example"_s,
         EngineStatus::InvalidUri},
        {"the account removed", u"dave"_s, true, false, true, u"dave@pbx.example"_s, EngineStatus::AccountDisabled},
        {"no account configured", u"erin"_s, true, false, false, u"erin@pbx.example"_s, EngineStatus::AccountNotFound},
        {"the engine stopped", u"frank"_s, false, false, true, u"frank"_s, EngineStatus::NotRunning},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        view.configured = row.configured;
        if (!row.withAccount)
            control->RemoveAccount();
        if (!row.engineRuns)
            control->StopEngine();
        deliver();
        fake->log.clear();
        EXPECT_FALSE(controller->SendTextMessage(row.number, u"hello"_s));
        EXPECT_TRUE(fake->log.filter(u"message"_s).isEmpty());
        EXPECT_EQ(view.linesOf(row.party, MessageKind::Status), QStringList{EngineErrorText(row.status)});
        EXPECT_TRUE(view.linesOf(row.party, MessageKind::Sent).isEmpty());
    }
    EXPECT_TRUE(view.errors.empty());
}

// The call window's input plays the sent-message sound when local sounds are on.
TEST_F(CallControllerTest, TypedMessagesSoundOnlyWithLocalSounds)
{
    const TabLookup lookup = view.findOrCreateTab(u"sip:bob@pbx.example"_s, true, nullptr, nullptr, false, false, {});
    ASSERT_NE(lookup.tab, nullptr);
    for (const bool sounds : {false, true}) {
        SCOPED_TRACE(sounds);
        settings.localDTMF = sounds;
        fake->log.clear();
        EXPECT_TRUE(controller->SendTypedMessage(*lookup.tab, u"typed"_s));
        EXPECT_EQ(fake->log.filter(u"message"_s).size(), 1);
        EXPECT_EQ(fake->log.filter(u"msgout.wav"_s).size(), sounds ? 1 : 0) << fake->log.join(u", "_s).toStdString();
    }
}

// An outgoing call has no Call-ID when its first hook runs: its hooks still wait for each other,
// in the order the call asked for them.
TEST_F(CallControllerTest, HooksOfOneCallRunInOrderBeforeAndAfterItHasACallId)
{
    const QString file = folder.filePath(u"hooks.txt"_s);
    settings.cmdOutgoingCall = u"/bin/sh -c \"sleep 0.3; echo outgoing >> '%1'\""_s.arg(file);
    settings.cmdCallStart = u"/bin/sh -c \"echo start >> '%1'\""_s.arg(file);
    CallSnapshot call = Call(0, CallRole::Caller, CallState::Calling);
    call.sipCallId.clear();
    report(call);
    call.sipCallId = u"cid-0"_s;
    call.state = CallState::Confirmed;
    call.mediaStatus = MediaStatus::Active;
    report(call);
    QFile written(file);
    const auto lines = [&written] {
        if (!written.open(QIODevice::ReadOnly))
            return QStringList();
        const QStringList found = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        written.close();
        return found;
    };
    for (int waited = 0; waited < 100 && lines().size() < 2; ++waited)
        QTest::qWait(50);
    EXPECT_EQ(lines(), (QStringList{u"outgoing"_s, u"start"_s}));
}

// A hook whose command line cannot be split is shown, not dropped.
TEST_F(CallControllerTest, WrongHookCommandIsShown)
{
    settings.cmdOutgoingCall = u"\"\""_s;
    int error = EngineStatus::Success;
    EXPECT_TRUE(controller->MakeCall(u"200"_s, false, false, &error));
    deliver();
    ASSERT_EQ(view.wrongCommands.size(), 1);
    EXPECT_EQ(view.wrongCommands.front(), u"Wrong command: \"\""_s);
}

} // namespace
