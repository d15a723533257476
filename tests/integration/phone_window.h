#pragma once

// The whole phone as its main window drives it: a CmainDlg with its call control on the real
// engine and the local (IP) account, against two more engines on 127.0.0.1 playing Bob and
// Carol. Each test file gives its own ports so that parallel tests do not meet.
#include "app/settings_store.h"
#include "sip/engine_control.h"
#include "sip/linphone_engine.h"
#include "ui/call_control.h"
#include "ui/main_dlg.h"

#include <QTemporaryDir>
#include <QTimer>

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/unit/temp_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace EngineTest {

// A peer: an engine of its own with one account on its own port.
struct Peer
{
    QTemporaryDir data;
    CallReports reports;
    LinphoneEngine engine;
    int account = -1;
    int port = -1;

    bool start(const QString &user, int firstPort, int rtpMin)
    {
        port = FreePorts(firstPort);
        EngineConfig config = LoopbackConfig(data.path(), port);
        config.rtpPortMin = rtpMin;
        config.rtpPortMax = rtpMin + 49;
        if (port < 0 || !engine.start(config))
            return false;
        engine.setCallbacks(reports.callbacks());
        EngineAccountConfig identity;
        identity.identity = QStringLiteral("<sip:%1@127.0.0.1>").arg(user);
        account = engine.addAccount(identity, true, nullptr);
        return account >= 0;
    }
    QString uri(const QString &user) const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(port); }
};

// Where the phone and its peers listen: first ports of free ranges (RTP ranges are 50 wide).
struct PhoneWindowPorts
{
    int phone;
    int phoneRtp;
    int bob;
    int bobRtp;
    int carolRtp;
};

class PhoneWindowTest : public ::testing::Test
{
protected:
    explicit PhoneWindowTest(PhoneWindowPorts ports)
        : m_ports(ports)
    { }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        phonePort = FreePorts(m_ports.phone);
        ASSERT_GT(phonePort, 0);
        const QString ini = QStringLiteral("[Settings]\naccountId=0\nenableLocalAccount=1\nsourcePort=%1\n"
                                           "rtpPortMin=%2\nrtpPortMax=%3\nrecordingPath=%4\n"
                                           "recordingFormat=wav\nlocalDTMF=0\n")
                                .arg(phonePort)
                                .arg(m_ports.phoneRtp)
                                .arg(m_ports.phoneRtp + 49)
                                .arg(dir.filePath(QStringLiteral("Recordings")))
            + extraSettings;
        ASSERT_TRUE(WriteUtf16Ini(PortablePaths(dir).iniPath,
                                  QString(ini).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));
        settingsStore().load(PortablePaths(dir));

        ASSERT_TRUE(bob.start(QStringLiteral("bob"), m_ports.bob, m_ports.bobRtp));
        ASSERT_TRUE(carol.start(QStringLiteral("carol"), bob.port + 1, m_ports.carolRtp));
        peerTimer.setInterval(10);
        QObject::connect(&peerTimer, &QTimer::timeout, [this] {
            bob.engine.iterate();
            carol.engine.iterate();
        });
        peerTimer.start();

        window = std::make_unique<CmainDlg>(CreateLinphoneEngine(), appSettings(), settingsStore());
        window->setSettingsSaver([] { return true; }, 60000);
        control = dynamic_cast<CallControl *>(&window->callHandling());
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(window->engineControl().StartEngine());
        ASSERT_GE(window->engineControl().localAccountId(), 0);
    }

    void TearDown() override
    {
        if (window)
            window->engineControl().StopEngine();
        window.reset();
        peerTimer.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    static bool Until(const std::function<bool()> &done, int milliseconds = 10000)
    {
        return RunEventsUntil(done, milliseconds);
    }

    Engine &phone() { return window->engineControl().engine(); }

    // The phone's calls now.
    std::vector<CallSnapshot> phoneCalls()
    {
        std::vector<CallSnapshot> found;
        for (int id = 0; id < 32; ++id) {
            if (std::optional<CallSnapshot> call = phone().callSnapshot(id))
                found.push_back(*call);
        }
        return found;
    }
    bool phoneHasNoCalls() { return phoneCalls().empty(); }

    // Settings lines added to the phone's INI file (before SetUp).
    QString extraSettings;
    QTemporaryDir dir;
    int phonePort = -1;
    Peer bob;
    Peer carol;
    QTimer peerTimer;
    std::unique_ptr<CmainDlg> window;
    CallControl *control = nullptr;

private:
    PhoneWindowPorts m_ports;
};

} // namespace EngineTest
