#include "ui/engine_error_box.h"

#include "sip/engine_text.h"
#include "ui/plain_text.h"

bool ShowEngineError(int status, QWidget *parent)
{
    if (status == EngineStatus::Success)
        return false;
    PlainMessageBox(QMessageBox::Warning, EngineErrorText(status), QMessageBox::Ok, parent)->exec();
    return true;
}
