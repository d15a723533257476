// The windows' side of calls: commands go to the call controller, its reports are shown here.
#include "ui/call_control.h"

#include "app/app_settings.h"
#include "app/recording_jobs.h"
#include "contacts/call_history.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "ui/engine_error_box.h"

#include <QApplication>

using namespace Qt::StringLiterals;

CallControl::CallControl(CmainDlg &window, EngineControl &engine, AppSettings &settings)
    : m_window(window)
{
    m_messages = std::make_unique<MessagesDlg>(*this, settings);
    m_controller = std::make_unique<CallController>(engine, settings, *this, &window);
}

CallControl::~CallControl()
{
    // The call window asks its host, and through it the controller, to the end of its life.
    m_messages.reset();
    m_controller.reset();
}

void CallControl::setCallHistory(CallHistory *history)
{
    m_controller->setCallLog(history);
}

// ---- CallHandling ------------------------------------------------------------------------------

bool CallControl::makeCall(const QString &number, bool video, bool asIs, QWidget *parent)
{
    int error = EngineStatus::Success;
    const bool placed = m_controller->MakeCall(number, video, asIs, &error);
    if (error != EngineStatus::Success)
        ShowEngineError(error, parent);
    return placed;
}

bool CallControl::openMessage(const QString &number, bool asIs, QWidget *parent)
{
    int error = EngineStatus::Success;
    const bool opened = m_controller->OpenCallTab(number, false, asIs, &error);
    if (error != EngineStatus::Success)
        ShowEngineError(error, parent);
    return opened;
}

bool CallControl::sendTextMessage(const QString &number, const QString &text)
{
    return m_controller->SendTextMessage(number, text);
}

void CallControl::answer(int callId, int mode)
{
    m_controller->Answer(callId, mode);
}

void CallControl::refuse(int callId, int code)
{
    m_controller->RefuseCall(callId, code);
}

void CallControl::hangup(int callId)
{
    m_controller->HangUpCall(callId);
}

void CallControl::hangupAll()
{
    m_controller->HangUpAllCalls();
}

void CallControl::endCall()
{
    m_controller->EndCurrentCall();
}

void CallControl::toggleHold()
{
    m_controller->ToggleHold(currentCallId());
}

void CallControl::hangUpCalls(bool keepHeld)
{
    m_controller->HangUpActiveCalls(keepHeld);
}

void CallControl::cancelOutgoing()
{
    m_controller->CancelOutgoingCalls();
}

void CallControl::transferTo(const QString &target, int mode)
{
    m_controller->TransferCall(target, mode);
}

bool CallControl::answerFirstRinging()
{
    return m_controller->AnswerFirstRinging();
}

int CallControl::activeCallCount() const
{
    return m_controller->CountActiveCalls();
}

void CallControl::sendDtmf(const QString &digits)
{
    m_controller->SendDtmf(currentCallId(), digits);
}

bool CallControl::toggleRecording()
{
    return m_controller->ToggleRecording();
}

bool CallControl::hasSelectedCall() const
{
    return currentCallId() != -1;
}

void CallControl::incomingCall(int callId)
{
    m_controller->OnIncomingCall(callId);
}

void CallControl::callState(CallEvent &event)
{
    m_controller->OnCallState(event);
}

void CallControl::callMediaState(CallEvent &event)
{
    m_controller->OnCallMediaState(event);
}

void CallControl::transferStatus(TransferStatus &status)
{
    m_controller->OnTransferStatus(status);
}

void CallControl::dtmfDigit(int callId, char digit)
{
    m_controller->OnDtmfDigit(callId, digit);
}

void CallControl::callInfo(const CallInfoMessage &info)
{
    m_controller->OnCallInfo(info);
}

void CallControl::pager(PagerMessage &message)
{
    m_controller->OnPager(message);
}

void CallControl::pagerStatus(PagerMessage &message)
{
    m_controller->OnPagerStatus(message);
}

void CallControl::playSound(const SoundRequest &request)
{
    m_controller->PlaySound(request);
}

void CallControl::stopTone()
{
    m_controller->StopTone();
}

void CallControl::soundEnded()
{
    m_controller->OnSoundEnded();
}

void CallControl::callTabUpdate(int callId)
{
    m_messages->CallTabUpdate(callId);
}

void CallControl::stopCallActivity()
{
    m_controller->StopCallActivity();
}

// ---- CallWindowHost ----------------------------------------------------------------------------

std::optional<CallWindowCall> CallControl::callInfo(int callId)
{
    const std::optional<CallSnapshot> call = m_controller->Snapshot(callId);
    if (!call)
        return std::nullopt;
    CallWindowCall info;
    info.snapshot = *call;
    info.callData = m_controller->Record(callId);
    info.mediaCount = (call->mediaStatus == MediaStatus::None ? 0 : 1) + (call->hasVideo ? 1 : 0);
    return info;
}

std::vector<CallWindowCall> CallControl::calls()
{
    std::vector<CallWindowCall> all;
    for (const CallSnapshot &call : m_controller->Calls()) {
        if (std::optional<CallWindowCall> info = callInfo(call.callId))
            all.push_back(std::move(*info));
    }
    return all;
}

void CallControl::startTabCall(CallTab &tab, bool video)
{
    m_controller->StartTabCall(tab, video);
}

void CallControl::endCall(int callId)
{
    m_controller->EndCall(callId);
}

void CallControl::hangUpCall(int callId)
{
    m_controller->HangUpCall(callId);
}

void CallControl::hangUpActiveCalls()
{
    m_controller->HangUpActiveCalls(false);
}

void CallControl::toggleHold(int callId)
{
    m_controller->ToggleHold(callId);
}

void CallControl::openTransferDialog(int mode)
{
    m_window.openTransferDialog(mode);
}

void CallControl::closeTransferDialog()
{
    m_window.closeTransferDialog();
}

void CallControl::attendedTransfer(int otherCallId)
{
    m_controller->AttendedTransfer(otherCallId);
}

void CallControl::merge(int callId)
{
    m_controller->Merge(callId);
}

void CallControl::mergeAll()
{
    m_controller->MergeAll();
}

void CallControl::separate(int)
{
    m_controller->Separate();
}

void CallControl::separateAll()
{
    m_controller->SeparateAll();
}

bool CallControl::sendMessage(CallTab &tab, const QString &text)
{
    return m_controller->SendTypedMessage(tab, text);
}

QString CallControl::contactName(const QString &number)
{
    return m_window.contactName(number);
}

void CallControl::callButtonsChanged(bool transferable, bool holdable, bool held)
{
    m_window.dialer()->setHoldButton(holdable, held);
    m_window.dialer()->setTransferEnabled(transferable);
}

void CallControl::recordingChanged(bool recording)
{
    m_window.dialer()->setRecording(recording);
}

void CallControl::setDialerNumber(const QString &number)
{
    m_window.dialer()->showCallNumber(number);
}

void CallControl::requestSettingsSave()
{
    m_window.requestSettingsSave();
}

void CallControl::bringMainWindowUp()
{
    m_window.bringToFront();
}

// ---- CallView ----------------------------------------------------------------------------------

TabLookup CallControl::findOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                                       const std::shared_ptr<CallData> &callData, bool background, bool findOnly,
                                       const QString &dialed)
{
    return m_messages->FindOrCreateTab(address, select, snapshot, callData, background, findOnly, dialed);
}

std::vector<CallTab *> CallControl::tabs() const
{
    std::vector<CallTab *> all;
    for (int i = 0; i < m_messages->tabCount(); ++i) {
        if (CallTab *tab = m_messages->tab(i))
            all.push_back(tab);
    }
    return all;
}

CallTab *CallControl::currentTab() const
{
    return m_messages->currentTab();
}

int CallControl::currentCallId() const
{
    return m_messages->CurrentCallId();
}

void CallControl::addLine(CallTab &tab, const QString &text, MessageKind kind, bool quiet)
{
    m_messages->AddMessageLine(tab, text, kind, quiet);
}

void CallControl::refreshTabView(const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData)
{
    m_messages->RefreshTabView(snapshot, callData);
}

void CallControl::showCallButtons(bool hasCall, const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData)
{
    m_messages->ShowCallButtons(hasCall, snapshot, callData);
}

void CallControl::updateCallButtons(const CallSnapshot *snapshot)
{
    m_messages->UpdateCallButtons(snapshot);
}

void CallControl::updateRecordButton(const std::shared_ptr<CallData> &callData)
{
    m_messages->UpdateRecordButton(callData);
}

void CallControl::endTabCall(const CallSnapshot &snapshot)
{
    m_messages->EndTabCall(snapshot);
}

bool CallControl::callWindowActive() const
{
    return QApplication::activeWindow() == m_messages.get();
}

bool CallControl::mainWindowVisible() const
{
    return m_window.isVisible();
}

bool CallControl::mainWindowActive() const
{
    return QApplication::activeWindow() == &m_window;
}

void CallControl::showPhonePage()
{
    m_window.selectTab(0);
}

void CallControl::showTrayBalloon(const QString &title, const QString &text, bool warning)
{
    m_window.showTrayBalloon(title, text, warning);
}

void CallControl::setMissedCall(bool missed)
{
    m_window.setMissedCall(missed);
}

bool CallControl::popupRinging() const
{
    return !m_window.ringingPopups().empty();
}

void CallControl::ringIndicatorOn()
{
    m_window.hidRingOn();
}

void CallControl::showEngineError(int status)
{
    ShowEngineError(status, &m_window);
}

void CallControl::showWrongCommand(const QString &text)
{
    m_window.showWrongCommand(text);
}

bool CallControl::accountConfigured() const
{
    AccountConfig first;
    return m_window.loadAccount(1, first);
}

void CallControl::phoneCallEnded(bool singleCallMode)
{
    if (!singleCallMode) {
        m_window.dialer()->clear();
        return;
    }
    m_window.dialer()->setNumber(QString());
    m_window.dialer()->updateCallButtons();
}

void CallControl::setRecordEnabled(bool enabled)
{
    m_window.dialer()->setRecordEnabled(enabled);
}

void CallControl::mediaStarted()
{
    m_window.dialer()->applyVolumes();
    m_window.dialer()->startLevelMeters();
}

void CallControl::showVideoPreview()
{
    m_window.showVideoPreview(QString());
}

void CallControl::closeVideoPreview()
{
    m_window.closeVideoPreview();
}

void CallControl::showCallVideo(int callId, VideoSink *sink)
{
    Engine &engine = m_window.engineControl().engine();
    if (engine.isRunning())
        engine.setCallVideoSink(callId, sink);
}
