// The main window's side of the USB telephony headset: what the device's buttons do to calls
// and the Phone page, and the call states its LEDs show.
#include "app/app_settings.h"
#include "devices/hid.h"
#include "devices/hid_hidapi.h"
#include "ui/main_dlg.h"

#include <QLoggingCategory>

// Quiet unless asked for: QT_LOGGING_RULES="Hid.info=true".
Q_LOGGING_CATEGORY(lcHid, "Hid", QtWarningMsg)

namespace {

// Lets the headset logic reach the window's calls, popups and settings; it holds references, so
// the window, settings and popup list must outlive it.
class MainWindowHidHost : public HidHost
{
public:
    MainWindowHidHost(CmainDlg &window, AppSettings &settings, std::vector<QPointer<RinginDlg>> &popups)
        : m_window(window)
        , m_settings(settings)
        , m_popups(popups)
    { }

    void log(const QString &line) override { qCInfo(lcHid).noquote() << line; }
    QString lastCallNumber() const override { return m_settings.lastCallNumber; }
    bool lastCallHasVideo() const override { return m_settings.lastCallHasVideo; }
    // The redial memory is a final address: no dial plan.
    void makeCall(const QString &number, bool video) override { m_window.makeCall(number, video, true); }

    void answerOldestRinging() override
    {
        // Scans from the front, so the oldest popup still holding a call id is answered, always
        // audio-only.
        for (const QPointer<RinginDlg> &popup : m_popups) {
            if (popup && popup->callId() >= 0) {
                m_window.callHandling().answer(popup->callId(), 0);
                return;
            }
        }
    }

    void declineNewestRinging() override
    {
        // Scans from the back, so the most recent ringing call is refused with 486 and its popup
        // removed.
        for (auto it = m_popups.rbegin(); it != m_popups.rend(); ++it) {
            if (*it && (*it)->callId() >= 0) {
                const int callId = (*it)->callId();
                m_window.callHandling().refuse(callId, 486);
                m_window.removeRingingPopup(callId);
                return;
            }
        }
    }

    void hangUpActiveCalls() override { m_window.callHandling().hangUpCalls(true); }
    void callFromPhonePage() override { m_window.dialer()->call(false); }
    // Not through CmainDlg::setMicrophoneMuted, which would take the device's mute back off.
    void setMicrophoneMuted(bool muted) override
    {
        // The dialer's mute button shows the device's state even while the engine is stopped.
        m_window.dialer()->setMicrophoneMutedLook(muted);
        if (m_window.engineControl().isRunning())
            m_window.engineControl().engine().setMicrophoneMuted(muted);
    }

private:
    CmainDlg &m_window;
    AppSettings &m_settings;
    std::vector<QPointer<RinginDlg>> &m_popups;
};

} // namespace

void CmainDlg::createHid()
{
    // The host is made before the transport, because every Hid is built over both.
    m_hidHost = std::make_unique<MainWindowHidHost>(*this, m_settings, m_popups);
    setHidTransport(std::make_unique<HidapiTransport>());
}

void CmainDlg::setHidTransport(std::unique_ptr<HidTransport> transport)
{
    // The old Hid is destroyed before the transport it refers to is replaced.
    m_hid.reset();
    m_hidTransport = std::move(transport);
    m_hid = std::make_unique<Hid>(*m_hidTransport, *m_hidHost);
}

void CmainDlg::refreshHid()
{
    m_hid->open();
}

void CmainDlg::hidRingOn()
{
    m_hid->setRingOn();
}

void CmainDlg::updateHidCallState()
{
    // A popup counts as ringing while it holds a call id; removed popups carry -1.
    const bool ringing = std::any_of(m_popups.begin(), m_popups.end(),
                                     [](const QPointer<RinginDlg> &popup) { return popup && popup->callId() >= 0; });
    m_hid->setOffHookAndRing(m_calls->activeCallCount() > 0, ringing);
}
