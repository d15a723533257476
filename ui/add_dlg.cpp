#include "ui/add_dlg.h"

#include "app/translation.h"
#include "ui/icons.h"
#include "ui/plain_text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIconSize = 48;

// The name split where the previous first name (or, without one, the previous last name)
// ends, else at the first blank; the rest trimmed.
std::pair<QString, QString> SplitName(const QString &name, const QString &previousFirst, const QString &previousLast)
{
    qsizetype cut = -1;
    if (!previousFirst.isEmpty() && name.startsWith(previousFirst))
        cut = previousFirst.size();
    else if (previousFirst.isEmpty() && !previousLast.isEmpty() && name.startsWith(previousLast))
        cut = 0;
    else
        cut = name.indexOf(u' ');
    if (cut < 0)
        return {name, QString()};
    return {name.left(cut), name.mid(cut).trimmed()};
}

} // namespace

const QStringList &AddDlg::fieldNames()
{
    static const QStringList names = {
        u"name"_s,    u"number"_s, u"firstname"_s, u"lastname"_s, u"phone"_s,   u"mobile"_s,   u"email"_s,
        u"address"_s, u"city"_s,   u"state"_s,     u"zip"_s,      u"comment"_s, u"presence"_s,
    };
    return names;
}

AddDlg::AddDlg(ContactEditorHost *host, QWidget *parent)
    : CBaseDialog(parent, Kind::Dialog)
    , m_host(host)
{
    Q_ASSERT(host);
    setObjectName(u"AddDlg"_s);
    setWindowTitle(Translate(u"Contact"_s));
    setModal(false);

    auto *icon = new QLabel(this);
    icon->setObjectName(u"icon"_s);
    icon->setPixmap(PhoneIcon(u"person"_s).pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);

    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_name = addEdit(u"name"_s, u"Name"_s);
    m_number = addEdit(u"number"_s, u"Number"_s);
    m_presence = new QCheckBox(Translate(u"Presence Subscription"_s), this);
    m_presence->setObjectName(u"presence"_s);
    m_form->addRow(QString(), m_presence);
    m_firstName = addEdit(u"firstname"_s, u"First Name"_s);
    m_lastName = addEdit(u"lastname"_s, u"Last Name"_s);
    m_phone = addEdit(u"phone"_s, u"Phone Number"_s);
    m_mobile = addEdit(u"mobile"_s, u"Mobile Number"_s);
    m_email = addEdit(u"email"_s, u"E-mail Address"_s);
    m_address = addEdit(u"address"_s, u"Address"_s);
    m_city = addEdit(u"city"_s, u"City"_s);
    m_state = addEdit(u"state"_s, u"State"_s);
    m_zip = addEdit(u"zip"_s, u"Postal Code"_s);
    m_comment = addEdit(u"comment"_s, u"Comment"_s);

    auto *ok = new QPushButton(Translate(u"OK"_s), this);
    ok->setObjectName(u"ok"_s);
    ok->setDefault(true);
    auto *cancel = new QPushButton(Translate(u"Cancel"_s), this);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addSpacing(8);
    body->addLayout(m_form, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addLayout(body);
    outer->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &AddDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &AddDlg::reject);
    connect(m_firstName, &QLineEdit::textChanged, this, &AddDlg::nameFollows);
    connect(m_lastName, &QLineEdit::textChanged, this, &AddDlg::nameFollows);
    connect(m_phone, &QLineEdit::textChanged, this, &AddDlg::numberFollows);
}

AddDlg::~AddDlg() = default;

QLineEdit *AddDlg::addEdit(const QString &name, const QString &label)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    const QString text = Translate(label);
    edit->setAccessibleName(text);
    auto *caption = new QLabel(text, this);
    caption->setObjectName(name + u"Label"_s);
    caption->setBuddy(edit);
    m_form->addRow(caption, edit);
    return edit;
}

void AddDlg::fill(const Contact &contact)
{
    m_loading = true;
    m_filled = contact;
    m_oldNumber = contact.number;
    m_previousFirstName = contact.firstname;
    m_previousLastName = contact.lastname;
    m_previousPhone = contact.phone;
    m_name->setText(contact.name);
    m_number->setText(contact.number);
    m_firstName->setText(contact.firstname);
    m_lastName->setText(contact.lastname);
    m_phone->setText(contact.phone);
    m_mobile->setText(contact.mobile);
    m_email->setText(contact.email);
    m_address->setText(contact.address);
    m_city->setText(contact.city);
    m_state->setText(contact.state);
    m_zip->setText(contact.zip);
    m_comment->setText(contact.comment);
    m_presence->setChecked(contact.presence);
    m_name->setFocus();
    m_loading = false;
}

// The name is rebuilt from the first and last name while it still reads as the previous ones
// (or as the last name alone); a name the user typed differently stays.
void AddDlg::nameFollows()
{
    if (m_loading)
        return;
    const auto [firstPart, rest] = SplitName(m_name->text().trimmed(), m_previousFirstName, m_previousLastName);
    const QString first = m_firstName->text().trimmed();
    const QString last = m_lastName->text().trimmed();
    if ((firstPart == m_previousFirstName && rest == m_previousLastName)
        || (rest.isEmpty() && firstPart == m_previousLastName))
        m_name->setText(u"%1 %2"_s.arg(first, last).trimmed());
    m_previousFirstName = first;
    m_previousLastName = last;
}

void AddDlg::numberFollows()
{
    if (m_loading)
        return;
    if (m_number->text() == m_previousPhone)
        m_number->setText(m_phone->text());
    m_previousPhone = m_phone->text();
}

Contact AddDlg::readFields() const
{
    Contact contact = m_filled;
    contact.name = m_name->text().trimmed();
    contact.number = m_number->text().trimmed();
    contact.firstname = m_firstName->text().trimmed();
    contact.lastname = m_lastName->text().trimmed();
    contact.phone = m_phone->text().trimmed();
    contact.mobile = m_mobile->text().trimmed();
    contact.email = m_email->text().trimmed();
    contact.address = m_address->text().trimmed();
    contact.city = m_city->text().trimmed();
    contact.state = m_state->text().trimmed();
    contact.zip = m_zip->text().trimmed();
    contact.comment = m_comment->text().trimmed();
    contact.presence = m_presence->isChecked();
    return contact;
}

void AddDlg::accept()
{
    const Contact contact = readFields();
    if (contact.number.isEmpty()) {
        m_number->setFocus();
        return;
    }
    // Adding, or moving the contact to another number, may meet a contact that has it already.
    if (contact.number != m_oldNumber && m_host->contactNumberExists(contact.number)
        && !ask(Translate(u"Contact already exists"_s),
                Translate(u"Contact with the same number already exists. Do you want to overwrite?"_s)))
        return;
    if (m_host->storeContact(contact, fieldNames(), m_oldNumber))
        CBaseDialog::accept();
}

bool AddDlg::ask(const QString &title, const QString &text)
{
    if (m_question)
        return m_question(title, text);
    const auto box = PlainMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setWindowTitle(title);
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}
