#include "ui/transfer_dlg.h"

#include "app/translation.h"
#include "ui/translate_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// 16 pixels at 96 DPI, so that the text grows with the screen's DPI as the dialog does.
QFont KeypadFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(16 * 72.0 / 96.0);
    return font;
}

struct Key
{
    const char *caption;
    const char *name;
};

// In telephone order, three to a row.
constexpr Key kKeys[] = {
    {"1", "key1"}, {"2", "key2"}, {"3", "key3"}, {"4", "key4"},    {"5", "key5"}, {"6", "key6"},
    {"7", "key7"}, {"8", "key8"}, {"9", "key9"}, {"*", "keyStar"}, {"0", "key0"}, {"#", "keyHash"},
};
constexpr int kKeysPerRow = 3;

} // namespace

Transfer::Transfer(TransferHost *host, QWidget *parent)
    : CBaseDialog(parent, Kind::Dialog)
    , m_host(host)
{
    Q_ASSERT(host);
    setObjectName(u"Transfer"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    createControls();
    TranslateDialog(this);
}

void Transfer::createControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    const QFont keyFont = KeypadFont(font());

    auto *label = new QLabel(u"Number"_s, this);
    label->setObjectName(u"numberLabel"_s);
    m_number = new QComboBox(this);
    m_number->setObjectName(u"number"_s);
    m_number->setAccessibleName(Translate(u"Number"_s));
    m_number->setEditable(true);
    m_number->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn typed digits into a contact's name.
    m_number->setCompleter(nullptr);
    m_number->setFont(keyFont);
    m_number->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_number->lineEdit()->setAccessibleName(m_number->accessibleName());
    label->setBuddy(m_number);
    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(label);
    numberRow->addWidget(m_number, 1);
    outer->addLayout(numberRow);

    auto *keypad = new QGridLayout;
    int index = 0;
    for (const Key &key : kKeys) {
        const QString caption = QString::fromLatin1(key.caption);
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(key.name));
        button->setAccessibleName(caption);
        button->setFont(keyFont);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, caption] { appendKey(caption); });
        keypad->addWidget(button, index / kKeysPerRow, index % kKeysPerRow);
        ++index;
    }
    outer->addLayout(keypad);

    auto *ok = new QPushButton(u"OK"_s, this);
    ok->setObjectName(u"ok"_s);
    ok->setDefault(true);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &Transfer::performAction);
    connect(cancel, &QPushButton::clicked, this, &Transfer::reject);
}

void Transfer::Open(int mode, std::optional<int> preselected)
{
    if (!m_filled || preselected)
        fillList(preselected);
    m_mode = mode;
    setWindowTitle(Translate(mode == kInviteToConference ? u"Invite to Conference"_s : u"Call Transfer"_s));
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Transfer::fillList(std::optional<int> preselected)
{
    m_filled = true;
    m_number->clear();
    // The preselected index counts in the list as it is shown, filter included.
    if (!preselected)
        m_host->clearContactsFilter();
    const std::vector<TransferContact> contacts = m_host->transferContacts();
    for (const TransferContact &contact : contacts)
        m_number->addItem(contact.name, contact.number);
    const bool valid = preselected && *preselected >= 0 && *preselected < m_number->count();
    m_number->setCurrentIndex(valid ? *preselected : -1);
    if (!valid)
        m_number->clearEditText();
}

void Transfer::appendKey(const QString &character)
{
    QLineEdit *edit = m_number->lineEdit();
    edit->end(false);
    edit->insert(character);
}

// A picked contact stays selected while its name is edited over: only the name as picked stands
// for the contact's number, anything else typed is the destination itself.
QString Transfer::destination() const
{
    const QString text = m_number->currentText();
    const int index = m_number->currentIndex();
    if (index >= 0 && text == m_number->itemText(index))
        return m_number->itemData(index).toString();
    return text.trimmed();
}

void Transfer::performAction()
{
    const QString target = destination();
    if (target.isEmpty())
        return;
    const QPointer<Transfer> self(this);
    m_host->transferDestination(m_mode, target);
    if (self)
        accept();
}
