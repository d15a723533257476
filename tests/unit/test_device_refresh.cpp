#include "ui/main_dlg.h"

#include "app/power_monitor.h"
#include "app/settings_store.h"
#include "devices/device_monitor.h"
#include "sip/engine_control.h"

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// The lines the window logs as "mainDlg".
QStringList &MainDlgLines()
{
    static QStringList lines;
    return lines;
}

void CaptureMainDlg(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "mainDlg") == 0)
        MainDlgLines() << text;
}

constexpr int kDelay = 900;

// The main window on a fake engine, its settings naming three sound devices.
class DeviceRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const SettingsPaths paths = PortablePaths(m_dir);
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath,
                                  u"[Settings]\r\naudioInputDevice=\"Headset Mic\"\r\n"
                                  u"audioOutputDevice=\"Headset\"\r\naudioRingDevice=\"Speakers\"\r\n"_s));
        settingsStore().load(paths);
        auto engine = std::make_unique<FakeEngine>();
        m_fake = engine.get();
        m_window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        m_window->setSettingsSaver([] { return true; }, 60000);
        m_window->setDeviceRefreshDelay(kDelay);
        QObject::connect(m_window.get(), &CmainDlg::devicesRefreshed, [this] { ++m_refreshes; });
        MainDlgLines().clear();
        // The lines are quiet unless asked for, as a user would ask.
        QLoggingCategory::setFilterRules(u"mainDlg.info=true"_s);
        m_previousHandler = qInstallMessageHandler(&CaptureMainDlg);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        QLoggingCategory::setFilterRules(QString());
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    QStringList engineRefreshes() const { return m_fake->log.filter(u"refreshSoundDevices"_s); }

    QTemporaryDir m_dir;
    FakeEngine *m_fake = nullptr;
    std::unique_ptr<CmainDlg> m_window;
    int m_refreshes = 0;
    QtMessageHandler m_previousHandler = nullptr;
};

// Three notifications a third of the quiet period apart: one refresh, a quiet period after the
// last. Each step is a timer started by the one before, so the order of the deadlines decides
// and a slow machine cannot reorder them.
TEST_F(DeviceRefreshTest, BurstGivesOneRefreshAfterTheLastNotification)
{
    ASSERT_TRUE(m_window->engineControl().StartEngine());
    std::vector<int> refreshesAtNotification;
    int refreshesJustBeforeDue = -1;
    std::function<void()> notify = [&] {
        m_window->scheduleDeviceRefresh(CmainDlg::DeviceChange::Sound);
        refreshesAtNotification.push_back(m_refreshes);
        if (refreshesAtNotification.size() < 3)
            QTimer::singleShot(kDelay / 3, Qt::PreciseTimer, notify);
        else
            QTimer::singleShot(kDelay - 150, Qt::PreciseTimer, [&] { refreshesJustBeforeDue = m_refreshes; });
    };
    notify();
    QSignalSpy refreshed(m_window.get(), &CmainDlg::devicesRefreshed);
    ASSERT_TRUE(refreshed.wait(10 * kDelay));

    EXPECT_EQ(refreshesAtNotification, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(refreshesJustBeforeDue, 0);
    EXPECT_EQ(m_refreshes, 1);
    // Nothing else is on its way.
    EXPECT_FALSE(m_window->deviceRefreshPending());
    EXPECT_EQ(engineRefreshes(), QStringList{u"refreshSoundDevices Headset Mic|Headset|Speakers"_s});
    EXPECT_EQ(MainDlgLines().count(u"OnDeviceStateChanged event, schedule refresh devices"_s), 3);
    EXPECT_EQ(MainDlgLines().count(u"Execute refresh devices"_s), 1);
}

// Each source logs its own line; a session that goes to the background schedules nothing.
TEST_F(DeviceRefreshTest, EverySourceSchedulesWithItsLine)
{
    PowerMonitor power(QDBusConnection(u"no-bus"_s));
    m_window->attachPowerMonitor(&power);
    ASSERT_TRUE(m_window->engineControl().StartEngine());
    DeviceMonitor *monitor = m_window->deviceMonitor();
    ASSERT_TRUE(monitor);
    struct Case
    {
        const char *name;
        std::function<void()> trigger;
        QString line; // empty: nothing is scheduled
    };
    const Case cases[] = {
        {"sound device", [&] { Q_EMIT monitor->changed(DeviceMonitor::Source::Sound); },
         u"OnDeviceStateChanged event, schedule refresh devices"_s},
        {"hidraw device", [&] { Q_EMIT monitor->changed(DeviceMonitor::Source::Hid); },
         u"WM_DEVICECHANGE received, schedule refresh devices"_s},
        {"session in front again", [&] { Q_EMIT power.sessionActiveChanged(true); },
         u"WM_WTSSESSION_CHANGE received, schedule refresh devices"_s},
        {"session left the front", [&] { Q_EMIT power.sessionActiveChanged(false); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainDlgLines().clear();
        c.trigger();
        EXPECT_EQ(MainDlgLines(), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        EXPECT_EQ(m_window->deviceRefreshPending(), !c.line.isEmpty());
        m_window->refreshDevices();
        EXPECT_FALSE(m_window->deviceRefreshPending());
    }
}

// While the engine is stopped nothing is scheduled, and a refresh that falls due after the
// engine stopped does nothing.
TEST_F(DeviceRefreshTest, NothingWhileTheEngineIsStopped)
{
    m_window->scheduleDeviceRefresh(CmainDlg::DeviceChange::Hid);
    EXPECT_FALSE(m_window->deviceRefreshPending());

    ASSERT_TRUE(m_window->engineControl().StartEngine());
    m_window->scheduleDeviceRefresh(CmainDlg::DeviceChange::Sound);
    ASSERT_TRUE(m_window->deviceRefreshPending());
    m_window->engineControl().StopEngine();
    QSignalSpy refreshed(m_window.get(), &CmainDlg::devicesRefreshed);
    EXPECT_FALSE(refreshed.wait(kDelay + 500));
    EXPECT_FALSE(m_window->deviceRefreshPending());
    EXPECT_EQ(m_refreshes, 0);
    EXPECT_TRUE(engineRefreshes().isEmpty());
    EXPECT_EQ(MainDlgLines(), QStringList{u"OnDeviceStateChanged event, schedule refresh devices"_s});
}

} // namespace
