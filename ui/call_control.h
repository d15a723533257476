#pragma once

#include "ui/main_dlg.h"
#include "ui/messages_dlg.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class CallHistory;
class CommandRunner;
class RecordingJobs;

// The sound kinds of UM_PLAY_SOUND.
namespace SoundKind {
inline constexpr int RingSetting = 0;
inline constexpr int FileOnce = 1;
inline constexpr int MessageIn = 2;
inline constexpr int MessageOut = 3;
inline constexpr int Hangup = 4;
inline constexpr int Ringtone = 5;
inline constexpr int CallWaiting = 6;
inline constexpr int Ringback = 7;
} // namespace SoundKind

// The status icons the call states show on the main window's status line.
namespace CallIcon {
inline constexpr int Incoming = 155;
inline constexpr int Outgoing = 157;
inline constexpr int Connected = 150;
inline constexpr int ConnectedSecure = 185;
inline constexpr int Held = 163;
inline constexpr int Poor = 216;
inline constexpr int Fair = 217;
inline constexpr int PoorSecure = 218;
inline constexpr int FairSecure = 219;
} // namespace CallIcon

// Where the phone's sound files are: ../share/halcyra/sounds beside the executable when
// installed, else the source tree's sounds.
QString SoundFilePath(const QString &name);

// Every operation that changes a call, and the handling of what the engine reports about calls:
// tabs of the call window, the Phone page's buttons, the status line, sounds, history and
// command hooks. Owns the call window. GUI thread only; the engine's callbacks arrive there too.
class CallControl : public CallHandling, public CallWindowHost
{
public:
    // The window and the engine control outlive this.
    CallControl(CmainDlg &window, EngineControl &engine, AppSettings &settings);
    ~CallControl() override;

    MessagesDlg *messagesDlg() const { return m_messages.get(); }
    // The call history the calls are logged in; none until the Logs page gives one.
    void setCallHistory(CallHistory *history) { m_history = history; }
    CommandRunner &commandRunner() { return *m_runner; }
    RecordingJobs &recordingJobs() { return *m_recordingJobs; }

    // ---- Operations ----
    bool MakeCall(const QString &text, bool video, bool takeAsIs, QWidget *parent);
    bool OpenCallTab(const QString &text, bool forCall, bool takeAsIs, QWidget *parent);
    void StartTabCall(CallTab &tab, bool video, std::shared_ptr<CallData> callData);
    // The engine call id, or -1 with the status in `status`.
    int PlaceCall(const QString &uri, bool video, int &status, const std::shared_ptr<CallData> &callData);
    void AutoAnswer(int callId, bool announced);
    void RefuseCall(int callId, const QString &reason);
    void HangUpCall(int callId);
    void EndCall(int callId);
    bool HangUpActiveCalls(bool keepHeld);
    void CancelOutgoingCalls();
    void ToggleHold(int callId);
    void HoldConference(const CallSnapshot &call);
    void ResumeCall(const CallSnapshot *call);
    void ConferenceJoin(const CallSnapshot &call);
    void ConferenceLeave(const CallSnapshot &call, bool keepFlags);
    void Merge(int otherCallId);
    void MergeAll();
    void Separate();
    void SeparateAll();
    void TransferCall(const QString &text, int mode);
    void AttendedTransfer(int otherCallId);
    void SendDtmf(int callId, const QString &digits);
    void StartRecording(const CallSnapshot &call, CallData &data);
    void StopRecording(int callId, CallData &data);
    int CountActiveCalls() const { return activeCallCount(); }
    // The calls the engine has now.
    std::vector<CallSnapshot> engineCalls() const;
    // The pending auto answer, -1 when none.
    int pendingAutoAnswer() const { return m_pendingAutoAnswer; }
    const QString &answeredCallId() const { return m_answeredCallId; }

    // ---- CallHandling ----
    bool makeCall(const QString &number, bool video, bool asIs, QWidget *parent) override;
    bool openMessage(const QString &number, QWidget *parent) override;
    bool sendTextMessage(const QString &number, const QString &text) override;
    void answer(int callId, int mode) override;
    void refuse(int callId, int code) override;
    void hangup(int callId) override;
    void hangupAll() override;
    void endCall() override;
    void toggleHold() override;
    bool answerFirstRinging() override;
    int activeCallCount() const override;
    void hangUpCalls(bool keepHeld) override { HangUpActiveCalls(keepHeld); }
    void cancelOutgoing() override { CancelOutgoingCalls(); }
    void transferTo(const QString &target, int mode) override { TransferCall(target, mode); }
    void incomingCall(int callId) override;
    void callState(CallEvent &event) override;
    void callMediaState(CallEvent &event) override;
    void transferStatus(TransferStatus &status) override;
    void dtmfDigit(int callId, char digit) override;
    void callInfo(const CallInfoMessage &info) override;
    void pager(PagerMessage &message) override;
    void pagerStatus(PagerMessage &message) override;
    void stopCallActivity() override;
    void playSound(const SoundRequest &request) override;
    void stopTone() override;
    void soundEnded() override;
    void callTabUpdate(int callId) override;
    void sendDtmf(const QString &digits) override;
    bool toggleRecording() override;
    bool hasSelectedCall() const override;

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

    // The call timer display (timer 1310) and the ringback (timer 1307), for tests.
    void refreshCallTimer();
    bool callTimerRunning() const { return m_callTimer.isActive(); }
    bool ringbackRunning() const { return m_ringbackTimer.isActive(); }

private:
    void callStateWork(const CallSnapshot &snapshot, CallData &data, bool firstConnect);
    void mediaStateWork(const CallSnapshot &snapshot, CallData &data);
    void scheduleDuration(int callId, CallData &data);
    void cancelDuration(int callId, CallData &data);
    void durationExceeded(int callId);
    void leaveConference(const CallSnapshot &call, CallData *data, bool keepFlags);
    void holdIfActive(const CallSnapshot &call);
    void unholdIfHeld(const CallSnapshot &call);
    void sendInfoDtmf(int callId, const QString &digits);
    void playLocalDigits(const QString &digits);
    void pendingDtmfTick(int callId);
    void startPendingDtmf(int callId, int delayMilliseconds);
    void updateRingback(const CallSnapshot &call);
    void playSoundFile(const QString &path, bool once, bool ringDevice);
    void transferRequested(int callId, int newCallId, const QString &target);
    void runHook(const QString &commandLine, const QString &argument, const QString &callKey);
    void postEvent(QEvent *event);
    bool inConference(int callId) const;
    void setInConference(int callId, bool value);
    std::shared_ptr<CallData> record(int callId) const;
    std::optional<CallSnapshot> snapshotOf(int callId) const;
    CallTab *findTab(int callId) const;
    QString nameFor(const CallTab *tab, const CallSnapshot &call) const;
    QString historyId(const CallSnapshot &call, CallData *data);
    void recordingEnded(int callId);
    void logCallsAtExit();

    EngineControl &m_engine;
    AppSettings &m_settings;
    CmainDlg &m_window;
    std::unique_ptr<MessagesDlg> m_messages;
    std::unique_ptr<CommandRunner> m_runner;
    CallHistory *m_history = nullptr;
    // The SIP Call-ID of the call answered or declined last.
    QString m_answeredCallId;
    int m_pendingAutoAnswer = -1;
    int m_unsentCalls = 0;
    // Timer 1318: the delayed auto answer.
    QTimer m_autoAnswerTimer;
    // Timer 1307: the ringback of outgoing calls ringing without early media.
    QTimer m_ringbackTimer;
    std::vector<int> m_ringback;
    // Timer 1310: the call timer on the status line.
    QTimer m_callTimer;
    std::map<int, std::unique_ptr<QTimer>> m_durationTimers;
    std::map<int, std::unique_ptr<QTimer>> m_dtmfTimers;
    // The recordings running, by call id: the engine's WAV and the file the user gets.
    struct Recording
    {
        QString wav;
        QString file;
    };
    std::map<int, Recording> m_recordings;
    std::unique_ptr<RecordingJobs> m_recordingJobs;
};
