#pragma once

#include "sip/call_tab.h"
#include "sip/engine_events.h"

#include <QString>

#include <memory>
#include <vector>

// What the call controller shows, and what it asks of the windows: the call window's tabs, the
// Phone page and the main window. ui/call_control.* stands for the real windows; the
// controller's tests use a recording stand-in. Every method is the view's to implement. GUI
// thread only.
class CallView
{
public:
    virtual ~CallView() = default;

    // ---- The call window: one tab per party ----
    virtual TabLookup findOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                                      const std::shared_ptr<CallData> &callData, bool background, bool findOnly,
                                      const QString &dialed)
        = 0;
    virtual std::vector<CallTab *> tabs() const = 0;
    // The current tab, or none.
    virtual CallTab *currentTab() const = 0;
    // The current tab's call, -1 without a tab or call.
    virtual int currentCallId() const = 0;
    // quiet: the window does not come forward for it.
    virtual void addLine(CallTab &tab, const QString &text, MessageKind kind, bool quiet) = 0;
    virtual void refreshTabView(const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData) = 0;
    virtual void showCallButtons(bool hasCall, const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData)
        = 0;
    virtual void updateCallButtons(const CallSnapshot *snapshot) = 0;
    virtual void updateRecordButton(const std::shared_ptr<CallData> &callData) = 0;
    virtual void endTabCall(const CallSnapshot &snapshot) = 0;
    // The image of the call's tab follows the call.
    virtual void callTabUpdate(int callId) = 0;
    virtual bool callWindowActive() const = 0;

    // ---- The main window and the Phone page ----
    virtual bool mainWindowVisible() const = 0;
    virtual bool mainWindowActive() const = 0;
    virtual void showPhonePage() = 0;
    virtual void bringMainWindowUp() = 0;
    virtual void showTrayBalloon(const QString &title, const QString &text, bool warning) = 0;
    virtual void setMissedCall(bool missed) = 0;
    // The contacts' name for a party's number (its user, else its host); empty when none.
    virtual QString contactName(const QString &number) = 0;
    // An incoming-call popup is up.
    virtual bool popupRinging() const = 0;
    // A new incoming call rings: the USB headset's ring LED goes on.
    virtual void ringIndicatorOn() = 0;
    // The main window's delayed settings save.
    virtual void requestSettingsSave() = 0;
    // The engine's text for `status` in a message box over the main window.
    virtual void showEngineError(int status) = 0;
    // A hook's command line that cannot be run.
    virtual void showWrongCommand(const QString &text) = 0;
    // The settings name an account ([Account1] exists), whether or not it is in the engine.
    virtual bool accountConfigured() const = 0;
    // A call ended: in single-call mode the Phone page forgets its number, else its field clears.
    virtual void phoneCallEnded(bool singleCallMode) = 0;
    virtual void setRecordEnabled(bool enabled) = 0;
    // A call's media started or came back: the volume sliders apply, the meters run.
    virtual void mediaStarted() = 0;
    // The "Local Video" window with the configured camera, made when there is none; closed.
    virtual void showVideoPreview() = 0;
    virtual void closeVideoPreview() = 0;
};

// The kinds of call the history keeps, with their stored numbers.
namespace CallLogType {
inline constexpr int Outgoing = 0;
inline constexpr int Incoming = 1;
inline constexpr int Missed = 2;
} // namespace CallLogType

// Where the call history is kept; the call controller logs every call through it, by the
// Call-ID it gives the call.
class CallLog
{
public:
    virtual ~CallLog() = default;

    // type: a CallLogType.
    virtual void AddCall(const QString &remoteUri, const QString &name, int type, const QString &sipCallId) = 0;
    virtual void SetCallDuration(const QString &sipCallId, int seconds) = 0;
    virtual void SetCallInfo(const QString &sipCallId, const QString &info) = 0;
};
