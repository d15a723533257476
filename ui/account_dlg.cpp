#include "ui/account_dlg.h"

#include "app/settings_store.h"
#include "app/translation.h"
#include "ui/plain_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// Stored text of each choice, in list order.
const QString kTransports[] = {u"udp"_s, u"tcp"_s, QString(), u"tls"_s};
const QString kMediaEncryptions[] = {QString(), u"optional"_s, u"mandatory"_s};

int IndexOf(std::span<const QString> stored, const QString &value, int otherwise)
{
    const auto found = std::find(stored.begin(), stored.end(), value);
    return found == stored.end() ? otherwise : static_cast<int>(found - stored.begin());
}

// Public Address is offered only where the STUN server would not find it anyway.
bool StunDecidesPublicAddress()
{
    const AppSettings &settings = appSettings();
    return settings.enableSTUN && !settings.STUN.isEmpty();
}

// The first n >= 1 with no usable [Account<n>].
int FirstFreeAccountNumber()
{
    AccountConfig probe;
    int number = 1;
    while (LoadAccount(number, probe))
        ++number;
    return number;
}

} // namespace

QString NotSavedText(const QString &path)
{
    return Translate(u"The settings could not be saved to %s."_s).replace(u"%s"_s, path) + u' '
        + Translate(u"Check that the folder can be written to and that the disk is not full."_s);
}

AccountDlg::AccountDlg(AccountEditorHost *host, QWidget *parent)
    : CBaseDialog(parent, Kind::Dialog)
    , m_host(host)
{
    Q_ASSERT(host);
    setObjectName(u"AccountDlg"_s);
    setWindowTitle(Translate(u"Account"_s));
    setModal(false);
    buildForm();
    fillPublicAddresses();
    m_publicAddr->setEnabled(!StunDecidesPublicAddress());
    load(-1);
}

void AccountDlg::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    // A fixed size: the form is as large as its contents and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(m_form);

    addEdit(u"label"_s, u"Account Name"_s, &AccountConfig::label);
    m_server = addEdit(u"server"_s, u"SIP Server"_s, &AccountConfig::server);
    addEdit(u"proxy"_s, u"SIP Proxy"_s, &AccountConfig::proxy);
    m_usernameMark = requiredMark(u"usernameRequired"_s);
    m_username = addEdit(u"username"_s, u"Username"_s, &AccountConfig::username, m_usernameMark);
    m_domainMark = requiredMark(u"domainRequired"_s);
    m_domain = addEdit(u"domain"_s, u"Domain"_s, &AccountConfig::domain, m_domainMark);
    addEdit(u"authID"_s, u"Login"_s, &AccountConfig::authID);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_textFields.emplace_back(m_password, &AccountConfig::password);
    m_displayPassword
        = new QLabel(u"<a href=\"#\">%1</a>"_s.arg(Translate(u"display password"_s).toHtmlEscaped()), this);
    m_displayPassword->setObjectName(u"displayPassword"_s);
    m_displayPassword->setAccessibleName(Translate(u"display password"_s));
    m_displayPassword->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_displayPassword, &QLabel::linkActivated, this, &AccountDlg::displayPassword);
    addRow(u"password"_s, u"Password"_s, m_password, m_displayPassword);

    addEdit(u"displayName"_s, u"Display Name"_s, &AccountConfig::displayName);
    addEdit(u"voicemailNumber"_s, u"Voicemail Number"_s, &AccountConfig::voicemailNumber);
    addEdit(u"dialingPrefix"_s, u"Dialing Prefix"_s, &AccountConfig::dialingPrefix);
    addEdit(u"dialPlan"_s, u"Dial Plan"_s, &AccountConfig::dialPlan);
    addCheckBox(u"hideCID"_s, u"Hide Caller ID"_s, &AccountConfig::hideCID);

    m_srtp = addComboBox(u"SRTP"_s, u"Media Encryption"_s, false);
    m_srtp->addItem(Translate(u"Disabled"_s));
    m_srtp->addItem(Translate(u"%s SRTP (RTP/AVP)"_s).replace(u"%s"_s, Translate(u"Optional"_s)));
    m_srtp->addItem(Translate(u"%s SRTP (RTP/SAVP)"_s).replace(u"%s"_s, Translate(u"Mandatory"_s)));
    m_transport = addComboBox(u"transport"_s, u"Transport"_s, false);
    for (const QString &name : {u"UDP"_s, u"TCP"_s, u"UDP+TCP"_s, u"TLS"_s})
        m_transport->addItem(Translate(name));
    m_publicAddr = addComboBox(u"publicAddr"_s, u"Public Address"_s, true);

    m_registerRefresh = addEdit(u"registerRefresh"_s, u"Register Refresh"_s, nullptr);
    m_keepAlive = addEdit(u"keepAlive"_s, u"Keep-Alive"_s, nullptr);
    for (QLineEdit *seconds : {m_registerRefresh, m_keepAlive})
        seconds->setInputMethodHints(Qt::ImhDigitsOnly);
    m_publish = addCheckBox(u"publish"_s, u"Publish Presence"_s, &AccountConfig::publish);
    m_allowRewrite = addCheckBox(u"allowRewrite"_s, u"Allow IP Rewrite"_s, &AccountConfig::allowRewrite);
    addCheckBox(u"ICE"_s, u"ICE"_s, &AccountConfig::ICE);
    addCheckBox(u"disableSessionTimer"_s, u"Disable Session Timers"_s, &AccountConfig::disableSessionTimer);

    auto *buttons = new QHBoxLayout;
    m_remove = new QPushButton(Translate(u"x"_s), this);
    m_remove->setObjectName(u"remove"_s);
    m_remove->setAccessibleName(Translate(u"Remove"_s));
    m_remove->setAutoDefault(false);
    m_remove->setMaximumWidth(m_remove->fontMetrics().horizontalAdvance(u"xxxx"_s) + 8);
    auto *saveButton = new QPushButton(Translate(u"Save"_s), this);
    saveButton->setObjectName(u"save"_s);
    saveButton->setDefault(true);
    auto *cancelButton = new QPushButton(Translate(u"Cancel"_s), this);
    cancelButton->setObjectName(u"cancel"_s);
    cancelButton->setAutoDefault(false);
    for (QPushButton *button : {saveButton, cancelButton})
        button->setAccessibleName(button->text());
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &AccountDlg::save);
    connect(cancelButton, &QPushButton::clicked, this, &AccountDlg::reject);
    connect(m_remove, &QPushButton::clicked, this, &AccountDlg::remove);
}

QLineEdit *AccountDlg::addEdit(const QString &name, const QString &label, QString AccountConfig::*field,
                               QWidget *beside)
{
    auto *edit = new QLineEdit(this);
    if (field)
        m_textFields.emplace_back(edit, field);
    addRow(name, label, edit, beside);
    return edit;
}

QCheckBox *AccountDlg::addCheckBox(const QString &name, const QString &label, bool AccountConfig::*field)
{
    auto *box = new QCheckBox(Translate(label), this);
    box->setObjectName(name);
    box->setAccessibleName(box->text());
    m_checkBoxes.emplace_back(box, field);
    m_form->addRow(box);
    return box;
}

QComboBox *AccountDlg::addComboBox(const QString &name, const QString &label, bool editable)
{
    auto *box = new QComboBox(this);
    box->setEditable(editable);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    addRow(name, label, box);
    return box;
}

void AccountDlg::addRow(const QString &name, const QString &label, QWidget *field, QWidget *beside)
{
    const QString text = Translate(label);
    field->setObjectName(name);
    field->setAccessibleName(text);
    auto *caption = new QLabel(text, this);
    caption->setObjectName(name + u"Label"_s);
    caption->setBuddy(field);
    if (!beside) {
        m_form->addRow(caption, field);
        return;
    }
    auto *row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(beside);
    m_form->addRow(caption, row);
}

QLabel *AccountDlg::requiredMark(const QString &name)
{
    auto *mark = new QLabel(Translate(u"*"_s), this);
    mark->setObjectName(name);
    mark->setAccessibleName(Translate(u"Required"_s));
    return mark;
}

void AccountDlg::fillPublicAddresses()
{
    m_publicAddr->addItem(Translate(u"Auto"_s));
    // The interfaces' own addresses: a name lookup of the host could block on the network.
    QStringList seen;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
            continue;
        const QString text = address.toString();
        if (seen.contains(text))
            continue;
        seen.append(text);
        m_publicAddr->addItem(text);
    }
    m_publicAddr->setCurrentIndex(0);
}

void AccountDlg::load(int accountNumber)
{
    const bool local = accountNumber == 0;
    m_usernameMark->setVisible(!local);
    m_domainMark->setVisible(!local);
    for (QWidget *sipOnly :
         std::initializer_list<QWidget *>{m_server, m_publish, m_registerRefresh, m_keepAlive, m_allowRewrite})
        sipOnly->setEnabled(!local);

    // Every negative number is a new account: -2 would move an older version's keys.
    m_number = std::max(accountNumber, -1);
    m_account = AccountConfig{};
    if (m_number >= 0 && !LoadAccount(m_number, m_account)) {
        m_number = -1;
        m_account = AccountConfig{};
    }
    const AppSettings &settings = appSettings();
    // A password that is not remembered lives only in the running account.
    if (m_number >= 1 && m_number == settings.accountId && !settings.account.rememberPassword) {
        m_account.username = settings.account.username;
        m_account.password = settings.account.password;
        m_account.rememberPassword = false;
    }

    m_password->setEchoMode(QLineEdit::Password);
    m_displayPassword->show();
    fillFields();
    m_remove->setVisible(removable());
}

void AccountDlg::fillFields()
{
    for (const auto &[edit, field] : m_textFields)
        edit->setText(m_account.*field);
    for (const auto &[box, field] : m_checkBoxes)
        box->setChecked(m_account.*field);
    // Anything but the three plain choices is UDP and TCP together.
    m_transport->setCurrentIndex(IndexOf(kTransports, m_account.transport, 2));
    m_srtp->setCurrentIndex(IndexOf(kMediaEncryptions, m_account.SRTP, 0));
    m_registerRefresh->setText(QString::number(m_account.registerRefresh));
    m_keepAlive->setText(QString::number(m_account.keepAlive));
    m_publicAddr->setCurrentIndex(0);
    if (m_publicAddr->isEnabled() && !m_account.publicAddr.isEmpty())
        m_publicAddr->setEditText(m_account.publicAddr);
}

AccountConfig AccountDlg::readFields() const
{
    AccountConfig account = m_account;
    for (const auto &[edit, field] : m_textFields)
        account.*field = edit->text().trimmed();
    for (const auto &[box, field] : m_checkBoxes)
        account.*field = box->isChecked();
    account.transport = kTransports[std::max(0, m_transport->currentIndex())];
    account.SRTP = kMediaEncryptions[std::max(0, m_srtp->currentIndex())];
    account.registerRefresh = ParseNumber(m_registerRefresh->text());
    if (account.registerRefresh < 1)
        account.registerRefresh = 300;
    account.keepAlive = ParseNumber(m_keepAlive->text());
    if (account.keepAlive < 0)
        account.keepAlive = 15;
    // A disabled Public Address keeps the stored value.
    if (m_publicAddr->isEnabled()) {
        const QString text = m_publicAddr->currentText().trimmed();
        account.publicAddr = text == Translate(u"Auto"_s) ? QString() : text;
    }
    account.rememberPassword = true;
    return account;
}

bool AccountDlg::removable() const
{
    return m_number >= 2 || (m_number == 1 && !m_account.username.isEmpty());
}

void AccountDlg::focusPassword()
{
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->end(false);
}

void AccountDlg::displayPassword()
{
    m_displayPassword->hide();
    m_password->setEchoMode(QLineEdit::Normal);
    m_password->update();
    focusPassword();
}

void AccountDlg::save()
{
    const AccountConfig account = readFields();
    if (m_number != 0 && (account.username.isEmpty() || account.domain.isEmpty())) {
        ask(QMessageBox::Warning,
            Translate(u"Please fill out all required fields."_s) + u' '
                + Translate(u"Ask your SIP provider how to configure the account correctly."_s),
            QMessageBox::Ok);
        return;
    }
    // A new account keeps the number it was first written under: saving again after a failed
    // write must not take another one.
    if (m_number == -1)
        m_number = FirstFreeAccountNumber();
    const int number = m_number;
    // Nothing has changed yet when the account cannot be written: the user may try again.
    if (!SaveAccount(number, account)) {
        tellNotSaved();
        return;
    }
    m_account = account;
    AppSettings &settings = appSettings();
    bool saved = true;
    if (number == 0) {
        LoadAccount(0, settings.localAccount);
        m_host->restartLocalAccount();
    } else {
        m_host->removeActiveAccount();
        settings.accountId = number;
        settings.account = m_account;
        LoadAccount(number, settings.account);
        m_host->resetPhonePage();
        saved = SaveSettings();
        m_host->applyActiveAccount();
    }
    // The account runs, but the next start would not choose it: the editor stays for another try.
    if (!saved) {
        tellNotSaved();
        return;
    }
    closeEditor();
    deleteLater();
}

void AccountDlg::tellNotSaved()
{
    ask(QMessageBox::Warning, NotSavedText(appSettings().iniPath), QMessageBox::Ok);
}

void AccountDlg::remove()
{
    if (m_number < 1)
        return;
    if (ask(QMessageBox::Question, Translate(u"Are you sure you want to remove?"_s), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    closeEditor();
    const bool renumbered = renumberAfterRemoval(m_number);
    const bool activated = activateAfterRemoval(m_number);
    // The accounts in use have changed already; the user learns that the file has not.
    if (!renumbered || !activated)
        tellNotSaved();
    deleteLater();
}

bool AccountDlg::renumberAfterRemoval(int removed)
{
    AccountConfig later;
    int last = removed;
    bool saved = true;
    for (int number = removed + 1; LoadAccount(number, later); ++number) {
        saved = SaveAccount(number - 1, later) && saved;
        last = number;
    }
    return DeleteAccount(last) && saved;
}

bool AccountDlg::activateAfterRemoval(int removed)
{
    AppSettings &settings = appSettings();
    if (settings.accountId > removed) {
        // The active account moved down one number with the others; it keeps running as it is.
        --settings.accountId;
        return SaveSettings();
    }
    if (settings.accountId != removed)
        return true;
    m_host->removeActiveAccount();
    AccountConfig first;
    const bool remains = LoadAccount(1, first);
    settings.accountId = remains ? 1 : 0;
    settings.account = first;
    m_host->showIdleState();
    if (remains)
        m_host->applyActiveAccount();
    m_host->resetPhonePage();
    return SaveSettings();
}

void AccountDlg::reject()
{
    CBaseDialog::reject();
    closeEditor();
    deleteLater();
}

void AccountDlg::closeEditor()
{
    hide();
    if (m_closed)
        return;
    m_closed = true;
    m_host->editorClosed();
}

QMessageBox::StandardButton AccountDlg::ask(QMessageBox::Icon icon, const QString &text,
                                            QMessageBox::StandardButtons buttons)
{
    if (m_messageBox)
        return m_messageBox(icon, text, buttons);
    return static_cast<QMessageBox::StandardButton>(PlainMessageBox(icon, text, buttons, this)->exec());
}
