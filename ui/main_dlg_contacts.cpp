// The main window's side of the address book: the store, the names it gives the other windows,
// and what the user is told when its file cannot be read or written.
#include "ui/main_dlg.h"

#include "app/app_settings.h"
#include "app/translation.h"
#include "contacts/contacts_store.h"
#include "sip/destination.h"
#include "sip/sip_address.h"

using namespace Qt::StringLiterals;

void CmainDlg::createContactsStore()
{
    m_contacts = std::make_unique<ContactsStore>(m_settings.roamingDir + u"Contacts.xml"_s, &m_store);
    // A contact's key is the user (else the host) of the address its number is dialed as; that
    // depends on the active account, its prefix and dial plan and on the engine's accounts.
    EngineControl &engine = *m_engineControl;
    m_contacts->setKeyOf(
        [this, &engine](const QString &number) {
            const SipAddress address = ParseSipAddress(PrepareDestination(number, false, m_settings, engine).uri);
            return address.user.isEmpty() ? address.host : address.user;
        },
        [this, &engine] {
            const AccountConfig &account = m_settings.account;
            return QStringList{QString::number(m_settings.accountId),
                               account.domain,
                               account.dialingPrefix,
                               account.dialPlan,
                               account.transport,
                               m_settings.localAccount.domain,
                               QString::number(engine.isRunning()),
                               QString::number(engine.mainAccountId()),
                               QString::number(engine.localAccountId())}
                .join(u'\n');
        });
    m_contacts->LoadContacts();
    connect(m_contacts.get(), &ContactsStore::saveFailed, this, [this](const QString &path) {
        showNotice(m_contactsNoticeBox, u"contactsNotSaved"_s,
                   Translate(u"The contacts could not be saved to %s."_s).replace(u"%s"_s, path) + u' '
                       + Translate(u"They are kept until the phone ends; the next change tries again."_s));
    });
    connect(m_contacts.get(), &ContactsStore::unreadableFileKept, this,
            [this](const QString &path, const QString &keptAs) {
                const QString text = keptAs.isEmpty()
                    ? Translate(u"The contacts file %s could not be read and could not be set aside; "
                                u"contacts are not saved until it is moved away."_s)
                          .replace(u"%s"_s, path)
                    : Translate(u"The contacts file %1 could not be read. It was kept as %2; "
                                u"the phone starts with no contacts."_s)
                          .replace(u"%1"_s, path)
                          .replace(u"%2"_s, keptAs);
                showNotice(m_contactsNoticeBox, u"contactsUnreadable"_s, text);
            });
}

QString CmainDlg::contactName(const QString &number)
{
    return m_contacts ? m_contacts->GetNameByNumber(number) : QString();
}

std::vector<TransferContact> CmainDlg::transferContacts()
{
    std::vector<TransferContact> contacts;
    contacts.reserve(m_contacts->records().size());
    for (const auto &record : m_contacts->records())
        contacts.push_back({record->name, record->number});
    return contacts;
}

void CmainDlg::clearContactsFilter()
{
    m_contacts->clearFilter();
}

bool CmainDlg::openMessageTab(const QString &number, bool asIs)
{
    return m_calls->openMessage(number, asIs, this);
}

void CmainDlg::selectPhoneTab()
{
    selectTab(0);
}

void CmainDlg::transferToContact(int row)
{
    openTransferDialog(0, row);
}

// A colleague's ringing call is taken by calling the number with "**" in front of its user.
bool CmainDlg::pickUpCall(const QString &number)
{
    SipAddress address = ParseSipAddress(PrepareDestination(number, false, m_settings, *m_engineControl).uri);
    address.user.prepend(u"**"_s);
    return m_calls->makeCall(FormatSipAddress(address), false, true, this);
}
