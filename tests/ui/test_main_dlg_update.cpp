// The main window's update check against an update server on 127.0.0.1.
#include "ui/main_dlg.h"

#include "app/settings_store.h"
#include "sip/engine_control.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "tests/ui/loopback_http_server.h"
#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Registers the widget environment once for the whole test binary at static initialization; gtest
// owns and deletes it.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// The longest wait for the update reply, so a missing reply fails the test instead of hanging it.
constexpr int kWaitMs = 10000;

using UpdateServer = LoopbackHttpServer;
using TestHttp::Response;

// Each test gets a fresh settings directory, a window driving a FakeEngine, and a loopback update
// server; opened URLs and asked questions are captured instead of reaching a browser or a dialog.
class MainDlgUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file lives in the temporary directory, so tests never read or change the
        // user's settings.
        const SettingsPaths paths = PortablePaths(dir);
        // An empty [Settings] section in UTF-16 leaves every setting at its default; it is loaded
        // before the window is built, which takes the store.
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, u"[Settings]\r\n"_s));
        settingsStore().load(paths);
        auto engine = std::make_unique<FakeEngine>();
        window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        // Every URL the window would open ends up in `opened`.
        window->setUrlOpener([this](const QString &url) { opened << url; });
    }

    void TearDown() override
    {
        // The window goes first, then deferred deletes are flushed so objects it queued with
        // deleteLater die before the next SetUp; appSettings() is shared, so it is reset to
        // defaults for the next test.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    // Starts the engine, which checks for updates when due, and waits for the reply's handling.
    void startAndWait(bool expectRequest = true)
    {
        // The spy exists before StartEngine so a reply handled during the start is not missed.
        QSignalSpy ended(window.get(), &CmainDlg::updateCheckEnded);
        ASSERT_TRUE(window->engineControl().StartEngine());
        // When no request is expected the method returns at once, and the caller checks that
        // nothing changed.
        if (!expectRequest)
            return;
        ASSERT_TRUE(ended.wait(kWaitMs));
        // The signal's first argument says whether an update was offered.
        offered = ended.at(0).at(0).toBool();
    }

    // A question hook answering `answer` and remembering what it was asked.
    void answerWith(bool answer)
    {
        window->setUpdateQuestion([this, answer](const QString &caption, const QString &text) {
            // Caption and text joined by '|' let one string compare both.
            questions << caption + u'|' + text;
            return answer;
        });
    }

    QTemporaryDir dir;
    UpdateServer server;
    std::unique_ptr<CmainDlg> window;
    QStringList opened;
    QStringList questions;
    bool offered = false;
};

TEST_F(MainDlgUpdateTest, AsksOnlyForAHigherVersion)
{
    struct Case
    {
        const char *name;
        QByteArray response;
        bool answer;
        QString question;
        QStringList opened;
    };
    const QByteArray download = "https://downloads.example.test/halcyra.deb";
    // The running version is 3.19.31, as the request shows. Only a newer version with a web
    // download address asks; an empty question means no prompt and nothing opened. Notes after the
    // version become a paragraph, with CR LF turned into line feeds.
    const Case cases[] = {
        {"newer, with notes, Yes",
         Response("HTTP/1.1 200 OK", download + "\n3.19.32\nNew codecs.\r\nFixes.\n"),
         true,
         u"Halcyra Update Available|Do you want to update now?\n\nNew codecs.\nFixes."_s,
         {QString::fromUtf8(download)}},
        {"newer, CR LF and no notes, Yes",
         Response("HTTP/1.1 200 OK", download + "\r\n3.20\r\n"),
         true,
         u"Halcyra Update Available|Do you want to update now?"_s,
         {QString::fromUtf8(download)}},
        {"newer, No",
         Response("HTTP/1.1 200 OK", download + "\n4.0\n"),
         false,
         u"Halcyra Update Available|Do you want to update now?"_s,
         {}},
        {"same version", Response("HTTP/1.1 200 OK", download + "\n3.19.31\n"), true, {}, {}},
        {"same version with four numbers", Response("HTTP/1.1 200 OK", download + "\n3.19.31.0\n"), true, {}, {}},
        {"older", Response("HTTP/1.1 200 OK", download + "\n3.18.40\n"), true, {}, {}},
        {"five numbers", Response("HTTP/1.1 200 OK", download + "\n4.0.0.0.0\n"), true, {}, {}},
        {"not found", Response("HTTP/1.1 404 Not Found", download + "\n3.19.32\n"), true, {}, {}},
        {"an HTML page", Response("HTTP/1.1 200 OK", "<html>3.19.32</html>\n\n"), true, {}, {}},
        // A tampered file: the browser is never handed another scheme, not even with a Yes.
        {"newer, but not a web address",
         Response("HTTP/1.1 200 OK", "httpx-launch://run?cmd=sh\n3.19.32\n"),
         true,
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for every case, with the same server.
        TearDown();
        SetUp();
        questions.clear();
        opened.clear();
        // "always" makes every start due for a check.
        appSettings().updatesInterval = u"always"_s;
        server.response = c.response;
        server.requestLines.clear();
        window->setUpdateAddress(server.address());
        answerWith(c.answer);
        startAndWait();
        // Request lines were cleared for this case, so exactly one request per start is expected.
        ASSERT_EQ(server.requestLines.size(), 1);
        // The address reads version=3%2e19%2e31; an escaped dot is a dot, and Qt sends it as one.
        EXPECT_EQ(server.requestLines[0], "GET /softphone-update.txt?version=3.19.31&client=Halcyra HTTP/1.1");
        // An update counts as offered exactly when a question was expected, whatever the answer.
        EXPECT_EQ(offered, !c.question.isEmpty());
        EXPECT_EQ(questions, c.question.isEmpty() ? QStringList() : QStringList{c.question});
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(MainDlgUpdateTest, AsksInAPlainTextBox)
{
    appSettings().updatesInterval = u"always"_s;
    // Without a question hook the window shows its own message box.
    server.response = Response("HTTP/1.1 200 OK", "https://example.test/get\n3.19.32\n<b>Bold</b> notes\n");
    window->setUpdateAddress(server.address());
    startAndWait();
    ASSERT_TRUE(offered);
    auto *box = window->findChild<QMessageBox *>(u"updateQuestion"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), u"Halcyra Update Available"_s);
    EXPECT_EQ(box->text(), u"Do you want to update now?\n\n<b>Bold</b> notes"_s);
    // Plain text keeps the notes' <b> tags as characters.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    ASSERT_NE(box->button(QMessageBox::No), nullptr);
    ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
    EXPECT_TRUE(opened.isEmpty());
    // Only the Yes click opens the download address from the first line.
    box->button(QMessageBox::Yes)->click();
    EXPECT_EQ(opened, QStringList{u"https://example.test/get"_s});
}

TEST_F(MainDlgUpdateTest, RequestsOnlyWhenDueAndRecordsTheTime)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 86400;
    server.response = Response("HTTP/1.1 200 OK", "https://example.test/get\n3.19.31\n");
    window->setUpdateAddress(server.address());
    answerWith(true);

    // A month's interval, checked 29 days ago: not yet.
    appSettings().updatesInterval = u"monthly"_s;
    // Checked 29 days ago with a monthly interval is not due, so no request is sent and the stored
    // time stays.
    appSettings().checkUpdatesTime = int(now - 29 * day);
    startAndWait(false);
    EXPECT_EQ(appSettings().checkUpdatesTime, int(now - 29 * day));
    // The engine is stopped so the next start runs the due check again.
    window->engineControl().StopEngine();

    // 31 days ago: a request, and the time of this check is kept.
    appSettings().checkUpdatesTime = int(now - 31 * day);
    startAndWait();
    EXPECT_EQ(server.requestLines.size(), 1);
    // A check stores its own time, at or after `now`, read before it.
    EXPECT_GE(appSettings().checkUpdatesTime, int(now));
    // The server offers 3.19.31, the running version, so nothing is offered.
    EXPECT_FALSE(offered);
}

TEST_F(MainDlgUpdateTest, AnEmptyAddressRequestsNothing)
{
    appSettings().updatesInterval = u"always"_s;
    appSettings().checkUpdatesTime = 12345;
    window->setUpdateAddress(QString());
    answerWith(true);
    // With an empty address the check does not start and reports false.
    EXPECT_FALSE(window->checkForUpdates());
    startAndWait(false);
    // Nothing was started, so the last check's time is not moved either.
    EXPECT_EQ(appSettings().checkUpdatesTime, 12345);
    // The server never saw a connection.
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(questions.isEmpty());
}

} // namespace
