#pragma once

#include "app/app_settings.h"
#include "sip/engine_events.h"
#include "sip/engine_types.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What is known about a new incoming call when the engine reports it.
struct IncomingCallFacts
{
    CallSnapshot call;
    // A header of the call's INVITE by name (any case); empty when absent (Engine::callHeader).
    std::function<QByteArray(const QByteArray &name)> header;
    // The engine's other calls; the new call may be among them and is then skipped.
    std::vector<CallSnapshot> otherCalls;
    // SIP Call-IDs of calls already answered or declined here.
    QSet<QString> answeredCallIds;
    bool mainWindowExists = true;
    // A call already waits for its delayed or announced auto answer.
    bool autoAnswerPending = false;
};

enum class IncomingOutcome {
    // Answer `refuseCode`, with `refuseReason` in a Reason header when not empty.
    Refuse,
    // The main window is gone: the call is neither refused nor rung.
    LeaveAlone,
    // `AutoAnswer` (call, false) at once; it plays the announcement beep first when `localDTMF` is on.
    AutoAnswer,
    // Answer 180 and ring.
    Ring,
};

// A command hook to queue for the call, with the caller's user part as its argument.
struct HookRun
{
    QString commandLine;
    QString argument;

    bool operator==(const HookRun &) const = default;
};

// What to do with a new incoming call. Carried out in this order: the codec preference, the
// `cmdIncomingCall` hook, the identity texts into `CallData`, the refusal, the redial memory,
// the pending auto answer, then either the auto answer or the ringing: `UM_INCOMING_CALL`,
// 180, the sounds, the ring indicator and the `cmdCallRing` hook.
struct IncomingDecision
{
    IncomingOutcome outcome = IncomingOutcome::Ring;
    int refuseCode = 0; // 486 Busy Here, or 487 for a Call-ID answered or declined before
    // Sent to the caller, so never translated: "Denied", "Do Not Disturb", or empty.
    QString refuseReason;

    // The SDP answer follows the local codec order rather than the offer's (`forceCodec`).
    bool preferLocalCodecOrder = false;

    // For `CallData`; empty when the call was decided before they were read.
    QString remoteName;
    QString divertedFrom;
    QString assertedIdentity;
    QString remoteUserAgent;

    // The caller's user part for `lastCallNumber` (and `lastCallHasVideo` = false); none when
    // the call was refused or left alone.
    std::optional<QString> lastCallNumber;

    // Above 0: make the call the pending auto answer and answer it after this many seconds
    // (timer 1318). The call rings meanwhile.
    int autoAnswerDelaySeconds = 0;

    // Post `UM_INCOMING_CALL` (the popup); not when started hidden.
    bool postIncomingCall = false;
    // Another call is active (`CountActiveCalls`): no ring tone, the call-waiting beep instead.
    bool waitingCall = false;
    // `UM_PLAY_SOUND` requests, in order.
    std::vector<SoundRequest> sounds;
    // Switch the USB device's ring indicator on (when it is off).
    bool ringIndicator = false;
    // Hooks to queue, in order: `cmdIncomingCall`, then `cmdCallRing` for a ringing call.
    std::vector<HookRun> hooks;
};

// The longest auto-answer delay; a longer "answer-after" from the network would overflow the
// timer's milliseconds.
inline constexpr int kMaxAutoAnswerDelaySeconds = 2'000'000;

// Decides in a fixed order: duplicates and limits (486), the main window, a Call-ID answered
// before (487), `denyIncoming` (486 with a reason), then auto answer (now, or after a delay)
// or ringing. Reads `settings` without changing it.
IncomingDecision DecideIncomingCall(const AppSettings &settings, const IncomingCallFacts &facts);
