#pragma once

#include <QObject>
#include <QTimer>

// One refresh after a burst of device changes: every change starts the quiet period again, and
// the refresh is due when it has passed. GUI thread.
class DeviceRefreshTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultDelayMilliseconds = 1500;

    explicit DeviceRefreshTimer(QObject *parent = nullptr);

    // A device changed: the refresh is due after the delay, counted from now.
    void schedule();
    void cancel();
    bool pending() const { return m_timer.isActive(); }
    // Tests shorten the quiet period.
    void setDelay(int milliseconds);
    int delay() const { return m_timer.interval(); }

Q_SIGNALS:
    void due();

private:
    QTimer m_timer;
};
