/*
 * Tests the call-history page, a list view over CallHistory shown inside a dialog, whose requests
 * go to a fake host that records them. open() writes three records into an INI file, loads them
 * through a SettingsStore and a CallHistory whose clock reads the fixture's now, then shows the
 * page and waits for its window to become active. Tests drive the page with mouse clicks, keys,
 * context-menu events and runCommand. They then check the model's rows and signals, the header's
 * sort state and drawn arrow, the host's recorded requests and the records stored back into the
 * INI.
 */
#include "ui/calls_page.h"

#include "app/settings_store.h"
#include "app/translation.h"
#include "contacts/call_export.h"
#include "contacts/call_history.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The Fusion style is named for the environment; ArrowPointsUp below reads the header's pixels,
// which depend on the style drawing them.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false, "Fusion"));

// The main window as the page sees it: it records what the page asks for.
class FakeHost : public ListPageHost
{
public:
    // One call request. asIs is true when the number is to be dialed exactly as given, not through
    // the dial plan.
    struct Call
    {
        QString number;
        bool video;
        bool asIs;
        bool operator==(const Call &) const = default;
    };
    struct Message
    {
        QString number;
        bool asIs;
        bool operator==(const Message &) const = default;
    };

    // Records the request and always reports success, so the page never sees a failure.
    bool makeCall(const QString &number, bool video, bool asIs) override
    {
        calls.push_back({number, video, asIs});
        return true;
    }
    bool openMessageTab(const QString &number, bool asIs) override
    {
        messages.push_back({number, asIs});
        return true;
    }
    // Tests set activeCalls to make the page believe calls are in progress.
    int activeCallCount() const override { return activeCalls; }
    void selectPhoneTab() override { ++phoneTabs; }
    void requestSettingsSave() override { ++saveRequests; }

    // Clears everything recorded, but keeps activeCalls as the test set it.
    void clear()
    {
        calls.clear();
        messages.clear();
        phoneTabs = 0;
        saveRequests = 0;
    }

    std::vector<Call> calls;
    std::vector<Message> messages;
    int activeCalls = 0;
    int phoneTabs = 0;
    int saveRequests = 0;
};

// The window the page sits in; Escape on the page cancels it.
class HostWindow : public QDialog
{
public:
    // Counts cancellations instead of closing, so a test can tell whether Escape reached the
    // window.
    void reject() override { ++rejects; }
    int rejects = 0;
};

// A fixed day, so "today" and "yesterday" in the records do not depend on when the tests run.
const QDate kToday(2024, 3, 10);
// 15:00 local time on that day; the history's clock returns this value until a test moves now.
const qint64 kNow = QDateTime(kToday, QTime(15, 0)).toSecsSinceEpoch();

// Local time of day on a day counted back from kToday, in seconds since the epoch as the records
// store them.
qint32 At(int daysBefore, QTime time)
{
    return qint32(QDateTime(kToday.addDays(-daysBefore), time).toSecsSinceEpoch());
}

// Slot 0 was written first: the list shows Carol, Bob, Ann. Ann's call was late yesterday and
// Bob's just after midnight, so that Bob's time text (a time of day) sorts before Ann's (a date).
const std::vector<CallLogEntry> kRecords = {
    {0, {}, u"Ann"_s, u"200"_s, CallLogEntry::Outgoing, At(1, QTime(23, 0)), 65, u"OK"_s},
    {1, {}, u"Bob"_s, u"300@other.host"_s, CallLogEntry::Incoming, At(0, QTime(0, 30)), 3725, u"Normal"_s},
    {2, {}, u"Carol <b>"_s, u"400"_s, CallLogEntry::Missed, At(0, QTime(14, 0)), 0, u"Request Terminated"_s},
};

// Writes callsLastKey=2 for the three keys 0 to 2, followed by each record under its key as
// CallHistory formats it. Extra [Settings] lines go in before the [Calls] section. Lines end with
// CRLF, like the rest of the file.
QString IniText(const QString &settings = {})
{
    QString text = u"[Settings]\r\ncallsLastKey=2\r\n"_s + settings + u"[Calls]\r\n"_s;
    for (const CallLogEntry &entry : kRecords)
        text += u"%1=%2\r\n"_s.arg(entry.key).arg(CallHistory::RecordText(entry));
    return text;
}

// The direction of the sort arrow drawn near the right end of a header section: an arrow that
// points up is wider at its foot. Nothing when no arrow is drawn there.
std::optional<bool> ArrowPointsUp(QHeaderView *header, int section)
{
    // Scans a 21-pixel band ending 4 pixels inside the section's right edge, counting the dark
    // pixels (lightness under 160) in each row of the grab. Rows without dark pixels are skipped.
    // Widths of 1, 3, 5 from top to bottom give true. Fewer than two dark rows, or equal top and
    // bottom widths, mean no arrow.
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
    std::vector<int> widths;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = right - 24; x < right - 3; ++x)
            dark += image.pixelColor(x, y).lightness() < 160 ? 1 : 0;
        if (dark > 0)
            widths.push_back(dark);
    }
    if (widths.size() < 2 || widths.front() == widths.back())
        return std::nullopt;
    return widths.front() < widths.back();
}

class CallsPageTest : public ::testing::Test
{
public:
    // The window and the page in it go first. The store's pending writes then finish before the
    // history they came from is destroyed.
    void TearDown() override
    {
        window.reset();
        if (store)
            store->waitForWrites();
        history.reset();
    }

    // settingsLines go into the [Settings] section. The clock lambda reads now each time, so a
    // test can move time forward after opening.
    void open(const QString &settingsLines = {})
    {
        const SettingsPaths paths = PortablePaths(dir);
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, IniText(settingsLines)));
        store = std::make_unique<SettingsStore>(settings);
        store->load(paths);
        history = std::make_unique<CallHistory>(*store, settings);
        history->setClock([this] { return now; });
        history->LoadCalls();
        window = std::make_unique<HostWindow>();
        auto *layout = new QVBoxLayout(window.get());
        page = new CallsPage(*history, settings, &host, window.get());
        layout->addWidget(page);
        window->resize(700, 400);
        window->show();
        // Keyboard tests need the window active for their key events to reach the focused widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QTreeView *list() const { return page->list(); }
    QAbstractItemModel *model() const { return list()->model(); }
    QHeaderView *header() const { return list()->header(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    QStringList names() const
    {
        QStringList result;
        for (int row = 0; row < model()->rowCount(); ++row)
            result.append(cell(row, CallColumn::Name));
        return result;
    }
    void clickHeader(int column) const
    {
        // Clicks the middle of the section, away from the resize handles at its edges.
        const QPoint pos(header()->sectionViewportPosition(column) + header()->sectionSize(column) / 2,
                         header()->height() / 2);
        QTest::mouseClick(header()->viewport(), Qt::LeftButton, {}, pos);
    }
    // Column 1, away from the name column's icon.
    QPoint rowCentre(int row) const { return list()->visualRect(model()->index(row, 1)).center(); }
    // As a mouse sends it: the second press arrives as the double click.
    void doubleClick(QPoint pos) const
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, pos);
    }
    // Selects whole rows, replacing whatever was selected before.
    void select(std::initializer_list<int> rows) const
    {
        list()->clearSelection();
        for (const int row : rows) {
            list()->selectionModel()->select(model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // "<absent>" is returned when the INI has no entry for the key.
    QString stored(int key) const { return store->ini().readString(u"Calls"_s, QString::number(key), u"<absent>"_s); }

    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CallHistory> history;
    std::unique_ptr<HostWindow> window;
    CallsPage *page = nullptr;
    FakeHost host;
    qint64 now = kNow;
};

TEST_F(CallsPageTest, ListsTheRecordsNewestFirstAsPlainText)
{
    open();
    ASSERT_EQ(model()->rowCount(), 3);
    ASSERT_EQ(model()->columnCount(), 5);
    const QString titles[] = {u"Name"_s, u"Number"_s, u"Time"_s, u"Duration"_s, u"Info"_s};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(model()->headerData(column, Qt::Horizontal).toString(), Translate(titles[column]));

    const QLocale locale = QLocale::system();
    // Today's calls show only a time of day, yesterday's a date and time. A zero duration is left
    // empty, 3725 s reads 1:02:05 and 65 s reads 1:05. "Carol <b>" is shown as written, with no
    // markup.
    const QStringList expected[] = {
        {u"Carol <b>"_s, u"400"_s, locale.toString(QTime(14, 0), QLocale::ShortFormat), QString(),
         u"Request Terminated"_s},
        {u"Bob"_s, u"300@other.host"_s, locale.toString(QTime(0, 30), QLocale::ShortFormat), u"1:02:05"_s, u"Normal"_s},
        {u"Ann"_s, u"200"_s, locale.toString(QDateTime(kToday.addDays(-1), QTime(23, 0)), QLocale::ShortFormat),
         u"1:05"_s, u"OK"_s},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(cell(row, column), expected[row][column]) << column;
        // One image per kind of call, in the name column only.
        EXPECT_FALSE(model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_FALSE(model()->index(row, 1).data(Qt::DecorationRole).isValid());
    }
    const auto image = [this](int row) {
        return model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    };
    // Each of the three kinds of call (missed, incoming, outgoing) has its own image.
    EXPECT_NE(image(0), image(1));
    EXPECT_NE(image(1), image(2));
    EXPECT_NE(image(0), image(2));

    // The view's own sorting is off; header clicks sort through the history, and no indicator
    // shows until the first click.
    EXPECT_FALSE(list()->isSortingEnabled());
    EXPECT_FALSE(list()->rootIsDecorated());
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(header()->sectionsMovable());
    EXPECT_FALSE(header()->isSortIndicatorShown());
}

TEST_F(CallsPageTest, ColumnWidthsComeFromTheSettingsAndAResizeIsStored)
{
    // A stored width of 222 is used. The negative width of column 3 is ignored, and that column
    // keeps its default.
    open(u"callsWidth1=222\r\ncallsWidth3=-4\r\n"_s);
    // Column 1 at 222 from the settings, the rest at their defaults, column 3 included despite its
    // stored -4.
    const int widths[] = {160, 222, 135, 70, 120};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(header()->sectionSize(column), widths[column]) << column;
    // Applying the stored widths does not count as a change to save.
    EXPECT_EQ(host.saveRequests, 0);

    // A user resize is written into the settings at once and asks the host for one save.
    header()->resizeSection(2, 150);
    EXPECT_EQ(settings.callsWidth2, 150);
    EXPECT_EQ(settings.callsWidth1, 222);
    EXPECT_EQ(host.saveRequests, 1);
}

TEST_F(CallsPageTest, HeaderClicksSortThroughTheHistoryAndShowItsOrder)
{
    open();
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    clickHeader(CallColumn::Number);
    EXPECT_EQ(history->sortColumn(), CallColumn::Number);
    EXPECT_EQ(names(), (QStringList{u"Ann"_s, u"Bob"_s, u"Carol <b>"_s}));
    EXPECT_TRUE(header()->isSortIndicatorShown());
    EXPECT_EQ(header()->sortIndicatorSection(), CallColumn::Number);
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // Up for ascending, whatever the style's habit.
    EXPECT_EQ(ArrowPointsUp(header(), CallColumn::Number), true);
    EXPECT_EQ(ArrowPointsUp(header(), CallColumn::Name), std::nullopt);

    // A second click on the same column turns the order around, and each click resets the model
    // once.
    clickHeader(CallColumn::Number);
    EXPECT_EQ(names(), (QStringList{u"Carol <b>"_s, u"Bob"_s, u"Ann"_s}));
    EXPECT_EQ(header()->sortIndicatorSection(), CallColumn::Number);
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(ArrowPointsUp(header(), CallColumn::Number), false);
    EXPECT_EQ(resets.count(), 2);

    // Bob's time text comes first as text; the column orders by the times themselves.
    ASSERT_LT(QString::compare(cell(1, CallColumn::Time), cell(2, CallColumn::Time)), 0);
    // A new column starts ascending and orders by timestamp: Ann late yesterday, Bob at 00:30,
    // Carol at 14:00.
    clickHeader(CallColumn::Time);
    EXPECT_EQ(names(), (QStringList{u"Ann"_s, u"Bob"_s, u"Carol <b>"_s}));
    EXPECT_EQ(header()->sortIndicatorSection(), CallColumn::Time);
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(CallsPageTest, FilterBoxFiltersAndEscapeEmptiesItWithoutClosingTheWindow)
{
    open();
    QLineEdit *filter = page->filterBox();
    filter->setFocus();
    // The filter goes to the history as typed, and the uppercase "BO" matches Bob.
    QTest::keyClicks(filter, u"BO"_s);
    EXPECT_EQ(history->filter(), u"BO"_s);
    EXPECT_EQ(names(), (QStringList{u"Bob"_s}));

    // Escape in a filled box empties it and clears the history's filter.
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_TRUE(history->filter().isEmpty());
    EXPECT_EQ(model()->rowCount(), 3);
    // An empty box still takes Escape.
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_EQ(window->rejects, 0);

    // Elsewhere on the page Escape cancels the window.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_EQ(window->rejects, 1);

    // A filter cleared by the history itself empties the box without filtering again.
    QTest::keyClicks(filter, u"40"_s);
    // Clearing from the history resets the model once and empties the box, which does not filter
    // again.
    QSignalSpy resets(history.get(), &CallHistory::reset);
    history->setFilter(QString());
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(resets.count(), 1);
    QTest::keyClicks(filter, u"4"_s);
    // clearFilterBox() empties only the box; the history keeps the filter "4".
    page->clearFilterBox();
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(history->filter(), u"4"_s);
}

TEST_F(CallsPageTest, DefaultActionFollowsTheSettingAndTheKindOfCall)
{
    using Call = FakeHost::Call;
    using Message = FakeHost::Message;
    struct Case
    {
        const char *defaultAction;
        bool singleMode;
        bool call; // else a message
        bool video;
    };
    // "call" and "video" call, "message" and unknown actions send a message, and an empty action
    // calls in single-call mode but sends a message otherwise.
    const Case cases[] = {
        {"call", false, true, false},     {"video", true, true, true}, {"message", true, false, false},
        {"anything", true, false, false}, {"", true, true, false},     {"", false, false, false},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.defaultAction << "\" single mode " << c.singleMode);
        settings.defaultAction = QString::fromLatin1(c.defaultAction);
        settings.singleMode = c.singleMode;
        host.clear();
        // Missed and incoming calls are dialed as they are, outgoing ones through the dial plan.
        for (int row = 0; row < 3; ++row)
            doubleClick(rowCentre(row));
        select({2});
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Return);
        if (c.call) {
            EXPECT_EQ(host.calls,
                      (std::vector<Call>{{u"400"_s, c.video, true},
                                         {u"300@other.host"_s, c.video, true},
                                         {u"200"_s, c.video, false},
                                         {u"200"_s, c.video, false}}));
            EXPECT_TRUE(host.messages.empty());
        } else {
            EXPECT_EQ(host.messages,
                      (std::vector<Message>{
                          {u"400"_s, true}, {u"300@other.host"_s, true}, {u"200"_s, false}, {u"200"_s, false}}));
            EXPECT_TRUE(host.calls.empty());
        }
    }
}

TEST_F(CallsPageTest, CallsWaitForThePhonePageInSingleCallMode)
{
    open();
    // One active call, so single-call mode applies to the commands below.
    host.activeCalls = 1;
    select({1});
    struct Case
    {
        bool singleMode;
        int command;
        int calls;
        int phoneTabs;
        int messages;
    };
    // In single-call mode, with a call active, a call or video call only switches to the Phone
    // page, while a message goes through. Outside that mode, calls are placed.
    const Case cases[] = {
        {true, ListCommand::Call, 0, 1, 0},       {true, ListCommand::VideoCall, 0, 1, 0},
        {true, ListCommand::Message, 0, 0, 1},    {false, ListCommand::Call, 1, 0, 0},
        {false, ListCommand::VideoCall, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " single mode " << c.singleMode);
        host.clear();
        settings.singleMode = c.singleMode;
        page->runCommand(c.command);
        EXPECT_EQ(host.calls.size(), size_t(c.calls));
        EXPECT_EQ(host.phoneTabs, c.phoneTabs);
        EXPECT_EQ(host.messages.size(), size_t(c.messages));
    }
    // Without a selection nothing happens.
    host.clear();
    list()->clearSelection();
    // With no selection no command acts, and Delete removes no record.
    for (const int command : {ListCommand::Call, ListCommand::Message, ListCommand::Copy, ListCommand::Delete})
        page->runCommand(command);
    EXPECT_TRUE(host.calls.empty() && host.messages.empty() && host.phoneTabs == 0);
    EXPECT_EQ(history->count(), 3);
}

TEST_F(CallsPageTest, ContextMenuEnablesTheRowCommandsOnlyWithASelection)
{
    open();
    // Zero marks a separator; the other entries are the command ids the actions carry in their
    // data.
    const int expected[] = {
        ListCommand::Call,  ListCommand::VideoCall, ListCommand::Message, 0, ListCommand::Copy, ListCommand::Delete, 0,
        ListCommand::Export};
    const QString texts[] = {u"Call"_s, u"Video Call"_s, u"Message"_s, {}, u"Copy"_s, u"Delete"_s, {}, u"Export"_s};
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a row selected" : "nothing selected");
        if (selected)
            select({0});
        const std::unique_ptr<QMenu> menu = page->contextMenu();
        const QList<QAction *> actions = menu->actions();
        ASSERT_EQ(actions.size(), 8);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(actions[i]->isSeparator(), expected[i] == 0);
            if (expected[i] == 0)
                continue;
            EXPECT_EQ(actions[i]->data().toInt(), expected[i]);
            EXPECT_EQ(actions[i]->text(), Translate(texts[i]));
            // Export works on the whole list, so it is the only item enabled without a selection.
            EXPECT_EQ(actions[i]->isEnabled(), selected || expected[i] == ListCommand::Export);
        }
    }

    // The menu's items run their commands.
    const std::unique_ptr<QMenu> menu = page->contextMenu();
    // The first item is Call, and with row 0 selected it places one call.
    menu->actions()[0]->trigger();
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(CallsPageTest, MenuOpensAtTheMouseOrFromTheKeyboardAtTheSelectedRowOrTheListCorner)
{
    open();
    const QPoint mouse = list()->viewport()->mapToGlobal(rowCentre(2));
    // A mouse-triggered menu opens at the mouse's global position.
    QContextMenuEvent click(QContextMenuEvent::Mouse, rowCentre(2), mouse);
    QApplication::sendEvent(list()->viewport(), &click);
    // The page keeps the open menu as a child named listMenu, which lets the test find it.
    QMenu *opened = page->findChild<QMenu *>(u"listMenu"_s);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->pos(), mouse);
    opened->close();
    // A closed menu is deleted later, so the deferred deletions are run before the next menu
    // opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a row selected" : "nothing selected");
        if (selected)
            select({1});
        // From the keyboard, the menu opens 40 by 8 pixels inside the selected row's top left, or
        // at 10 by 26 in the list with nothing selected.
        const QPoint expected = selected
            ? list()->viewport()->mapToGlobal(list()->visualRect(model()->index(1, 0)).topLeft() + QPoint(40, 8))
            : list()->mapToGlobal(QPoint(10, 26));
        // The event's own positions are ignored for keyboard menus.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), list()->mapToGlobal(QPoint()));
        QApplication::sendEvent(list(), &event);
        auto *menu = page->findChild<QMenu *>(u"listMenu"_s);
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->pos(), expected);
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After its deferred deletion no listMenu is left on the page.
        EXPECT_FALSE(page->findChild<QMenu *>(u"listMenu"_s));
    }
}

TEST_F(CallsPageTest, CopyPutsTheNumberOnTheClipboard)
{
    open();
    // With rows 2 and 1 selected, the clipboard gets row 1's number and nothing else.
    select({2, 1});
    page->runCommand(ListCommand::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"300@other.host"_s);
}

TEST_F(CallsPageTest, DeleteRemovesTheSelectedRowsWithoutAsking)
{
    open();
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    select({0, 2});
    // Deletes at once, with no confirmation dialog.
    page->runCommand(ListCommand::Delete);
    EXPECT_EQ(names(), (QStringList{u"Bob"_s}));
    // Each deleted row is removed on its own, without a model reset.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    // Deleted records stay in the INI as "null" once the writes finish, and Bob's record is
    // untouched.
    store->waitForWrites();
    EXPECT_EQ(stored(0), u"null"_s);
    EXPECT_EQ(stored(2), u"null"_s);
    EXPECT_NE(stored(1), u"null"_s);
}

TEST_F(CallsPageTest, NewCallsAreInsertedRowsAndANewDayRefreshesTheTimes)
{
    open();
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    // A new call is inserted at the top, row 0, with no reset or data change.
    history->AddCall(u"sip:500@sip.example"_s, u"Dan"_s, CallLogEntry::Outgoing, u"a"_s);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(cell(0, CallColumn::Name), u"Dan"_s);

    // The duration is set through the call's id "a" and changes only that row, which starts at
    // column 0.
    history->SetCallDuration(u"a"_s, 5);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model()->index(0, 0));
    EXPECT_EQ(cell(0, CallColumn::Duration), u"0:05"_s);

    // The first call of the next day: yesterday's times get their date.
    changed.clear();
    const QString before = cell(0, CallColumn::Time);
    // A day later, the first new call rewrites the Time column of every row (0 to 4, with the two
    // new ones) in one change, so yesterday's times gain their date.
    now += 24 * 3600;
    history->AddCall(u"sip:600@sip.example"_s, u"Eve"_s, CallLogEntry::Incoming, u"b"_s);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model()->index(0, CallColumn::Time));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model()->index(4, CallColumn::Time));
    EXPECT_NE(cell(1, CallColumn::Time), before);
    // A second call on the same day changes nothing more.
    history->AddCall(u"sip:700@sip.example"_s, u"Fay"_s, CallLogEntry::Incoming, u"c"_s);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CallsPageTest, ExportWritesEveryRecordToTheChosenFile)
{
    struct Case
    {
        const char *label;
        QString chosen;
        bool xml;
        QString written;
    };
    // A missing extension is added to match the format, and a different extension is kept.
    const Case cases[] = {
        {"CSV without extension", u"calls"_s, false, u"calls.csv"_s},
        {"XML without extension", u"calls"_s, true, u"calls.xml"_s},
        {"XML with another extension", u"calls.txt"_s, true, u"calls.txt"_s},
    };
    open();
    // Sorting by name first, so the expected records follow the shown order, not the stored one.
    clickHeader(CallColumn::Name);
    std::vector<CallLogEntry> shown;
    for (int row = 0; row < history->count(); ++row)
        shown.push_back(history->entry(row));
    QTemporaryDir out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = out.filePath(c.chosen);
        // The chooser stands in for the file dialog; the page calls it on each export.
        page->setExportChooser([&] { return CallsPage::ExportTarget{path, c.xml}; });
        // A filter does not narrow the export; it is cleared.
        QTest::keyClicks(page->filterBox(), u"Ann"_s);
        page->runCommand(ListCommand::Export);
        EXPECT_TRUE(page->filterBox()->text().isEmpty());
        EXPECT_TRUE(history->filter().isEmpty());

        QFile file(out.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (c.xml) {
            // The bytes must match the shared CSV and XML writers fed with the same records in the
            // same order.
            EXPECT_EQ(bytes, CallsXml(shown));
        } else {
            const QTemporaryDir reference;
            ASSERT_TRUE(WriteCallsCsv(reference.filePath(u"r.csv"_s), shown));
            QFile expected(reference.filePath(u"r.csv"_s));
            ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
            EXPECT_EQ(bytes, expected.readAll());
        }
    }
    // The rows in the order shown: sorted by name.
    EXPECT_EQ(shown.front().name, u"Ann"_s);
    EXPECT_EQ(shown.back().name, u"Carol <b>"_s);
}

TEST_F(CallsPageTest, ExportCancelledOrUnwritable)
{
    open();
    std::vector<QString> warnings;
    page->setWarning([&](const QString &text) { warnings.push_back(text); });

    QTest::keyClicks(page->filterBox(), u"Ann"_s);
    // No target chosen: the export is cancelled, and the filter stays as typed with no warning.
    page->setExportChooser([] { return std::nullopt; });
    page->runCommand(ListCommand::Export);
    EXPECT_EQ(page->filterBox()->text(), u"Ann"_s);
    EXPECT_TRUE(warnings.empty());

    const QTemporaryDir out;
    // The folders in this path do not exist, so each format's write fails.
    const QString path = out.filePath(u"missing/folder/calls.csv"_s);
    for (const bool xml : {false, true}) {
        page->setExportChooser([&] { return CallsPage::ExportTarget{path, xml}; });
        page->runCommand(ListCommand::Export);
    }
    // One warning per failed export, each naming the path.
    ASSERT_EQ(warnings.size(), 2u);
    for (const QString &text : warnings)
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
}

} // namespace
