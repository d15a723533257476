#pragma once

#include "contacts/contacts_file.h"
#include "ui/base_dialog.h"

#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QFormLayout;
class QLineEdit;

// What the contact editor asks of the contacts store. GUI thread only.
class ContactEditorHost
{
public:
    virtual ~ContactEditorHost() = default;
    // A stored contact has exactly this number.
    virtual bool contactNumberExists(const QString &number) = 0;
    // Hands the edited contact to the store (save on, the editor's field list, the old number);
    // false when the store refused it.
    virtual bool storeContact(const Contact &contact, const QStringList &fields, const QString &oldNumber) = 0;
};

// The modeless contact editor: name, number, presence subscription and the address book fields.
// The contacts page makes it once and fills and shows it for each add or edit; OK hands the
// contact to the host and hides it, Cancel and closing only hide it. While the user has not
// typed a name of their own, the name follows the first and last name; while the number is the
// phone number, it follows the phone number. GUI thread only.
class AddDlg : public CBaseDialog
{
    Q_OBJECT

public:
    // Asks a yes-or-no question (title, text); true for yes. Tests answer without a modal box.
    using Question = std::function<bool(const QString &title, const QString &text)>;

    // The fields storeContact is given, in this order.
    static const QStringList &fieldNames();

    // host must outlive the editor.
    explicit AddDlg(ContactEditorHost *host, QWidget *parent = nullptr);
    ~AddDlg() override;

    // Shows the contact in the fields, replacing whatever was there, and remembers its number as
    // the one being edited (empty: a new contact). The name field gets the focus.
    void fill(const Contact &contact);
    // The number the contact had when filled.
    const QString &oldNumber() const { return m_oldNumber; }

    void setQuestion(Question question) { m_question = std::move(question); }

    // OK: checks the number, asks before overwriting another contact, stores and hides.
    void accept() override;

private:
    QLineEdit *addEdit(const QString &name, const QString &label);
    void nameFollows();
    void numberFollows();
    Contact readFields() const;
    bool ask(const QString &title, const QString &text);

    ContactEditorHost *m_host;
    Question m_question;
    // The contact as filled: what the editor does not show is kept as it was.
    Contact m_filled;
    QString m_oldNumber;
    QString m_previousFirstName;
    QString m_previousLastName;
    QString m_previousPhone;
    // Set while fill() puts texts in: those are no user's changes.
    bool m_loading = false;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_number = nullptr;
    QCheckBox *m_presence = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_mobile = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_state = nullptr;
    QLineEdit *m_zip = nullptr;
    QLineEdit *m_comment = nullptr;
    QFormLayout *m_form = nullptr;
};
