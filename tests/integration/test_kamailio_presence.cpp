// Presence through Kamailio's presence server: the phone (its main window on the real engine,
// registered as alice) watches bob, an engine of his own that publishes; bob watches alice and
// sees what the phone publishes.
#include "app/app_settings.h"
#include "app/settings_store.h"
#include "contacts/contacts_store.h"
#include "contacts/presence_watcher.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"
#include "ui/main_dlg.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/integration/kamailio_server.h"
#include "tests/integration/phone_harness.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Registered during static initialisation so every test here runs with the widget environment.
// gtest owns the pointer; the variable exists only for that side effect.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// SetUp starts Kamailio, then bob's engine with its own timer, then writes the phone's settings
// and contacts before building the window. TearDown stops the window's engine before destroying
// it, and stops bob's timer before bob.
class KamailioPresenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_kamailio.start(26700)) << m_kamailio.error().toStdString();
        const QString registrar = u"sip:127.0.0.1:%1"_s.arg(m_kamailio.port());

        // Bob: a bare engine that publishes and watches alice.
        const int bobPort = EngineTest::FreePorts(26730);
        ASSERT_GT(bobPort, 0);
        EngineConfig config = EngineTest::LoopbackConfig(m_bobData.path(), bobPort);
        config.rtpPortMin = 26800;
        config.rtpPortMax = 26849;
        ASSERT_TRUE(m_bob.start(config));
        Engine::Callbacks callbacks;
        // Bob's registration codes are collected so that SetUp can require his last one to be 200.
        callbacks.onRegState2 = [this](int, int code) { m_bobRegistrations.push_back(code); };
        callbacks.onBuddyState = [this](int id) { m_bobReports.push_back(id); };
        m_bob.setCallbacks(std::move(callbacks));
        EngineAccountConfig account;
        account.identity = u"<sip:bob@sip.test>"_s;
        account.registrar = registrar;
        account.proxies = {registrar};
        account.transport = Transport::Udp;
        account.authUser = u"bob"_s;
        account.password = u"bobpw"_s;
        account.publish = true;
        int status = -1;
        ASSERT_GE(m_bob.addAccount(account, true, &status), 0) << status;
        // Until only runs the Qt event loop, so this 10 ms timer is what iterates bob's engine
        // while the tests wait.
        m_bobTimer.setInterval(10);
        QObject::connect(&m_bobTimer, &QTimer::timeout, [this] { m_bob.iterate(); });
        m_bobTimer.start();

        // The phone: alice, with bob in her contacts, presence wanted.
        ASSERT_TRUE(m_dir.isValid());
        const int phonePort = EngineTest::FreePorts(26740);
        ASSERT_GT(phonePort, 0);
        // Portable settings with the phone's SIP port and RTP range 26850–26899. That range stays
        // apart from bob's 26800–26849.
        const QString ini
            = u"[Settings]\r\naccountId=0\r\nsourcePort=%1\r\nrtpPortMin=26850\r\nrtpPortMax=26899\r\n"_s.arg(
                phonePort);
        ASSERT_TRUE(WriteUtf16Ini(PortablePaths(m_dir).iniPath, ini));
        // Loaded before the window is built, which reads them through settingsStore().
        settingsStore().load(PortablePaths(m_dir));
        Contact bob;
        bob.name = u"Bob"_s;
        // The number "bob" is also what bobRecord() looks up. presence = true makes bob a buddy
        // the phone subscribes to.
        bob.number = u"bob"_s;
        bob.presence = true;
        QFile contacts(m_dir.filePath(u"Contacts.xml"_s));
        ASSERT_TRUE(contacts.open(QIODevice::WriteOnly));
        contacts.write(WriteContactsFile({bob}));
        contacts.close();

        AccountConfig alice = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(m_kamailio.port()));
        alice.publish = true;
        // sip.test resolves nowhere: everything goes through the server, as a provider's
        // domain would lead there.
        alice.proxy = u"127.0.0.1:%1"_s.arg(m_kamailio.port());
        appSettings().accountId = 1;
        appSettings().account = alice;
        m_window = std::make_unique<CmainDlg>(CreateLinphoneEngine(), appSettings(), settingsStore());
        // The saver only reports success, and the idle source always returns an empty optional.
        m_window->setSettingsSaver([] { return true; }, 60000);
        m_window->setIdleSource([] { return std::optional<qint64>(); });
        ASSERT_TRUE(m_window->engineControl().StartEngine());
        m_window->engineControl().StartAccount();
        // Presence becoming active is the sign that alice registered; a log of Kamailio is printed
        // otherwise.
        ASSERT_TRUE(Until([this] { return m_window->presence().presenceActive(); }, 15000))
            << "alice did not register\n"
            << m_kamailio.log().toStdString();
        ASSERT_TRUE(Until([this] { return !m_bobRegistrations.empty(); }));
        ASSERT_EQ(m_bobRegistrations.back(), 200);
    }

    void TearDown() override
    {
        if (m_window)
            m_window->engineControl().StopEngine();
        m_window.reset();
        m_bobTimer.stop();
        m_bob.stop();
        // Flushes objects scheduled with deleteLater while the window shut down, before the next
        // test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // appSettings() is global, so each test's changes, such as DND, are reset here.
        appSettings() = AppSettings();
    }

    static bool Until(const std::function<bool()> &done, int milliseconds = 10000)
    {
        return EngineTest::RunEventsUntil(done, milliseconds);
    }

    std::shared_ptr<Contact> bobRecord() const { return m_window->contacts().FindContactByNumber(u"bob"_s); }

    // Bob publishes; the phone's row for him shows `image` with the note as its text.
    void bobPublishes(const QString &activity, const QString &note, int image)
    {
        SCOPED_TRACE((activity + u" / "_s + note).toStdString());
        ASSERT_EQ(m_bob.publishPresence(activity, note), EngineStatus::Success);
        // Waits for both the image and the note, since a stale row could match one of them only.
        EXPECT_TRUE(Until(
            [&] {
                const std::shared_ptr<Contact> record = bobRecord();
                return record && record->image == image && record->info == note;
            },
            15000))
            << "image " << (bobRecord() ? bobRecord()->image : -1) << " info "
            << (bobRecord() ? bobRecord()->info.toStdString() : std::string()) << "\n"
            << m_kamailio.log().toStdString();
    }

    EngineTest::KamailioServer m_kamailio;
    QTemporaryDir m_bobData;
    LinphoneEngine m_bob;
    std::vector<int> m_bobRegistrations;
    std::vector<int> m_bobReports;
    QTimer m_bobTimer;
    QTemporaryDir m_dir;
    std::unique_ptr<CmainDlg> m_window;
};

TEST_F(KamailioPresenceTest, TheContactsRowFollowsWhatTheColleaguePublishes)
{
    EXPECT_EQ(m_window->presence().buddyCount(), 1);
    bobPublishes(u"unknown"_s, u"Idle"_s, 3);
    bobPublishes(u"away"_s, u"Away"_s, 2);
    bobPublishes(u"busy"_s, u"Busy"_s, 6);
    bobPublishes(u"on-the-phone"_s, u"On the phone"_s, 4);
    bobPublishes(u"unknown"_s, u"Ringing"_s, 4);
    EXPECT_TRUE(bobRecord()->ringing);
    EXPECT_TRUE(m_window->presence().blinking());
    ContactsStore &store = m_window->contacts();
    std::set<int> frames;
    // While bob rings, the row's shown image alternates. The loop samples it until two different
    // frames have been seen, within 3 s.
    EXPECT_TRUE(Until(
        [&] {
            frames.insert(store.shownImage(*bobRecord()));
            return frames.size() == 2;
        },
        3000));
    EXPECT_EQ(frames, (std::set<int>{4, 5}));
    bobPublishes(u"unknown"_s, u"Idle"_s, 3);
    EXPECT_FALSE(bobRecord()->ringing);
    EXPECT_TRUE(Until([&] { return !m_window->presence().blinking(); }, 3000));

    // A second registration report subscribes nothing more.
    m_window->presence().subscribeAll();
    EXPECT_EQ(m_window->presence().buddyCount(), 1);

    // Before the account leaves its buddies go.
    m_window->engineControl().StopEngine();
    EXPECT_EQ(m_window->presence().buddyCount(), 0);
    EXPECT_FALSE(m_window->presence().presenceActive());
}

TEST_F(KamailioPresenceTest, ThePhonePublishesIdleThenBusyWithDoNotDisturb)
{
    // Bob watches alice, so he receives what the phone publishes.
    const int alice = m_bob.addBuddy("sip:alice@sip.test");
    ASSERT_GE(alice, 0);
    EXPECT_TRUE(Until([&] { return m_bob.buddyPresence(alice).note == u"Idle"_s; }, 15000))
        << m_bob.buddyPresence(alice).note.toStdString() << "\n"
        << m_kamailio.log().toStdString();
    EXPECT_EQ(m_window->publishedActivity(), PublishedActivity::Online);

    // With DND on and denyIncoming set to "button", the next publishStatus must announce Busy. Bob
    // sees it as the "busy" activity with the note "Busy".
    appSettings().DND = true;
    appSettings().denyIncoming = u"button"_s;
    m_window->publishStatus(true, false);
    EXPECT_EQ(m_window->publishedActivity(), PublishedActivity::Busy);
    EXPECT_TRUE(Until([&] { return m_bob.buddyPresence(alice).note == u"Busy"_s; }, 15000));
    EXPECT_EQ(m_bob.buddyPresence(alice).activity, u"busy"_s);
    EXPECT_EQ(m_window->presenceState(), PresenceState::DoNotDisturb);

    appSettings().DND = false;
    m_window->publishStatus(true, false);
    EXPECT_TRUE(Until([&] { return m_bob.buddyPresence(alice).note == u"Idle"_s; }, 15000));
    m_bob.removeBuddy(alice);
}

} // namespace
