#pragma once

#include "sip/call_controller.h"
#include "sip/call_view.h"
#include "ui/main_dlg.h"
#include "ui/messages_dlg.h"

#include <memory>
#include <optional>
#include <vector>

class CallHistory;

// The windows' side of calls: hands the user's commands and the engine's reports to the call
// controller, and shows what it reports in the call window, on the Phone page and in the main
// window. Owns the call window and the controller; holds no call rule. GUI thread only.
class CallControl : public CallHandling, public CallWindowHost, public CallView
{
public:
    // The window and the engine control outlive this.
    CallControl(CmainDlg &window, EngineControl &engine, AppSettings &settings);
    ~CallControl() override;

    CallController &controller() { return *m_controller; }
    MessagesDlg *messagesDlg() const { return m_messages.get(); }
    // The call history the calls are logged in.
    void setCallHistory(CallHistory *history);

    // ---- CallHandling ----
    bool makeCall(const QString &number, bool video, bool asIs, QWidget *parent) override;
    bool openMessage(const QString &number, bool asIs, QWidget *parent) override;
    bool sendTextMessage(const QString &number, const QString &text) override;
    void answer(int callId, int mode) override;
    void refuse(int callId, int code) override;
    void hangup(int callId) override;
    void hangupAll() override;
    void endCall() override;
    void toggleHold() override;
    void hangUpCalls(bool keepHeld) override;
    void cancelOutgoing() override;
    void transferTo(const QString &target, int mode) override;
    bool answerFirstRinging() override;
    int activeCallCount() const override;
    void sendDtmf(const QString &digits) override;
    bool toggleRecording() override;
    bool hasSelectedCall() const override;
    void incomingCall(int callId) override;
    void callState(CallEvent &event) override;
    void callMediaState(CallEvent &event) override;
    void transferStatus(TransferStatus &status) override;
    void dtmfDigit(int callId, char digit) override;
    void callInfo(const CallInfoMessage &info) override;
    void pager(PagerMessage &message) override;
    void pagerStatus(PagerMessage &message) override;
    void playSound(const SoundRequest &request) override;
    void stopTone() override;
    void soundEnded() override;
    void callTabUpdate(int callId) override;
    void stopCallActivity() override;

    // ---- CallWindowHost ----
    std::optional<CallWindowCall> callInfo(int callId) override;
    std::vector<CallWindowCall> calls() override;
    void startTabCall(CallTab &tab, bool video) override;
    void endCall(int callId) override;
    void hangUpCall(int callId) override;
    void hangUpActiveCalls() override;
    void toggleHold(int callId) override;
    void openTransferDialog(int mode) override;
    void closeTransferDialog() override;
    void attendedTransfer(int otherCallId) override;
    void merge(int callId) override;
    void mergeAll() override;
    void separate(int callId) override;
    void separateAll() override;
    bool sendMessage(CallTab &tab, const QString &text) override;
    QString contactName(const QString &number) override;
    void callButtonsChanged(bool transferable, bool holdable, bool held) override;
    void recordingChanged(bool recording) override;
    void setDialerNumber(const QString &number) override;
    void requestSettingsSave() override;
    void bringMainWindowUp() override;
    void showCallVideo(int callId, VideoSink *sink) override;

    // ---- CallView ----
    TabLookup findOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                              const std::shared_ptr<CallData> &callData, bool background, bool findOnly,
                              const QString &dialed) override;
    std::vector<CallTab *> tabs() const override;
    CallTab *currentTab() const override;
    int currentCallId() const override;
    void addLine(CallTab &tab, const QString &text, MessageKind kind, bool quiet) override;
    void refreshTabView(const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData) override;
    void showCallButtons(bool hasCall, const CallSnapshot *snapshot,
                         const std::shared_ptr<CallData> &callData) override;
    void updateCallButtons(const CallSnapshot *snapshot) override;
    void updateRecordButton(const std::shared_ptr<CallData> &callData) override;
    void endTabCall(const CallSnapshot &snapshot) override;
    bool callWindowActive() const override;
    bool mainWindowVisible() const override;
    bool mainWindowActive() const override;
    void showPhonePage() override;
    void showTrayBalloon(const QString &title, const QString &text, bool warning) override;
    void setMissedCall(bool missed) override;
    bool popupRinging() const override;
    void ringIndicatorOn() override;
    void showEngineError(int status) override;
    void showWrongCommand(const QString &text) override;
    bool accountConfigured() const override;
    void phoneCallEnded(bool singleCallMode) override;
    void setRecordEnabled(bool enabled) override;
    void mediaStarted() override;
    void showVideoPreview() override;
    void closeVideoPreview() override;

private:
    CmainDlg &m_window;
    // Built before the controller, which shows through it, and destroyed after it.
    std::unique_ptr<MessagesDlg> m_messages;
    std::unique_ptr<CallController> m_controller;
};
