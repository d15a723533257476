#pragma once

#include "sip/engine_types.h"

#include <QEvent>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QObject;

// The phone's own messages keep their historical numbers (the window-message base 1024 plus an
// offset); all lie in Qt's user event range. Engine callbacks and workers post them to the main
// window, and the handlers on the GUI thread own and free their payloads.
namespace UmNumber {
inline constexpr int Base = 1024;
constexpr QEvent::Type at(int offset)
{
    return static_cast<QEvent::Type>(Base + offset);
}
} // namespace UmNumber

inline constexpr QEvent::Type UM_REFRESH_STATUS = UmNumber::at(258);
inline constexpr QEvent::Type UM_TRAY_NOTIFY = UmNumber::at(259);
inline constexpr QEvent::Type UM_INCOMING_CALL = UmNumber::at(261);
inline constexpr QEvent::Type UM_ANSWER_CALL = UmNumber::at(262);
inline constexpr QEvent::Type UM_HANGUP_CALL = UmNumber::at(263);
inline constexpr QEvent::Type UM_CALL_TAB_UPDATE = UmNumber::at(264);
inline constexpr QEvent::Type UM_EDIT_ACCOUNT = UmNumber::at(265);
inline constexpr QEvent::Type UM_REG_STATE = UmNumber::at(266);
inline constexpr QEvent::Type UM_CALL_STATE = UmNumber::at(267);
inline constexpr QEvent::Type UM_TRANSFER_STATUS = UmNumber::at(268);
inline constexpr QEvent::Type UM_MWI = UmNumber::at(269);
inline constexpr QEvent::Type UM_CALL_MEDIA_STATE = UmNumber::at(270);
inline constexpr QEvent::Type UM_PAGER = UmNumber::at(271);
inline constexpr QEvent::Type UM_PAGER_STATUS = UmNumber::at(272);
inline constexpr QEvent::Type UM_BUDDY_STATE = UmNumber::at(273);
inline constexpr QEvent::Type UM_PLAY_SOUND = UmNumber::at(274);
inline constexpr QEvent::Type UM_STOP_TONE = UmNumber::at(275);
inline constexpr QEvent::Type UM_STATUS_TEXT = UmNumber::at(276);
inline constexpr QEvent::Type UM_TONES_DONE = UmNumber::at(277);
// The download of the users directory is done (the update file's download has UM_DOWNLOAD_DONE).
inline constexpr QEvent::Type UM_USERS_DIRECTORY_DONE = UmNumber::at(278);
inline constexpr QEvent::Type UM_REMOTE_COMMAND = UmNumber::at(281);
inline constexpr QEvent::Type UM_TAB_CLOSE = UmNumber::at(296);
inline constexpr QEvent::Type UM_DOWNLOAD_DONE = UmNumber::at(299);
// The engine's callbacks only post: what the phone used to do inside them arrives as these.
// A new incoming call, for the incoming-call policy (value: call id).
inline constexpr QEvent::Type UM_CALL_ARRIVED = UmNumber::at(300);
// A digit the peer sent (value: call id; extra: the digit's character).
inline constexpr QEvent::Type UM_DTMF_DIGIT = UmNumber::at(301);
// An INFO inside a call that is not a DTMF relay.
inline constexpr QEvent::Type UM_CALL_INFO = UmNumber::at(302);

static_assert(UM_REFRESH_STATUS > QEvent::User && UM_CALL_INFO < QEvent::MaxUser,
              "the messages must stay in Qt's user event range");

// The per-call record. Created by the first callback that sees the call; owned by the
// registry while the call lives, then by the UM_CALL_STATE message of the disconnected state,
// and freed when that message's handler is done with it. Shared because earlier messages of
// the same call still read it while that last message is queued. GUI thread only: the engine
// calls back on that thread, so no lock guards it.
struct CallData
{
    explicit CallData(int id, QString engineCallId = {})
        : callId(id)
        , sipCallId(std::move(engineCallId))
        , serial(NextSerial())
    { }

    int callId;
    // The SIP Call-ID; tells a record left on a reused call id from the new call's.
    QString sipCallId;
    // Unique in the process and fixed for the record's life: keys what must stay with the call
    // before it has a Call-ID (the queue of its command hooks).
    quint64 serial;
    // The Call-ID the call history knows the call by: its own, or a stand-in when the call was
    // logged before the engine gave it one.
    QString historyId;
    int toneGenerator = -1;
    int recorderId = -1;
    // The call id while the maximum-duration timer is scheduled, else -1.
    int durationTimer = -1;
    bool secure = false;
    std::array<int, 2> qualityLast{};
    QString remoteName;
    QString remoteUserAgent;
    QString divertedFrom;
    QString assertedIdentity;
    QString pendingDtmf;
    bool inConference = false;
    bool autoAnswered = false;
    // Connect duration in seconds when the media went off; -1 while it is active.
    int holdSince = -1;
    // The call state whose command hooks ran last: the engine reports some states more than
    // once (Calling for the INVITE and its 100, Confirmed after each hold and resume).
    int hookedState = -1;
    // The call has been connected (Confirmed reported at least once).
    bool connected = false;
    // Logged with its duration as the phone ended: the end reported later changes nothing.
    bool loggedAtExit = false;

private:
    static quint64 NextSerial();
};

inline quint64 CallData::NextSerial()
{
    static quint64 last = 0;
    return ++last;
}

// The records of the calls the engine has, by call id: what the engine glue attaches to a call.
// GUI thread only (asserted).
class CallDataRegistry
{
public:
    // The call's record; a new one when the call has none, or when the one found belongs to an
    // earlier call with the same id (another SIP Call-ID).
    std::shared_ptr<CallData> attach(int callId, const QString &sipCallId);
    std::shared_ptr<CallData> find(int callId) const;
    // Takes the record off the call (its disconnected state); the caller's message holds it now.
    std::shared_ptr<CallData> detach(int callId);
    std::size_t size() const { return m_records.size(); }
    void clear() { m_records.clear(); }

private:
    std::map<int, std::shared_ptr<CallData>> m_records;
};

// A message whose parameters are small numbers; what each means is said at its name below.
template <QEvent::Type kType>
class ValueEvent : public QEvent
{
public:
    static constexpr Type kEventType = kType;

    explicit ValueEvent(int value = 0, int extra = 0)
        : QEvent(kType)
        , m_value(value)
        , m_extra(extra)
    { }

    int value() const { return m_value; }
    int extra() const { return m_extra; }

private:
    int m_value;
    int m_extra;
};

// A message with a heap payload that the handler owns.
template <QEvent::Type kType, typename Payload>
class PayloadEvent : public QEvent
{
public:
    static constexpr Type kEventType = kType;

    explicit PayloadEvent(std::unique_ptr<Payload> payload)
        : QEvent(kType)
        , m_payload(std::move(payload))
    { }

    const Payload &payload() const { return *m_payload; }
    Payload &payload() { return *m_payload; }

private:
    std::unique_ptr<Payload> m_payload;
};

// A call's snapshot and its record. In UM_CALL_STATE of the disconnected state this message
// holds the last reference to the record.
struct CallEvent
{
    CallSnapshot snapshot;
    std::shared_ptr<CallData> callData;
};

struct TransferStatus
{
    CallSnapshot snapshot;
    // The transfer's status code; 0 when a transfer was requested.
    int statusCode = 0;
    QString text;
    std::shared_ptr<CallData> callData;
    // A transfer the peer requested (statusCode 0): the call the engine placed for it, and its
    // target as the REFER gave it. -1 and empty for the other reports.
    int newCallId = -1;
    QString target;
};

// An INFO inside a call that is not a DTMF relay (the engine answered it with 200).
struct CallInfoMessage
{
    int callId = -1;
    QString contentType;
    QByteArray body;
};

struct PagerMessage
{
    // The sender (UM_PAGER) or the recipient (UM_PAGER_STATUS).
    QString address;
    // The message (UM_PAGER) or the reason it failed (UM_PAGER_STATUS).
    QString text;
};

struct SoundRequest
{
    int kind = 0; // 0 to 7
    QString file; // for kinds 0 and 1: the ring sound
};

using RefreshStatusEvent = ValueEvent<UM_REFRESH_STATUS>;
using TrayNotifyEvent = ValueEvent<UM_TRAY_NOTIFY>;     // value: the mouse action
using IncomingCallEvent = ValueEvent<UM_INCOMING_CALL>; // value: call id
// value: call id; extra: above 0 answer with video, 0 answer, below 0 refuse with -extra.
using AnswerCallEvent = ValueEvent<UM_ANSWER_CALL>;
using HangupCallEvent = ValueEvent<UM_HANGUP_CALL>;        // value: call id
using CallTabUpdateEvent = ValueEvent<UM_CALL_TAB_UPDATE>; // value: call id
using EditAccountEvent = ValueEvent<UM_EDIT_ACCOUNT>;      // value: 1 focuses the password field
// value: the SIP status code of the last REGISTER; extra: the engine account id.
using RegStateEvent = ValueEvent<UM_REG_STATE>;
using MwiEvent = ValueEvent<UM_MWI>;                // value: 1 when messages are waiting
using BuddyStateEvent = ValueEvent<UM_BUDDY_STATE>; // value: the engine buddy id
// value: kSoundEnded when the engine reports that a sound played once has ended.
using StopToneEvent = ValueEvent<UM_STOP_TONE>;
inline constexpr int kSoundEnded = 1;
using TonesDoneEvent = ValueEvent<UM_TONES_DONE>;
using TabCloseEvent = ValueEvent<UM_TAB_CLOSE>;       // value: tab index
using CallArrivedEvent = ValueEvent<UM_CALL_ARRIVED>; // value: call id
using DtmfDigitEvent = ValueEvent<UM_DTMF_DIGIT>;     // value: call id; extra: the digit

using CallStateEvent = PayloadEvent<UM_CALL_STATE, CallEvent>;
using CallMediaStateEvent = PayloadEvent<UM_CALL_MEDIA_STATE, CallEvent>;
using TransferStatusEvent = PayloadEvent<UM_TRANSFER_STATUS, TransferStatus>;
using PagerEvent = PayloadEvent<UM_PAGER, PagerMessage>;
using PagerStatusEvent = PayloadEvent<UM_PAGER_STATUS, PagerMessage>;
using PlaySoundEvent = PayloadEvent<UM_PLAY_SOUND, SoundRequest>;
using StatusTextEvent = PayloadEvent<UM_STATUS_TEXT, QString>;
using RemoteCommandEvent = PayloadEvent<UM_REMOTE_COMMAND, QString>;
using CallInfoEvent = PayloadEvent<UM_CALL_INFO, CallInfoMessage>;

// Posts the message to the receiver, which owns it from then on; when there is no receiver
// (the main window is gone) the message is freed unposted.
void PostUm(QObject *receiver, std::unique_ptr<QEvent> event);

// The call-state callback: attaches or creates the call's record, takes the record off the call
// on the disconnected state, and posts UM_CALL_STATE. Nothing happens for a call still in the
// null state or when there is no receiver.
void PostCallState(QObject *receiver, CallDataRegistry &registry, const CallSnapshot &snapshot);

// Fails (in debug builds) unless called on the application's GUI thread.
void AssertGuiThread();
