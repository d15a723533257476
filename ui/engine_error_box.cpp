#include "ui/engine_error_box.h"

#include "sip/engine_text.h"

#include <QGuiApplication>
#include <QMessageBox>

bool ShowEngineError(int status, QWidget *parent)
{
    if (status == EngineStatus::Success)
        return false;
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), EngineErrorText(status),
                    QMessageBox::Ok, parent);
    box.exec();
    return true;
}
