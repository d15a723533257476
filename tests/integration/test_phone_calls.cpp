// The phone's call handling on its real engine: the main window and its call control on the
// local (IP) account against two more engines on 127.0.0.1 playing Bob and Carol. The phone is
// driven as a user or another start drives it: remote commands, the call window's operations.
#include "app/recording_jobs.h"
#include "app/settings_store.h"
#include "app/shortcuts.h"
#include "contacts/call_history.h"
#include "contacts/contacts_store.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"
#include "ui/call_control.h"
#include "ui/calls_page.h"
#include "ui/main_dlg.h"
#include "ui/messages_dlg.h"
#include "ui/preview_window.h"
#include "ui/ringin_dlg.h"
#include "ui/settings_dlg.h"
#include "ui/shortcut_bar.h"
#include "ui/video_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/integration/phone_window.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

class PhoneCallsTest : public EngineTest::PhoneWindowTest
{
protected:
    PhoneCallsTest()
        : PhoneWindowTest({27400, 27500, 27410, 27550, 27600})
    { }

    // The phone calls Bob by a second start's command; Bob answers. Bob's call id, or -1.
    int callBob()
    {
        const size_t before = bob.reports.incoming.size();
        EXPECT_EQ(window->acceptRemoteCommand(2, bob.uri(u"bob"_s)), 0);
        if (!Until([&] { return bob.reports.incoming.size() > before; }))
            return -1;
        const int id = bob.reports.incoming.back();
        EXPECT_EQ(bob.engine.answer(id, 200, false, {}), EngineStatus::Success);
        EXPECT_TRUE(Until([&] { return CurrentCallConnected(); }));
        return id;
    }

    // H.264 leaks inside liblinphone where the sanitizers cannot name it (engine_test_support.h).
    void UseVideoCodecTheSanitizersAllow()
    {
        if (!EngineTest::kSanitized)
            return;
        phone().setVideoCodecs(QString(), false, false, true, 0);
        bob.engine.setVideoCodecs(QString(), false, false, true, 0);
    }

    // The pictures Local Video painted; its one picture is the camera, whichever input of the
    // display it came on.
    int PreviewFrames() const
    {
        const VideoView *preview = window->videoPreview()->view();
        return preview->framesShown(VideoPicture::Self) + preview->framesShown(VideoPicture::Remote);
    }

    bool CurrentCallConnected()
    {
        const int current = control->messagesDlg()->CurrentCallId();
        if (current < 0)
            return false;
        const std::optional<CallSnapshot> call = phone().callSnapshot(current);
        return call && call->state == CallState::Confirmed && call->mediaStatus == MediaStatus::Active;
    }
};

TEST_F(PhoneCallsTest, CallHoldResumeDigitsAndHangUp)
{
    const int bobCall = callBob();
    ASSERT_GE(bobCall, 0);
    const int phoneCall = control->messagesDlg()->CurrentCallId();
    EXPECT_EQ(control->messagesDlg()->tabCount(), 1);

    // Hold and resume, as the call window's Hold button or "cvne:hold" does.
    window->acceptRemoteCommand(1, u"cvne:hold"_s);
    EXPECT_TRUE(Until([&] { return bob.reports.mediaOf(bobCall) == MediaStatus::RemoteHold; }));
    EXPECT_TRUE(Until([&] {
        const std::optional<CallSnapshot> call = phone().callSnapshot(phoneCall);
        return call && call->mediaStatus == MediaStatus::LocalHold;
    }));
    window->acceptRemoteCommand(1, u"cvne:hold"_s);
    EXPECT_TRUE(Until([&] { return bob.reports.mediaOf(bobCall) == MediaStatus::Active; }));
    EXPECT_TRUE(Until([&] { return CurrentCallConnected(); }));

    // Digits by SIP INFO: Bob receives each digit once, in order. (Digits by RTP events need a
    // sound device on the phone's side; the engine tests cover them.)
    appSettings().DTMFMethod = 3;
    window->acceptRemoteCommand(1, u"/dtmf:1#9"_s);
    EXPECT_TRUE(Until([&] { return bob.reports.digits.size() >= 3; }));
    // Digits that end in "?" wait in the number field for Send.
    window->acceptRemoteCommand(1, u"/dtmf:5?"_s);
    EXPECT_EQ(window->dialer()->number(), u"5"_s);
    EngineTest::RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(bob.reports.digitText(), u"1#9"_s);

    window->acceptRemoteCommand(1, u"/hangupall"_s);
    EXPECT_TRUE(Until([&] { return bob.reports.ended(bobCall) && phoneHasNoCalls(); }));

    // One outgoing record with its duration, in the short form of the number.
    CallHistory &history = window->callHistory();
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.entry(0).type, int(CallLogEntry::Outgoing));
    EXPECT_TRUE(history.entry(0).number.startsWith(u"bob@127.0.0.1"_s)) << history.entry(0).number.toStdString();
    EXPECT_GE(history.entry(0).duration, 0);
}

// Video both ways with the engines' static picture: Bob's picture in the call window, ours in
// the Local Video window, which goes with the call.
TEST_F(PhoneCallsTest, VideoCallShowsBothPictures)
{
    UseVideoCodecTheSanitizersAllow();
    const size_t before = bob.reports.incoming.size();
    ASSERT_TRUE(window->callHandling().makeCall(bob.uri(u"bob"_s), true, false, window.get()));
    ASSERT_TRUE(window->videoPreview());
    EXPECT_TRUE(window->videoPreview()->isVisible());
    ASSERT_TRUE(Until([&] { return bob.reports.incoming.size() > before; }));
    const int bobCall = bob.reports.incoming.back();
    EXPECT_EQ(bob.engine.answer(bobCall, 200, true, {}), EngineStatus::Success);

    MessagesDlg *calls = control->messagesDlg();
    VideoView *view = calls->videoView();
    ASSERT_TRUE(
        Until([&] { return view->framesShown(VideoPicture::Remote) >= 2 && !view->isHidden() && PreviewFrames() >= 1; },
              20000))
        << "remote frames " << view->framesShown(VideoPicture::Remote) << ", hidden " << view->isHidden()
        << ", preview " << PreviewFrames();
    const QImage picture = view->picture(VideoPicture::Remote);
    ASSERT_FALSE(picture.isNull());
    // A picture, not a blank: more than one colour.
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 4) {
        for (int x = 0; x < picture.width() && !varied; x += 4)
            varied = picture.pixel(x, y) != picture.pixel(0, 0);
    }
    EXPECT_TRUE(varied);
    const std::optional<CallVideo> video = phone().callVideo(calls->CurrentCallId());
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->sending && video->receiving);

    if (const QString shots = qEnvironmentVariable("HALCYRA_SCREENSHOT_DIR"); !shots.isEmpty()) {
        calls->resize(560, 520);
        ASSERT_TRUE(Until([&] { return view->framesShown(VideoPicture::Remote) >= 4; }, 20000));
        ASSERT_TRUE(calls->grab().save(QDir(shots).filePath(u"video-call.png"_s)));
    }

    window->acceptRemoteCommand(1, u"/hangupall"_s);
    EXPECT_TRUE(Until([&] { return bob.reports.ended(bobCall) && phoneHasNoCalls(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->videoPreview());
    EXPECT_TRUE(view->isHidden());
}

// Bob calls with video; "Answer with Video" on the popup shows his picture in the call window
// (its sink was attached while the call rang, before the call had video) and ours in Local Video.
TEST_F(PhoneCallsTest, AnsweringWithVideoShowsTheCaller)
{
    UseVideoCodecTheSanitizersAllow();
    int status = -1;
    const QByteArray phoneUri = u"sip:desk@127.0.0.1:%1"_s.arg(phonePort).toUtf8();
    const int bobCall = bob.engine.makeCall(bob.account, phoneUri, true, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return !window->ringingPopups().empty(); }));
    RinginDlg *popup = window->ringingPopups().front();
    ASSERT_TRUE(popup);
    auto *answerVideo = popup->findChild<QPushButton *>(u"answerVideo"_s);
    ASSERT_TRUE(answerVideo);
    answerVideo->click();

    VideoView *view = control->messagesDlg()->videoView();
    ASSERT_TRUE(Until([&] { return view->framesShown(VideoPicture::Remote) >= 2 && !view->isHidden(); }, 20000))
        << "remote frames " << view->framesShown(VideoPicture::Remote);
    ASSERT_TRUE(window->videoPreview());
    ASSERT_TRUE(Until([&] { return PreviewFrames() >= 1; }));
    EXPECT_EQ(bob.engine.hangup(bobCall, 0), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->videoPreview());
}

TEST_F(PhoneCallsTest, IncomingCallsAnsweredAndMissed)
{
    // Bob calls; "/answer" takes it; Bob ends it.
    int status = -1;
    const QByteArray phoneUri = u"sip:desk@127.0.0.1:%1"_s.arg(phonePort).toUtf8();
    const int answered = bob.engine.makeCall(bob.account, phoneUri, false, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return !window->ringingPopups().empty(); }));
    window->acceptRemoteCommand(1, u"/answer"_s);
    ASSERT_TRUE(Until([&] { return bob.reports.connected(answered); }));
    EXPECT_EQ(bob.engine.hangup(answered, 0), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));

    // Carol calls and gives up before anyone answers: a missed call.
    const int missed = carol.engine.makeCall(carol.account, phoneUri, false, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return !phoneCalls().empty(); }));
    EXPECT_EQ(carol.engine.hangup(missed, 0), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));
    QCoreApplication::sendPostedEvents();

    CallHistory &history = window->callHistory();
    ASSERT_EQ(history.count(), 2);
    EXPECT_EQ(history.entry(0).type, int(CallLogEntry::Missed));
    EXPECT_TRUE(history.entry(0).number.startsWith(u"carol@127.0.0.1"_s)) << history.entry(0).number.toStdString();
    EXPECT_EQ(history.entry(1).type, int(CallLogEntry::Incoming));
    EXPECT_TRUE(history.entry(1).number.startsWith(u"bob@127.0.0.1"_s)) << history.entry(1).number.toStdString();
    EXPECT_TRUE(window->missedCall());
}

// Outgoing calls that never connect keep their result in the history's info.
TEST_F(PhoneCallsTest, BusyAndCancelledCallsAreLogged)
{
    // Bob is busy.
    size_t before = bob.reports.incoming.size();
    window->acceptRemoteCommand(1, bob.uri(u"bob"_s));
    ASSERT_TRUE(Until([&] { return bob.reports.incoming.size() > before; }));
    EXPECT_EQ(bob.engine.answer(bob.reports.incoming.back(), 486, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));

    // The phone gives up on Carol while her phone rings.
    before = carol.reports.incoming.size();
    window->acceptRemoteCommand(1, carol.uri(u"carol"_s));
    ASSERT_TRUE(Until([&] { return carol.reports.incoming.size() > before; }));
    EXPECT_EQ(carol.engine.answer(carol.reports.incoming.back(), 180, false, {}), EngineStatus::Success);
    EngineTest::RunEventsUntil([] { return false; }, 200);
    window->acceptRemoteCommand(1, u"/hangupcalling"_s);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls() && carol.reports.ended(carol.reports.incoming.back()); }));
    QCoreApplication::sendPostedEvents();

    CallHistory &history = window->callHistory();
    ASSERT_EQ(history.count(), 2);
    EXPECT_TRUE(history.entry(0).number.startsWith(u"carol@"_s));
    EXPECT_EQ(history.entry(0).type, int(CallLogEntry::Outgoing));
    EXPECT_EQ(history.entry(0).duration, 0);
    EXPECT_TRUE(history.entry(1).number.startsWith(u"bob@"_s));
    EXPECT_EQ(history.entry(1).type, int(CallLogEntry::Outgoing));
    EXPECT_FALSE(history.entry(0).info.isEmpty());
    // The peer's phrase: liblinphone writes "Busy here".
    EXPECT_EQ(history.entry(1).info.compare(u"Busy Here"_s, Qt::CaseInsensitive), 0)
        << history.entry(1).info.toStdString();
}

TEST_F(PhoneCallsTest, BlindTransferHandsBobToCarol)
{
    const int bobCall = callBob();
    ASSERT_GE(bobCall, 0);
    window->acceptRemoteCommand(1, u"/transfer:"_s + carol.uri(u"carol"_s));
    ASSERT_TRUE(Until([&] { return !carol.reports.incoming.empty(); }));
    const int carolCall = carol.reports.incoming.back();
    const std::optional<CallSnapshot> atCarol = carol.engine.callSnapshot(carolCall);
    ASSERT_TRUE(atCarol);
    EXPECT_TRUE(atCarol->remoteAddress.contains(u"bob@"_s)) << atCarol->remoteAddress.toStdString();
    EXPECT_EQ(carol.engine.answer(carolCall, 200, false, {}), EngineStatus::Success);
    // The phone is out of it once the transfer has worked.
    EXPECT_TRUE(Until([&] { return phoneHasNoCalls(); }));
    EXPECT_TRUE(Until([&] { return carol.reports.connected(carolCall); }));
    carol.engine.hangup(carolCall, 0);
}

// A recording stopped by the user and one ended by the hang-up; MP3 files are encoded from the
// engine's WAV, which goes once the MP3 is complete.
TEST_F(PhoneCallsTest, RecordingsBecomeWavOrMp3Files)
{
    struct Case
    {
        const char *format;
        bool stopByHangUp;
        const char *extension;
    };
    const Case cases[] = {{"wav", false, "wav"}, {"", true, "mp3"}, {"mp3", false, "mp3"}};
    const QDir folder(dir.filePath(u"Recordings"_s));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.format);
        appSettings().recordingFormat = QString::fromUtf8(row.format);
        // No telephone events offered: Bob's digits travel as tones in the audio, so that there
        // is sound to record.
        appSettings().DTMFMethod = 1;
        for (const QString &old : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(old));
        const int bobCall = callBob();
        ASSERT_GE(bobCall, 0);
        ASSERT_TRUE(control->toggleRecording());
        bob.engine.sendDtmf(bobCall, u"123456"_s);
        EngineTest::RunEventsUntil([] { return false; }, 1500);
        if (!row.stopByHangUp) {
            EXPECT_FALSE(control->toggleRecording());
        }
        window->acceptRemoteCommand(1, u"/hangupall"_s);
        ASSERT_TRUE(Until([&] { return bob.reports.ended(bobCall) && phoneHasNoCalls(); }));
        ASSERT_TRUE(Until([&] { return control->controller().recordingJobs().idle(); }));

        const QStringList files = folder.entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
        EXPECT_TRUE(files.front().contains(u"-bob-outgoing-"_s)) << files.front().toStdString();
        EXPECT_TRUE(files.front().endsWith(u"."_s + QString::fromUtf8(row.extension))) << files.front().toStdString();
        // More than headers and silence: a second and a half of tones (silence encodes to
        // about 1.5 kB).
        EXPECT_GT(QFileInfo(folder.filePath(files.front())).size(), 4000);
    }
}

class PhoneDurationTest : public PhoneCallsTest
{
protected:
    void SetUp() override
    {
        extraSettings = u"autoHangUpTime=2\n"_s;
        PhoneCallsTest::SetUp();
    }
};

TEST_F(PhoneDurationTest, MaximumDurationEndsTheCall)
{
    const int bobCall = callBob();
    ASSERT_GE(bobCall, 0);
    EXPECT_FALSE(bob.reports.ended(bobCall));
    EXPECT_TRUE(Until([&] { return bob.reports.ended(bobCall); }, 6000));
    EXPECT_TRUE(Until([&] { return phoneHasNoCalls(); }));
}

// The phone with an address book that knows Bob.
class PhoneContactsTest : public PhoneCallsTest
{
protected:
    void SetUp() override
    {
        Contact builder;
        builder.name = u"Bob Builder"_s;
        builder.number = u"bob"_s;
        QFile file(dir.filePath(u"Contacts.xml"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WriteContactsFile({builder}));
        file.close();
        PhoneCallsTest::SetUp();
    }

    // A double click on a row of the Logs page, as the mouse sends it.
    void doubleClickHistoryRow(int row)
    {
        window->selectTab(1);
        window->show();
        QTreeView *list = window->callsPage()->list();
        const QPoint centre = list->visualRect(list->model()->index(row, 1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
    }
};

// A caller the contacts know is named by them in the popup, the history and the Logs page.
TEST_F(PhoneContactsTest, AMissedCallFromAContactShowsItsName)
{
    int status = -1;
    const QByteArray phoneUri = u"sip:desk@127.0.0.1:%1"_s.arg(phonePort).toUtf8();
    const int missed = bob.engine.makeCall(bob.account, phoneUri, false, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return !window->ringingPopups().empty(); }));
    EXPECT_TRUE(window->ringingPopups().front()->isVisible());
    const QLabel *name = window->ringingPopups().front()->findChild<QLabel *>(u"callerName"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), u"Bob Builder"_s);
    EXPECT_EQ(bob.engine.hangup(missed, 0), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));
    QCoreApplication::sendPostedEvents();

    CallHistory &history = window->callHistory();
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ(history.entry(0).type, int(CallLogEntry::Missed));
    EXPECT_EQ(history.entry(0).name, u"Bob Builder"_s);
    const QAbstractItemModel *rows = window->callsPage()->list()->model();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->index(0, 0).data().toString(), u"Bob Builder"_s);
}

// A double click on a missed call calls the caller back at the address it called from.
TEST_F(PhoneContactsTest, DoubleClickOnTheHistoryCallsBack)
{
    if (QStringLiteral(HALCYRA_SIPP_PROGRAM).isEmpty())
        GTEST_SKIP() << "sipp is not installed";
    EngineTest::SippPeer callee(u"phone_callee.xml"_s, {u"-key"_s, u"answer"_s, u"486"_s});
    ASSERT_TRUE(callee.start(27800)) << callee.logs().toStdString();
    const QString address = u"dave@127.0.0.1:%1"_s.arg(callee.port());
    window->callHistory().AddCall(u"<sip:%1>"_s.arg(address), u"Dave"_s, CallLogType::Missed, u"seeded-1"_s);
    ASSERT_EQ(window->callHistory().entry(0).number, address);

    appSettings().defaultAction = u"call"_s;
    doubleClickHistoryRow(0);
    EXPECT_EQ(callee.waitForExit(15000), 0) << callee.logs().toStdString();
    EXPECT_TRUE(callee.messages().contains(u"INVITE sip:%1 SIP/2.0"_s.arg(address))) << callee.messages().toStdString();
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));
}

// ---- Shortcuts: every type's action against the peers ---------------------------------------------

// Runs a one-entry shortcut list of this type and argument, as a click on its button does.
void RunOne(CmainDlg &window, ShortcutType type, const QString &argument)
{
    const ShortcutList list{Shortcut{u"S"_s, argument, ShortcutTypeName(type)}};
    RunShortcut(list, 0, window);
}

TEST_F(PhoneCallsTest, ShortcutsCallVideoCallAndMessage)
{
    size_t before = bob.reports.incoming.size();
    RunOne(*window, ShortcutType::Call, bob.uri(u"bob"_s));
    ASSERT_TRUE(Until([&] { return bob.reports.incoming.size() > before; }));
    bob.engine.hangup(bob.reports.incoming.back(), 0);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));

    before = carol.reports.incoming.size();
    RunOne(*window, ShortcutType::Video, carol.uri(u"carol"_s));
    ASSERT_TRUE(Until([&] { return carol.reports.incoming.size() > before; }));
    carol.engine.hangup(carol.reports.incoming.back(), 0);
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));

    const int tabs = control->messagesDlg()->tabCount();
    RunOne(*window, ShortcutType::Message, bob.uri(u"dave"_s));
    EXPECT_EQ(control->messagesDlg()->tabCount(), tabs + 1);
}

TEST_F(PhoneCallsTest, ShortcutsInACallSendDigitsAndCallIntoTheConference)
{
    const int bobCall = callBob();
    ASSERT_GE(bobCall, 0);
    RunOne(*window, ShortcutType::Dtmf, u"42"_s);
    ASSERT_TRUE(Until([&] { return bob.reports.digits.size() >= 2; }));
    EXPECT_EQ(bob.reports.digits[0].second, '4');
    EXPECT_EQ(bob.reports.digits[1].second, '2');

    // Carol is called into the conference and answers.
    RunOne(*window, ShortcutType::Conference, carol.uri(u"carol"_s));
    ASSERT_TRUE(Until([&] { return !carol.reports.incoming.empty(); }));
    const int carolCall = carol.reports.incoming.back();
    EXPECT_EQ(carol.engine.answer(carolCall, 200, false, {}), EngineStatus::Success);
    EXPECT_TRUE(Until([&] { return carol.reports.connected(carolCall); }));
    EXPECT_TRUE(Until([&] { return phoneCalls().size() == 2; }));
    carol.engine.hangup(carolCall, 0);
}

TEST_F(PhoneCallsTest, ShortcutTransfersTheCurrentCall)
{
    ASSERT_GE(callBob(), 0);
    // The call with Bob goes to Carol: Bob is asked to call her.
    const size_t before = carol.reports.incoming.size();
    RunOne(*window, ShortcutType::Transfer, carol.uri(u"carol"_s));
    ASSERT_TRUE(Until([&] { return carol.reports.incoming.size() > before; }));
    const std::optional<CallSnapshot> fromBob = carol.engine.callSnapshot(carol.reports.incoming.back());
    ASSERT_TRUE(fromBob);
    EXPECT_TRUE(fromBob->remoteAddress.contains(u"bob@"_s)) << fromBob->remoteAddress.toStdString();
    carol.engine.hangup(carol.reports.incoming.back(), 0);
}

// A program started by a shortcut gets the caller; URL shortcuts fill in the call's parts.
TEST_F(PhoneCallsTest, ShortcutsRunAProgramAndUseUrls)
{
    QTcpServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    QObject::connect(&http, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = http.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&request, socket] {
            request += socket->readAll();
            if (request.contains("\r\n\r\n")) {
                socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    QString opened;
    window->setUrlOpener([&](const QString &url) { opened = url; });

    const int bobCall = callBob();
    ASSERT_GE(bobCall, 0);
    const QString url
        = u"http://127.0.0.1:%1/hook?user={user}&caller={callerid}&server={server}&x=a.b_c-d"_s.arg(http.serverPort());
    RunOne(*window, ShortcutType::CallUrl, url);
    ASSERT_TRUE(Until([&] { return request.contains("\r\n\r\n"); }));
    const QByteArray line = request.left(request.indexOf("\r\n"));
    EXPECT_EQ(line, "GET /hook?user=bob&caller=bob&server=localhost&x=a.b_c-d HTTP/1.1") << line.toStdString();

    RunOne(*window, ShortcutType::PopUrl, u"https://crm.example/find?n={number}&d={domain}"_s);
    EXPECT_EQ(opened, u"https://crm.example/find?n=bob&d=127%2e0%2e0%2e1%3a%1"_s.arg(bob.port));

    const QString script = dir.filePath(u"record.sh"_s);
    const QString output = dir.filePath(u"caller.txt"_s);
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(u"printf '%s' \"$1\" > '%1'\n"_s.arg(output).toUtf8());
    }
    RunOne(*window, ShortcutType::RunBatch, u"/bin/sh \"%1\""_s.arg(script));
    ASSERT_TRUE(Until([&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "bob";
    }));
}

// ---- Settings -------------------------------------------------------------------------------------

// A port changed in the settings dialog is the port of the next call: Save restarts the engine.
TEST_F(PhoneCallsTest, TheSettingsDialogsSaveTakesEffectAtOnce)
{
    if (QStringLiteral(HALCYRA_SIPP_PROGRAM).isEmpty())
        GTEST_SKIP() << "sipp is not installed";
    const int newPort = EngineTest::FreePorts(27850);
    ASSERT_GT(newPort, 0);
    window->openSettings();
    SettingsDlg *dialog = window->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList notices;
    dialog->setNotice([&notices](const QString &text) { notices << text; });
    auto *port = dialog->findChild<QLineEdit *>(u"sourcePort"_s);
    ASSERT_NE(port, nullptr);
    port->setText(QString::number(newPort));
    QSignalSpy applied(dialog, &SettingsDlg::settingsApplied);
    dialog->findChild<QPushButton *>(u"save"_s)->click();
    ASSERT_TRUE(applied.count() > 0 || applied.wait(10000));
    EXPECT_FALSE(notices.contains(EngineControl::StartFailureText()));
    ASSERT_TRUE(window->engineControl().isRunning());
    EXPECT_EQ(appSettings().sourcePort, newPort);

    EngineTest::SippPeer callee(u"phone_callee.xml"_s, {u"-key"_s, u"answer"_s, u"486"_s});
    ASSERT_TRUE(callee.start(27870)) << callee.logs().toStdString();
    window->acceptRemoteCommand(1, u"sip:dave@127.0.0.1:%1"_s.arg(callee.port()));
    EXPECT_EQ(callee.waitForExit(15000), 0) << callee.logs().toStdString();
    EXPECT_TRUE(callee.messages().contains(u"Via: SIP/2.0/UDP 127.0.0.1:%1"_s.arg(newPort)))
        << callee.messages().toStdString();
    ASSERT_TRUE(Until([&] { return phoneHasNoCalls(); }));
}

} // namespace
