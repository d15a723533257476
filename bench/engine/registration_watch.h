#pragma once

#include <QObject>

class EngineControl;

// Sees the registration reports the engine control receives, at the moment it receives them,
// and tells whether the main account's registration ended in 200 or in a failure. Lives on the
// GUI thread with the engine control; it only looks, the control still handles every report.
class RegistrationWatch : public QObject
{
    Q_OBJECT

public:
    explicit RegistrationWatch(EngineControl &control, QObject *parent = nullptr);

Q_SIGNALS:
    void registered();
    void failed(int statusCode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EngineControl &m_control;
    bool m_done = false;
};
