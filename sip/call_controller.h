#pragma once

#include "sip/call_view.h"
#include "sip/engine_events.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct AppSettings;
class CommandRunner;
class EngineControl;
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

// The rules of calls: placing, answering, refusing, hanging up, hold and the conference,
// transfers both ways, DTMF, the duration limit, recording, what the history logs and which
// command hooks run; and the handling of what the engine reports about calls. Shows everything
// through its view and never names a widget. GUI thread only; every engine report reaches it
// from a UM_* handler, after the engine's callback has returned.
class CallController
{
public:
    // The engine control, settings and view outlive this; UM_* messages go to `receiver`.
    CallController(EngineControl &engine, AppSettings &settings, CallView &view, QObject *receiver);
    ~CallController();

    CallController(const CallController &) = delete;
    CallController &operator=(const CallController &) = delete;

    // The call history the calls are logged in; none until the phone keeps one.
    void setCallLog(CallLog *log) { m_log = log; }
    CommandRunner &commandRunner() { return *m_runner; }
    RecordingJobs &recordingJobs() { return *m_recordingJobs; }

    // ---- Placing calls ----
    // True when the call's tab exists (the tab tells when the engine refused the call); false
    // with the engine status to show in a box in *error, or 0 when there is nothing to show.
    bool MakeCall(const QString &text, bool video, bool takeAsIs, int *error);
    // True when the tab exists; false as MakeCall.
    bool OpenCallTab(const QString &text, bool forCall, bool takeAsIs, int *error);
    void StartTabCall(CallTab &tab, bool video, std::shared_ptr<CallData> callData = nullptr);
    // The engine call id, or -1 with the status in `status`.
    int PlaceCall(const QString &uri, bool video, int &status, const std::shared_ptr<CallData> &callData);

    // ---- Answering, refusing, ending ----
    // mode above 0 answers with video, 0 answers, below 0 refuses with -mode.
    void Answer(int callId, int mode);
    void AutoAnswer(int callId, bool announced);
    void RefuseCall(int callId, int code, const QString &reason = {});
    bool AnswerFirstRinging();
    void HangUpCall(int callId);
    // With the conference members when the call is connected in the conference.
    void EndCall(int callId);
    // The dialer's End Call: the current call, else every call not ringing.
    void EndCurrentCall();
    // Every call except ringing incoming ones; held calls too unless keepHeld. True when any.
    bool HangUpActiveCalls(bool keepHeld);
    void HangUpAllCalls();
    void CancelOutgoingCalls();

    // ---- Hold and conference ----
    void ToggleHold(int callId);
    void HoldConference(const CallSnapshot &call);
    void ResumeCall(const CallSnapshot *call);
    void ConferenceJoin(const CallSnapshot &call);
    void ConferenceLeave(const CallSnapshot &call, bool keepFlags);
    void Merge(int otherCallId);
    void MergeAll();
    void Separate();
    void SeparateAll();

    // ---- Transfers, DTMF, recording, messages ----
    // mode 0: blind transfer of the current call; 1: invites the party into its conference.
    void TransferCall(const QString &text, int mode);
    void AttendedTransfer(int otherCallId);
    void SendDtmf(int callId, const QString &digits);
    // The current call's recording on or off; true when it records now.
    bool ToggleRecording();
    // Sends the text, trimmed, to the tab's party. 0 when the engine took it; else the engine
    // status, and the tab says why (an empty text is not sent and not shown).
    int SendMessage(CallTab &tab, const QString &text);
    // Opens the party's tab, sends and adds the sent line; false when it could not be sent, and
    // the tab (opened for the number as given when it is not a valid address) says why.
    bool SendTextMessage(const QString &number, const QString &text);
    // The call window's input: SendMessage, and the sent-message sound when local sounds are on.
    bool SendTypedMessage(CallTab &tab, const QString &text);

    // ---- What the engine reports (UM_* handlers) ----
    void OnIncomingCall(int callId);
    void OnCallState(CallEvent &event);
    void OnCallMediaState(CallEvent &event);
    void OnTransferStatus(TransferStatus &status);
    void OnDtmfDigit(int callId, char digit);
    void OnCallInfo(const CallInfoMessage &info);
    void OnPager(const PagerMessage &message);
    void OnPagerStatus(const PagerMessage &message);
    // The engine's report that a sound played once has ended.
    void OnSoundEnded();
    void PlaySound(const SoundRequest &request);
    void StopTone();
    // Before the engine stops: calls in progress are logged, timers and sounds stop.
    void StopCallActivity();

    // ---- Questions ----
    // The calls the engine has now.
    std::vector<CallSnapshot> Calls() const;
    std::optional<CallSnapshot> Snapshot(int callId) const;
    std::shared_ptr<CallData> Record(int callId) const;
    // Calls that are not ringing incoming calls.
    int CountActiveCalls() const;
    // A call other than `callId` that has not ended.
    bool OtherCallRemains(int callId) const;
    // The pending auto answer, -1 when none.
    int pendingAutoAnswer() const { return m_pendingAutoAnswer; }
    const QString &answeredCallId() const { return m_answeredCallId; }

    // The call timer display (timer 1310) and the ringback (timer 1307), for tests.
    void RefreshCallTimer();
    bool callTimerRunning() const { return m_callTimer.isActive(); }
    bool ringbackRunning() const { return m_ringbackTimer.isActive(); }

private:
    void callStateWork(const CallSnapshot &snapshot, CallData &data, bool firstConnect);
    void mediaStateWork(const CallSnapshot &snapshot, CallData &data);
    QString stateText(const CallSnapshot &call, CallData *data) const;
    void logCall(const CallSnapshot &call, CallData *data, const CallTab *tab, const QString &text);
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
    void runHook(const QString &commandLine, const QString &argument, const CallData *data);
    void postEvent(QEvent *event);
    bool inConference(int callId) const;
    void setInConference(int callId, bool value);
    CallTab *findTab(int callId) const;
    QString nameFor(const CallTab *tab, const CallSnapshot &call) const;
    bool messageInBackground() const;
    QString historyId(const CallSnapshot &call, CallData *data);
    void StartRecording(const CallSnapshot &call, CallData &data);
    void StopRecording(int callId, CallData &data);
    void recordingEnded(int callId);
    void logCallsAtExit();

    EngineControl &m_engine;
    AppSettings &m_settings;
    CallView &m_view;
    QPointer<QObject> m_receiver;
    std::unique_ptr<CommandRunner> m_runner;
    CallLog *m_log = nullptr;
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
    // The recordings running, by call id: the engine's staging file and the file the user gets.
    struct Recording
    {
        QString staging;
        QString file;
    };
    std::map<int, Recording> m_recordings;
    std::unique_ptr<RecordingJobs> m_recordingJobs;
};
