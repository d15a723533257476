#include "bench/engine/registration_watch.h"

#include "sip/engine_control.h"
#include "sip/engine_events.h"

namespace {

constexpr int kRegistered = 200;

} // namespace

RegistrationWatch::RegistrationWatch(EngineControl &control, QObject *parent)
    : QObject(parent)
    , m_control(control)
{
    m_control.installEventFilter(this);
}

bool RegistrationWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_control || event->type() != UM_REG_STATE || m_done)
        return QObject::eventFilter(watched, event);
    const auto *report = static_cast<RegStateEvent *>(event);
    // The engine posts final answers only; a report of another account is not ours.
    if (report->extra() == m_control.mainAccountId()) {
        m_done = true;
        if (report->value() == kRegistered)
            Q_EMIT registered();
        else
            Q_EMIT failed(report->value());
    }
    return QObject::eventFilter(watched, event);
}
