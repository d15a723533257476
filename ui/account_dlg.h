#pragma once

#include "app/app_settings.h"
#include "ui/base_dialog.h"

#include <QMessageBox>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// What the account editor needs from the window that owns it: the engine and the window's own
// state. The editor does the settings work itself and calls these in the order a change needs.
class AccountEditorHost
{
public:
    virtual ~AccountEditorHost() = default;

    // Unsubscribes presence and removes the active account from the engine.
    virtual void removeActiveAccount() = 0;
    // Adds and registers the active account of appSettings() in the engine.
    virtual void applyActiveAccount() = 0;
    // Removes the local account from the engine when it is there and adds it again from
    // appSettings().localAccount.
    virtual void restartLocalAccount() = 0;
    // Rebuilds the Phone page for the active account.
    virtual void resetPhonePage() = 0;
    virtual void showIdleState() = 0;
    // The editor is hidden and goes away later: the owner forgets its pointer now and must not
    // delete the editor itself.
    virtual void editorClosed() = 0;
};

// What the user is told when the settings file at path could not be written.
QString NotSavedText(const QString &path);

// The modeless editor of one account: a new one, a numbered [Account<n>] or the local account
// [Account0]. Saving a numbered account makes it the active one; the editor deletes itself
// after saving, removing or cancelling. A save that cannot be written is told to the user and
// the editor stays open with what was typed. GUI thread only.
class AccountDlg : public CBaseDialog
{
    Q_OBJECT

public:
    // Shows a message box and returns the button chosen; tests replace it to answer without a
    // modal loop.
    using MessageBox = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &text,
                                                                 QMessageBox::StandardButtons buttons)>;

    // host must outlive the editor.
    explicit AccountDlg(AccountEditorHost *host, QWidget *parent = nullptr);

    // -1 a new account, 0 the local account, n >= 1 [Account<n>]; a missing account is edited
    // as a new one.
    void load(int accountNumber);
    // For an editor opened after the server refused the password.
    void focusPassword();

    // The account being edited, as load() settled it.
    int accountNumber() const { return m_number; }
    void setMessageBox(MessageBox messageBox) { m_messageBox = std::move(messageBox); }

    void reject() override;

private:
    void buildForm();
    QLineEdit *addEdit(const QString &name, const QString &label, QString AccountConfig::*field,
                       QWidget *beside = nullptr);
    QCheckBox *addCheckBox(const QString &name, const QString &label, bool AccountConfig::*field);
    QComboBox *addComboBox(const QString &name, const QString &label, bool editable);
    void addRow(const QString &name, const QString &label, QWidget *field, QWidget *beside = nullptr);
    QLabel *requiredMark(const QString &name);
    void fillPublicAddresses();

    void fillFields();
    AccountConfig readFields() const;
    bool removable() const;

    void save();
    void tellNotSaved();
    void remove();
    // False when a write failed.
    bool renumberAfterRemoval(int removed);
    bool activateAfterRemoval(int removed);
    void displayPassword();
    void closeEditor();
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons);

    AccountEditorHost *m_host;
    MessageBox m_messageBox;
    // -1 a new account, 0 the local account, n >= 1 [Account<n>].
    int m_number = -1;
    AccountConfig m_account;
    bool m_closed = false;

    std::vector<std::pair<QLineEdit *, QString AccountConfig::*>> m_textFields;
    std::vector<std::pair<QCheckBox *, bool AccountConfig::*>> m_checkBoxes;
    QFormLayout *m_form = nullptr;
    QLineEdit *m_server = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_domain = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_displayPassword = nullptr;
    QLabel *m_usernameMark = nullptr;
    QLabel *m_domainMark = nullptr;
    QComboBox *m_srtp = nullptr;
    QComboBox *m_transport = nullptr;
    QComboBox *m_publicAddr = nullptr;
    QLineEdit *m_registerRefresh = nullptr;
    QLineEdit *m_keepAlive = nullptr;
    QCheckBox *m_publish = nullptr;
    QCheckBox *m_allowRewrite = nullptr;
    QPushButton *m_remove = nullptr;
};
