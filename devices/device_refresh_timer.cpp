/*
 * A single-shot QTimer: each schedule() restarts the whole delay, so a burst of calls emits due()
 * once, a delay after the last.
 */
#include "devices/device_refresh_timer.h"

DeviceRefreshTimer::DeviceRefreshTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDefaultDelayMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &DeviceRefreshTimer::due);
}

void DeviceRefreshTimer::schedule()
{
    m_timer.start();
}

void DeviceRefreshTimer::cancel()
{
    m_timer.stop();
}

void DeviceRefreshTimer::setDelay(int milliseconds)
{
    m_timer.setInterval(milliseconds);
}
