#include "ui/shortcuts_dlg.h"

#include "app/app_settings.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "ui/plain_text.h"
#include "ui/translate_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The edit boxes' share of a row; the type list takes what its texts need.
constexpr int kLabelStretch = 3;
constexpr int kNumberStretch = 4;

} // namespace

ShortcutsDlg::ShortcutsDlg(ShortcutList &list, ShortcutsInEffect inEffect, AppSettings &settings, SettingsStore &store,
                           QWidget *parent)
    : CBaseDialog(parent, Kind::Dialog)
    , m_list(list)
    , m_inEffect(inEffect)
    , m_settings(settings)
    , m_store(store)
{
    setObjectName(u"ShortcutsDlg"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(u"Shortcuts"_s);
    createControls();
    TranslateDialog(this);
    fill();
}

void ShortcutsDlg::createControls()
{
    auto *outer = new QVBoxLayout(this);

    auto *grid = new QGridLayout;
    const QString headings[] = {u"Label"_s, u"Number"_s, u"Type"_s};
    for (int column = 0; column < 3; ++column) {
        auto *heading = new QLabel(headings[column], this);
        heading->setObjectName(u"heading%1"_s.arg(column));
        grid->addWidget(heading, 0, column + 1);
    }
    for (int r = 0; r < kMaxShortcuts; ++r) {
        auto *rowNumber = new QLabel(u"%1."_s.arg(r + 1), this);
        rowNumber->setObjectName(u"row%1"_s.arg(r));
        Row &row = m_rows[static_cast<size_t>(r)];
        row.label = new QLineEdit(this);
        row.label->setObjectName(u"label%1"_s.arg(r));
        row.label->setAccessibleName(Translate(u"Label"_s) + u' ' + rowNumber->text());
        row.number = new QLineEdit(this);
        row.number->setObjectName(u"number%1"_s.arg(r));
        row.number->setAccessibleName(Translate(u"Number"_s) + u' ' + rowNumber->text());
        row.type = new QComboBox(this);
        row.type->setObjectName(u"type%1"_s.arg(r));
        row.type->setAccessibleName(Translate(u"Type"_s) + u' ' + rowNumber->text());
        // The type texts are shown as they are in every language.
        for (int t = 0; t < kShortcutTypeCount; ++t)
            row.type->addItem(ShortcutTypeText(static_cast<ShortcutType>(t)));
        grid->addWidget(rowNumber, r + 1, 0);
        grid->addWidget(row.label, r + 1, 1);
        grid->addWidget(row.number, r + 1, 2);
        grid->addWidget(row.type, r + 1, 3);
    }
    grid->setColumnStretch(1, kLabelStretch);
    grid->setColumnStretch(2, kNumberStretch);
    outer->addLayout(grid);

    m_error = new QLabel(this);
    m_error->setObjectName(u"error"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    outer->addWidget(m_error);

    m_enable = new QCheckBox(u"Enable"_s, this);
    m_enable->setObjectName(u"enable"_s);
    m_bottom = new QCheckBox(u"Bottom Position"_s, this);
    m_bottom->setObjectName(u"bottom"_s);
    auto *save = new QPushButton(u"Save"_s, this);
    save->setObjectName(u"save"_s);
    save->setDefault(true);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAutoDefault(false);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_enable);
    bottomRow->addWidget(m_bottom);
    bottomRow->addStretch(1);
    bottomRow->addWidget(save);
    bottomRow->addWidget(cancel);
    outer->addLayout(bottomRow);

    connect(save, &QPushButton::clicked, this, &ShortcutsDlg::save);
    connect(cancel, &QPushButton::clicked, this, &ShortcutsDlg::reject);
}

void ShortcutsDlg::fill()
{
    // The stored flags, which may differ from the ones in effect after an earlier save.
    m_enable->setChecked(m_settings.enableShortcuts);
    m_bottom->setChecked(m_settings.shortcutsBottom);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        int type = 0;
        if (r < m_list.size()) {
            const Shortcut &shortcut = m_list[r];
            row.label->setText(shortcut.label);
            row.number->setText(shortcut.number);
            // A type that is none of the names (or in another case) shows the first, "Call".
            if (const std::optional<ShortcutType> known = ShortcutTypeFromName(shortcut.type))
                type = static_cast<int>(*known);
        }
        row.type->setCurrentIndex(type);
    }
}

QLineEdit *ShortcutsDlg::fieldThatDoesNotFit() const
{
    for (const Row &row : m_rows) {
        for (QLineEdit *field : {row.label, row.number}) {
            if (!FitsStoredShortcut(field->text()))
                return field;
        }
    }
    return nullptr;
}

void ShortcutsDlg::save()
{
    // The stored form has no escape for ";": such a label or number would come back split.
    if (QLineEdit *field = fieldThatDoesNotFit()) {
        m_error->setText(Translate(u"A label or number cannot contain \";\"."_s));
        m_error->show();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return;
    }
    hide();

    m_list.clear();
    for (const Row &row : m_rows) {
        // As typed, blanks included; a row without a label or a number is dropped.
        const QString label = row.label->text();
        const QString number = row.number->text();
        const int type = row.type->currentIndex();
        if (type < 0 || label.isEmpty() || number.isEmpty())
            continue;
        m_list.push_back({label, number, ShortcutTypeName(static_cast<ShortcutType>(type))});
    }
    SaveShortcuts(m_store, m_list);
    Q_EMIT shortcutsSaved();

    storeFlags();
    accept();
}

// The flags decide the layout at the next start. Each save stores what the boxes show, also
// when that undoes an earlier change of this run; the restart is asked for only when the boxes
// differ from the layout in effect.
void ShortcutsDlg::storeFlags()
{
    const bool enabled = m_enable->isChecked();
    const bool bottom = m_bottom->isChecked();
    if (enabled != m_inEffect.enabled || bottom != m_inEffect.bottom) {
        QMessageBox *box
            = PlainMessageBox(QMessageBox::Information,
                              Translate(u"You need to restart application for the changes to take effect."_s),
                              QMessageBox::Ok, parentWidget())
                  .release();
        box->setObjectName(u"restartNotice"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal: neither the event loop nor the engine's timer waits for the user.
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
    if (enabled == m_settings.enableShortcuts && bottom == m_settings.shortcutsBottom)
        return;
    m_settings.enableShortcuts = enabled;
    m_settings.shortcutsBottom = bottom;
    m_store.saveInBackground();
}
