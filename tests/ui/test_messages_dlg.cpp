/*
 * Exercises the messages window, a tabbed window where each party's calls and chat share one tab,
 * against a FakeHost that records every request the window makes of its owner and reports the
 * calls the test gives it. A test registers a call with host.addCall and opens its tab through
 * FindOrCreateTab, as the engine's call-state handler would. It then calls the window's handlers
 * (UpdateTabImage, UpdateCallButtons, EndTabCall, BuildCallMenus, AddMessageLine) directly, or
 * clicks widgets found by object name. Parameter tables cover address normalization into tab keys,
 * tab images, call buttons and the merge menu. The window reads time only through an injected
 * clock.
 */
#include "app/app_settings.h"
#include "ui/closable_tab_ctrl.h"
#include "ui/messages_dlg.h"
#include "ui/video_view.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Runs every test in this binary under the Fusion style, so widget looks and sizes do not depend
// on the platform's default style; gtest owns and deletes the registered environment.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false, "Fusion"));

// Records what the window asks of its owner; the calls it reports are set by each test.
class FakeHost : public CallWindowHost
{
public:
    // An id the test never added yields nullopt, which the window treats as a call it cannot read;
    // BuildCallMenus then returns false once the current call is erased.
    std::optional<CallWindowCall> callInfo(int callId) override
    {
        const auto found = engineCalls.find(callId);
        if (found == engineCalls.end())
            return std::nullopt;
        return found->second;
    }
    // Calls come back in ascending id order because engineCalls is a std::map, so menu labels
    // built from this list follow the order of the ids.
    std::vector<CallWindowCall> calls() override
    {
        std::vector<CallWindowCall> all;
        for (const auto &[id, call] : engineCalls)
            all.push_back(call);
        return all;
    }
    void startTabCall(CallTab &tab, bool video) override { started.emplace_back(tab.address, video); }
    void endCall(int callId) override { ended.push_back(callId); }
    void hangUpCall(int callId) override { hungUp.push_back(callId); }
    void hangUpActiveCalls() override { ++activeHangUps; }
    void toggleHold(int callId) override { holds.push_back(callId); }
    void openTransferDialog(int mode) override { transferDialogs.push_back(mode); }
    void closeTransferDialog() override { }
    void attendedTransfer(int otherCallId) override { attended.push_back(otherCallId); }
    void merge(int callId) override { merged.push_back(callId); }
    void mergeAll() override { }
    void separate(int) override { }
    void separateAll() override { }
    bool sendMessage(CallTab &tab, const QString &text) override
    {
        sent.emplace_back(tab.address, text);
        return sendSucceeds;
    }
    QString contactName(const QString &number) override { return contacts.value(number); }
    void callButtonsChanged(bool transferable, bool holdable, bool held) override
    {
        // Kept as one tuple so a test compares all three dialer flags with a single
        // std::make_tuple.
        dialerButtons = {transferable, holdable, held};
    }
    void recordingChanged(bool recording) override { dialerRecording = recording; }
    void setDialerNumber(const QString &number) override { dialerNumbers.push_back(number); }
    void requestSettingsSave() override { ++saveRequests; }
    void bringMainWindowUp() override { ++mainWindowRaised; }
    // A null sink means the window lets go of that call's video, so the map holds only the sinks
    // currently handed out, at most one per call.
    void showCallVideo(int callId, VideoSink *sink) override
    {
        if (sink)
            videoSinks[callId] = sink;
        else
            videoSinks.erase(callId);
    }
    std::map<int, VideoSink *> videoSinks;

    // Adds (or replaces) a call the engine has.
    CallSnapshot &addCall(int callId, CallRole role, CallState state, const QString &remote, bool inConference = false)
    {
        CallWindowCall call;
        call.snapshot.callId = callId;
        call.snapshot.role = role;
        call.snapshot.state = state;
        call.snapshot.remoteAddress = remote;
        call.snapshot.sipCallId = u"call-%1"_s.arg(callId);
        // Only a Confirmed call starts with active media; tests that need a hold or error set
        // mediaStatus afterwards.
        call.snapshot.mediaStatus = state == CallState::Confirmed ? MediaStatus::Active : MediaStatus::None;
        call.mediaCount = 1;
        // Every added call gets its own CallData, so a later addCall under the same id drops the
        // window's link to the old record unless the window still holds a shared pointer to it.
        call.callData = std::make_shared<CallData>(callId);
        call.callData->inConference = inConference;
        engineCalls[callId] = call;
        // The reference points into engineCalls; std::map nodes do not move on later inserts, but
        // erasing that id leaves it dangling.
        return engineCalls[callId].snapshot;
    }

    std::map<int, CallWindowCall> engineCalls;
    QMap<QString, QString> contacts;
    bool sendSucceeds = true;

    // Each pair is the tab's address and whether a video call was asked for.
    std::vector<std::pair<QString, bool>> started;
    std::vector<int> ended;
    std::vector<int> hungUp;
    int activeHangUps = 0;
    std::vector<int> holds;
    std::vector<int> transferDialogs;
    std::vector<int> attended;
    std::vector<int> merged;
    std::vector<std::pair<QString, QString>> sent;
    std::tuple<bool, bool, bool> dialerButtons{};
    bool dialerRecording = false;
    std::vector<QString> dialerNumbers;
    int saveRequests = 0;
    int mainWindowRaised = 0;
};

// A fresh window per test; host and settings are members declared before window, so they outlive
// it when the fixture is destroyed.
class MessagesDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Account 1 with domain pbx.example is the context NormalizePartyAddress uses to rewrite
        // an incoming address's host to the domain.
        settings.accountId = 1;
        settings.account.domain = u"pbx.example"_s;
        settings.account.displayName = u"Me"_s;
        settings.singleMode = false;
        window = std::make_unique<MessagesDlg>(host, settings);
        // The window takes its time from `now`, so message timestamps are fixed and a test moves
        // time by changing `now`.
        window->setClock([this] { return now; });
    }

    // A call of the engine and its tab, as the call-state handler opens it.
    CallTab *openCall(int callId, const QString &remote, CallRole role = CallRole::Caller,
                      CallState state = CallState::Confirmed, bool inConference = false)
    {
        const CallSnapshot snapshot = host.addCall(callId, role, state, remote, inConference);
        // The snapshot is a local copy, while callData is the host's shared record, so changes a
        // test later makes to that record are seen by the window.
        return window->FindOrCreateTab(remote, false, &snapshot, host.engineCalls[callId].callData, false, false, {})
            .tab;
    }
    CallTab *openChat(const QString &remote)
    {
        // A chat tab has no snapshot and no call data; the last argument is empty, so the name
        // comes from the address or contacts.
        return window->FindOrCreateTab(remote, false, nullptr, nullptr, false, false, {}).tab;
    }
    template <typename Widget = QPushButton>
    Widget *child(const char *name) const
    {
        // A missing widget records a failure here, but the null pointer is still returned to the
        // caller.
        auto *widget = window->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // isHidden reads the widget's own hidden flag, so this works whether or not the window itself
    // is on screen.
    bool shown(const char *name) const { return !child<QWidget>(name)->isHidden(); }
    QStringList mergeLabels() const
    {
        QStringList labels;
        for (const QAction *action : window->mergeMenu()->actions())
            labels << action->text();
        return labels;
    }
    // Selects a tab as the user does, through the strip.
    void clickTab(int index) { child<CClosableTabCtrl>("tabs")->setCurrentIndex(index); }

    AppSettings settings;
    FakeHost host;
    qint64 now = 1'700'000'000;
    std::unique_ptr<MessagesDlg> window;
};

struct KeyCase
{
    const char *name;
    const char16_t *address;
    bool incoming;
    int accountId;
    const char16_t *domain;
    const char16_t *key;
    const char16_t *parameters;
};

class TabKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(TabKeyTest, Normalizes)
{
    const KeyCase &c = GetParam();
    AppSettings settings;
    settings.accountId = c.accountId;
    settings.account.domain = QString::fromUtf16(c.domain);
    // Each case checks both the key that tabs are matched by and the ;parameters or ?headers split
    // off from it.
    const PartyAddress address = NormalizePartyAddress(QString::fromUtf16(c.address), c.incoming, settings);
    EXPECT_EQ(address.key, QString::fromUtf16(c.key));
    EXPECT_EQ(address.parameters, QString::fromUtf16(c.parameters));
}

// With account 1, an incoming IPv4 host becomes the account domain, but an outgoing one, account
// 0, or an address with no user keeps it. A port is dropped when the host equals the domain, and a
// domain that carries a port puts that port in the key. Host comparison is case-sensitive, and
// IPv6 hosts follow the same rules in brackets.
constexpr KeyCase kKeyCases[] = {
    {"IncomingIpv4BecomesDomain", u"sip:bob@192.168.1.10:5060", true, 1, u"pbx.example", u"bob@pbx.example", u""},
    {"OutgoingIpv4Stays", u"sip:bob@192.168.1.10:5060", false, 1, u"pbx.example", u"bob@192.168.1.10:5060", u""},
    {"LocalAccountKeepsIpv4", u"sip:bob@192.168.1.10", true, 0, u"pbx.example", u"bob@192.168.1.10", u""},
    {"HostOnlyIpv4Stays", u"sip:192.168.1.10", true, 1, u"pbx.example", u"192.168.1.10", u""},
    {"DomainOnOtherPort", u"sip:bob@pbx.example:5070", false, 1, u"pbx.example", u"bob@pbx.example", u""},
    {"DomainWithPortWins", u"bob@pbx.example", false, 1, u"pbx.example:5080", u"bob@pbx.example:5080", u""},
    {"DomainCaseSensitive", u"sip:bob@PBX.example", false, 1, u"pbx.example", u"bob@PBX.example", u""},
    {"ParametersSplitOff", u"\"Bob\" <sip:bob@other.org;transport=tcp>", false, 1, u"pbx.example", u"bob@other.org",
     u";transport=tcp"},
    {"HeadersSplitOff", u"sip:bob@other.org?subject=hi", false, 1, u"pbx.example", u"bob@other.org", u"?subject=hi"},
    {"BareHost", u"sip:other.org", false, 1, u"pbx.example", u"other.org", u""},
    {"Ipv6HostsStayApart", u"sip:bob@[2001:db8::1]:5060", false, 1, u"[2001:db8::2]", u"bob@[2001:db8::1]:5060", u""},
    {"Ipv6DomainOnOtherPort", u"sip:bob@[2001:db8::2]:5070", false, 1, u"[2001:db8::2]", u"bob@[2001:db8::2]", u""},
};

// Names each instance after its case, so a failure reports e.g.
// TabKeyTest.Normalizes/OutgoingIpv4Stays.
INSTANTIATE_TEST_SUITE_P(MessagesDlg, TabKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(MessagesDlgTest, CallAndMessagesOfOnePartyShareATab)
{
    CallTab *call = openCall(1, u"sip:bob@192.168.1.10:5060"_s, CallRole::Callee, CallState::Incoming);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->address, u"bob@pbx.example"_s);
    // Opening a call tab shows the window.
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(openChat(u"sip:bob@pbx.example:5070"_s), call);
    EXPECT_EQ(window->tabCount(), 1);
    EXPECT_NE(openChat(u"sip:alice@pbx.example"_s), call);
    EXPECT_EQ(window->tabCount(), 2);
}

TEST_F(MessagesDlgTest, SecondLiveCallOfAPartyIsRefusedBusy)
{
    CallTab *first = openCall(1, u"sip:bob@pbx.example"_s, CallRole::Callee);
    const CallSnapshot second = host.addCall(2, CallRole::Callee, CallState::Incoming, u"sip:bob@pbx.example"_s);

    // Party bob already has live call 1, so the second incoming call gets no tab and a busy
    // refusal.
    const TabLookup refused = window->FindOrCreateTab(second.remoteAddress, false, &second, nullptr, false, false, {});
    EXPECT_TRUE(refused.refuseBusy);
    EXPECT_EQ(refused.tab, nullptr);

    // The refused call's end finds the tab but leaves it with the live call.
    CallSnapshot gone = second;
    gone.state = CallState::Disconnected;
    // The sixth argument true looks up an existing tab without creating one; the refused call's
    // end reaches bob's tab but must not change its call id or image.
    const TabLookup end = window->FindOrCreateTab(gone.remoteAddress, false, &gone, nullptr, false, true, {});
    EXPECT_FALSE(end.refuseBusy);
    EXPECT_EQ(end.tab, first);
    EXPECT_EQ(first->callId, 1);
    EXPECT_EQ(first->image, TabImage::Connected);

    // Once the first call has ended, a new call takes the tab over.
    window->EndTabCall(host.engineCalls[1].snapshot);
    const CallSnapshot third = host.addCall(3, CallRole::Callee, CallState::Incoming, u"sip:bob@pbx.example"_s);
    const TabLookup taken = window->FindOrCreateTab(third.remoteAddress, false, &third, nullptr, false, false, {});
    EXPECT_EQ(taken.tab, first);
    EXPECT_EQ(first->callId, 3);
    EXPECT_EQ(window->tabCount(), 1);
}

TEST_F(MessagesDlgTest, NameAndCaptionOfANewTab)
{
    // A contact name, looked up by the user part 100, wins over the display name in the address.
    host.contacts[u"100"_s] = u"Alice Contact"_s;
    const CallTab *contact = openChat(u"\"Alice\" <sip:100@pbx.example>"_s);
    EXPECT_EQ(contact->name, u"Alice Contact"_s);
    // The caption pads the name with three spaces before it and two after.
    EXPECT_EQ(window->tabCaption(0), u"   Alice Contact  "_s);

    EXPECT_EQ(openChat(u"\"Bob B\" <sip:bob@pbx.example>"_s)->name, u"Bob B"_s);
    // With no display name, the name is taken from the last argument up to its first comma.
    EXPECT_EQ(window->FindOrCreateTab(u"sip:carol@pbx.example"_s, false, nullptr, nullptr, false, false, u"Carol,123"_s)
                  .tab->name,
              u"Carol"_s);
    // Without a display name or contact, the user part is the name; an address with no user uses
    // the host.
    EXPECT_EQ(openChat(u"sip:dave@pbx.example"_s)->name, u"dave"_s);
    EXPECT_EQ(openChat(u"sip:host.example"_s)->name, u"host.example"_s);
    // A find-only lookup for a party with no tab returns no tab.
    EXPECT_EQ(window->FindOrCreateTab(u"sip:zed@pbx.example"_s, false, nullptr, nullptr, false, true, {}).tab, nullptr);

    // A call diverted from 200 shows the diverting number before an arrow in the caption.
    CallSnapshot diverted = host.addCall(7, CallRole::Callee, CallState::Incoming, u"sip:dave@pbx.example"_s);
    auto record = host.engineCalls[7].callData;
    record->divertedFrom = u"200"_s;
    const TabLookup found = window->FindOrCreateTab(diverted.remoteAddress, false, &diverted, record, false, false, {});
    EXPECT_EQ(window->tabCaption(window->tabIndex(found.tab)), u"   200 -> dave  "_s);
}

struct ImageCase
{
    const char *name;
    CallRole role;
    CallState state;
    MediaStatus media;
    bool inConference;
    bool secure;
    int connectedSeconds;
    int image;
};

class TabImageTest : public MessagesDlgTest, public ::testing::WithParamInterface<ImageCase>
{
};

// The tab exists as a chat before the call, so only the snapshot passed here decides the image.
TEST_P(TabImageTest, FollowsTheCall)
{
    const ImageCase &c = GetParam();
    CallTab *tab = openChat(u"sip:bob@pbx.example"_s);
    CallSnapshot snapshot = host.addCall(4, c.role, c.state, u"sip:bob@pbx.example"_s, c.inConference);
    snapshot.mediaStatus = c.media;
    snapshot.connectDurationSeconds = c.connectedSeconds;
    host.engineCalls[4].callData->secure = c.secure;
    window->UpdateTabImage(*tab, 0, &snapshot, nullptr);
    EXPECT_EQ(tab->image, c.image);
}

// An ended incoming call is Missed only when it never connected: 0 connected seconds gives Missed,
// 5 gives no image. Secure and conference combine into four connected images. Local hold wins over
// conference and secure, and confirmed media of None also shows as held locally. Remote hold has a
// conference variant, and a media error still shows Connected.
constexpr ImageCase kImageCases[] = {
    {"Calling", CallRole::Caller, CallState::Calling, MediaStatus::None, false, false, 0, TabImage::Outgoing},
    {"OutgoingEarly", CallRole::Caller, CallState::Early, MediaStatus::None, false, false, 0, TabImage::Outgoing},
    {"Ringing", CallRole::Callee, CallState::Incoming, MediaStatus::None, false, false, 0, TabImage::Incoming},
    {"IncomingConnecting", CallRole::Callee, CallState::Connecting, MediaStatus::None, false, false, 0,
     TabImage::Incoming},
    {"Missed", CallRole::Callee, CallState::Disconnected, MediaStatus::None, false, false, 0, TabImage::Missed},
    {"AnsweredThenEnded", CallRole::Callee, CallState::Disconnected, MediaStatus::None, false, false, 5,
     TabImage::NoImage},
    {"OutgoingEnded", CallRole::Caller, CallState::Disconnected, MediaStatus::None, false, false, 0, TabImage::NoImage},
    {"Connected", CallRole::Caller, CallState::Confirmed, MediaStatus::Active, false, false, 1, TabImage::Connected},
    {"Secure", CallRole::Caller, CallState::Confirmed, MediaStatus::Active, false, true, 1, TabImage::ConnectedSecure},
    {"Conference", CallRole::Caller, CallState::Confirmed, MediaStatus::Active, true, false, 1, TabImage::Conference},
    {"SecureConference", CallRole::Callee, CallState::Confirmed, MediaStatus::Active, true, true, 1,
     TabImage::ConferenceSecure},
    {"HeldLocally", CallRole::Caller, CallState::Confirmed, MediaStatus::LocalHold, true, true, 1,
     TabImage::HeldLocally},
    {"NoMedia", CallRole::Caller, CallState::Confirmed, MediaStatus::None, false, false, 1, TabImage::HeldLocally},
    {"HeldRemotely", CallRole::Caller, CallState::Confirmed, MediaStatus::RemoteHold, false, true, 1,
     TabImage::HeldRemotely},
    {"HeldRemotelyInConference", CallRole::Caller, CallState::Confirmed, MediaStatus::RemoteHold, true, false, 1,
     TabImage::HeldRemotelyConference},
    {"MediaError", CallRole::Caller, CallState::Confirmed, MediaStatus::Error, false, false, 1, TabImage::Connected},
};

INSTANTIATE_TEST_SUITE_P(MessagesDlg, TabImageTest, ::testing::ValuesIn(kImageCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(MessagesDlgTest, UnreadImageUntilTheTabIsSelected)
{
    // The first tab opened stays current, so the chat added second is not selected.
    CallTab *call = openCall(1, u"sip:bob@pbx.example"_s);
    CallTab *chat = openChat(u"sip:alice@pbx.example"_s);
    EXPECT_EQ(window->currentTab(), call);

    // A message in a tab that is not current marks it unread and gives it the Unread image; one in
    // the current tab of a visible window does not.
    window->AddMessageLine(*chat, u"hello"_s, MessageKind::Received, true);
    EXPECT_TRUE(chat->unread);
    EXPECT_EQ(chat->image, TabImage::Unread);
    window->AddMessageLine(*call, u"back"_s, MessageKind::Received, true);
    EXPECT_FALSE(call->unread);

    // Selecting the chat clears the mark and shows its history; the sender is labelled with the
    // user part alice.
    clickTab(1);
    EXPECT_FALSE(chat->unread);
    EXPECT_EQ(chat->image, TabImage::NoImage);
    EXPECT_TRUE(child<QTextBrowser>("messageList")->toPlainText().contains(u"alice: hello"_s));
}

struct ButtonCase
{
    const char *name;
    CallState state;
    MediaStatus media;
    int mediaCount;
    bool transfer;
    bool hold;
    bool held;
};

class CallButtonTest : public MessagesDlgTest, public ::testing::WithParamInterface<ButtonCase>
{
};

TEST_P(CallButtonTest, FollowTheCallState)
{
    const ButtonCase &c = GetParam();
    // The call is confirmed or not per case; the media status and media-line count are set after
    // opening so UpdateCallButtons reads them from the host's snapshot.
    openCall(5, u"sip:bob@pbx.example"_s, CallRole::Caller, c.state);
    host.engineCalls[5].snapshot.mediaStatus = c.media;
    host.engineCalls[5].mediaCount = c.mediaCount;
    window->UpdateCallButtons(&host.engineCalls[5].snapshot);

    // During a call the Call and Video Call buttons give way to End Call; Conference is shown
    // exactly when Transfer is, and the same three flags are passed to the dialer.
    EXPECT_FALSE(shown("call"));
    EXPECT_FALSE(shown("videoCall"));
    EXPECT_TRUE(shown("endCall"));
    EXPECT_EQ(shown("transfer"), c.transfer);
    EXPECT_EQ(shown("conference"), c.transfer);
    EXPECT_EQ(shown("hold"), c.hold);
    EXPECT_EQ(child("hold")->isChecked(), c.held);
    EXPECT_EQ(host.dialerButtons, std::make_tuple(c.transfer, c.hold, c.held));

    // A snapshot of another call leaves the buttons alone.
    const CallSnapshot other = host.addCall(6, CallRole::Caller, CallState::Calling, u"sip:x@pbx.example"_s);
    window->UpdateCallButtons(&other);
    EXPECT_EQ(shown("transfer"), c.transfer);

    // The ended call gives the tab back its Call buttons.
    CallSnapshot ended = host.engineCalls[5].snapshot;
    ended.state = CallState::Disconnected;
    window->EndTabCall(ended);
    EXPECT_TRUE(shown("call"));
    EXPECT_TRUE(shown("videoCall"));
    EXPECT_FALSE(shown("endCall"));
    EXPECT_FALSE(shown("transfer"));
    EXPECT_FALSE(shown("hold"));
}

// Transfer appears from Early on, Hold only once Confirmed. Held means local hold, or media of
// None while a media line exists; None with no media line is not held.
constexpr ButtonCase kButtonCases[] = {
    {"Calling", CallState::Calling, MediaStatus::None, 0, false, false, false},
    {"Early", CallState::Early, MediaStatus::None, 0, true, false, false},
    {"Connecting", CallState::Connecting, MediaStatus::None, 1, true, false, false},
    {"Connected", CallState::Confirmed, MediaStatus::Active, 1, true, true, false},
    {"HeldLocally", CallState::Confirmed, MediaStatus::LocalHold, 1, true, true, true},
    {"HeldRemotely", CallState::Confirmed, MediaStatus::RemoteHold, 1, true, true, false},
    {"InactiveMedia", CallState::Confirmed, MediaStatus::None, 1, true, true, true},
    {"NoMediaLine", CallState::Confirmed, MediaStatus::None, 0, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(MessagesDlg, CallButtonTest, ::testing::ValuesIn(kButtonCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(MessagesDlgTest, ButtonsActOnTheCurrentTab)
{
    openChat(u"sip:bob@pbx.example"_s);
    EXPECT_TRUE(shown("call"));
    // Video Call is clicked first, so started records the video request before the audio one, both
    // for the tab's key.
    QTest::mouseClick(child("videoCall"), Qt::LeftButton);
    QTest::mouseClick(child("call"), Qt::LeftButton);
    ASSERT_EQ(host.started.size(), 2u);
    EXPECT_EQ(host.started[0], std::make_pair(u"bob@pbx.example"_s, true));
    EXPECT_EQ(host.started[1], std::make_pair(u"bob@pbx.example"_s, false));

    // The new call to bob reuses the chat tab, so Hold and End Call act on its id 8.
    openCall(8, u"sip:bob@pbx.example"_s);
    QTest::mouseClick(child("hold"), Qt::LeftButton);
    QTest::mouseClick(child("endCall"), Qt::LeftButton);
    EXPECT_EQ(host.holds, std::vector<int>{8});
    EXPECT_EQ(host.ended, std::vector<int>{8});
}

// A frame as the engine's video thread delivers it: one colour, 4:2:0.
void DeliverFrame(VideoSink *sink, VideoPicture picture, std::uint8_t luma)
{
    // Delivery runs on a separate thread and is joined, as the engine's video thread would call
    // the sink; the view must then pick the frame up on the GUI thread.
    std::thread thread([=] {
        const int width = 64;
        const int height = 48;
        // In 4:2:0 each chroma plane is a quarter of the luma plane, 32 by 24 for a 64 by 48
        // frame, and 128 is neutral chroma, so the colour is a grey set by luma alone.
        std::vector<std::uint8_t> y(width * height, luma);
        std::vector<std::uint8_t> u(width * height / 4, 128);
        std::vector<std::uint8_t> v(width * height / 4, 128);
        const std::uint8_t *const planes[3] = {y.data(), u.data(), v.data()};
        // Chroma rows are half as wide as luma rows, so their strides are width / 2.
        const int strides[3] = {width, width / 2, width / 2};
        sink->deliver(picture, FrameFromYuv420(planes, strides, width, height));
    });
    thread.join();
}

// The engine converts pictures no larger than the view paints them.
TEST(VideoViewTest, AsksForPicturesOfItsOwnSize)
{
    VideoView view;
    view.resize(200, 150);
    view.show();
    const qreal ratio = view.devicePixelRatio();
    // The size asked of the engine is the widget size in device pixels, e.g. 200 by 150 at ratio 2
    // gives 400 by 300.
    EXPECT_EQ(view.sink()->largestPicture(), QSize(200, 150) * ratio);
    view.resize(320, 240);
    // A resize updates the largest picture at once.
    EXPECT_EQ(view.sink()->largestPicture(), QSize(320, 240) * ratio);
}

TEST_F(MessagesDlgTest, TheCurrentCallShowsItsVideo)
{
    window->show();
    openCall(1, u"sip:bob@pbx.example"_s);
    // Refreshing the view hands the current call's sink to the host under that call's id.
    window->RefreshTabView(nullptr, nullptr);
    VideoView *view = window->videoView();
    ASSERT_EQ(host.videoSinks.size(), 1u);
    ASSERT_EQ(host.videoSinks[1], view->sink());
    // Nothing to see until the peer's picture comes.
    EXPECT_TRUE(view->isHidden());
    // Luma 235 with neutral chroma is the top of the limited video range and is expected to come
    // out white.
    DeliverFrame(host.videoSinks[1], VideoPicture::Remote, 235);
    // QTRY_VERIFY spins the event loop until the frame delivered off the GUI thread reaches the
    // view.
    QTRY_VERIFY(!view->isHidden());
    EXPECT_EQ(view->picture(VideoPicture::Remote).size(), QSize(64, 48));
    EXPECT_EQ(view->picture(VideoPicture::Remote).pixel(10, 10), qRgb(255, 255, 255));

    // Another tab's call takes the view over, fresh.
    openCall(2, u"sip:alice@pbx.example"_s);
    clickTab(1);
    // Only the newly selected call holds the sink: the same VideoView sink moves from call 1 to
    // call 2, and the old picture is dropped.
    EXPECT_EQ(host.videoSinks, (std::map<int, VideoSink *>{{2, view->sink()}}));
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(view->picture(VideoPicture::Remote).isNull());

    // A call without video shows none; its end lets the sink go, and so does the window's.
    host.engineCalls[2].snapshot.hasVideo = false;
    // With hasVideo false, the button update keeps the view hidden.
    window->UpdateCallButtons(&host.engineCalls[2].snapshot);
    EXPECT_TRUE(view->isHidden());
    CallSnapshot ended = host.engineCalls[2].snapshot;
    ended.state = CallState::Disconnected;
    window->EndTabCall(ended);
    // Ending the current call releases its sink; selecting call 1's tab registers it again, and
    // destroying the window releases it too.
    EXPECT_TRUE(host.videoSinks.empty());
    clickTab(0);
    EXPECT_EQ(host.videoSinks.size(), 1u);
    window.reset();
    EXPECT_TRUE(host.videoSinks.empty());
}

TEST_F(MessagesDlgTest, SelectingTheTabOfAHeldCallResumesIt)
{
    openCall(1, u"sip:bob@pbx.example"_s);
    openCall(2, u"sip:alice@pbx.example"_s);
    // Call 2 is set on local hold before its tab is selected.
    host.engineCalls[2].snapshot.mediaStatus = MediaStatus::LocalHold;
    clickTab(1);
    // Selecting the held call's tab asks for a hold toggle once; selecting an unheld call's tab
    // asks for nothing.
    EXPECT_EQ(host.holds, std::vector<int>{2});
    clickTab(0);
    EXPECT_EQ(host.holds, std::vector<int>{2});
}

TEST_F(MessagesDlgTest, TransferMenuListsTheOtherCalls)
{
    openCall(1, u"sip:bob@pbx.example"_s);
    host.addCall(2, CallRole::Callee, CallState::Incoming, u"\"Carol\" <sip:carol@pbx.example>"_s);
    host.addCall(3, CallRole::Caller, CallState::Calling, u"sip:dave@pbx.example"_s);
    host.addCall(4, CallRole::Caller, CallState::Confirmed, u"sip:erin@pbx.example"_s);
    // The attended menu lists the other calls except one still Calling (dave); each label is the
    // display name, else the user part. The merge menu lists only confirmed other calls.
    ASSERT_TRUE(window->BuildCallMenus());
    QStringList labels;
    for (const QAction *action : window->attendedMenu()->actions())
        labels << action->text();
    EXPECT_EQ(labels, (QStringList{u"Carol"_s, u"erin"_s}));
    EXPECT_EQ(mergeLabels(), QStringList{u"erin"_s});

    // Entry 1 is erin, call 4, since the entries follow the call ids.
    window->attendedMenu()->actions().at(1)->trigger();
    EXPECT_EQ(host.attended, std::vector<int>{4});
    // The blind-transfer entry opens the transfer dialog in mode 0.
    window->transferMenu()->findChild<QAction *>(u"callTransfer"_s)->trigger();
    EXPECT_EQ(host.transferDialogs, std::vector<int>{0});
}

struct MergeCase
{
    const char *name;
    bool currentInConference;
    // The other connected calls: in a conference or not.
    std::vector<bool> others;
    QStringList merge;
    bool invite;
    bool attended;
};

class MergeMenuTest : public MessagesDlgTest, public ::testing::WithParamInterface<MergeCase>
{
};

TEST_P(MergeMenuTest, Cases)
{
    const MergeCase &c = GetParam();
    openCall(1, u"sip:bob@pbx.example"_s, CallRole::Caller, CallState::Confirmed, c.currentInConference);
    const QStringList names = {u"a"_s, u"b"_s, u"c"_s};
    // The other calls get ids 2 and up and the user parts a, b and c, in the order of others.
    for (std::size_t i = 0; i < c.others.size(); ++i)
        host.addCall(static_cast<int>(i) + 2, CallRole::Caller, CallState::Confirmed,
                     u"sip:%1@pbx.example"_s.arg(names[static_cast<qsizetype>(i)]), c.others[i]);
    ASSERT_TRUE(window->BuildCallMenus());
    EXPECT_EQ(mergeLabels(), c.merge);

    const auto enabled = [this](QMenu *menu, const char *name) {
        return menu->findChild<QAction *>(QString::fromLatin1(name))->isEnabled();
    };
    QMenu *conference = window->conferenceMenu();
    // Merge and Merge All are enabled exactly when the merge menu has an entry; Separate and
    // Disconnect only when the current call is in a conference; blind transfer only when it is
    // not.
    EXPECT_EQ(enabled(conference, "merge"), !c.merge.isEmpty());
    EXPECT_EQ(enabled(conference, "mergeAll"), !c.merge.isEmpty());
    EXPECT_EQ(enabled(conference, "inviteToConference"), c.invite);
    EXPECT_EQ(enabled(conference, "separate"), c.currentInConference);
    EXPECT_EQ(enabled(conference, "disconnect"), c.currentInConference);
    EXPECT_EQ(enabled(window->transferMenu(), "attendedTransfer"), c.attended);
    EXPECT_EQ(enabled(window->transferMenu(), "callTransfer"), !c.currentInConference);
}

// Any other conference collapses into one Conference entry and hides the plain calls, unless the
// current call is itself a member; then only plain calls are listed. Invite is enabled only while
// no other conference exists, and attended transfer needs a plain other call and a current call
// outside any conference.
const MergeCase kMergeCases[] = {
    {"NoOtherCall", false, {}, {}, true, false},
    {"PlainCalls", false, {false, false}, {u"a"_s, u"b"_s}, true, true},
    {"ConferenceStandsForItsMembers", false, {true, true}, {u"Conference"_s}, false, false},
    {"ConferenceHidesPlainCalls", false, {false, true, false}, {u"Conference"_s}, false, true},
    {"OnlyConferenceMember", false, {true}, {u"Conference"_s}, false, false},
    {"MemberMergesPlainCalls", true, {true, false}, {u"b"_s}, true, false},
};

INSTANTIATE_TEST_SUITE_P(MessagesDlg, MergeMenuTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(MessagesDlgTest, MergingTheConferenceTakesItsRepresentative)
{
    openCall(1, u"sip:bob@pbx.example"_s);
    host.addCall(2, CallRole::Caller, CallState::Confirmed, u"sip:a@pbx.example"_s, false);
    host.addCall(3, CallRole::Caller, CallState::Confirmed, u"sip:b@pbx.example"_s, true);
    ASSERT_TRUE(window->BuildCallMenus());
    ASSERT_EQ(window->mergeMenu()->actions().size(), 1);
    // The Conference entry carries the id of a member call, here 3, and triggering it merges that
    // call.
    EXPECT_EQ(window->mergeMenu()->actions().at(0)->data().toInt(), 3);
    window->mergeMenu()->actions().at(0)->trigger();
    EXPECT_EQ(host.merged, std::vector<int>{3});

    // Without a readable call there is no menu.
    host.engineCalls.erase(1);
    EXPECT_FALSE(window->BuildCallMenus());
}

TEST_F(MessagesDlgTest, LastCallAndCloseAll)
{
    // Tab order is chat a, call b, chat c, call d; the first tab opened stays current.
    CallTab *chat1 = openChat(u"sip:a@pbx.example"_s);
    CallTab *call1 = openCall(1, u"sip:b@pbx.example"_s);
    openChat(u"sip:c@pbx.example"_s);
    CallTab *call2 = openCall(2, u"sip:d@pbx.example"_s);
    EXPECT_EQ(window->currentTab(), chat1);

    // Last Call steps from the current tab to the next call tab, from call 1 on to call 2.
    QTest::mouseClick(child("lastCall"), Qt::LeftButton);
    EXPECT_EQ(window->currentTab(), call1);
    window->LastCall();
    EXPECT_EQ(window->currentTab(), call2);

    // Close All closes only chat tabs; call tabs stay and no call is hung up.
    QTest::mouseClick(child("closeAll"), Qt::LeftButton);
    ASSERT_EQ(window->tabCount(), 2);
    EXPECT_EQ(window->tab(0), call1);
    EXPECT_EQ(window->tab(1), call2);
    EXPECT_TRUE(host.hungUp.empty());

    // With no call left, Last Call goes back to the call that ended last.
    window->EndTabCall(host.engineCalls[2].snapshot);
    window->EndTabCall(host.engineCalls[1].snapshot);
    EXPECT_EQ(window->currentTab(), call2);
    window->LastCall();
    EXPECT_EQ(window->currentTab(), call1);
}

TEST_F(MessagesDlgTest, EscapeKeepsACallTabAndFindsOne)
{
    openCall(1, u"sip:b@pbx.example"_s);
    openChat(u"sip:c@pbx.example"_s);
    ASSERT_TRUE(window->isVisible());
    // Escape on a call tab neither hides the window nor changes the current call.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentCallId(), 1);

    clickTab(1);
    // Escape on a chat tab moves to the call tab, index 0, without hiding or hanging up.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentIndex(), 0);
    EXPECT_EQ(host.activeHangUps, 0);

    window->EndTabCall(host.engineCalls[1].snapshot);
    // With no live call, Escape hides the window, asks once to hang up active calls and raises the
    // main window; the tabs are kept.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host.activeHangUps, 1);
    EXPECT_EQ(host.mainWindowRaised, 1);
    EXPECT_EQ(window->tabCount(), 2);
}

TEST_F(MessagesDlgTest, ClosingTabsHangsUpAndHidesAfterTheLast)
{
    openChat(u"sip:a@pbx.example"_s);
    openCall(1, u"sip:b@pbx.example"_s);
    // The close request arrives as a posted event, so events must be processed before the call's
    // hang-up and the tab's removal can be seen.
    QCoreApplication::postEvent(window.get(), new TabCloseEvent(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.hungUp, std::vector<int>{1});
    EXPECT_EQ(window->tabCount(), 1);
    EXPECT_TRUE(window->isVisible());

    // Closing the last tab hides the window, with the same hang-up request and main-window raise
    // as Escape, and leaves no current call id (-1).
    EXPECT_TRUE(window->CloseTab(0, false));
    EXPECT_EQ(window->tabCount(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host.activeHangUps, 1);
    EXPECT_EQ(host.mainWindowRaised, 1);
    EXPECT_EQ(window->CurrentCallId(), -1);
}

TEST_F(MessagesDlgTest, MessageLinesHaveTheirKinds)
{
    // The display name's parenthesis is dropped, so received lines are labelled Bob.
    CallTab *tab = openChat(u"\"Bob (work)\" <sip:bob@pbx.example>"_s);
    window->AddMessageLine(*tab, u"hi <there>"_s, MessageKind::Sent, false);
    window->AddMessageLine(*tab, u"hello"_s, MessageKind::Received, false);
    window->AddMessageLine(*tab, u"Busy Here"_s, MessageKind::Status, false);
    now += 1;
    // A status equal to the line just before it is not repeated, even a second later; after a
    // different line it is shown again, so six calls give five lines.
    window->AddMessageLine(*tab, u"Busy Here"_s, MessageKind::Status, false);
    window->AddMessageLine(*tab, u"ok"_s, MessageKind::Received, false);
    window->AddMessageLine(*tab, u"Busy Here"_s, MessageKind::Status, false);

    const QStringList lines = child<QTextBrowser>("messageList")->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u'[')) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"]  Me: hi <there>"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u"]  Bob: hello"_s)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"]  Busy Here"_s)) << lines[2].toStdString();
    EXPECT_TRUE(lines[4].endsWith(u"]  Busy Here"_s)) << lines[4].toStdString();
    // The stored HTML colours sent lines with #1565ce and escapes their markup.
    EXPECT_TRUE(tab->messages.contains(u"color:#1565ce"_s));
    EXPECT_TRUE(tab->messages.contains(u"hi &lt;there&gt;"_s));

    // The list comes back when the tab is shown again.
    openChat(u"sip:x@pbx.example"_s);
    // Switching away and back rebuilds the list from the tab's stored messages.
    clickTab(1);
    clickTab(0);
    EXPECT_EQ(child<QTextBrowser>("messageList")->toPlainText().split(u'\n').size(), 5);
}

// What a party writes is shown as written: markup stays text, every kind of line end breaks
// the line, placeholders stay as they are.
TEST_F(MessagesDlgTest, MessageTextIsShownAsWritten)
{
    struct Case
    {
        const char *name;
        QString text;
        QString shown;
    };
    // Each case gives the text a party sends and the plain text the list must show: CR LF and lone
    // CR become line breaks, blanks and %-placeholders stay.
    const Case cases[] = {
        {"markup", u"<b>bold</b> <a href=\"x\">link</a> <img src=\"y\">"_s,
         u"<b>bold</b> <a href=\"x\">link</a> <img src=\"y\">"_s},
        {"entities", u"a < b & c > d &amp; &lt;"_s, u"a < b & c > d &amp; &lt;"_s},
        {"line feed", u"one\ntwo"_s, u"one\ntwo"_s},
        {"carriage return and line feed", u"one\r\ntwo"_s, u"one\ntwo"_s},
        {"lone carriage return", u"one\rtwo"_s, u"one\ntwo"_s},
        {"blanks", u"a  b\tc"_s, u"a  b\tc"_s},
        {"placeholders", u"%1 %2 %L1"_s, u"%1 %2 %L1"_s},
    };
    CallTab *tab = openChat(u"sip:bob@pbx.example"_s);
    auto *list = child<QTextBrowser>("messageList");
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Status lines differ from received ones only in having no sender prefix.
        for (const MessageKind kind : {MessageKind::Received, MessageKind::Status}) {
            // Both the view and the tab's stored HTML are cleared, so each pass shows only its one
            // line.
            list->clear();
            tab->messages.clear();
            window->AddMessageLine(*tab, row.text, kind, false);
            const QString shown = list->toPlainText();
            EXPECT_TRUE(shown.endsWith(u"]  "_s + (kind == MessageKind::Received ? u"bob: "_s : QString()) + row.shown))
                << shown.toStdString();
            // Markup in the text must stay as characters, never as a link or image in the
            // document.
            EXPECT_FALSE(list->toHtml().contains(u"<a href"_s));
            EXPECT_FALSE(list->toHtml().contains(u"<img"_s));
        }
    }
}

// A message that comes while the window is hidden waits as unread, also in the current tab,
// until the window shows.
TEST_F(MessagesDlgTest, MessageInTheHiddenWindowIsUnreadUntilShown)
{
    // The fifth argument true opens the tab without showing the window, which stays hidden with
    // this tab current.
    CallTab *tab = window->FindOrCreateTab(u"sip:bob@pbx.example"_s, false, nullptr, nullptr, true, false, {}).tab;
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(window->isHidden());
    ASSERT_EQ(window->currentTab(), tab);
    window->AddMessageLine(*tab, u"psst"_s, MessageKind::Received, false);
    EXPECT_TRUE(tab->unread);
    EXPECT_EQ(tab->image, TabImage::Unread);
    // A status line neither sets nor clears the unread mark.
    window->AddMessageLine(*tab, u"Busy Here"_s, MessageKind::Status, false);
    // Showing the window clears the current tab's unread mark and image.
    window->show();
    EXPECT_FALSE(tab->unread);
    EXPECT_EQ(tab->image, TabImage::NoImage);
    // In sight, a message is read at once.
    window->AddMessageLine(*tab, u"again"_s, MessageKind::Received, false);
    EXPECT_FALSE(tab->unread);
}

TEST_F(MessagesDlgTest, EnterSendsTheInput)
{
    CallTab *tab = openChat(u"sip:bob@pbx.example"_s);
    auto *input = child<QPlainTextEdit>("messageInput");
    input->setFocus();
    // Return on an empty input sends nothing.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(host.sent.empty());

    QTest::keyClicks(input, u"  hello  "_s);
    host.sendSucceeds = false;
    // A failed send keeps the text in the input and as the tab's unsent text, untrimmed.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->toPlainText(), u"  hello  "_s);
    EXPECT_EQ(tab->unsentText, u"  hello  "_s);

    host.sendSucceeds = true;
    // The keypad Enter sends too; the text goes out trimmed, the input empties, and the line is
    // added as the user's own.
    QTest::keyClick(input, Qt::Key_Enter);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], std::make_pair(u"bob@pbx.example"_s, u"hello"_s));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_TRUE(child<QTextBrowser>("messageList")->toPlainText().endsWith(u"Me: hello"_s));
}

TEST_F(MessagesDlgTest, EachTabKeepsItsUnsentText)
{
    openChat(u"sip:a@pbx.example"_s);
    openChat(u"sip:b@pbx.example"_s);
    auto *input = child<QPlainTextEdit>("messageInput");
    QTest::keyClicks(input, u"draft"_s);
    clickTab(1);
    // Switching tabs stores the draft in the old tab and loads the new tab's, empty here.
    EXPECT_TRUE(input->toPlainText().isEmpty());
    clickTab(0);
    EXPECT_EQ(input->toPlainText(), u"draft"_s);
}

TEST_F(MessagesDlgTest, PositionIsRemembered)
{
    openChat(u"sip:a@pbx.example"_s);
    ASSERT_TRUE(window->isVisible());
    // Opening the chat may already have asked for saves, so the count is reset first.
    host.saveRequests = 0;
    window->move(140, 120);
    window->resize(620, 410);
    QCoreApplication::processEvents();
    // The stored position is the frame's, the size the client area's, as resize() takes it; a move
    // and a resize each ask for a save.
    EXPECT_EQ(settings.messagesX, window->frameGeometry().x());
    EXPECT_EQ(settings.messagesY, window->frameGeometry().y());
    // The size without the frame, which is what resize() restores.
    EXPECT_EQ(settings.messagesW, window->width());
    EXPECT_EQ(settings.messagesH, window->height());
    EXPECT_GE(host.saveRequests, 2);

    // Hidden moves are not the user's.
    window->hide();
    host.saveRequests = 0;
    // Moves while hidden are not stored and ask for no save.
    window->move(10, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.saveRequests, 0);
}

TEST_F(MessagesDlgTest, EveryControlIsNamedAndReachable)
{
    openChat(u"sip:a@pbx.example"_s);
    for (const char *name : {"tabs", "lastCall", "closeAll", "call", "videoCall", "hold", "transfer", "conference",
                             "endCall", "messageList", "messageInput"}) {
        QWidget *widget = child<QWidget>(name);
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
        // Every control has an accessible name and can be reached with the Tab key.
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << name;
    }
}

TEST_F(MessagesDlgTest, RightToLeftMirrorsTheButtons)
{
    window->setLayoutDirection(Qt::RightToLeft);
    openChat(u"sip:a@pbx.example"_s);
    window->resize(600, 400);
    QCoreApplication::processEvents();
    // Under right-to-left layout Call sits right of Video Call and Last Call left of the tab
    // strip.
    EXPECT_GT(child("call")->x(), child("videoCall")->x());
    EXPECT_LT(child("lastCall")->x(), child<QWidget>("tabs")->x());
}

} // namespace
