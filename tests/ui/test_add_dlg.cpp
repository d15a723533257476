/*
 * Checks the contact editor dialog by typing into its line edits and clicking its buttons, then
 * inspecting what it hands a fake contacts host. Each test gets a fresh dialog bound to the
 * fixture's FakeHost, with a question callback that records every prompt and returns a preset
 * answer in place of a blocking message box. Tests call open(), which fills and then shows the
 * dialog, before any input. The table-driven tests reuse one dialog across cases, so each case
 * depends on fill replacing whatever the previous case left behind.
 */
#include "ui/add_dlg.h"

#include "app/translation.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The constant exists only so registration runs during static initialization; gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

// A contacts store with a few numbers in it that keeps what it is handed.
class FakeHost : public ContactEditorHost
{
public:
    // Only 200 and 300 count as already stored, so any other number is treated as new.
    bool contactNumberExists(const QString &number) override { return numbers.contains(number); }
    // Every call is recorded, even when `accept` is false, so a test can see a store attempt that
    // the host then refused.
    bool storeContact(const Contact &contact, const QStringList &fields, const QString &oldNumber) override
    {
        stored.push_back({contact, fields, oldNumber});
        return accept;
    }

    struct Stored
    {
        Contact contact;
        QStringList fields;
        QString oldNumber;
    };
    std::set<QString> numbers = {u"200"_s, u"300"_s};
    // Set to false to make every store report failure.
    bool accept = true;
    std::vector<Stored> stored;
};

struct Question
{
    QString title;
    QString text;
};

class AddDlgTest : public ::testing::Test
{
public:
    // The dialog is rebuilt for each test, but questions and host.stored are not cleared between
    // cases inside one test.
    void SetUp() override
    {
        dialog = std::make_unique<AddDlg>(&host);
        dialog->setQuestion([this](const QString &title, const QString &text) {
            questions.push_back({title, text});
            return answer;
        });
    }

    // Fills the editor and shows it, as the contacts page does for an add or an edit.
    void open(const Contact &contact = {})
    {
        dialog->fill(contact);
        dialog->show();
    }

    // EXPECT is used rather than ASSERT because ASSERT cannot appear in a function that returns a
    // value. A missing name is reported with the name but still returns null.
    QLineEdit *field(const QString &name) const
    {
        auto *edit = dialog->findChild<QLineEdit *>(name);
        EXPECT_TRUE(edit) << name.toStdString();
        return edit;
    }
    QString text(const QString &name) const { return field(name)->text(); }
    // Typed at the end of the field.
    void type(const QString &name, const QString &keys) const
    {
        QLineEdit *edit = field(name);
        // Moves the cursor to the end without selecting, so keys are appended: "555" followed by
        // "1" gives "5551".
        edit->end(false);
        QTest::keyClicks(edit, keys);
    }
    // The field's text selected and typed over (emptied for no keys).
    void retype(const QString &name, const QString &keys) const
    {
        QLineEdit *edit = field(name);
        edit->selectAll();
        // With no keys, keyClicks would type nothing and leave the old text selected, so Backspace
        // deletes the selection instead.
        if (keys.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, keys);
    }
    void click(const QString &button) const
    {
        auto *widget = dialog->findChild<QPushButton *>(button);
        // ASSERT is allowed here because the helper returns void, and it only returns early from
        // the helper.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    FakeHost host;
    std::unique_ptr<AddDlg> dialog;
    std::vector<Question> questions;
    // Returned to the next overwrite question; true means overwrite.
    bool answer = true;
};

// Only the name fields and phone are set; id, info and every other field keep their defaults.
Contact Person(const QString &name, const QString &number, const QString &first, const QString &last,
               const QString &phone = {})
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    contact.firstname = first;
    contact.lastname = last;
    contact.phone = phone;
    return contact;
}

// The name counts as following while it equals "first last" after blanks are collapsed, or equals
// the last name alone. Once the user types a name of their own, later edits to first or last leave
// it alone.
TEST_F(AddDlgTest, NameFollowsFirstAndLastNameUntilTypedOtherwise)
{
    struct Case
    {
        const char *label;
        Contact filled;
        std::function<void(AddDlgTest &)> input;
        QString name;
    };
    const Case cases[] = {
        {"a new contact: first, then last name",
         {},
         [](AddDlgTest &t) {
             t.type(u"firstname"_s, u"Ann"_s);
             t.type(u"lastname"_s, u"Lee"_s);
         },
         u"Ann Lee"_s},
        {"last name first",
         {},
         [](AddDlgTest &t) {
             t.type(u"lastname"_s, u"Lee"_s);
             t.type(u"firstname"_s, u"Ann"_s);
         },
         u"Ann Lee"_s},
        {"a name the user typed stays",
         {},
         [](AddDlgTest &t) {
             t.type(u"firstname"_s, u"Ann"_s);
             t.retype(u"name"_s, u"Boss"_s);
             t.type(u"lastname"_s, u"Lee"_s);
             // Retyping the first name after "Boss" was typed must not bring "Anna Lee" back.
             t.retype(u"firstname"_s, u"Anna"_s);
         },
         u"Boss"_s},
        {"an edited contact follows a new last name", Person(u"Ann Lee"_s, u"200"_s, u"Ann"_s, u"Lee"_s),
         [](AddDlgTest &t) { t.retype(u"lastname"_s, u"Li"_s); }, u"Ann Li"_s},
        {"blanks around the name do not matter", Person(u"  Ann   Lee "_s, u"200"_s, u"Ann"_s, u"Lee"_s),
         [](AddDlgTest &t) { t.retype(u"firstname"_s, u"Bo"_s); }, u"Bo Lee"_s},
        {"an emptied first name leaves the last name", Person(u"Ann Lee"_s, u"200"_s, u"Ann"_s, u"Lee"_s),
         [](AddDlgTest &t) { t.retype(u"firstname"_s, QString()); }, u"Lee"_s},
        {"a name of the last name alone gets the first name", Person(u"Lee"_s, u"200"_s, QString(), u"Lee"_s),
         [](AddDlgTest &t) { t.type(u"firstname"_s, u"Ann"_s); }, u"Ann Lee"_s},
        {"a name equal to the last name follows", Person(u"Lee"_s, u"200"_s, u"Ann"_s, u"Lee"_s),
         [](AddDlgTest &t) { t.retype(u"firstname"_s, u"Bo"_s); }, u"Bo Lee"_s},
        {"a filled name of its own stays", Person(u"The Boss"_s, u"200"_s, u"Ann"_s, u"Lee"_s),
         [](AddDlgTest &t) { t.retype(u"lastname"_s, u"Li"_s); }, u"The Boss"_s},
        {"filling alone changes nothing", Person(u"Custom"_s, u"200"_s, u"Ann"_s, u"Lee"_s), [](AddDlgTest &) {},
         u"Custom"_s},
    };
    // The cases share one dialog, and each case's open() must reset the state the previous case's
    // typing left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        open(c.filled);
        c.input(*this);
        EXPECT_EQ(text(u"name"_s), c.name);
    }
}

// The number tracks the phone only while the two are equal. After "9" is typed into the number it
// reads "5559" against a phone of "555", so the phone's next key no longer carries over.
TEST_F(AddDlgTest, NumberFollowsPhoneUntilTypedDifferently)
{
    open();
    type(u"phone"_s, u"555"_s);
    EXPECT_EQ(text(u"number"_s), u"555"_s);
    type(u"number"_s, u"9"_s);
    type(u"phone"_s, u"1"_s);
    EXPECT_EQ(text(u"phone"_s), u"5551"_s);
    EXPECT_EQ(text(u"number"_s), u"5559"_s);

    // An edited contact whose number is its phone number follows; another does not.
    open(Person(u"Ann"_s, u"200"_s, u"Ann"_s, QString(), u"200"_s));
    // The filled number 200 equals the filled phone, so replacing the phone moves the number with
    // it. In the next contact the phone is 555, so the number stays 200.
    retype(u"phone"_s, u"201"_s);
    EXPECT_EQ(text(u"number"_s), u"201"_s);
    open(Person(u"Ann"_s, u"200"_s, u"Ann"_s, QString(), u"555"_s));
    retype(u"phone"_s, u"201"_s);
    EXPECT_EQ(text(u"number"_s), u"200"_s);
}

TEST_F(AddDlgTest, OkWithoutANumberOnlyFocusesTheNumber)
{
    open();
    // Focus checks only mean something once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // An empty number and one of only blanks must both count as missing.
    for (const QString &number : {QString(), u"   "_s}) {
        type(u"name"_s, u"Ann"_s);
        retype(u"number"_s, number);
        // Focus is moved away first, so the later check shows that OK itself moved focus to the
        // number field.
        field(u"name"_s)->setFocus();
        click(u"ok"_s);
        EXPECT_TRUE(field(u"number"_s)->hasFocus());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(host.stored.empty());
        EXPECT_TRUE(questions.empty());
    }
}

// The question appears only when the number differs from the old one and the host already has it.
// For example, 200 changed to 300 is asked because 300 is stored; answering false stores nothing
// and leaves the editor open.
TEST_F(AddDlgTest, OverwritingAnotherContactIsAskedFirst)
{
    struct Case
    {
        const char *label;
        QString oldNumber; // empty: adding
        QString number;
        bool answer;
        bool asked;
        bool stored;
    };
    const Case cases[] = {
        {"adding a new number", {}, u"400"_s, true, false, true},
        {"adding a stored number, overwrite", {}, u"200"_s, true, true, true},
        {"adding a stored number, keep", {}, u"200"_s, false, true, false},
        {"editing without changing the number", u"200"_s, u"200"_s, true, false, true},
        {"changing to a stored number, overwrite", u"200"_s, u"300"_s, true, true, true},
        {"changing to a stored number, keep", u"200"_s, u"300"_s, false, true, false},
        {"changing to a new number", u"200"_s, u"400"_s, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        questions.clear();
        host.stored.clear();
        answer = c.answer;
        // An empty old number fills the editor as an add; a non-empty one fills it as an edit of
        // that contact.
        open(Person(u"Ann"_s, c.oldNumber, u"Ann"_s, QString()));
        retype(u"number"_s, c.number);
        click(u"ok"_s);
        // ASSERT stops this case before questions[0] is read when no question was expected.
        ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions[0].title, Translate(u"Contact already exists"_s));
            EXPECT_EQ(questions[0].text,
                      Translate(u"Contact with the same number already exists. Do you want to overwrite?"_s));
        }
        // A stored contact must also close the editor, while a kept or declined one must leave it
        // visible.
        ASSERT_EQ(host.stored.size(), c.stored ? 1u : 0u);
        EXPECT_EQ(dialog->isVisible(), !c.stored);
        if (c.stored) {
            EXPECT_EQ(host.stored[0].contact.number, c.number);
            EXPECT_EQ(host.stored[0].oldNumber, c.oldNumber);
        }
    }
}

TEST_F(AddDlgTest, StoreGetsEveryFieldTrimmedAndTheFieldList)
{
    Contact filled;
    filled.number = u"200"_s;
    filled.id = u"directory-7"_s;
    filled.info = u"Available"_s;
    open(filled);
    // Each value has blanks on at least one side so that trimming is checked for every text field,
    // the comment's markup included.
    const std::pair<QString, QString> inputs[] = {
        {u"name"_s, u" Ann Lee "_s},
        {u"number"_s, u" 201 "_s},
        {u"firstname"_s, u" Ann"_s},
        {u"lastname"_s, u"Lee "_s},
        {u"phone"_s, u" +1 555 0100 "_s},
        {u"mobile"_s, u" 555 0101"_s},
        {u"email"_s, u" ann@example.com "_s},
        {u"address"_s, u" 1 Main St "_s},
        {u"city"_s, u" Springfield "_s},
        {u"state"_s, u" IL "_s},
        {u"zip"_s, u" 62701 "_s},
        {u"comment"_s, u" <b>friend</b> "_s},
    };
    for (const auto &[name, value] : inputs)
        field(name)->setText(value);
    // The checkbox is the last entry in the expected field list, after all the text fields.
    dialog->findChild<QCheckBox *>(u"presence"_s)->setChecked(true);
    click(u"ok"_s);

    ASSERT_EQ(host.stored.size(), 1u);
    const FakeHost::Stored &stored = host.stored[0];
    EXPECT_EQ(stored.fields,
              (QStringList{u"name"_s, u"number"_s, u"firstname"_s, u"lastname"_s, u"phone"_s, u"mobile"_s, u"email"_s,
                           u"address"_s, u"city"_s, u"state"_s, u"zip"_s, u"comment"_s, u"presence"_s}));
    // The old number is the filled one (200), not the typed 201, so the host can find the record
    // being replaced.
    EXPECT_EQ(stored.oldNumber, u"200"_s);
    const Contact &c = stored.contact;
    EXPECT_EQ(c.name, u"Ann Lee"_s);
    EXPECT_EQ(c.number, u"201"_s);
    EXPECT_EQ(c.firstname, u"Ann"_s);
    EXPECT_EQ(c.lastname, u"Lee"_s);
    EXPECT_EQ(c.phone, u"+1 555 0100"_s);
    EXPECT_EQ(c.mobile, u"555 0101"_s);
    EXPECT_EQ(c.email, u"ann@example.com"_s);
    EXPECT_EQ(c.address, u"1 Main St"_s);
    EXPECT_EQ(c.city, u"Springfield"_s);
    EXPECT_EQ(c.state, u"IL"_s);
    EXPECT_EQ(c.zip, u"62701"_s);
    EXPECT_EQ(c.comment, u"<b>friend</b>"_s);
    EXPECT_TRUE(c.presence);
    // What the editor does not show goes back as it came.
    EXPECT_EQ(c.id, u"directory-7"_s);
    EXPECT_EQ(c.info, u"Available"_s);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AddDlgTest, ARefusedStoreKeepsTheEditorOpen)
{
    // The host records the store but reports failure, so the editor must stay open with the typed
    // input kept.
    host.accept = false;
    open();
    type(u"number"_s, u"400"_s);
    click(u"ok"_s);
    EXPECT_EQ(host.stored.size(), 1u);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(text(u"number"_s), u"400"_s);
}

TEST_F(AddDlgTest, FillReplacesUnsavedInput)
{
    // Unsaved edits are made and the dialog is hidden, so that the next fill must overwrite all of
    // them.
    open(Person(u"Ann Lee"_s, u"200"_s, u"Ann"_s, u"Lee"_s));
    type(u"name"_s, u" Jr"_s);
    type(u"comment"_s, u"draft"_s);
    dialog->findChild<QCheckBox *>(u"presence"_s)->setChecked(true);
    dialog->hide();

    Contact bob = Person(u"Bob"_s, u"300"_s, u"Bob"_s, QString(), u"300"_s);
    open(bob);
    // The old number comes from the latest fill (300), not from Ann's 200.
    EXPECT_EQ(dialog->oldNumber(), u"300"_s);
    EXPECT_EQ(text(u"name"_s), u"Bob"_s);
    EXPECT_EQ(text(u"comment"_s), QString());
    EXPECT_FALSE(dialog->findChild<QCheckBox *>(u"presence"_s)->isChecked());
    // After a fill, focus is expected on the name field, whatever had focus before.
    EXPECT_TRUE(dialog->focusWidget() == field(u"name"_s));
    // The filled contact's own values are the previous ones: its phone is still followed.
    retype(u"phone"_s, u"301"_s);
    EXPECT_EQ(text(u"number"_s), u"301"_s);
    retype(u"lastname"_s, u"Ray"_s);
    EXPECT_EQ(text(u"name"_s), u"Bob Ray"_s);
}

TEST_F(AddDlgTest, CancelAndCloseHideWithoutStoring)
{
    // Cancel and closing the window must behave the same way: hidden, nothing stored, and no
    // question asked even though the name was changed.
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "cancel");
        open(Person(u"Ann"_s, u"200"_s, u"Ann"_s, QString()));
        type(u"name"_s, u"x"_s);
        if (byClose)
            dialog->close();
        else
            click(u"cancel"_s);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(host.stored.empty());
        EXPECT_TRUE(questions.empty());
    }
    // Hidden, not gone: the page shows the same editor again.
    open();
    EXPECT_TRUE(dialog->isVisible());
    // The title is compared through Translate, so the test holds whatever translation is loaded.
    EXPECT_EQ(dialog->windowTitle(), Translate(u"Contact"_s));
}

} // namespace
