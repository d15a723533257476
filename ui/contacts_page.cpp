#include "ui/contacts_page.h"

#include "app/app_settings.h"
#include "app/atomic_file.h"
#include "app/translation.h"
#include "contacts/call_export.h"
#include "contacts/contacts_csv.h"
#include "contacts/contacts_store.h"
#include "contacts/vcard.h"
#include "ui/contacts_model.h"
#include "ui/plain_text.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// The first and the second of the save dialog's file types.
const QString kCsvFilter = u"CSV Files (*.csv)"_s;
const QString kXmlFilter = u"XML Files (*.xml)"_s;

} // namespace

ContactsPage::ContactsPage(ContactsStore &store, AppSettings &settings, ContactsPageHost *host, QWidget *parent)
    : ReportListPage(settings, host, QPoint(10, 10), parent)
    , m_store(store)
    , m_host(host)
{
    setObjectName(u"contactsPage"_s);
    setAccessibleName(Translate(u"Contacts"_s));
    // Created once, hidden; Add and Edit show it.
    m_editor = new AddDlg(this, this);
    m_editor->hide();

    m_model = new ContactsModel(store, this);
    setModel(m_model,
             {{160, &AppSettings::contactsWidth0},
              {100, &AppSettings::contactsWidth1},
              {120, &AppSettings::contactsWidth2}});
    showSortOrder(store.sortColumn(), store.sortAscending());
    connect(&store, &ContactsStore::filterCleared, this, &ContactsPage::clearFilterBox);
    list()->installEventFilter(this);
}

ContactsPage::~ContactsPage() = default;

void ContactsPage::sortByColumn(int column)
{
    m_store.sortByColumn(column);
    showSortOrder(m_store.sortColumn(), m_store.sortAscending());
}

void ContactsPage::filterChanged(const QString &text)
{
    m_store.setFilter(text);
}

QString ContactsPage::numberAt(int row) const
{
    return row >= 0 && row < m_store.count() ? m_store.contact(row)->number : QString();
}

void ContactsPage::buildContextMenu(QMenu &menu, bool hasSelection)
{
    ReportListPage::buildContextMenu(menu, hasSelection);
    const int row = firstSelectedRow();
    if (hasSelection && row >= 0 && m_store.contact(row)->ringing) {
        QMenu scratch;
        QAction *pickup = addCommand(scratch, ListCommand::CallPickup, true);
        pickup->setParent(&menu);
        menu.insertAction(menu.actions().value(0), pickup);
    }
    menu.addSeparator();
    addCommand(menu, ListCommand::Import, true);
    addCommand(menu, ListCommand::Export, true);
}

void ContactsPage::defaultAction(int row)
{
    if (row < 0 || row >= m_store.count())
        return;
    if (m_store.contact(row)->ringing) {
        m_host->pickUpCall(numberAt(row));
        return;
    }
    // During a call a contact is where the call goes.
    if (m_host->hasSelectedCall()) {
        m_host->transferToContact(row);
        return;
    }
    ReportListPage::defaultAction(row);
}

void ContactsPage::runCommand(int id)
{
    const int row = firstSelectedRow();
    switch (id) {
    case ListCommand::Add: openEditor(Contact()); return;
    case ListCommand::Edit:
        if (row >= 0)
            openEditor(*m_store.contact(row));
        return;
    case ListCommand::Delete:
        if (row >= 0)
            deleteSelected();
        return;
    case ListCommand::CallPickup:
        if (row >= 0)
            m_host->pickUpCall(numberAt(row));
        return;
    case ListCommand::Import: importContacts(); return;
    case ListCommand::Export: exportContacts(); return;
    default: ReportListPage::runCommand(id); return;
    }
}

void ContactsPage::openEditor(const Contact &contact)
{
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
    m_editor->fill(contact);
}

void ContactsPage::deleteSelected()
{
    if (!ask(Translate(u"Delete contact"_s), Translate(u"Are you sure you want to delete?"_s)))
        return;
    // Every record with a selected number goes, also one the filter hides.
    QStringList numbers;
    for (const int row : selectedRows())
        numbers << numberAt(row);
    m_store.removeContacts(numbers);
}

bool ContactsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        runCommand(ListCommand::Delete);
        return true;
    }
    return ReportListPage::eventFilter(watched, event);
}

bool ContactsPage::contactNumberExists(const QString &number)
{
    return m_store.FindContactByNumber(number) != nullptr;
}

bool ContactsPage::storeContact(const Contact &contact, const QStringList &fields, const QString &oldNumber)
{
    return m_store.AddContact(contact, true, false, fields, oldNumber);
}

void ContactsPage::importContacts()
{
    QString path;
    if (m_openFile) {
        path = m_openFile();
    } else {
        path = QFileDialog::getOpenFileName(this, Translate(u"Import"_s), QString(),
                                            Translate(u"Contacts (*.csv *.vcf *.vcard)"_s) + u";;"_s
                                                + Translate(kCsvFilter) + u";;"_s
                                                + Translate(u"vCard Files (*.vcf *.vcard)"_s));
    }
    if (!path.isEmpty())
        importFile(path);
}

bool ContactsPage::importFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::vector<ImportedContact> rows;
    if (suffix == u"vcf"_s || suffix == u"vcard"_s) {
        std::optional<std::vector<ImportedContact>> cards = ReadVCardFile(path);
        if (!cards) {
            tell(Translate(u"The file %s could not be read."_s).replace(u"%s"_s, path));
            return false;
        }
        rows = std::move(*cards);
    } else {
        ContactsImport csv = ReadContactsCsv(path);
        if (csv.status == ContactsImport::Status::Nothing)
            return false;
        if (csv.status == ContactsImport::Status::UnknownFormat) {
            tell(Translate(u"Unknown format"_s));
            return false;
        }
        rows = std::move(csv.rows);
    }
    // The rows update the contacts with their numbers, so a second import adds nothing.
    m_store.clearFilter();
    bool accepted = false;
    for (const ImportedContact &row : rows)
        accepted = m_store.AddContact(row.contact, false, false, row.fields) || accepted;
    if (accepted)
        m_store.SaveContacts();
    return accepted;
}

void ContactsPage::exportContacts()
{
    QString path;
    bool xml = false;
    if (m_saveFile) {
        path = m_saveFile(xml);
    } else {
        QString chosenFilter;
        QFileDialog dialog(this, Translate(u"Export"_s));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({Translate(kCsvFilter), Translate(kXmlFilter)});
        dialog.setDefaultSuffix(u"csv"_s);
        dialog.selectFile(u"Contacts"_s);
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            dialog.setDefaultSuffix(filter.contains(u"*.xml"_s) ? u"xml"_s : u"csv"_s);
        });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
        xml = dialog.selectedNameFilter().contains(u"*.xml"_s);
    }
    if (!path.isEmpty())
        exportFile(path, xml);
}

bool ContactsPage::exportFile(const QString &chosen, bool xml)
{
    const QString path = ExportFileName(chosen, xml);
    bool written = false;
    if (xml) {
        // The export is the contacts file itself, as saved.
        QFile file(m_store.path());
        written = file.open(QIODevice::ReadOnly) && AtomicFile::Write(path, file.readAll());
    } else {
        m_store.clearFilter();
        std::vector<Contact> contacts;
        contacts.reserve(m_store.records().size());
        for (const auto &record : m_store.records())
            contacts.push_back(*record);
        written = WriteContactsCsv(path, contacts);
    }
    if (!written)
        tell(Translate(u"The contacts could not be written to %s."_s).replace(u"%s"_s, path));
    return written;
}

void ContactsPage::tell(const QString &text)
{
    if (m_notice) {
        m_notice(text);
        return;
    }
    PlainMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, this)->exec();
}

bool ContactsPage::ask(const QString &title, const QString &text)
{
    if (m_question)
        return m_question(title, text);
    const auto box = PlainMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setWindowTitle(title);
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}
