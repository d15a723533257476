#pragma once

#include "ui/add_dlg.h"
#include "ui/report_list_page.h"

#include <QPointer>

#include <functional>

class ContactsModel;
class ContactsStore;

// What the Contacts page asks of the main window beyond the list pages' common needs.
class ContactsPageHost : public ListPageHost
{
public:
    // The call window's selected tab belongs to a call.
    virtual bool hasSelectedCall() const = 0;
    // Opens (or raises) the transfer dialog with the contact at this row of the list as target.
    virtual void transferToContact(int row) = 0;
    // Picks up the ringing call of the colleague with this number ("**" in front of the user).
    virtual bool pickUpCall(const QString &number) = 0;
};

// The "Contacts" tab: the address book in a report list, the contact editor, and the import and
// export of contacts. GUI thread only.
class ContactsPage : public ReportListPage, public ContactEditorHost
{
    Q_OBJECT
public:
    // A file to open (import) or to write (export), as the user chose it; empty: cancelled.
    // `xml` tells which type the user chose for an export.
    using OpenFileChooser = std::function<QString()>;
    using SaveFileChooser = std::function<QString(bool &xml)>;
    // Asks a Yes/No question (No the default); true for Yes.
    using Question = std::function<bool(const QString &title, const QString &text)>;

    // The store and host outlive the page; the store is loaded already.
    ContactsPage(ContactsStore &store, AppSettings &settings, ContactsPageHost *host, QWidget *parent = nullptr);
    ~ContactsPage() override;

    ContactsStore &store() const { return m_store; }
    AddDlg *editor() const { return m_editor; }

    // Tests answer the dialogs themselves.
    void setOpenFileChooser(OpenFileChooser chooser) { m_openFile = std::move(chooser); }
    void setSaveFileChooser(SaveFileChooser chooser) { m_saveFile = std::move(chooser); }
    // The page's and the editor's Yes/No questions.
    void setQuestion(Question question)
    {
        m_editor->setQuestion(question);
        m_question = std::move(question);
    }
    // Told instead of a message box (tests); the box's text.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    void runCommand(int id) override;

    // Import from a CSV or vCard file; export to CSV or XML. False when nothing was done.
    bool importFile(const QString &path);
    bool exportFile(const QString &path, bool xml);

    // ContactEditorHost
    bool contactNumberExists(const QString &number) override;
    bool storeContact(const Contact &contact, const QStringList &fields, const QString &oldNumber) override;

protected:
    void sortByColumn(int column) override;
    void filterChanged(const QString &text) override;
    void buildContextMenu(QMenu &menu, bool hasSelection) override;
    QString numberAt(int row) const override;
    bool asIsAt(int) const override { return false; }
    void defaultAction(int row) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openEditor(const Contact &contact);
    void deleteSelected();
    void importContacts();
    void exportContacts();
    void tell(const QString &text);
    bool ask(const QString &title, const QString &text);

    ContactsStore &m_store;
    ContactsPageHost *m_host;
    ContactsModel *m_model = nullptr;
    QPointer<AddDlg> m_editor;
    OpenFileChooser m_openFile;
    SaveFileChooser m_saveFile;
    Question m_question;
    std::function<void(const QString &)> m_notice;
};
