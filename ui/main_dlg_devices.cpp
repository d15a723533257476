/*
 * Collapses bursts of device notices into one refresh. Sound and HID changes from the device
 * monitor, and a session coming back to the front, each restart a single-shot timer. Only when the
 * timer fires are the engine's sound devices reselected from the settings and the headset
 * reopened, followed by devicesRefreshed. createDeviceMonitor must run first, because it sets up
 * the timer and its connection. Both scheduling and the refresh do nothing while the engine is not
 * running.
 */
#include "ui/main_dlg.h"

#include "app/app_settings.h"
#include "app/power_monitor.h"
#include "devices/device_monitor.h"
#include "sip/engine.h"
#include "sip/engine_control.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {

// Quiet unless asked for: QT_LOGGING_RULES="mainDlg.info=true".
Q_LOGGING_CATEGORY(lcMainDlg, "mainDlg", QtWarningMsg)

constexpr int kDeviceRefreshMilliseconds = 1500;

} // namespace

void CmainDlg::createDeviceMonitor()
{
    // Single-shot with a restart on every notice, so a burst of notices less than 1500 ms apart
    // ends in one refresh instead of one per notice.
    m_deviceRefresh.setSingleShot(true);
    m_deviceRefresh.setInterval(kDeviceRefreshMilliseconds);
    connect(&m_deviceRefresh, &QTimer::timeout, this, &CmainDlg::refreshDevices);
    m_deviceMonitor = new DeviceMonitor(this);
    // Only the Hid source maps to DeviceChange::Hid; every other source is scheduled as a sound
    // change.
    connect(m_deviceMonitor, &DeviceMonitor::changed, this, [this](DeviceMonitor::Source source) {
        scheduleDeviceRefresh(source == DeviceMonitor::Source::Hid ? DeviceChange::Hid : DeviceChange::Sound);
    });
    m_deviceMonitor->start();
}

// A session that comes to the front again may bring other devices (a remote desktop's sound).
void CmainDlg::watchSessionForDevices(PowerMonitor *monitor)
{
    // Only activation schedules a refresh; a session leaving the front is ignored.
    connect(monitor, &PowerMonitor::sessionActiveChanged, this, [this](bool active) {
        if (active)
            scheduleDeviceRefresh(DeviceChange::Session);
    });
}

void CmainDlg::scheduleDeviceRefresh(DeviceChange change)
{
    // While the engine is down the timer is not started, so changes in that time are dropped
    // rather than queued.
    if (!m_engineControl->isRunning())
        return;
    switch (change) {
    case DeviceChange::Sound: qCInfo(lcMainDlg, "OnDeviceStateChanged event, schedule refresh devices"); break;
    case DeviceChange::Hid: qCInfo(lcMainDlg, "WM_DEVICECHANGE received, schedule refresh devices"); break;
    case DeviceChange::Session: qCInfo(lcMainDlg, "WM_WTSSESSION_CHANGE received, schedule refresh devices"); break;
    }
    // Every change starts the quiet period again.
    m_deviceRefresh.start();
}

void CmainDlg::refreshDevices()
{
    // Stopped first so that a direct call also cancels a pending timeout, which would otherwise
    // refresh a second time.
    m_deviceRefresh.stop();
    if (!m_engineControl->isRunning())
        return;
    qCInfo(lcMainDlg, "Execute refresh devices");
    m_engineControl->engine().refreshSoundDevices(m_settings.audioInputDevice, m_settings.audioOutputDevice,
                                                  m_settings.audioRingDevice);
    refreshHid();
    Q_EMIT devicesRefreshed();
}

// Replaces the 1500 ms quiet period that createDeviceMonitor set.
void CmainDlg::setDeviceRefreshDelay(int milliseconds)
{
    m_deviceRefresh.setInterval(milliseconds);
}

bool CmainDlg::deviceRefreshPending() const
{
    // True from a scheduled change until the refresh it leads to, or until the refresh is run
    // directly.
    return m_deviceRefresh.isActive();
}
