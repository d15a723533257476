// Hold and the local conference, and transfers both ways.
#include "sip/call_controller.h"

#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/party_address.h"

using namespace Qt::StringLiterals;

// ---- Hold and conference ------------------------------------------------------------------------

void CallController::holdIfActive(const CallSnapshot &call)
{
    // Holds only a connected call whose media is active, so a call already held or not yet
    // connected is left as it is and a second call sends no second hold.
    if (IsConnected(call) && MediaActive(call))
        m_engine.engine().setHold(call.callId, true);
}

void CallController::unholdIfHeld(const CallSnapshot &call)
{
    // The reverse of holdIfActive: only a connected call whose media is not active is taken off
    // hold.
    if (IsConnected(call) && !MediaActive(call))
        m_engine.engine().setHold(call.callId, false);
}

void CallController::ToggleHold(int callId)
{
    const std::optional<CallSnapshot> call = Snapshot(callId);
    // A call the engine no longer has, or one that is not connected, has nothing to hold or
    // resume.
    if (!call || !IsConnected(*call))
        return;
    // Active media means the call is talking now, so the toggle holds it together with its
    // conference; any other media state resumes it.
    if (MediaActive(*call))
        HoldConference(*call);
    else
        ResumeCall(&*call);
}

void CallController::HoldConference(const CallSnapshot &call)
{
    // A conference member is held with every other member, so the whole conference goes on hold at
    // once; a call outside it is held alone.
    if (inConference(call.callId)) {
        for (const CallSnapshot &other : Calls()) {
            if (other.callId != call.callId && inConference(other.callId))
                holdIfActive(other);
        }
    }
    holdIfActive(call);
}

void CallController::ResumeCall(const CallSnapshot *call)
{
    // With a null call, `member` is false, so every connected call falls to the else branch and
    // only the hold rule applies.
    const bool member = call && inConference(call->callId);
    for (const CallSnapshot &other : Calls()) {
        if ((call && other.callId == call->callId) || !IsConnected(other))
            continue;
        // Members of the resumed call's conference come back with it. Calls outside it are held in
        // single mode or when auto conference is off, so the user talks to one party at a time;
        // with auto conference on they keep their state.
        if (member && inConference(other.callId))
            unholdIfHeld(other);
        else if (m_settings.singleMode || !m_settings.AC)
            holdIfActive(other);
    }
    // The call itself is resumed last, after the other calls have been settled.
    if (call)
        unholdIfHeld(*call);
}

void CallController::ConferenceJoin(const CallSnapshot &call)
{
    // Only calls already flagged as members are bridged; Merge and TransferCall set the flags
    // before they get here.
    if (!inConference(call.callId))
        return;
    Engine &engine = m_engine.engine();
    for (const CallSnapshot &other : Calls()) {
        // Calls without media cannot be bridged yet; mediaStateWork adds them once their media
        // comes up.
        if (other.callId == call.callId || other.mediaStatus == MediaStatus::None || !inConference(other.callId))
            continue;
        // A call is added only when the engine's conference does not have it yet, so joining twice
        // adds nothing twice.
        if (!engine.inConference(other.callId))
            engine.conferenceAdd(other.callId);
        postEvent(new CallTabUpdateEvent(other.callId));
    }
    if (!engine.inConference(call.callId))
        engine.conferenceAdd(call.callId);
    postEvent(new CallTabUpdateEvent(call.callId));
}

void CallController::ConferenceLeave(const CallSnapshot &call, bool keepFlags)
{
    leaveConference(call, Record(call.callId).get(), keepFlags);
}

// `data` is the call's record (or none).
void CallController::leaveConference(const CallSnapshot &call, CallData *data, bool keepFlags)
{
    if (!data || !data->inConference)
        return;
    // Media lost for a while: the engine keeps the call's place in its conference.
    if (keepFlags)
        return;
    Engine &engine = m_engine.engine();
    if (engine.inConference(call.callId))
        engine.conferenceRemove(call.callId);
    std::vector<int> members;
    for (const CallSnapshot &other : Calls()) {
        if (other.callId != call.callId && inConference(other.callId)) {
            members.push_back(other.callId);
            postEvent(new CallTabUpdateEvent(other.callId));
        }
    }
    // A conference left with one member is no conference, so that member loses its flag as well.
    // For example, with A, B and C as members, C leaving leaves {A, B}, both still flagged; B
    // leaving next leaves {A}, and A's flag is cleared.
    if (members.size() == 1) {
        setInConference(members.front(), false);
        postEvent(new CallTabUpdateEvent(call.callId));
    }
    data->inConference = false;
}

void CallController::Merge(int otherCallId)
{
    const int current = m_view.currentCallId();
    const std::optional<CallSnapshot> other = Snapshot(otherCallId);
    // Needs a current call in the view, both calls known to the engine, and two different calls.
    if (current == -1 || !Snapshot(current) || !other || otherCallId == current)
        return;
    // Both flags are set first, because ConferenceJoin bridges flagged calls only.
    setInConference(current, true);
    setInConference(otherCallId, true);
    if (const std::optional<CallSnapshot> call = Snapshot(current))
        ConferenceJoin(*call);
    ConferenceJoin(*other);
    // Resuming the other call also resumes every member, the current call among them, and holds
    // non-members under the single-mode and auto-conference rule.
    ResumeCall(&*other);
}

void CallController::MergeAll()
{
    const int current = m_view.currentCallId();
    if (current == -1)
        return;
    for (const CallSnapshot &other : Calls()) {
        // Ringing calls are not merged. Each Merge reads the current call from the view again.
        if (other.callId != current && !IsRinging(other))
            Merge(other.callId);
    }
}

void CallController::Separate()
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    // Takes the call out of its conference and then resumes it alone, which holds the other calls
    // when single mode is on or auto conference is off.
    ConferenceLeave(*call, false);
    ResumeCall(&*call);
}

void CallController::SeparateAll()
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    // Holds the current call's conference, then takes every other call out. With A current and B
    // and C as members, B leaving leaves {A, C} and C leaving clears A's flag too.
    HoldConference(*call);
    for (const CallSnapshot &other : Calls()) {
        if (other.callId != call->callId)
            ConferenceLeave(other, false);
    }
}

// ---- Transfers ----------------------------------------------------------------------------------

void CallController::TransferCall(const QString &text, int mode)
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    if (mode == 0) {
        // A conference member is not blind transferred.
        if (inConference(call->callId))
            return;
        const PreparedDestination prepared = PrepareDestination(text, false, m_settings, m_engine);
        const ResolvedDestination resolved = ResolveDestination(prepared.uri, m_settings, m_engine);
        // Uses the resolved URI when resolution succeeds, and the prepared URI otherwise.
        m_engine.engine().transfer(call->callId, resolved.ok ? resolved.uri : prepared.uri.toUtf8());
        return;
    }
    int error = EngineStatus::Success;
    // Mode 1 opens a tab for the party; a box is shown only when there is an engine status to
    // show.
    if (!OpenCallTab(text, true, false, &error)) {
        if (error != EngineStatus::Success)
            m_view.showEngineError(error);
        return;
    }
    CallTab *tab = m_view.currentTab();
    // Goes on only when the current tab is a fresh one without a call.
    if (!tab || tab->callId != -1)
        return;
    ResumeCall(&*call);
    // The current call is flagged, and the new call's record starts flagged before it has an
    // engine id, so its media state bridges it into the conference once it comes up.
    setInConference(call->callId, true);
    auto data = std::make_shared<CallData>(-1);
    data->inConference = true;
    StartTabCall(*tab, false, data);
    // When the tab still has no call after StartTabCall, the current call's flag is taken back.
    if (tab->callId == -1)
        setInConference(call->callId, false);
}

// The engine has accepted the peer's REFER and placed the new call. A transfer of a call that
// is not connected, or to a party already in a call with this phone, is undone.
void CallController::transferRequested(int callId, int newCallId, const QString &target)
{
    const std::optional<CallSnapshot> old = Snapshot(callId);
    // A REFER on a call that has ended or is not connected is undone.
    bool refuse = !old || !IsConnected(*old);
    const QString wanted = PartyKey(target);
    for (const CallSnapshot &call : Calls()) {
        if (refuse)
            break;
        // The new call is skipped, since its own address matches the target.
        if (call.callId != newCallId && PartyKey(call.remoteAddress) == wanted)
            refuse = true;
    }
    if (!refuse)
        return;
    HangUpCall(newCallId);
    // The old call is taken off hold when it is still connected.
    if (old && IsConnected(*old))
        m_engine.engine().setHold(callId, false);
}

void CallController::AttendedTransfer(int otherCallId)
{
    const int current = m_view.currentCallId();
    // Needs a current call and an `otherCallId` the engine knows.
    if (current != -1 && Snapshot(otherCallId))
        m_engine.engine().transferReplacing(current, otherCallId);
}
