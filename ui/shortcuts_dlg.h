#pragma once

#include "app/shortcuts.h"
#include "ui/base_dialog.h"

#include <array>

struct AppSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class SettingsStore;

// The values of enableShortcuts and shortcutsBottom this run uses: taken when the main window
// was made. A change saved later takes effect at the next start.
struct ShortcutsInEffect
{
    bool enabled = false;
    bool bottom = false;
};

// The shortcuts editor: a modeless dialog with twelve rows of label, number and type, and the
// two check boxes "Enable" and "Bottom Position". Save replaces the whole list with the rows
// that have a label and a number (in row order, so the kept rows close up), stores it, and
// destroys the dialog; Cancel and closing destroy it without storing anything. The owner keeps
// a QPointer to it. GUI thread only.
class ShortcutsDlg : public CBaseDialog
{
    Q_OBJECT

public:
    // The list, settings and store outlive the dialog.
    ShortcutsDlg(ShortcutList &list, ShortcutsInEffect inEffect, AppSettings &settings, SettingsStore &store,
                 QWidget *parent = nullptr);

Q_SIGNALS:
    // Save has replaced and stored the list: the buttons are laid out again from it.
    void shortcutsSaved();

private:
    struct Row
    {
        QLineEdit *label = nullptr;
        QLineEdit *number = nullptr;
        QComboBox *type = nullptr;
    };

    void createControls();
    void fill();
    // The first label or number that would not read back as typed, or nullptr.
    QLineEdit *fieldThatDoesNotFit() const;
    void save();
    void storeFlags();

    ShortcutList &m_list;
    ShortcutsInEffect m_inEffect;
    AppSettings &m_settings;
    SettingsStore &m_store;
    std::array<Row, kMaxShortcuts> m_rows;
    QCheckBox *m_enable = nullptr;
    QCheckBox *m_bottom = nullptr;
    QLabel *m_error = nullptr;
};
