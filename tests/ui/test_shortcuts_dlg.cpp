/*
 * Tests the shortcut-list editor dialog, first on its own over a plain owner widget and then
 * inside the main window. Each ShortcutsDlgTest case writes a UTF-16 ini file with [Settings] and
 * [Shortcuts] sections into a temporary folder and loads it into the SettingsStore. It then builds
 * the dialog over the fixture's ShortcutList, AppSettings and store, with a QSignalSpy on
 * shortcutsSaved. Cases fill rows by object name, save or dismiss, flush deferred deletes, then
 * compare the in-memory list, the store's ini and the flags. MainWindowEditorTest builds a
 * CmainDlg over the process-wide appSettings(), settingsStore() and Shortcuts() instead, and its
 * TearDown resets them for the next test.
 */
#include "ui/shortcuts_dlg.h"

#include "app/app_settings.h"
#include "app/settings_store.h"
#include "ui/elided_text_button.h"
#include "ui/main_dlg.h"
#include "ui/shortcut_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace Qt::StringLiterals;

// Lets googletest print a Shortcut as {label | number | type} when an EXPECT_EQ on two lists
// fails.
void PrintTo(const Shortcut &shortcut, std::ostream *os)
{
    *os << '{' << shortcut.label.toStdString() << " | " << shortcut.number.toStdString() << " | "
        << shortcut.type.toStdString() << '}';
}

namespace {

// With the language pack: the dialog's texts are translated, the type names are not.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true));

// The nine texts every row's type box must list, in this order; fillRow's index points into it,
// e.g. index 1 is saved as "video", 6 as "runBatch" and 8 as "popURL".
const QStringList kTypeTexts = {u"Call"_s,       u"Video Call"_s, u"Message"_s,  u"DTMF"_s,   u"Call Transfer"_s,
                                u"Conference"_s, u"Run Batch"_s,  u"Call URL"_s, u"Pop URL"_s};

// The editor over an owner window, on a settings file of its own.
class ShortcutsDlgTest : public ::testing::Test
{
protected:
    // The file holds these [Settings] lines and the list as [Shortcuts].
    void open(const QString &settingsLines, ShortcutsInEffect inEffect = {})
    {
        // The parameter is const and replace() works in place, so a copy is converted to CRLF line
        // ends.
        QString text = u"[Settings]\r\n"_s + QString(settingsLines).replace(u"\n"_s, u"\r\n"_s);
        // An empty list writes no [Shortcuts] header at all, so such cases start without the
        // section.
        if (!list.empty()) {
            text += u"[Shortcuts]\r\n"_s;
            // Keys are the positions 0, 1, 2 and so on; values are each entry's StoredShortcut
            // form.
            for (size_t i = 0; i < list.size(); ++i)
                text += u"%1=%2\r\n"_s.arg(i).arg(StoredShortcut(list[i]));
        }
        // The paths come from this fixture's temporary folder, so each test gets its own file.
        const SettingsPaths paths = PortablePaths(dir);
        // A save of the case before must not land on the new file.
        store.waitForWrites();
        // A failed ASSERT here returns only from open, not from the calling test.
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, text));
        store.load(paths);
        // The dialog works on this fixture's list, settings and store: the tests read list and
        // store right after a save to see its effect, and owner is its parent.
        dialog = new ShortcutsDlg(list, inEffect, settings, store, &owner);
        // A fresh spy per open, so in looping cases the count covers only the current dialog.
        saved = std::make_unique<QSignalSpy>(dialog.data(), &ShortcutsDlg::shortcutsSaved);
        dialog->show();
        // Waiting for exposure makes visibility checks and key clicks reach a shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }

    // Finds a child by object name; a missing one records a failure naming it and still returns
    // null.
    template <typename Widget>
    Widget *field(const QString &name) const
    {
        Widget *widget = dialog->findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    // Rows are addressed by the object names label<row>, number<row> and type<row>.
    QLineEdit *label(int row) const { return field<QLineEdit>(u"label%1"_s.arg(row)); }
    QLineEdit *number(int row) const { return field<QLineEdit>(u"number%1"_s.arg(row)); }
    QComboBox *type(int row) const { return field<QComboBox>(u"type%1"_s.arg(row)); }
    // Sets the three fields of one row; typeIndex indexes kTypeTexts.
    void fillRow(int row, const QString &labelText, const QString &numberText, int typeIndex)
    {
        label(row)->setText(labelText);
        number(row)->setText(numberText);
        type(row)->setCurrentIndex(typeIndex);
    }

    // The click is handled at once, so the cases check the save's effects on the next line.
    void clickSave() { field<QPushButton>(u"save"_s)->click(); }
    // Flushes pending deferred deletes so a dialog that closed itself is really gone and the
    // QPointer turns null.
    void deleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Searched from owner, the dialog's parent, so the search reaches the notice wherever under
    // owner it sits.
    QMessageBox *restartNotice() const { return owner.findChild<QMessageBox *>(u"restartNotice"_s); }
    // Reads the list back from the store's in-memory ini, not from the file on disk.
    ShortcutList storedList() { return ReadShortcuts(store.ini()); }

    QTemporaryDir dir;
    AppSettings settings;
    // Built from settings, so it must be declared after it.
    SettingsStore store{settings};
    ShortcutList list;
    // Declared after settings, store and list, so it is destroyed before them and takes the dialog
    // with it while those still exist.
    QWidget owner;
    // Turns null once the dialog is deleted, which the cases check after deleteLater().
    QPointer<ShortcutsDlg> dialog;
    // Held by pointer so each open can replace the spy.
    std::unique_ptr<QSignalSpy> saved;
};

TEST_F(ShortcutsDlgTest, OpensWithTheListAndTheStoredFlags)
{
    // Four type spellings: "video", a capitalised "Call", an empty type and "popURL"; the last
    // number also holds braces.
    list = {
        {u"Sales"_s, u"200"_s, u"video"_s},
        {u"Help"_s, u"300"_s, u"Call"_s},
        {u"Empty type"_s, u"1"_s, QString()},
        {u"Browser"_s, u"https://crm.test/{number}"_s, u"popURL"_s},
    };
    // The flags in effect differ from the stored ones: the boxes show the stored ones.
    open(u"enableShortcuts=1\nshortcutsBottom=0\n"_s, {false, true});

    EXPECT_EQ(dialog->windowTitle(), u"Atalhos"_s);
    EXPECT_EQ(field<QLabel>(u"heading0"_s)->text(), u"R\u00f3tulo"_s);
    EXPECT_TRUE(field<QCheckBox>(u"enable"_s)->isChecked());
    EXPECT_FALSE(field<QCheckBox>(u"bottom"_s)->isChecked());

    // Capitalised "Call" still selects Call, and an empty type shows the first item, Call.
    const QString expectedTypes[] = {u"Video Call"_s, u"Call"_s, u"Call"_s, u"Pop URL"_s};
    // Every row, filled or not, must list all nine types; rows past the list are blank with the
    // first type.
    for (int row = 0; row < kMaxShortcuts; ++row) {
        SCOPED_TRACE(row);
        QStringList items;
        for (int i = 0; i < type(row)->count(); ++i)
            items << type(row)->itemText(i);
        EXPECT_EQ(items, kTypeTexts);
        if (row < 4) {
            EXPECT_EQ(label(row)->text(), list[static_cast<size_t>(row)].label);
            EXPECT_EQ(number(row)->text(), list[static_cast<size_t>(row)].number);
            EXPECT_EQ(type(row)->currentText(), expectedTypes[row]);
        } else {
            EXPECT_TRUE(label(row)->text().isEmpty());
            EXPECT_TRUE(number(row)->text().isEmpty());
            EXPECT_EQ(type(row)->currentIndex(), 0);
        }
    }
    // Checks no field exists past the last row.
    EXPECT_FALSE(dialog->findChild<QLineEdit *>(u"label12"_s));
}

// Rows with a label and a number are kept as typed, in row order; the others are dropped.
TEST_F(ShortcutsDlgTest, SaveKeepsTheFilledRowsInOrder)
{
    // Row 0's Old entry is overwritten with a label and no number, so it is dropped; row 1 is left
    // as loaded.
    list = {{u"Old"_s, u"100"_s, u"call"_s}, {u"Mixed"_s, u"101"_s, u"Call"_s}};
    open({});
    fillRow(0, u"Only a label"_s, QString(), 0);
    fillRow(2, QString(), u"only a number"_s, 0);
    fillRow(4, u"Sales"_s, u"200"_s, 1);
    fillRow(7, u" spaced "_s, u" notify --now "_s, 6);
    fillRow(11, u"Last"_s, u"https://crm.test/"_s, 8);
    clickSave();

    // Row 1 was loaded as "Call" and comes back as "call", so an untouched row is still rewritten
    // from its combo index.
    const ShortcutList expected = {
        {u"Mixed"_s, u"101"_s, u"call"_s},
        {u"Sales"_s, u"200"_s, u"video"_s},
        {u" spaced "_s, u" notify --now "_s, u"runBatch"_s},
        {u"Last"_s, u"https://crm.test/"_s, u"popURL"_s},
    };
    EXPECT_EQ(list, expected);
    EXPECT_EQ(storedList(), expected);
    // The four kept rows, typed in rows 1, 4, 7 and 11, are renumbered 0 to 3 with no gaps.
    EXPECT_EQ(store.ini().keys(u"Shortcuts"), (QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s}));
    // The stored form is label;number;type with the blanks kept as typed.
    EXPECT_EQ(store.ini().value(u"Shortcuts", u"2"), u" spaced ; notify --now ;runBatch"_s);
    EXPECT_EQ(saved->count(), 1);
    // No notice, since the flags were left as the file had them.
    EXPECT_FALSE(restartNotice());
    // A successful save hides the dialog, and the following deferred delete destroys it.
    EXPECT_FALSE(dialog->isVisible());
    deleteLater();
    EXPECT_FALSE(dialog);

    // The file on disk holds the same, except that a value's leading blanks do not read back
    // from a file.
    store.waitForWrites();
    IniFile file;
    ASSERT_TRUE(file.load(store.path()));
    ShortcutList reread = expected;
    // Only the label, the first field of the value, loses its leading blank; the number's blank
    // follows a ";" and survives.
    reread[2].label = u"spaced "_s;
    EXPECT_EQ(ReadShortcuts(file), reread);
}

TEST_F(ShortcutsDlgTest, SavingOnlyEmptyRowsRemovesTheSection)
{
    list = {{u"Sales"_s, u"200"_s, u"call"_s}, {u"Help"_s, u"300"_s, u"dtmf"_s}};
    open({});
    // Precondition: open wrote the section from the two-entry list.
    ASSERT_TRUE(store.ini().hasSection(u"Shortcuts"));
    for (int row = 0; row < 2; ++row)
        fillRow(row, QString(), QString(), 0);
    clickSave();
    // With no row kept, the list is emptied and the whole section removed rather than left empty.
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(store.ini().hasSection(u"Shortcuts"));
    EXPECT_EQ(saved->count(), 1);
}

// One way of dismissing the dialog, with a name for SCOPED_TRACE.
struct CancelCase
{
    const char *name;
    void (*cancel)(ShortcutsDlg *);
};

TEST_F(ShortcutsDlgTest, CancelStoresNothing)
{
    const CancelCase cases[] = {
        {"Cancel", [](ShortcutsDlg *d) { d->findChild<QPushButton *>(u"cancel"_s)->click(); }},
        {"Escape", [](ShortcutsDlg *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"closing the window", [](ShortcutsDlg *d) { d->close(); }},
    };
    for (const CancelCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each round reopens on a fresh file, since the dialog of the round before is gone.
        list = {{u"Sales"_s, u"200"_s, u"call"_s}};
        open(u"enableShortcuts=0\n"_s);
        // Changes an entry, adds a row and ticks a flag, all of which dismissing must discard.
        fillRow(0, u"Changed"_s, u"999"_s, 2);
        fillRow(1, u"New"_s, u"1"_s, 0);
        field<QCheckBox>(u"enable"_s)->setChecked(true);
        row.cancel(dialog);
        deleteLater();
        // Every one of the three ways deletes the dialog once deferred deletes run.
        EXPECT_FALSE(dialog);
        EXPECT_EQ(list, (ShortcutList{{u"Sales"_s, u"200"_s, u"call"_s}}));
        EXPECT_EQ(storedList(), list);
        // The file's enableShortcuts=0 stays in force although the box was ticked.
        EXPECT_FALSE(settings.enableShortcuts);
        EXPECT_EQ(saved->count(), 0);
        EXPECT_FALSE(restartNotice());
    }
}

// One placement of ";" with the label and number typed into row 3.
struct SemicolonCase
{
    const char *name;
    QString label;
    QString number;
};

// The file has no escape for ";": the editor refuses it rather than store text that would come
// back split into other fields.
TEST_F(ShortcutsDlgTest, ASemicolonInALabelOrNumberIsRefused)
{
    const SemicolonCase cases[] = {
        {"in a label", u"A;B"_s, u"200"_s},
        {"in a number", u"Sales"_s, u"sip:200@host;transport=tcp"_s},
        {"alone", u";"_s, u"200"_s},
        {"in a row that would be dropped", u"x;"_s, QString()},
    };
    for (const SemicolonCase &row : cases) {
        SCOPED_TRACE(row.name);
        list = {{u"Sales"_s, u"200"_s, u"call"_s}};
        open({});
        fillRow(3, row.label, row.number, 0);
        clickSave();
        deleteLater();
        // A refused save neither closes nor deletes the dialog.
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        const QLabel *error = field<QLabel>(u"error"_s);
        EXPECT_TRUE(error->isVisible());
        // Plain text, so the quoted ";" shows literally.
        EXPECT_EQ(error->textFormat(), Qt::PlainText);
        EXPECT_TRUE(error->text().contains(u"\";\""_s));
        // Focus goes to the field holding the ";", the label when it has one and the number
        // otherwise.
        QLineEdit *culprit = row.label.contains(u';') ? label(3) : number(3);
        EXPECT_EQ(QApplication::focusWidget(), culprit);
        EXPECT_EQ(list, (ShortcutList{{u"Sales"_s, u"200"_s, u"call"_s}}));
        EXPECT_EQ(storedList(), list);
        EXPECT_EQ(saved->count(), 0);

        // Without the ";" the same row saves.
        culprit->setText(culprit->text().replace(u';', u','));
        // The dropped-row case has no number, so one is given to make the row count as filled.
        if (number(3)->text().isEmpty())
            number(3)->setText(u"1"_s);
        clickSave();
        EXPECT_EQ(saved->count(), 1);
        // The original Sales entry plus the corrected row 3, saved as the second entry.
        EXPECT_EQ(list.size(), 2u);
        EXPECT_FALSE(list[1].label.contains(u';'));
        deleteLater();
        EXPECT_FALSE(dialog);
    }
}

// The flags in effect for the run, the flags in the file, the boxes ticked before saving and
// whether a restart notice is expected.
struct FlagsCase
{
    const char *name;
    ShortcutsInEffect inEffect;
    bool storedEnable, storedBottom;
    bool checkEnable, checkBottom;
    bool notice;
};

// A change from the layout in effect asks for a restart; whatever the boxes show is stored.
TEST_F(ShortcutsDlgTest, TheFlagsAreStoredAndAChangeAsksForARestart)
{
    // The notice compares the boxes with the flags in effect only: "an earlier change kept" stores
    // 1/0 as before yet warns, because the run uses 0/0, and "an earlier change undone" alters the
    // file yet stays silent.
    const FlagsCase cases[] = {
        {"unchanged", {true, false}, true, false, true, false, false},
        {"enable ticked", {false, false}, false, false, true, false, true},
        {"bottom ticked", {true, false}, true, false, true, true, true},
        {"an earlier change kept", {false, false}, true, false, true, false, true},
        {"an earlier change undone", {false, false}, true, true, false, false, false},
    };
    for (const FlagsCase &row : cases) {
        SCOPED_TRACE(row.name);
        // An empty list writes no [Shortcuts] section; only the flags matter here.
        list.clear();
        open(u"enableShortcuts=%1\nshortcutsBottom=%2\n"_s.arg(int(row.storedEnable)).arg(int(row.storedBottom)),
             row.inEffect);
        field<QCheckBox>(u"enable"_s)->setChecked(row.checkEnable);
        field<QCheckBox>(u"bottom"_s)->setChecked(row.checkBottom);
        clickSave();

        QMessageBox *notice = restartNotice();
        ASSERT_EQ(notice != nullptr, row.notice);
        if (notice) {
            EXPECT_EQ(
                notice->text(),
                u"\u00c9 necess\u00e1rio reiniciar o aplicativo para que as altera\u00e7\u00f5es tenham efeito."_s);
            EXPECT_EQ(notice->textFormat(), Qt::PlainText);
            EXPECT_FALSE(notice->isModal());
            EXPECT_TRUE(notice->isVisible());
            // owner lives across rounds, so the notice is deleted lest the next round's search
            // find this one.
            delete notice;
        }
        // Whatever the boxes show is stored in every case, both in settings and as 0 or 1 in the
        // ini.
        EXPECT_EQ(settings.enableShortcuts, row.checkEnable);
        EXPECT_EQ(settings.shortcutsBottom, row.checkBottom);
        EXPECT_EQ(store.ini().value(u"Settings", u"enableShortcuts"), QString::number(int(row.checkEnable)));
        EXPECT_EQ(store.ini().value(u"Settings", u"shortcutsBottom"), QString::number(int(row.checkBottom)));
        // Destroys this round's dialog before the next open replaces the pointer.
        deleteLater();
    }
}

// ---- In the main window --------------------------------------------------------------------------

class MainWindowEditorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The window goes first, so deferred deletes it leaves behind are flushed by the next
        // line.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The temporary folder goes next: no write may still be on its way into it.
        settingsStore().waitForWrites();
        // The settings and the shortcut list are process-wide, so they are reset for the next
        // test.
        appSettings() = AppSettings();
        Shortcuts().clear();
    }

    // Writes account 0 and three shortcuts, Sales, Help and Pop; settingsLines must be empty or
    // end in a newline, or the [Shortcuts] header joins its last line.
    void build(const QString &settingsLines)
    {
        const QString text = u"[Settings]\naccountId=0\n"_s + settingsLines
            + u"[Shortcuts]\n0=Sales;200;call\n1=Help;300;dtmf\n2=Pop;https://x.test/;popURL\n"_s;
        const SettingsPaths paths = PortablePaths(dir);
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, QString(text).replace(u"\n"_s, u"\r\n"_s)));
        settingsStore().load(paths);
        window = std::make_unique<CmainDlg>(std::make_unique<FakeEngine>(), appSettings(), settingsStore());
        // Installs a saver that always reports success.
        window->setSettingsSaver([] { return true; }, 200);
    }

    void showWindow()
    {
        window->showAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void pressCtrlS()
    {
        // Keys go to the focused widget so Ctrl+S is tried from whichever window is active,
        // falling back to the main window when nothing has focus.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
        // Lets the work the shortcut queues run before the caller checks.
        QCoreApplication::processEvents();
    }

    QStringList captions() const
    {
        // Collects the accessible names of the visible buttons only; hidden ones are skipped.
        QStringList shown;
        for (const ElidedTextButton *button : window->shortcutBar()->buttons()) {
            if (button->isVisible())
                shown << button->accessibleName();
        }
        return shown;
    }

    QTemporaryDir dir;
    std::unique_ptr<CmainDlg> window;
};

TEST_F(MainWindowEditorTest, CtrlSOpensTheEditorOrBringsItToTheFront)
{
    build({});
    showWindow();
    EXPECT_FALSE(window->shortcutsEditor());
    pressCtrlS();
    QPointer<ShortcutsDlg> editor = window->shortcutsEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    // The editor is filled from the loaded list, whose third entry is Pop.
    EXPECT_EQ(editor->findChild<QLineEdit *>(u"label2"_s)->text(), u"Pop"_s);

    // From the editor itself, and from the main window once it is in front again.
    pressCtrlS();
    // Ctrl+S inside the open editor opens no second one.
    EXPECT_EQ(window->shortcutsEditor(), editor);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    pressCtrlS();
    EXPECT_EQ(window->shortcutsEditor(), editor);
    // From the main window the existing editor comes back to the front, and there is still only
    // one.
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
    EXPECT_EQ(window->findChildren<ShortcutsDlg *>().size(), 1);

    editor->findChild<QPushButton *>(u"cancel"_s)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);
    // Cancel deletes the editor, and the main window's pointer to it turns null as well.
    EXPECT_FALSE(window->shortcutsEditor());
}

TEST_F(MainWindowEditorTest, HiddenModeOpensNoEditor)
{
    build({});
    appSettings().startHidden = true;
    // Hidden start: the shortcut editor must not open, even when asked directly.
    window->decideStartMinimized(false, false);
    window->showAtStart();
    window->openShortcutsEditor();
    EXPECT_FALSE(window->shortcutsEditor());
}

// Save shows the new buttons at once, in the layout and the room of this run.
TEST_F(MainWindowEditorTest, SavedShortcutsShowAtOnceInTheLayoutInEffect)
{
    build(u"enableShortcuts=1\nshortcutsBottom=1\n"_s);
    showWindow();
    const QSize room = window->shortcutRoom();
    const QSize size = window->size();
    // Below the call area the bar takes height only, enough for three buttons.
    EXPECT_EQ(room, QSize(0, ShortcutBar::bottomRoom(3)));
    EXPECT_EQ(captions(), (QStringList{u"Sales"_s, u"Help"_s, u"Pop"_s}));

    window->openShortcutsEditor();
    ShortcutsDlg *editor = window->shortcutsEditor();
    ASSERT_TRUE(editor);
    // Clearing a label drops its row, so Sales goes and Help becomes Support.
    editor->findChild<QLineEdit *>(u"label0"_s)->clear();
    editor->findChild<QLineEdit *>(u"label1"_s)->setText(u"Support"_s);
    // Switching to the side column takes a restart; the buttons stay below until then.
    editor->findChild<QCheckBox *>(u"bottom"_s)->setChecked(false);
    editor->findChild<QPushButton *>(u"save"_s)->click();

    EXPECT_EQ(captions(), (QStringList{u"Support"_s, u"Pop"_s}));
    EXPECT_EQ(window->shortcutBar()->placement(), ShortcutBar::Placement::Bottom);
    // Neither the room nor the window size changes with one button fewer.
    EXPECT_EQ(window->shortcutRoom(), room);
    EXPECT_EQ(window->size(), size);
    EXPECT_FALSE(appSettings().shortcutsBottom);
    EXPECT_TRUE(window->findChild<QMessageBox *>(u"restartNotice"_s));
    // The main window's list and the stored one match after the save.
    EXPECT_EQ(ReadShortcuts(settingsStore().ini()), Shortcuts());

    // Every row emptied: the buttons go.
    window->openShortcutsEditor();
    editor = window->shortcutsEditor();
    ASSERT_TRUE(editor);
    // After the first save only two rows remain, so clearing both labels empties the list.
    for (int row = 0; row < 2; ++row)
        editor->findChild<QLineEdit *>(u"label%1"_s.arg(row))->clear();
    editor->findChild<QPushButton *>(u"save"_s)->click();
    EXPECT_TRUE(window->shortcutBar()->buttons().empty());
    EXPECT_FALSE(window->shortcutBar()->isVisible());
    EXPECT_FALSE(settingsStore().ini().hasSection(u"Shortcuts"));
}

} // namespace
