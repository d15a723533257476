// The main window's side of the users directory: created beside the contacts store, loaded when
// the engine starts or the account registers, its results handed over in dispatchEngineEvent.
#include "ui/main_dlg.h"

#include "app/app_settings.h"
#include "contacts/users_directory.h"
#include "sip/engine_control.h"

#include <QLineEdit>

namespace {

// Sees the engine control's registration reports before it handles them: a successful
// registration of the active account is when an address with the account's data can load.
// The status line's "registered" is no substitute: it is decided again on every status change.
class RegistrationWatch : public QObject
{
public:
    RegistrationWatch(EngineControl &engine, UsersDirectory &directory, QObject *parent)
        : QObject(parent)
        , m_engine(engine)
        , m_directory(directory)
    {
        m_engine.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_engine && event->type() == UM_REG_STATE) {
            const auto *report = static_cast<RegStateEvent *>(event);
            if (report->value() == 200 && report->extra() >= 0 && report->extra() == m_engine.mainAccountId())
                m_directory.accountRegistered();
        }
        return false;
    }

private:
    EngineControl &m_engine;
    UsersDirectory &m_directory;
};

} // namespace

void CmainDlg::createUsersDirectory()
{
    m_directory = std::make_unique<UsersDirectory>(m_settings, *m_contacts, this);
    new RegistrationWatch(*m_engineControl, *m_directory, m_directory.get());
    // The filter box stays off while the directory changes the list under it.
    connect(m_directory.get(), &UsersDirectory::mergeStarting, this, [this] {
        if (m_contactsPage)
            m_contactsPage->filterBox()->setEnabled(false);
    });
    connect(m_directory.get(), &UsersDirectory::mergeFinished, this, [this] {
        if (m_contactsPage)
            m_contactsPage->filterBox()->setEnabled(true);
    });
}
