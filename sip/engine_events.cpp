/*
 * Keeps the per-call records by engine call id and hands them to the UM_* messages posted to the
 * main window. Every registry access asserts the GUI thread; PostCallState attaches the record
 * before posting and detaches it on the disconnected state, so that message then holds it.
 */
#include "sip/engine_events.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

void AssertGuiThread()
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "CallDataRegistry", "call records are used on the GUI thread only");
}

std::shared_ptr<CallData> CallDataRegistry::attach(int callId, const QString &sipCallId)
{
    AssertGuiThread();
    std::shared_ptr<CallData> &record = m_records[callId];
    // A record whose Call-ID is not yet known (made by the incoming-call callback) takes it.
    const bool stale = record && !record->sipCallId.isEmpty() && !sipCallId.isEmpty() && record->sipCallId != sipCallId;
    if (!record || stale)
        record = std::make_shared<CallData>(callId, sipCallId);
    else if (record->sipCallId.isEmpty())
        record->sipCallId = sipCallId;
    return record;
}

std::shared_ptr<CallData> CallDataRegistry::find(int callId) const
{
    AssertGuiThread();
    const auto it = m_records.find(callId);
    return it == m_records.end() ? nullptr : it->second;
}

std::shared_ptr<CallData> CallDataRegistry::detach(int callId)
{
    AssertGuiThread();
    const auto it = m_records.find(callId);
    if (it == m_records.end())
        return nullptr;
    std::shared_ptr<CallData> record = std::move(it->second);
    m_records.erase(it);
    return record;
}

void PostUm(QObject *receiver, std::unique_ptr<QEvent> event)
{
    if (!receiver)
        return;
    // postEvent takes ownership, so the event is released rather than freed here.
    QCoreApplication::postEvent(receiver, event.release());
}

void PostCallState(QObject *receiver, CallDataRegistry &registry, const CallSnapshot &snapshot)
{
    if (!receiver || snapshot.state == CallState::Null || snapshot.callId < 0)
        return;
    auto payload = std::make_unique<CallEvent>();
    payload->snapshot = snapshot;
    payload->callData = registry.attach(snapshot.callId, snapshot.sipCallId);
    // The payload attached the record first, so it stays alive after the registry drops it.
    if (snapshot.state == CallState::Disconnected)
        registry.detach(snapshot.callId);
    PostUm(receiver, std::make_unique<CallStateEvent>(std::move(payload)));
}
