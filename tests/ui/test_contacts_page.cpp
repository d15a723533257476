/*
 * Drives the contacts page through GoogleTest and QTest, as a user would with clicks, keys and
 * menu commands. The fixture writes a three-contact file into a temporary folder, loads it into a
 * store, and shows a page bound to that store, to the settings and to a fake host that records
 * each request as one line of text. The question and notice callbacks are replaced so that no
 * dialog blocks: questions return the fixture's answer flag, and both callbacks record their text.
 * Each test then compares the host log, the shown rows, the store or the written files with
 * expected values.
 */
#include "ui/contacts_page.h"

#include "app/app_settings.h"
#include "contacts/contacts_store.h"
#include "contacts/presence_watcher.h"
#include "sip/engine_query.h"
#include "sip/presence_status.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Registered during static initialisation so that the environment is set up before any test in
// this binary runs; the variable is kept only for that side effect.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false, "Fusion"));

// The main window as the page sees it: what it was asked to do, in order.
class FakeHost : public ContactsPageHost
{
public:
    // One entry per request, such as "call 100", "video 200 as is", "message 100", "transfer 0" or
    // "pickup 100"; the tests compare the whole list, so extra or missing requests fail.
    QStringList log;
    // Returned by activeCallCount; one test sets it to 1 to show that single mode then only
    // switches to the phone tab.
    int activeCalls = 0;
    // Returned by hasSelectedCall; when true, a double click transfers the call, or picks it up if
    // the contact is ringing.
    bool selectedCall = false;

    // Builds the entry from its arguments: number "100" with video false and asIs false gives
    // "call 100", and video true with asIs true gives "video 100 as is". The request is always
    // accepted.
    bool makeCall(const QString &number, bool video, bool asIs) override
    {
        log << u"%1 %2%3"_s.arg(video ? u"video"_s : u"call"_s, number, asIs ? u" as is"_s : QString());
        return true;
    }
    bool openMessageTab(const QString &number, bool asIs) override
    {
        log << u"message %1%2"_s.arg(number, asIs ? u" as is"_s : QString());
        return true;
    }
    int activeCallCount() const override { return activeCalls; }
    void selectPhoneTab() override { log << u"phone tab"_s; }
    void requestSettingsSave() override { log << u"save settings"_s; }
    bool hasSelectedCall() const override { return selectedCall; }
    // Logs the row exactly as the page passes it, so "transfer 0" matches whatever row the page
    // sends.
    void transferToContact(int row) override { log << u"transfer %1"_s.arg(row); }
    bool pickUpCall(const QString &number) override
    {
        log << u"pickup "_s + number;
        return true;
    }
};

// Only name and number are set; every other field keeps its default.
Contact Make(const QString &name, const QString &number)
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    return contact;
}

// A file that cannot be opened reads as an empty array rather than failing the test at this point.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ContactsPageTest : public ::testing::Test
{
protected:
    // Single mode is off here, so an empty default action means a message. The contacts file must
    // exist before the store is built, because LoadContacts reads it.
    ContactsPageTest()
    {
        settings.singleMode = false;
        // Because folder is declared first, it exists before this path is formed, and it is
        // removed only after every later member is gone.
        path = folder.filePath(u"Contacts.xml"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // In the file: Carol, Bob, Ann; the list shows them the other way round.
        file.write(WriteContactsFile({Make(u"Carol"_s, u"300"_s), Make(u"Bob"_s, u"200"_s), Make(u"Ann"_s, u"100"_s)}));
        file.close();
        store = std::make_unique<ContactsStore>(path, nullptr);
        store->LoadContacts();
        page = std::make_unique<ContactsPage>(*store, settings, &host);
        // Records the title, ignores the text, and returns answer, so a test can refuse and then
        // accept the same question.
        page->setQuestion([this](const QString &title, const QString &) {
            questions << title;
            return answer;
        });
        page->setNotice([this](const QString &text) { notices << text; });
        // Showing the page at a fixed size gives the rows real geometry, so visualRect and the
        // simulated mouse clicks land on cells.
        page->resize(320, 480);
        page->show();
    }

    // The page is destroyed first, and deferred deletions are then flushed while the store and
    // host still exist, so no object scheduled for later deletion outlives them.
    ~ContactsPageTest() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Reads column 0 through the view's own model, so the names come back in the order shown after
    // sorting and filtering.
    QStringList shownNames() const
    {
        QStringList names;
        QAbstractItemModel *model = page->list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    void select(int row)
    {
        QTreeView *list = page->list();
        list->setCurrentIndex(list->model()->index(row, 0));
    }

    // Aims at the centre of the row's column-1 cell, which works only while that row is visible in
    // the shown page.
    void doubleClick(int row)
    {
        QTreeView *list = page->list();
        const QPoint centre = list->visualRect(list->model()->index(row, 1)).center();
        // A double click as a mouse sends it: press and release, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
    }

    // The commands of the context menu as it would open now: id and whether enabled.
    std::vector<std::pair<int, bool>> menuCommands()
    {
        // Separators are skipped so the list holds commands only; each action's data carries its
        // command id. The menu is deleted when the unique_ptr goes out of scope.
        std::vector<std::pair<int, bool>> commands;
        const std::unique_ptr<QMenu> menu = page->contextMenu();
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                commands.emplace_back(action->data().toInt(), action->isEnabled());
        }
        return commands;
    }

    QTemporaryDir folder;
    QString path;
    // Passed to the page by reference; tests change fields after the page is built, and the page
    // uses the new values on its next action.
    AppSettings settings;
    // Declared before page, so the host outlives the page that points to it.
    FakeHost host;
    std::unique_ptr<ContactsStore> store;
    std::unique_ptr<ContactsPage> page;
    QStringList questions;
    QStringList notices;
    bool answer = true;
};

TEST_F(ContactsPageTest, ListsSortsByHeaderAndFilters)
{
    // The file holds Carol, Bob, Ann, yet the list starts as Ann, Bob, Carol with no sort
    // indicator.
    EXPECT_EQ(shownNames(), (QStringList{u"Ann"_s, u"Bob"_s, u"Carol"_s}));
    QHeaderView *header = page->list()->header();
    EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), u"Name"_s);
    EXPECT_FALSE(header->isSortIndicatorShown());

    // Clicks 5 pixels into the section, halfway down the header.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // Section 1 sorts by number: ascending gives 100, 200, 300, that is Ann, Bob, Carol. The
    // second click reverses this to Carol, Bob, Ann.
    clickHeader(1);
    EXPECT_EQ(shownNames(), (QStringList{u"Ann"_s, u"Bob"_s, u"Carol"_s}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(1);
    EXPECT_EQ(shownNames(), (QStringList{u"Carol"_s, u"Bob"_s, u"Ann"_s}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Typing filters; the sort stays.
    QTest::keyClicks(page->filterBox(), u"o"_s);
    // "o" matches Carol and Bob but not Ann; adding "b" leaves only Bob.
    EXPECT_EQ(shownNames(), (QStringList{u"Carol"_s, u"Bob"_s}));
    QTest::keyClicks(page->filterBox(), u"b"_s);
    EXPECT_EQ(shownNames(), QStringList{u"Bob"_s});
    // Escape empties the box and shows everyone again.
    QTest::keyClick(page->filterBox(), Qt::Key_Escape);
    EXPECT_TRUE(page->filterBox()->text().isEmpty());
    EXPECT_EQ(shownNames().size(), 3);

    // A name lookup clears the box the user typed into.
    QTest::keyClicks(page->filterBox(), u"ann"_s);
    // A store lookup by number made while the box holds "ann" must leave the box empty and all
    // three rows shown.
    EXPECT_EQ(store->GetNameByNumber(u"200"_s), u"Bob"_s);
    EXPECT_TRUE(page->filterBox()->text().isEmpty());
    EXPECT_EQ(shownNames().size(), 3);
}

TEST_F(ContactsPageTest, DefaultActionFollowsRingingCallsAndSettings)
{
    // Each case sets the settings and host flags, then double-clicks row 0, which is Ann with
    // number 100.
    struct Case
    {
        const char *what;
        QString defaultAction;
        bool singleMode;
        bool selectedCall;
        bool ringing;
        QString expected;
    };
    const Case cases[] = {
        {"empty, not single mode: a message", {}, false, false, false, u"message 100"_s},
        {"empty, single mode: a call", {}, true, false, false, u"call 100"_s},
        {"call", u"call"_s, false, false, false, u"call 100"_s},
        {"video", u"video"_s, false, false, false, u"video 100"_s},
        {"anything else: a message", u"chat"_s, true, false, false, u"message 100"_s},
        {"during a call: transfer to the contact", u"call"_s, false, true, false, u"transfer 0"_s},
        {"a ringing colleague: pick up", u"call"_s, false, true, true, u"pickup 100"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that exactly one entry is expected.
        host.log.clear();
        settings.defaultAction = c.defaultAction;
        settings.singleMode = c.singleMode;
        host.selectedCall = c.selectedCall;
        // store->contact(0) is the same Ann shown in row 0, so the pickup case expects "pickup
        // 100".
        store->contact(0)->ringing = c.ringing;
        doubleClick(0);
        EXPECT_EQ(host.log, QStringList{c.expected});
    }
    // Enter in the list does the same.
    host.log.clear();
    // Ringing and the selected call are reset so that neither pickup nor transfer applies to the
    // Enter press.
    store->contact(0)->ringing = false;
    host.selectedCall = false;
    settings.defaultAction = u"call"_s;
    select(1);
    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_Return);
    EXPECT_EQ(host.log, QStringList{u"call 200"_s});
}

TEST_F(ContactsPageTest, ContextMenuAndItsCommands)
{
    using namespace ListCommand;
    // With nothing selected, only Add, Import and Export are enabled, and the commands appear in
    // this order.
    EXPECT_EQ(menuCommands(),
              (std::vector<std::pair<int, bool>>{{Call, false},
                                                 {VideoCall, false},
                                                 {Message, false},
                                                 {Add, true},
                                                 {Edit, false},
                                                 {Copy, false},
                                                 {Delete, false},
                                                 {Import, true},
                                                 {Export, true}}));
    select(1);
    // A ringing selected contact puts CallPickup before Call; ringing is reset afterwards so later
    // commands behave normally.
    store->contact(1)->ringing = true;
    const auto commands = menuCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], std::make_pair(CallPickup, true));
    EXPECT_EQ(commands[1], std::make_pair(Call, true));
    store->contact(1)->ringing = false;

    // Copy puts the selected number on the clipboard: Bob's "200".
    page->runCommand(Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), u"200"_s);
    page->runCommand(VideoCall);
    page->runCommand(Message);
    EXPECT_EQ(host.log, (QStringList{u"video 200"_s, u"message 200"_s}));

    // In single mode a call in progress keeps the user on the Phone page.
    host.log.clear();
    // With single mode on and one active call, Call logs only the phone-tab switch and makes no
    // call.
    settings.singleMode = true;
    host.activeCalls = 1;
    page->runCommand(Call);
    EXPECT_EQ(host.log, QStringList{u"phone tab"_s});
}

TEST_F(ContactsPageTest, DeleteAsksAndTakesEveryRecordWithTheNumbers)
{
    // A fourth record shares Bob's number.
    ASSERT_TRUE(store->AddContact(Make(u"Bob at home"_s, u"200"_s), true, true));
    // The store now holds two records with number 200.
    EXPECT_EQ(store->count(), 4);
    select(2); // Bob
    // Refusing the question leaves all four records; accepting it removes both records with 200,
    // leaving Ann and Carol.
    answer = false;
    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_Delete);
    EXPECT_EQ(questions, QStringList{u"Delete contact"_s});
    EXPECT_EQ(store->count(), 4);
    answer = true;
    QTest::keyClick(page->list(), Qt::Key_Delete);
    EXPECT_EQ(shownNames(), (QStringList{u"Ann"_s, u"Carol"_s}));
    // A second store reloaded from the same file shows that the deletion was saved, not just
    // hidden.
    ContactsStore again(path, nullptr);
    again.LoadContacts();
    EXPECT_EQ(again.count(), 2);
}

TEST_F(ContactsPageTest, EditorAddsAndEditsThroughTheStore)
{
    page->runCommand(ListCommand::Add);
    // The editor's fields are found by object name.
    AddDlg *editor = page->editor();
    ASSERT_TRUE(editor->isVisible());
    editor->findChild<QLineEdit *>(u"firstname"_s)->setText(u"Dora"_s);
    editor->findChild<QLineEdit *>(u"phone"_s)->setText(u"400"_s);
    editor->accept();
    EXPECT_FALSE(editor->isVisible());
    // The new contact takes store index 0, so Ann moves to row 1.
    ASSERT_EQ(store->count(), 4);
    EXPECT_EQ(store->contact(0)->name, u"Dora"_s);
    EXPECT_EQ(store->contact(0)->number, u"400"_s);

    // Editing Ann into Bob's number asks first; on Yes Ann takes it and Bob stays.
    select(1);
    ASSERT_EQ(store->contact(1)->name, u"Ann"_s);
    page->runCommand(ListCommand::Edit);
    editor->findChild<QLineEdit *>(u"number"_s)->setText(u"200"_s);
    editor->accept();
    // The answer flag is still true, so the edit goes through and both Ann and Bob end up with
    // 200.
    EXPECT_EQ(questions, QStringList{u"Contact already exists"_s});
    int withBobsNumber = 0;
    for (const auto &record : store->records())
        withBobsNumber += record->number == u"200"_s ? 1 : 0;
    EXPECT_EQ(withBobsNumber, 2);
}

TEST_F(ContactsPageTest, ImportAndExportRoundTrip)
{
    // An export and a re-import add nothing; a CSV from another program adds by its mobile.
    const QString csvPath = folder.filePath(u"out.csv"_s);
    // With false the export goes to the base path plus ".csv"; with true, as further down, it goes
    // to ".xml".
    ASSERT_TRUE(page->exportFile(folder.filePath(u"out"_s), false));
    // The exported CSV begins with the UTF-8 byte order mark.
    EXPECT_TRUE(ReadAll(csvPath).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(page->importFile(csvPath));
    // Re-importing the export adds nothing, since every number is already present.
    EXPECT_EQ(store->count(), 3);

    const QString other = folder.filePath(u"google.csv"_s);
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The column names differ in case from each other, yet the import joins given and family
        // name into "Eve Stone" and takes the mobile column as the number.
        file.write("given name,FAMILY NAME,Mobile Phone\nEve,Stone,555 0101\n");
    }
    EXPECT_TRUE(page->importFile(other));
    ASSERT_EQ(store->count(), 4);
    EXPECT_EQ(store->contact(0)->name, u"Eve Stone"_s);
    EXPECT_EQ(store->contact(0)->number, u"555 0101"_s);
    // A second import of the same file adds nothing.
    EXPECT_TRUE(page->importFile(other));
    EXPECT_EQ(store->count(), 4);

    const QString unknown = folder.filePath(u"unknown.csv"_s);
    {
        QFile file(unknown);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Name,Street\nEve,Main St\n");
    }
    // A header without a recognised name and number column is refused, with exactly one "Unknown
    // format" notice.
    EXPECT_FALSE(page->importFile(unknown));
    EXPECT_EQ(notices, QStringList{u"Unknown format"_s});

    const QString card = folder.filePath(u"cards.vcf"_s);
    {
        QFile file(card);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The FN line becomes the contact's name.
        file.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Finn\r\nTEL;TYPE=cell:+4790000000\r\nEND:VCARD\r\n");
    }
    EXPECT_TRUE(page->importFile(card));
    EXPECT_EQ(store->contact(0)->name, u"Finn"_s);

    // The XML export is the contacts file.
    ASSERT_TRUE(page->exportFile(folder.filePath(u"book"_s), true));
    // Byte-for-byte equal to the store's own contacts file.
    EXPECT_EQ(ReadAll(folder.filePath(u"book.xml"_s)), ReadAll(path));

    // A file that cannot be written is told.
    notices.clear();
    // The subfolder does not exist, so the write fails and exactly one notice is shown.
    EXPECT_FALSE(page->exportFile(folder.filePath(u"missing/out.csv"_s), false));
    EXPECT_EQ(notices.size(), 1);
}

// A stub engine query that reports a running engine with main account 0, local account -1, and
// neither TCP nor TLS transport.
class RunningEngine : public EngineQuery
{
public:
    bool isRunning() const override { return true; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return -1; }
    bool hasTcpTransport() const override { return false; }
    bool hasTlsTransport() const override { return false; }
};

// Colleagues' presence in the list: the picture of each state and the status text beside it.
TEST_F(ContactsPageTest, PresencePicturesAndTexts)
{
    settings.accountId = 1;
    settings.account.domain = u"pbx.example"_s;
    FakeEngine engine;
    engine.start(EngineConfig{});
    RunningEngine query;
    PresenceWatcher watcher(*store, engine, query, settings);
    struct Row
    {
        QString name, number;
        BuddyPresence presence;
        QString text;
    };
    // The fourth row has its second flag false and empty strings, and its expected text is
    // "Offline"; the last row's text "Idle" is shown even though its status is "unknown".
    const Row rows[] = {
        {u"Dora Diaz"_s, u"204"_s, {true, true, u"on-the-phone"_s, u"On the phone"_s}, u"On the phone"_s},
        {u"Eve Stone"_s, u"205"_s, {true, true, u"busy"_s, u"Busy"_s}, u"Busy"_s},
        {u"Finn Berg"_s, u"206"_s, {true, true, u"away"_s, u"Away"_s}, u"Away"_s},
        {u"Gus Lane"_s, u"207"_s, {true, false, {}, {}}, u"Offline"_s},
        {u"Hana Mori"_s, u"208"_s, {true, true, u"unknown"_s, u"Idle"_s}, u"Idle"_s},
    };
    for (const Row &row : rows) {
        Contact contact = Make(row.name, row.number);
        contact.presence = true;
        ASSERT_TRUE(store->AddContact(contact, true, false));
    }
    // Only the five added contacts have presence turned on, so the three fixture contacts get no
    // buddy.
    watcher.subscribeAll();
    ASSERT_EQ(watcher.buddyCount(), 5);
    // The buddies were made in list order, the last added first.
    for (int i = 0; i < 5; ++i) {
        const Row &row = rows[4 - i];
        engine.buddies[i] = row.presence;
        watcher.buddyState(i);
    }
    QAbstractItemModel *model = page->list()->model();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // The row is found by number through the store, since the shown position of each contact
        // is not fixed.
        const auto record = store->FindContactByNumber(row.number);
        ASSERT_TRUE(record);
        const int at = store->rowOf(record.get());
        EXPECT_EQ(model->index(at, 2).data().toString(), row.text);
        EXPECT_FALSE(model->index(at, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_EQ(store->shownImage(*record), ShownForBuddy(row.presence).image);
    }
    // Contacts without presence show none.
    EXPECT_EQ(store->shownImage(*store->FindContactByNumber(u"100"_s)), 7);

    // Runs only when the variable is set. The fixed sizes give the same layout for each picture,
    // and a failed save fails the test.
    if (const QString shots = qEnvironmentVariable("HALCYRA_SCREENSHOT_DIR"); !shots.isEmpty()) {
        page->resize(300, 330);
        page->list()->header()->resizeSection(0, 120);
        page->list()->header()->resizeSection(1, 60);
        page->list()->header()->resizeSection(2, 100);
        ASSERT_TRUE(page->grab().save(QDir(shots).filePath(u"contacts-presence.png"_s)));
    }
}

} // namespace
