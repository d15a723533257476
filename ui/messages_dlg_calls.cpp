// What the call window shows of the current tab's call: its buttons, its image, its end.

#include "app/app_settings.h"
#include "ui/closable_tab_ctrl.h"
#include "ui/messages_dlg.h"
#include "ui/video_view.h"

#include <QPushButton>

namespace {

// What the tab image and Record check need from a call's record; every flag is false when there is
// no record.
struct CallFlags
{
    bool inConference = false;
    bool secure = false;
    bool recording = false;
};

CallFlags ReadFlags(const std::shared_ptr<CallData> &callData)
{
    CallFlags flags;
    if (!callData)
        return flags;
    flags.inConference = callData->inConference;
    flags.secure = callData->secure;
    // A recorderId of -1 means the call has no recorder.
    flags.recording = callData->recorderId != -1;
    return flags;
}

} // namespace

// Call and Video Call show only without a call, End Call only with one. Without a call the
// transfer dialog and any open menu are closed, so none of their actions can reach a call that is
// gone.
void MessagesDlg::ShowCallButtons(bool hasCall, const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData)
{
    m_call->setVisible(!hasCall);
    m_videoCall->setVisible(!hasCall);
    m_endCall->setVisible(hasCall);
    UpdateCallButtons(snapshot);
    UpdateRecordButton(callData);
    if (!hasCall) {
        m_host.closeTransferDialog();
        cancelMenus();
    }
}

void MessagesDlg::UpdateCallButtons(const CallSnapshot *snapshot)
{
    const CallTab *current = currentTab();
    // The video follows the current tab's call before the early returns below, so it is switched
    // even when the snapshot belongs to another call.
    attachVideo(current ? current->callId : -1);
    // A call whose video ended (or never came) shows no stale picture.
    if (current && snapshot && snapshot->callId == current->callId && !snapshot->hasVideo)
        m_video->hide();
    if (!current)
        return;
    // A snapshot of another call must not set the current call's buttons. Example: the tab holds
    // call 5 and a snapshot of call 7 arrives, so nothing changes. A tab without a call (callId
    // -1) goes on with ours false and hides Transfer, Conference and Hold.
    if (current->callId != -1 && snapshot && snapshot->callId != current->callId)
        return;
    const bool ours = snapshot && current->callId != -1 && snapshot->callId == current->callId;
    // Transfer and Conference show in Early, Connecting and Confirmed; Hold shows only in
    // Confirmed.
    const bool transferable = ours
        && (snapshot->state == CallState::Early || snapshot->state == CallState::Connecting
            || snapshot->state == CallState::Confirmed);
    const bool holdable = ours && snapshot->state == CallState::Confirmed;
    bool held = false;
    if (holdable) {
        // LocalHold is held. MediaStatus::None counts as held only when the host reports at least
        // one media line. Any other status is not held.
        if (snapshot->mediaStatus == MediaStatus::LocalHold) {
            held = true;
        } else if (snapshot->mediaStatus == MediaStatus::None) {
            // Without a media line a call is not held, it has nothing to hold.
            const std::optional<CallWindowCall> call = m_host.callInfo(snapshot->callId);
            held = call && call->mediaCount > 0;
        }
    }
    m_transfer->setVisible(transferable);
    m_conference->setVisible(transferable);
    m_hold->setVisible(holdable);
    m_hold->setChecked(held);
    m_hold->setIcon(held ? m_heldIcon : m_holdIcon);
    m_host.callButtonsChanged(transferable, holdable, held);
}

// The same call is left alone, so repeated updates keep its picture. The old call is detached
// (sink nullptr) before the new one is attached, and the view stays cleared and hidden until a
// picture arrives.
void MessagesDlg::attachVideo(int callId)
{
    if (callId == m_videoCallId)
        return;
    if (m_videoCallId != -1)
        m_host.showCallVideo(m_videoCallId, nullptr);
    m_videoCallId = callId;
    m_video->clear();
    m_video->hide();
    if (callId != -1)
        m_host.showCallVideo(callId, m_video->sink());
}

void MessagesDlg::UpdateRecordButton(const std::shared_ptr<CallData> &callData)
{
    const CallTab *current = currentTab();
    // Recording only when the current tab has a call whose record, given or looked up through
    // callDataOf, has a recorder.
    const bool recording
        = current && current->callId != -1 && ReadFlags(callDataOf(current->callId, callData)).recording;
    m_host.recordingChanged(recording);
}

void MessagesDlg::UpdateTabImage(CallTab &tab, int index, const CallSnapshot *snapshot,
                                 const std::shared_ptr<CallData> &callData)
{
    if (index == -1)
        index = tabIndex(&tab);
    // A tab that is not in the window gets no icon.
    if (index < 0)
        return;
    int image = TabImage::NoImage;
    // Unread wins over any call state. Without a snapshot there is no image.
    if (tab.unread) {
        image = TabImage::Unread;
    } else if (!snapshot) {
        image = TabImage::NoImage;
    } else if (snapshot->state == CallState::Null || snapshot->state == CallState::Disconnected) {
        // Both duration parts must be zero. Example: an incoming call rejected at 0 s 0 ms is
        // Missed, while one that lasted 0 s 300 ms is not. Any other ended call shows no image.
        const bool neverConnected = snapshot->connectDurationSeconds == 0 && snapshot->connectDurationMilliseconds == 0;
        if (snapshot->role == CallRole::Callee && neverConnected)
            image = TabImage::Missed;
    } else if (IsConnected(*snapshot)) {
        // A connected call without media is shown as held locally.
        if (snapshot->mediaStatus == MediaStatus::None || snapshot->mediaStatus == MediaStatus::LocalHold) {
            image = TabImage::HeldLocally;
        } else {
            const std::shared_ptr<CallData> record = callDataOf(snapshot->callId, callData);
            const CallFlags flags = ReadFlags(record);
            if (snapshot->mediaStatus == MediaStatus::RemoteHold)
                image = flags.inConference ? TabImage::HeldRemotelyConference : TabImage::HeldRemotely;
            else if (flags.inConference)
                image = flags.secure ? TabImage::ConferenceSecure : TabImage::Conference;
            else
                image = flags.secure ? TabImage::ConnectedSecure : TabImage::Connected;
        }
    } else {
        // Any state that is neither ended nor connected shows as incoming or outgoing, by the
        // call's role.
        image = snapshot->role == CallRole::Callee ? TabImage::Incoming : TabImage::Outgoing;
    }
    tab.image = image;
    // NoImage clears the icon; every other value indexes m_images.
    m_tabBar->setTabIcon(index, image == TabImage::NoImage ? QIcon() : m_images[static_cast<std::size_t>(image)]);
}

// Only the first tab with the call is updated, and nothing changes when the host no longer has the
// call. The null record makes UpdateTabImage look it up through callDataOf.
void MessagesDlg::CallTabUpdate(int callId)
{
    for (int i = 0; i < tabCount(); ++i) {
        CallTab &candidate = *m_tabs[static_cast<std::size_t>(i)];
        if (candidate.callId != callId)
            continue;
        if (const std::optional<CallWindowCall> call = m_host.callInfo(callId))
            UpdateTabImage(candidate, i, &call->snapshot, nullptr);
        return;
    }
}

void MessagesDlg::EndTabCall(const CallSnapshot &snapshot)
{
    if (snapshot.callId == -1)
        return;
    for (const auto &candidate : m_tabs) {
        if (candidate->callId != snapshot.callId)
            continue;
        // The tab is kept for LastCall. Its callId is set to -1 before UpdateCallButtons runs, so
        // attachVideo(-1) detaches the video and the snapshot check treats the tab as having no
        // call, hiding Transfer, Conference and Hold.
        m_lastCallTab = candidate.get();
        candidate->callId = -1;
        if (candidate.get() == currentTab()) {
            m_call->show();
            m_videoCall->show();
            m_endCall->hide();
            UpdateCallButtons(&snapshot);
            UpdateRecordButton(nullptr);
            m_host.closeTransferDialog();
            cancelMenus();
        }
        return;
    }
}
void MessagesDlg::onCall(bool video)
{
    CallTab *current = currentTab();
    if (!current)
        return;
    // A video call is always placed, even when the tab has a call; an audio call is placed only
    // when the tab has none.
    if (video || current->callId == -1)
        m_host.startTabCall(*current, video);
}

void MessagesDlg::onHold()
{
    const int callId = CurrentCallId();
    if (callId == -1)
        return;
    const std::optional<CallWindowCall> call = m_host.callInfo(callId);
    // Hold is toggled only while the host reports the call connected.
    if (call && IsConnected(call->snapshot))
        m_host.toggleHold(callId);
}

void MessagesDlg::onEndCall()
{
    const int callId = CurrentCallId();
    if (callId != -1)
        m_host.endCall(callId);
}
