/*
 * Tests the dialog that picks a destination for a call transfer or a conference invite, against a
 * FakeHost that logs its contact-list calls and records each destination it is handed. The fixture
 * creates the dialog only when none exists and then calls Open(mode, preselected), as its owner
 * does, so reopening reuses the object and what was typed. Cases drive the editable number combo
 * by typing, arrow keys and keypad buttons, then check the (mode, destination) pair the host
 * received. They also check whether the dialog deleted itself, seen through a QPointer after
 * deferred deletes are flushed.
 */
#include "ui/transfer_dlg.h"

#include "app/translation.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// With the language pack, Translate() returns the pack's texts, which the title checks compare
// against.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true));

// A contacts list that may be filtered down to its first entry, and a call window that
// records the destinations it is given.
class FakeHost : public TransferHost
{
public:
    // Logs each call; while filtered it returns only the first contact.
    std::vector<TransferContact> transferContacts() override
    {
        calls.emplace_back("transferContacts");
        if (filtered)
            return {contacts.front()};
        return contacts;
    }
    // Clearing the filter makes the next transferContacts return all three entries.
    void clearContactsFilter() override
    {
        calls.emplace_back("clearContactsFilter");
        filtered = false;
    }
    // Keeps every mode and destination in the order given.
    void transferDestination(int mode, const QString &destination) override
    {
        destinations.emplace_back(mode, destination);
    }

    std::vector<TransferContact> contacts = {
        {u"Alice Smith"_s, u"1001"_s},
        {u"Bob"_s, u"sip:bob@example.com"_s},
        {u"Carol"_s, u"+44 20 7946 0000"_s},
    };
    bool filtered = false;
    // The order of contact-list calls, compared by the opening tests.
    std::vector<std::string> calls;
    std::vector<std::pair<int, QString>> destinations;
};

// The helpers are public for the input steps of the table-driven tests.
class TransferTest : public ::testing::Test
{
public:
    void TearDown() override
    {
        // Deletes a dialog still alive; a deleted one leaves the QPointer null and the delete does
        // nothing.
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // As the owner does it: creates the dialog when there is none, then opens it.
    void open(int mode, std::optional<int> preselected = std::nullopt)
    {
        // Reusing the dialog is what lets the reopening tests see the same object and the text
        // typed before.
        if (!dialog)
            dialog = new Transfer(&host);
        dialog->Open(mode, preselected);
    }

    template <typename Widget = QPushButton>
    Widget *child(const QString &name) const
    {
        auto *widget = dialog->findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    QComboBox *number() const { return child<QComboBox>(u"number"_s); }
    // The combo's line edit, which receives typing and keys.
    QLineEdit *edit() const { return number()->lineEdit(); }
    void click(const QString &button) const { QTest::mouseClick(child(button), Qt::LeftButton); }
    void type(const QString &text) const { QTest::keyClicks(edit(), text); }
    // Steps through the list with the arrow key, as a user picks an entry.
    void pick(int index) const
    {
        // From no selection, index + 1 presses reach the entry; e.g. pick(1) goes -1, 0, 1. The
        // bound stops the loop if the combo never gets there.
        for (int step = 0; step <= index && number()->currentIndex() < index; ++step)
            QTest::keyClick(edit(), Qt::Key_Down);
        EXPECT_EQ(number()->currentIndex(), index);
    }

    bool gone()
    {
        // Runs deferred deletes first, so a dialog that closed itself reads as gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }

    FakeHost host;
    QPointer<Transfer> dialog;
};

// ---- The destination of OK -------------------------------------------------------------------

struct DestinationCase
{
    const char *name;
    std::function<void(TransferTest &)> input;
    QString expected;
};

TEST_F(TransferTest, OkActsOnTheDestinationAndCloses)
{
    // Only a picked, untouched name sends its number; typing over it or adding a keypad digit, as
    // in "Carol9", sends the text itself. Outer blanks are trimmed, inner ones kept.
    const DestinationCase cases[] = {
        {"a contact picked by name gives its number", [](TransferTest &t) { t.pick(1); }, u"sip:bob@example.com"_s},
        {"a typed number loses its blanks", [](TransferTest &t) { t.type(u"  0123 456 \t"_s); }, u"0123 456"_s},
        {"a picked name typed over is the typed text",
         [](TransferTest &t) {
             t.pick(0);
             t.edit()->selectAll();
             t.type(u" 5555"_s);
         },
         u"5555"_s},
        {"keys after a picked name make a typed text",
         [](TransferTest &t) {
             t.pick(2);
             t.click(u"key9"_s);
         },
         u"Carol9"_s},
    };
    for (const DestinationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round opens a new dialog, the one before having deleted itself.
        host.destinations.clear();
        open(Transfer::kCallTransfer);
        c.input(*this);
        click(u"ok"_s);
        ASSERT_EQ(host.destinations.size(), 1u);
        EXPECT_EQ(host.destinations[0], (std::pair{Transfer::kCallTransfer, c.expected}));
        EXPECT_TRUE(gone());
    }
}

TEST_F(TransferTest, EmptyDestinationDoesNothingAndStays)
{
    // Both an empty and a blank-only entry count as empty; OK and Return are each tried.
    const QString inputs[] = {QString(), u"   "_s};
    for (const QString &input : inputs) {
        open(Transfer::kCallTransfer);
        number()->setEditText(input);
        click(u"ok"_s);
        QTest::keyClick(edit(), Qt::Key_Return);
        EXPECT_TRUE(host.destinations.empty());
        EXPECT_FALSE(gone());
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(TransferTest, EnterActsAsOk)
{
    open(Transfer::kCallTransfer);
    // OK is the default button, which is why Return acts as OK.
    EXPECT_TRUE(child(u"ok"_s)->isDefault());
    type(u"1002"_s);
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(host.destinations, (std::vector<std::pair<int, QString>>{{Transfer::kCallTransfer, u"1002"_s}}));
    EXPECT_TRUE(gone());
}

// ---- Keypad ---------------------------------------------------------------------------------

TEST_F(TransferTest, KeypadAppendsAtTheEndWhereverTheCaretIs)
{
    open(Transfer::kCallTransfer);
    type(u"12"_s);
    // The caret is moved to the start; the keypad still appends after "12".
    edit()->home(false);
    const char *const keys[]
        = {"key3", "key4", "key5", "key6", "key7", "key8", "key9", "key0", "keyStar", "keyHash", "key1", "key2"};
    for (const char *key : keys)
        click(QString::fromLatin1(key));
    EXPECT_EQ(number()->currentText(), u"1234567890*#12"_s);
    EXPECT_EQ(edit()->cursorPosition(), edit()->text().size());
}

TEST_F(TransferTest, NumberFieldAndKeysUseTheLargeFont)
{
    open(Transfer::kCallTransfer);
    // The twelve keypad buttons are found by their "key" name prefix.
    const QList<QPushButton *> keys = dialog->findChildren<QPushButton *>(QRegularExpression(u"^key"_s));
    EXPECT_EQ(keys.size(), 12);
    QList<QWidget *> widgets(keys.begin(), keys.end());
    widgets << number();
    for (const QWidget *widget : widgets)
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), 12.0) << widget->objectName().toStdString();
}

// ---- Opening --------------------------------------------------------------------------------

TEST_F(TransferTest, OpeningClearsTheFilterBeforeFillingTheList)
{
    // With the filter on, Open clears it before reading the list, so all three contacts load.
    host.filtered = true;
    open(Transfer::kCallTransfer);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clearContactsFilter", "transferContacts"}));
    ASSERT_EQ(number()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(number()->itemText(i), host.contacts[static_cast<size_t>(i)].name);
        EXPECT_EQ(number()->itemData(i).toString(), host.contacts[static_cast<size_t>(i)].number);
    }
    // No entry is selected and the field starts empty.
    EXPECT_EQ(number()->currentIndex(), -1);
    EXPECT_TRUE(number()->currentText().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), Translate(u"Call Transfer"_s));
    EXPECT_EQ(child<QLabel>(u"numberLabel"_s)->text(), Translate(u"Number"_s));
}

TEST_F(TransferTest, PreselectionSelectsTheEntryOfTheFilteredList)
{
    // With a preselection the filter is kept and the list has only Alice; entry 0 is chosen and OK
    // sends her number.
    host.filtered = true;
    open(Transfer::kCallTransfer, 0);
    EXPECT_EQ(host.calls, std::vector<std::string>{"transferContacts"});
    ASSERT_EQ(number()->count(), 1);
    EXPECT_EQ(number()->currentIndex(), 0);
    EXPECT_EQ(number()->currentText(), u"Alice Smith"_s);
    click(u"ok"_s);
    EXPECT_EQ(host.destinations, (std::vector<std::pair<int, QString>>{{Transfer::kCallTransfer, u"1001"_s}}));
}

TEST_F(TransferTest, PreselectionRefillsAnOpenDialog)
{
    open(Transfer::kCallTransfer);
    type(u"99"_s);
    // A preselection refills the list without doubling it and replaces the typed "99" with the
    // entry.
    open(Transfer::kInviteToConference, 2);
    EXPECT_EQ(number()->count(), 3);
    EXPECT_EQ(number()->currentText(), u"Carol"_s);
    // An index the list does not have selects nothing.
    open(Transfer::kInviteToConference, 3);
    EXPECT_EQ(number()->currentIndex(), -1);
    EXPECT_TRUE(number()->currentText().isEmpty());
}

TEST_F(TransferTest, ReopeningInTheOtherModeReusesTheDialog)
{
    open(Transfer::kCallTransfer);
    const Transfer *first = dialog;
    type(u"2002"_s);
    // Without a preselection, reopening changes only mode and title: same object, no new contact
    // calls, typed text kept.
    open(Transfer::kInviteToConference);
    EXPECT_EQ(dialog, first);
    EXPECT_EQ(dialog->mode(), Transfer::kInviteToConference);
    EXPECT_EQ(dialog->windowTitle(), Translate(u"Invite to Conference"_s));
    EXPECT_NE(dialog->windowTitle(), u"Invite to Conference"_s); // the pack has it
    // The list is not filled again; what was typed stays.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clearContactsFilter", "transferContacts"}));
    EXPECT_EQ(number()->currentText(), u"2002"_s);
    open(Transfer::kCallTransfer);
    EXPECT_EQ(dialog->windowTitle(), Translate(u"Call Transfer"_s));
    open(Transfer::kInviteToConference);
    click(u"ok"_s);
    // OK sends the mode the dialog was last opened in.
    EXPECT_EQ(host.destinations, (std::vector<std::pair<int, QString>>{{Transfer::kInviteToConference, u"2002"_s}}));
}

// ---- Closing --------------------------------------------------------------------------------

TEST_F(TransferTest, CancelEscapeAndClosingDestroyIt)
{
    // The three ways of dismissing, each expected to delete the dialog and send nothing.
    const std::pair<const char *, std::function<void(TransferTest &)>> ways[] = {
        {"Cancel", [](TransferTest &t) { t.click(u"cancel"_s); }},
        {"Escape", [](TransferTest &t) { QTest::keyClick(t.edit(), Qt::Key_Escape); }},
        {"close box", [](TransferTest &t) { t.dialog->close(); }},
    };
    for (const auto &[name, close] : ways) {
        SCOPED_TRACE(name);
        open(Transfer::kCallTransfer);
        type(u"1234"_s);
        close(*this);
        EXPECT_TRUE(gone());
        EXPECT_TRUE(host.destinations.empty());
    }
}

} // namespace
