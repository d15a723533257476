/*
 * Exercises the phone's main window and its free placement helpers under Google Test, with real
 * widgets. The fixture writes an INI file into a temporary folder, loads it into the process-wide
 * settings and builds a CmainDlg on a FakeEngine. Unless a test asks for the real CallControl,
 * every call operation the window requests goes to RecordingCalls, which appends one line of text
 * per operation to the fixture's calls vector. Events are posted to the window and delivered at
 * once, so each check sees their effect right away. start must run before build, and TearDown
 * destroys the window, flushes deferred deletes and resets the shared AppSettings so one test's
 * state never reaches the next.
 */
#include "ui/main_dlg.h"

#include "app/main_menu.h"
#include "app/media_keys.h"
#include "app/power_monitor.h"
#include "app/recording_jobs.h"
#include "app/remote_command.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "devices/hid.h"
#include "sip/engine_control.h"
#include "ui/call_control.h"
#include "ui/elided_text_button.h"
#include "ui/icon_button.h"
#include "ui/messages_dlg.h"
#include "ui/plain_text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "tests/unit/fake_engine.h"
#include "tests/unit/fake_hid.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Registered while static objects are initialised, so the widget environment exists before any
// test runs; the pointer itself is never read again, which is why it carries the attribute.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// ---- Placement -----------------------------------------------------------------------------------

struct PlacementCase
{
    // Passed to SCOPED_TRACE so that a failing row is named in the test output.
    const char *name;
    // The stored main-window geometry. The rows show the rule: a width or height of zero means no
    // stored size, and a position only counts as unset when both coordinates are zero.
    int mainX, mainY, mainW, mainH;
    // Width taken up beside the window by side shortcuts; the default place moves left by exactly
    // this much, as in 1620 - 140 = 1480.
    int extraWidth;
    QRect expected;
};

// The expected rects, traced from the primary work area: with nothing stored, the current 300x600
// goes to the bottom right, at x = 1920 - 300 = 1620 and y = 1040 - 600 = 440. Stored positions
// are clamped to the virtual screen rather than the work area: y 5000 becomes 1080 - 600 = 480 and
// x 10000 becomes 3840 - 300 = 3540. For a window 1200 tall the lower clamp is applied last, so y
// = 1080 - 1200 = -120 wins over 0.
TEST(PlaceMainWindow, KeepsTheWindowOnTheScreens)
{
    // Two screens side by side; the primary's work area leaves a 40-pixel panel at the bottom.
    ScreenLayout screens;
    // The first work area is 40 pixels shorter than the virtual screen. That gap is what tells
    // apart the default place, which uses the work area, from the clamp, which uses the virtual
    // screen.
    screens.workAreas = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1080)};
    screens.virtualScreen = QRect(0, 0, 3840, 1080);
    // The window's present size, used whenever the stored width or height is zero.
    const QSize current(300, 600);
    const PlacementCase cases[] = {
        {"nothing stored: bottom right of the work area", 0, 0, 0, 0, 0, QRect(1620, 440, 300, 600)},
        {"side shortcuts shift it left", 0, 0, 0, 0, 140, QRect(1480, 440, 300, 600)},
        {"stored size", 0, 0, 320, 700, 0, QRect(1600, 340, 320, 700)},
        {"inside stays", 100, 200, 0, 0, 0, QRect(100, 200, 300, 600)},
        {"far right is flush with the right edge", 10000, 200, 0, 0, 0, QRect(3540, 200, 300, 600)},
        {"left of all screens", -500, 200, 0, 0, 0, QRect(0, 200, 300, 600)},
        {"below all screens", 100, 5000, 0, 0, 0, QRect(100, 480, 300, 600)},
        {"above all screens", 100, -70, 0, 0, 0, QRect(100, 0, 300, 600)},
        {"only one coordinate zero is a position", 0, 5, 0, 0, 0, QRect(0, 5, 300, 600)},
        {"taller than the screen: the upper bound wins", 100, 10, 0, 1200, 0, QRect(100, -120, 300, 1200)},
    };
    // Each row gets a fresh AppSettings, so the fields set for one row never leak into the next.
    for (const PlacementCase &row : cases) {
        SCOPED_TRACE(row.name);
        AppSettings settings;
        settings.mainX = row.mainX;
        settings.mainY = row.mainY;
        settings.mainW = row.mainW;
        settings.mainH = row.mainH;
        EXPECT_EQ(PlaceMainWindow(settings, current, row.extraWidth, screens), row.expected);
    }
}

// One row of the call-window placement table, in the same form as PlacementCase.
struct CallWindowPlacementCase
{
    const char *name;
    // The stored call-window geometry. A zero size falls back to 550 wide and as tall as the main
    // window, as the first row shows.
    int messagesX, messagesY, messagesW, messagesH;
    QRect expected;
    // The position the settings hold after placement. PlaceCallWindow writes back the place it
    // chose when none was stored, and leaves a stored one untouched even when it had to clamp it.
    QPoint stored;
};

// With nothing stored the window sits left of the main window: x = 1620 - 550 = 1070, with y and
// height taken from the main window. With a stored size of 640x400, x = 1620 - 640 = 980. A stored
// x of 9000 is shown at 3840 - 640 = 3200, yet 9000 stays in the settings.
TEST(PlaceCallWindow, BesideTheMainWindowAndOnTheScreens)
{
    ScreenLayout screens;
    screens.workAreas = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1080)};
    screens.virtualScreen = QRect(0, 0, 3840, 1080);
    // The main window at the default place that the first placement test computes.
    const QRect main(1620, 440, 300, 600);
    const CallWindowPlacementCase cases[] = {
        {"nothing stored: left of the main window, as tall", 0, 0, 0, 0, QRect(1070, 440, 550, 600), {1070, 440}},
        {"stored size, still left of the main window", 0, 0, 640, 400, QRect(980, 440, 640, 400), {980, 440}},
        {"stored place and size", 100, 200, 640, 400, QRect(100, 200, 640, 400), {100, 200}},
        {"far right is flush with the right edge", 9000, 200, 640, 400, QRect(3200, 200, 640, 400), {9000, 200}},
        {"left of and above all screens", -800, -90, 640, 400, QRect(0, 0, 640, 400), {-800, -90}},
        {"below all screens", 100, 5000, 640, 400, QRect(100, 680, 640, 400), {100, 5000}},
        {"only one coordinate zero is a position", 0, 5, 0, 0, QRect(0, 5, 550, 600), {0, 5}},
        {"taller than the screen: the upper bound wins", 100, 10, 640, 1300, QRect(100, -220, 640, 1300), {100, 10}},
    };
    for (const CallWindowPlacementCase &row : cases) {
        SCOPED_TRACE(row.name);
        AppSettings settings;
        settings.messagesX = row.messagesX;
        settings.messagesY = row.messagesY;
        settings.messagesW = row.messagesW;
        settings.messagesH = row.messagesH;
        EXPECT_EQ(PlaceCallWindow(settings, main, screens), row.expected);
        // Checks the write-back: the default place is stored, and a stored place is kept as given.
        EXPECT_EQ(QPoint(settings.messagesX, settings.messagesY), row.stored);
    }
    // Left of a main window at the left edge: on the screen, and stored where it was meant to go.
    AppSettings settings;
    // Next to a main window at x 0 the wanted x is 0 - 550 = -550. The window is clamped to 0, but
    // the settings keep -550.
    EXPECT_EQ(PlaceCallWindow(settings, QRect(0, 0, 300, 600), screens), QRect(0, 0, 550, 600));
    EXPECT_EQ(settings.messagesX, -550);
}

// ---- The window ----------------------------------------------------------------------------------

// An INI text: [Settings] with accountId and the extra lines, then the accounts.
QString Ini(const QString &settings, const QString &accounts)
{
    // The accounts text follows the settings lines directly, so the settings text has to end in a
    // newline.
    return u"[Settings]\n"_s + settings + accounts;
}

// A single account on a loopback server; used as Account1.
const QString kAlice = uR"([Account1]
server=127.0.0.1:25999
username=alice
domain=sip.test
)"_s;

// The second account has no label and no server, and the menu shows it as username@domain.
const QString kOfficeAndBob = uR"([Account1]
label=Office
server=127.0.0.1:25999
username=alice
domain=sip.test
[Account2]
username=bob
domain=example.test
)"_s;

// accountId=1 makes Account1 the active account, which the menu then shows checked.
const QString kOneAccount = Ini(u"accountId=1\n"_s, kAlice);

// Records the call operations the window asks for.
class RecordingCalls : public CallHandling
{
public:
    // Holds a reference to the log rather than a copy. The log is the fixture's calls vector, and
    // TearDown destroys the window that owns this object before the fixture's members go away.
    explicit RecordingCalls(std::vector<std::string> &log)
        : m_log(log)
    { }

    // Reports success, as though a ringing call had been found and answered.
    bool answerFirstRinging() override
    {
        m_log.emplace_back("answerFirstRinging");
        return true;
    }
    void hangupAll() override { m_log.emplace_back("hangupAll"); }
    // keepHeld appends " keep", so the two kinds of hang-up can be told apart in the log.
    void hangUpCalls(bool keepHeld) override { m_log.push_back(keepHeld ? "hangUpCalls keep" : "hangUpCalls"); }
    void cancelOutgoing() override { m_log.emplace_back("cancelOutgoing"); }
    void toggleHold() override { m_log.emplace_back("toggleHold"); }
    void transferTo(const QString &target, int mode) override
    {
        // Produces entries such as "transfer 201 0", which the remote command table expects.
        m_log.push_back("transfer " + target.toStdString() + " " + std::to_string(mode));
    }
    bool makeCall(const QString &number, bool video, bool asIs, QWidget *) override
    {
        // The suffixes always come in this order, for example "call 200 video as is".
        m_log.push_back("call " + number.toStdString() + (video ? " video" : "") + (asIs ? " as is" : ""));
        return true;
    }
    void answer(int callId, int mode) override
    {
        m_log.push_back("answer " + std::to_string(callId) + " " + std::to_string(mode));
    }
    bool sendTextMessage(const QString &number, const QString &text) override
    {
        m_log.push_back("message " + number.toStdString() + " " + text.toStdString());
        return true;
    }

    // Not asked for by these tests.
    bool openMessage(const QString &, bool, QWidget *) override { return false; }
    void refuse(int, int) override { }
    void hangup(int) override { }
    void endCall() override { }
    int activeCallCount() const override { return 0; }
    void sendDtmf(const QString &) override { }
    bool toggleRecording() override { return false; }
    bool hasSelectedCall() const override { return false; }
    void incomingCall(int) override { }
    void callState(CallEvent &) override { }
    void callMediaState(CallEvent &) override { }
    void transferStatus(TransferStatus &) override { }
    void dtmfDigit(int, char) override { }
    void callInfo(const CallInfoMessage &) override { }
    void pager(PagerMessage &) override { }
    void pagerStatus(PagerMessage &) override { }
    void playSound(const SoundRequest &) override { }
    void stopTone() override { }
    void soundEnded() override { }
    void callTabUpdate(int) override { }
    void stopCallActivity() override { }

private:
    std::vector<std::string> &m_log;
};

// Shared setup for the window tests: a temporary settings folder, the window, a raw pointer to its
// fake engine, the call log, and a count of debounced saves.
class MainDlgTest : public ::testing::Test
{
protected:
    // The order matters. The window goes first, while the settings it was built on still hold.
    // Flushing DeferredDelete then frees objects scheduled with deleteLater, such as popups and
    // boxes. Last, the settings are reset, because appSettings is shared by the whole process.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    // Loads the process-wide settings from a fresh INI file with this text and builds the window
    // on a fake engine.
    void start(const QString &iniText)
    {
        // The paths point into this test's temporary folder, so each test gets its own INI file.
        const SettingsPaths paths = PortablePaths(dir);
        // The text is converted to CRLF line ends before the UTF-16 write. A failed write stops
        // start only; gtest returns from the helper, and the test carries on.
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, QString(iniText).replace(u"\n"_s, u"\r\n"_s)));
        // Loads the file into the process-wide store; the tests then read and change the result
        // through appSettings().
        settingsStore().load(paths);
    }

    // With recordCalls the call operations are only recorded; otherwise the phone's own call
    // control runs, with its call window.
    void build(bool recordCalls = true)
    {
        // The engine moves into the window, and fake keeps a raw pointer to it. That pointer is
        // valid only while window lives.
        auto engine = std::make_unique<FakeEngine>();
        fake = engine.get();
        window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        // The saver counts calls instead of writing anything and reports success. The geometry
        // test relies on the 200 passed with it: it waits 400 ms to see the single save.
        window->setSettingsSaver(
            [this] {
                ++saves;
                return true;
            },
            200);
        // Without recordCalls the window keeps the call handling it built itself, and callWindow()
        // reaches that.
        if (recordCalls)
            window->setCallHandling(std::make_unique<RecordingCalls>(calls));
    }

    MessagesDlg *callWindow() const
    {
        // The dynamic_cast yields null while RecordingCalls is installed, so callWindow() returns
        // null in that case.
        auto *control = dynamic_cast<CallControl *>(&window->callHandling());
        return control ? control->messagesDlg() : nullptr;
    }

    // The window's own call control instead of the recording stand-in.
    void useRealCalls()
    {
        // Replaces the recorder with a CallControl built on the window's engine control and the
        // shared settings, and hands it the window's call history.
        auto control = std::make_unique<CallControl>(*window, window->engineControl(), appSettings());
        control->setCallHistory(&window->callHistory());
        window->setCallHandling(std::move(control));
    }

    void showWindow()
    {
        window->showAtStart();
        // Waits until the window manager activates the window, since the key and focus checks
        // depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void post(QEvent *event)
    {
        // Delivers the event in two passes: the second pass delivers events that handlers posted
        // during the first.
        QCoreApplication::postEvent(window.get(), event);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    // In the tray, or minimised where there is no tray (the offscreen platform has none).
    bool putAway() const { return !window->isVisible() || window->isMinimized(); }

    // One menu item: its text, the command number stored in the action's data, and its check
    // state.
    struct Line
    {
        QString text;
        int command = 0;
        bool checked = false;
    };
    // The menu as lines; a separator is an empty text.
    std::vector<Line> menuLines()
    {
        std::vector<Line> lines;
        // Builds a new menu on every call, so it reflects the settings at that moment; the
        // unique_ptr frees it on return.
        const std::unique_ptr<QMenu> menu = window->buildMainMenu();
        for (QAction *action : menu->actions())
            lines.push_back(
                {action->isSeparator() ? QString() : action->text(), action->data().toInt(), action->isChecked()});
        return lines;
    }

    // Removed together with its files when the fixture is destroyed.
    QTemporaryDir dir;
    FakeEngine *fake = nullptr;
    std::unique_ptr<CmainDlg> window;
    std::vector<std::string> calls;
    // Counts calls to the settings saver that build() installs.
    int saves = 0;
};

// The window starts on tab 0, with the Phone page visible and the Logs page hidden.
TEST_F(MainDlgTest, HasThreePagesAndTheMenuButton)
{
    start(kOneAccount);
    build();
    showWindow();
    const auto *tabs = window->findChild<QTabBar *>(u"tabs"_s);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabToolTip(0), u"Phone"_s);
    EXPECT_TRUE(window->dialer()->isVisible());
    EXPECT_FALSE(window->findChild<QWidget *>(u"logsPage"_s)->isVisible());
    EXPECT_TRUE(window->findChild<QWidget *>(u"menuButton"_s));
    // Before the engine runs the status line shows the name alone.
    EXPECT_EQ(window->statusText(), u"Halcyra"_s);
}

// Five moves 20 ms apart cover about 100 ms. No save happens during that time; one save comes
// about 400 ms later and stores the last position. The first 300 ms wait lets any save triggered
// by showing the window finish before the count is reset.
TEST_F(MainDlgTest, SeveralGeometryChangesWithinTheDelayGiveOneSave)
{
    start(kOneAccount);
    build();
    showWindow();
    QTest::qWait(300);
    saves = 0;
    for (int i = 1; i <= 5; ++i) {
        window->move(100 + 10 * i, 120);
        QTest::qWait(20);
    }
    EXPECT_EQ(saves, 0);
    QTest::qWait(400);
    EXPECT_EQ(saves, 1);
    // X is compared with the frame geometry, since the stored value is the frame's position; Y
    // with the value passed to move.
    EXPECT_EQ(appSettings().mainX, window->frameGeometry().x());
    EXPECT_EQ(appSettings().mainY, 120);

    // A resize also goes through the delayed save and stores the new width.
    window->resize(window->width() + 30, window->height() + 40);
    QTest::qWait(400);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(appSettings().mainW, window->width());
}

// Moves made before the window is shown start no save, and mainX keeps its default of 0.
TEST_F(MainDlgTest, MovesOfAHiddenWindowAreNotStored)
{
    start(kOneAccount);
    build();
    window->move(333, 444);
    QTest::qWait(300);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(appSettings().mainX, 0);
}

// The menu lists accounts first and general commands after them.
TEST_F(MainDlgTest, MenuFollowsTheAccounts)
{
    struct Case
    {
        const char *name;
        QString ini;
        std::vector<Line> expected;
    };
    // Rows: with no account and the local account enabled, the menu offers Add Account and Edit
    // Local Account. Once accounts exist, one item per account takes their place, carrying
    // MakeActive plus the account number, with the active one checked. In every row two separators
    // in a row come before Exit.
    const Case cases[] = {
        {"no account",
         Ini(u"enableLocalAccount=1\n"_s, QString()),
         {{u"Add Account..."_s, MenuCommand::AddAccount},
          {u"Edit Local Account\tCtrl+L"_s, MenuCommand::EditLocalAccount},
          {QString(), 0},
          {u"Settings\tCtrl+P"_s, MenuCommand::Settings},
          {u"Always on Top"_s, MenuCommand::AlwaysOnTop},
          {QString(), 0},
          {QString(), 0},
          {u"Exit\tCtrl+Q"_s, MenuCommand::Exit}}},
        {"one active account",
         kOneAccount,
         {{u"Make Active"_s, MenuCommand::MakeActive + 1, true},
          {QString(), 0},
          {u"Settings\tCtrl+P"_s, MenuCommand::Settings},
          {u"Always on Top"_s, MenuCommand::AlwaysOnTop},
          {QString(), 0},
          {QString(), 0},
          {u"Exit\tCtrl+Q"_s, MenuCommand::Exit}}},
        {"two accounts",
         Ini(u"accountId=1\nalwaysOnTop=1\n"_s, kOfficeAndBob),
         {{u"Office"_s, MenuCommand::MakeActive + 1, true},
          {u"bob@example.test"_s, MenuCommand::MakeActive + 2},
          {QString(), 0},
          {QString(), 0},
          {u"Settings\tCtrl+P"_s, MenuCommand::Settings},
          {u"Always on Top"_s, MenuCommand::AlwaysOnTop, true},
          {QString(), 0},
          {QString(), 0},
          {u"Exit\tCtrl+Q"_s, MenuCommand::Exit}}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row rewrites the INI file, reloads the settings and builds a new window; the window
        // is reset at the end of the row.
        start(row.ini);
        build();
        const std::vector<Line> lines = menuLines();
        // ASSERT ends the row before the loop could index past the shorter vector.
        ASSERT_EQ(lines.size(), row.expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].text, row.expected[i].text);
            EXPECT_EQ(lines[i].command, row.expected[i].command);
            EXPECT_EQ(lines[i].checked, row.expected[i].checked);
        }
        window.reset();
    }
}

// Choosing the account that is already active turns it off: accountId becomes 0, the engine drops
// the main account, and the menu item is no longer checked.
TEST_F(MainDlgTest, ChoosingTheActiveAccountLeavesNoneActive)
{
    start(kOneAccount);
    build();
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    ASSERT_GE(window->engineControl().mainAccountId(), 0);
    // MakeActive + 1 refers to account 1, the active one.
    window->runCommand(MenuCommand::MakeActive + 1);
    EXPECT_EQ(appSettings().accountId, 0);
    EXPECT_LT(window->engineControl().mainAccountId(), 0);
    EXPECT_FALSE(menuLines().front().checked);
}

// Always on Top toggles the setting and the window flag, keeps the window visible, and leads to a
// delayed save.
TEST_F(MainDlgTest, AlwaysOnTopToggles)
{
    start(kOneAccount);
    build();
    showWindow();
    window->runCommand(MenuCommand::AlwaysOnTop);
    EXPECT_TRUE(appSettings().alwaysOnTop);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    QTest::qWait(300);
    // Checked with GE rather than EQ, because showing the window may lead to a save of its own.
    EXPECT_GE(saves, 1);
}

// In hidden mode the window stays hidden and ignores every request that would open something.
TEST_F(MainDlgTest, HiddenModeOpensNothingByItself)
{
    start(Ini(u"accountId=1\nenableLocalAccount=1\n"_s, kAlice));
    appSettings().startHidden = true;
    build();
    // Not asked to start minimised and not a first run, yet startHidden still makes it start
    // minimised.
    window->decideStartMinimized(false, false);
    EXPECT_TRUE(window->startMinimized());
    window->showAtStart();
    EXPECT_FALSE(window->isVisible());

    window->runCommand(MenuCommand::AddAccount);
    // An editor request, such as the one an authentication failure sends, opens no account editor
    // in hidden mode.
    post(new EditAccountEvent(1));
    EXPECT_FALSE(window->accountEditor());
    post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
    EXPECT_FALSE(window->isVisible());
    // The menu has no Always on Top item in hidden mode.
    for (const Line &line : menuLines())
        EXPECT_NE(line.command, MenuCommand::AlwaysOnTop);
}

// Rule from the rows: the window starts minimised when asked to or when silent, but never on a
// first run.
TEST_F(MainDlgTest, StartsMinimizedOnlyWhenAsked)
{
    struct Case
    {
        bool minimized, firstRun, silent, expected;
    };
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, true}, {true, true, false, false},
        {false, false, true, true},   {false, true, true, false},
    };
    start(kOneAccount);
    build();
    for (const Case &row : cases) {
        // The trace prints the three flags of the row.
        SCOPED_TRACE(testing::Message() << row.minimized << row.firstRun << row.silent);
        appSettings().silent = row.silent;
        window->decideStartMinimized(row.minimized, row.firstRun);
        EXPECT_EQ(window->startMinimized(), row.expected);
    }
}

// A tray click hides the window and the next one shows it again on the tab it had.
TEST_F(MainDlgTest, TrayClickHidesAndShowsOnTheSameTab)
{
    start(kOneAccount);
    build();
    showWindow();
    window->selectTab(2);
    post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
    EXPECT_TRUE(putAway());
    post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
    EXPECT_FALSE(putAway());
    EXPECT_EQ(window->currentTab(), 2);

    // After a missed call the window comes up on the Logs tab.
    post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
    // The missed call is set while the window is hidden by the third click, so the fourth click
    // brings it back on tab 1 and clears the flag.
    window->setMissedCall(true);
    post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
    EXPECT_EQ(window->currentTab(), 1);
    EXPECT_FALSE(window->missedCall());
}

// Starting the account shows Connecting... with the user name. The status line changes to Online
// only when the registration event arrives.
TEST_F(MainDlgTest, RegistrationShowsOnlineInTheStatusBar)
{
    start(kOneAccount);
    build();
    showWindow();
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    // Delivers the events posted while the account started, so the status line is up to date.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->statusText(), u"Connecting..."_s);
    EXPECT_EQ(window->statusIdentity(), u"alice"_s);
    EXPECT_EQ(window->windowTitle(), u"Halcyra - alice"_s);

    const int account = window->engineControl().mainAccountId();
    // The fake account gets status 200 OK before the event that announces the registration is
    // posted.
    fake->accounts[account].statusCode = 200;
    fake->accounts[account].statusText = u"OK"_s;
    post(new RegStateEvent(200, account));
    EXPECT_EQ(window->statusText(), u"Online"_s);
}

// Ten quiet minutes make the phone away, in what it publishes and on the status line; the first
// input brings it back.
TEST_F(MainDlgTest, IdleChecksMakeThePhoneAwayAndBack)
{
    start(kOneAccount);
    build();
    qint64 idle = 3'600'000;
    // The window reads the source at each runIdleCheck. It captures idle by reference, so changing
    // idle below changes what the next check sees.
    window->setIdleSource([&] { return std::optional<qint64>(idle); });
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    const int account = window->engineControl().mainAccountId();
    fake->accounts[account].statusCode = 200;
    fake->accounts[account].statusText = u"OK"_s;
    post(new RegStateEvent(200, account));
    // Registering publishes once, as unknown activity with note Idle.
    EXPECT_EQ(fake->log.filter(u"publish"_s), QStringList{u"publish unknown Idle"_s});

    // Even with a long idle time, kQuietChecks checks leave the phone Online; it only turns Away
    // on the check after them.
    for (int check = 0; check < IdleCheck::kQuietChecks; ++check)
        window->runIdleCheck();
    EXPECT_EQ(window->publishedActivity(), PublishedActivity::Online);
    window->runIdleCheck();
    EXPECT_EQ(window->publishedActivity(), PublishedActivity::Away);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->statusText(), Translate(u"Away"_s));
    EXPECT_EQ(fake->log.filter(u"publish"_s).last(), u"publish away Away"_s);
    window->runIdleCheck();
    // A further quiet check publishes nothing new, so the list of publishes stays at two.
    EXPECT_EQ(fake->log.filter(u"publish"_s).size(), 2) << "away is published once";

    // A short idle time on the next check brings the phone back: it publishes unknown Idle again
    // and shows Online.
    idle = 300;
    window->runIdleCheck();
    EXPECT_EQ(window->publishedActivity(), PublishedActivity::Online);
    EXPECT_EQ(fake->log.filter(u"publish"_s).last(), u"publish unknown Idle"_s);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->statusText(), u"Online"_s);
}

// EditAccountEvent opens the account editor with the password field focused. A second request
// reuses the open editor rather than opening another.
TEST_F(MainDlgTest, AuthenticationFailureOpensTheEditorAtThePassword)
{
    start(kOneAccount);
    build();
    showWindow();
    post(new EditAccountEvent(1));
    AccountDlg *editor = window->accountEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->accountNumber(), 1);
    auto *password = editor->findChild<QLineEdit *>(u"password"_s);
    ASSERT_TRUE(password);
    // The editor's focus, which it has whenever it is the active window.
    EXPECT_EQ(editor->focusWidget(), password);

    // Asking again raises the same editor.
    post(new EditAccountEvent(0));
    EXPECT_EQ(window->accountEditor(), editor);
}

TEST_F(MainDlgTest, RingingPopupGoesWhenTheCallStopsRinging)
{
    start(kOneAccount);
    build();
    showWindow();
    ASSERT_TRUE(window->engineControl().StartEngine());
    CallSnapshot call;
    call.callId = 3;
    call.role = CallRole::Callee;
    call.state = CallState::Incoming;
    // The display name is quoted in the address, as an incoming INVITE carries it.
    call.remoteAddress = uR"("Bob" <sip:200@sip.test>)"_s;
    fake->calls[3] = call;

    post(new IncomingCallEvent(3));
    ASSERT_EQ(window->ringingPopups().size(), 1u);
    // The QPointer becomes null once the popup is deleted, which the last check relies on.
    QPointer<RinginDlg> popup = window->ringingPopups().front();
    EXPECT_EQ(popup->callId(), 3);
    // The same call does not get a second popup.
    post(new IncomingCallEvent(3));
    EXPECT_EQ(window->ringingPopups().size(), 1u);

    auto early = std::make_unique<CallEvent>();
    early->snapshot = call;
    early->snapshot.state = CallState::Early;
    post(new CallStateEvent(std::move(early)));
    // The Early state is still ringing, so the popup stays.
    EXPECT_EQ(window->ringingPopups().size(), 1u);

    auto connected = std::make_unique<CallEvent>();
    connected->snapshot = call;
    connected->snapshot.state = CallState::Confirmed;
    post(new CallStateEvent(std::move(connected)));
    EXPECT_TRUE(window->ringingPopups().empty());
    // The popup was scheduled with deleteLater, so it is only gone after the DeferredDelete flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

// The headset opens with the engine, shows the ringing popup on its ring LED, answers from its
// hook switch and is closed with its LEDs off when the engine stops.
TEST_F(MainDlgTest, TheHeadsetFollowsTheEngineAndTheCalls)
{
    start(kOneAccount);
    build();
    auto transport = std::make_unique<FakeHidTransport>();
    FakeHidTransport &devices = *transport;
    // One fake device at one path. The fake transport lists these values for it, and the
    // descriptor below defines its reports.
    devices.devices = {{u"/dev/hidraw5"_s, 0x0B0E, 0x0348, 0x0B, 0x05, u"GN"_s, u"Jabra"_s}};
    // Input report 1: an absolute hook switch in bit 0; output report 2: Off-Hook and Ring.
    devices.scripts[u"/dev/hidraw5"_s].descriptor
        = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
           0x95, 0x01, 0x09, 0x20, 0x81, 0x02, 0x95, 0x07, 0x81, 0x01, 0x85, 0x02, 0x05, 0x08,
           0x09, 0x17, 0x09, 0x18, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x01, 0xC0};
    HidDeviceScript &device = devices.scripts[u"/dev/hidraw5"_s];
    window->setHidTransport(std::move(transport));
    // Handing over the transport opens nothing; the device opens only when the engine starts.
    EXPECT_FALSE(window->hid().isOpen());

    ASSERT_TRUE(window->engineControl().StartEngine());
    ASSERT_TRUE(window->hid().isOpen());
    EXPECT_EQ(devices.opened, QStringList{u"/dev/hidraw5"_s});

    CallSnapshot call;
    call.callId = 3;
    call.role = CallRole::Callee;
    call.state = CallState::Incoming;
    call.remoteAddress = u"<sip:200@sip.test>"_s;
    fake->calls[3] = call;
    post(new IncomingCallEvent(3));
    auto early = std::make_unique<CallEvent>();
    early->snapshot = call;
    early->snapshot.state = CallState::Early;
    // Earlier writes are cleared, so only the write caused by the ringing state is compared.
    device.writes.clear();
    post(new CallStateEvent(std::move(early)));
    EXPECT_TRUE(window->hid().ringing());
    EXPECT_EQ(device.writes, (std::vector<std::vector<std::uint8_t>>{{0x02, 0x02}}));

    // A queued input report from the hook switch. poll() reads it, and the window answers ringing
    // call 3 with mode 0.
    device.reports.push_back(std::vector<std::uint8_t>{0x01, 0x01});
    window->hid().poll();
    EXPECT_EQ(calls, std::vector<std::string>{"answer 3 0"});

    auto connected = std::make_unique<CallEvent>();
    connected->snapshot = call;
    connected->snapshot.state = CallState::Confirmed;
    post(new CallStateEvent(std::move(connected)));
    // Once the call is connected, the ringing state of the device ends.
    EXPECT_FALSE(window->hid().ringing());

    device.writes.clear();
    // Stopping the engine writes the LED-off report and closes the device.
    window->engineControl().StopEngine();
    EXPECT_FALSE(window->hid().isOpen());
    EXPECT_EQ(device.writes, (std::vector<std::vector<std::uint8_t>>{{0x02, 0x00}}));
}

// No popup appears before the engine starts. After it starts, none appears either, because the
// fake engine has no call 3.
TEST_F(MainDlgTest, NoPopupWithoutTheEngineOrTheCall)
{
    start(kOneAccount);
    build();
    post(new IncomingCallEvent(3));
    EXPECT_TRUE(window->ringingPopups().empty());
    ASSERT_TRUE(window->engineControl().StartEngine());
    post(new IncomingCallEvent(3));
    EXPECT_TRUE(window->ringingPopups().empty());
}

TEST_F(MainDlgTest, MessageWaitingReachesThePhonePage)
{
    // The voicemail line joins Account1's section, because kAlice ends with a newline.
    start(Ini(u"accountId=1\n"_s, kAlice + u"voicemailNumber=*97\n"_s));
    build();
    showWindow();
    auto *waiting = window->dialer()->findChild<QWidget *>(u"voicemailWaiting"_s);
    ASSERT_TRUE(waiting);
    // A waiting count of 1 shows the indicator on the Phone page, and 0 hides it again.
    post(new MwiEvent(1));
    EXPECT_TRUE(waiting->isVisible());
    post(new MwiEvent(0));
    EXPECT_FALSE(waiting->isVisible());
}

// Keyboard shortcuts are routed from the focused widget to the window's actions.
TEST_F(MainDlgTest, KeysReachTheirHandlers)
{
    start(Ini(u"accountId=1\nenableLocalAccount=1\n"_s, kAlice));
    build();
    showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->engineControl().StartEngine());
    QSignalSpy exits(window.get(), &CmainDlg::exitRequested);

    // Falls back to the window itself when nothing has focus.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focus, Qt::Key_F2);
    QTest::keyClick(focus, Qt::Key_F4);
    QCoreApplication::processEvents();
    // F2 answers the first ringing call and F4 hangs up all calls, in that order.
    EXPECT_EQ(calls, (std::vector<std::string>{"answerFirstRinging", "hangupAll"}));

    // Ctrl+Tab moves to the next tab and also stores it as activeTab.
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->currentTab(), 1);
    EXPECT_EQ(appSettings().activeTab, 1);
    // Focus may have moved with the tab change, so the focused widget is looked up again.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->currentTab(), 0);

    // Ctrl+L opens the editor for account 0, the local account.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->accountEditor());
    EXPECT_EQ(window->accountEditor()->accountNumber(), 0);

    // Ctrl+Q pressed while the editor is active still reaches the window: it emits exitRequested
    // and hides the window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->accountEditor()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainDlgTest, AnswerMessagesReachTheCallHandling)
{
    start(kOneAccount);
    build();
    showWindow();
    ASSERT_TRUE(window->engineControl().StartEngine());
    // Each answer message passes its call id and mode straight to the call handling.
    post(new AnswerCallEvent(4, 1));
    post(new AnswerCallEvent(5, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"answer 4 1", "answer 5 0"}));
}

// Closing the window and pressing Escape only put it away; exitRequested is emitted by the Exit
// command alone.
TEST_F(MainDlgTest, CloseHidesAndExitEnds)
{
    start(kOneAccount);
    build();
    showWindow();
    QSignalSpy exits(window.get(), &CmainDlg::exitRequested);
    window->close();
    EXPECT_TRUE(putAway());
    EXPECT_EQ(exits.count(), 0);
    window->bringToFront();
    EXPECT_FALSE(putAway());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    EXPECT_TRUE(putAway());
    EXPECT_EQ(exits.count(), 0);
    window->runCommand(MenuCommand::Exit);
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(MainDlgTest, RemoteExitEndsTheApplication)
{
    start(kOneAccount);
    build();
    QSignalSpy exits(window.get(), &CmainDlg::exitRequested);
    // No engine yet: the sender is told to bring the window forward and nothing runs.
    EXPECT_EQ(window->acceptRemoteCommand(1, u"/exit"_s), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(exits.count(), 0);
    ASSERT_TRUE(window->engineControl().StartEngine());
    // Mode 3 also returns 1, while a quoted "/exit" in mode 1 returns 0. Only after the posted
    // events are delivered is exitRequested counted, once.
    EXPECT_EQ(window->acceptRemoteCommand(3, u"/exit"_s), 1);
    EXPECT_EQ(window->acceptRemoteCommand(1, u"\"/exit\""_s), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(exits.count(), 1);
}

// Texts from the command line, another start or a link reach the calls and the Phone page.
TEST_F(MainDlgTest, RemoteCommandsReachTheCallsAndThePhonePage)
{
    // Only the local account is used, and no regular account is active.
    start(Ini(u"accountId=0\nenableLocalAccount=1\n"_s, QString()));
    build();
    ASSERT_TRUE(window->engineControl().StartEngine());
    ASSERT_GE(window->engineControl().localAccountId(), 0);
    struct Case
    {
        const char *text;
        std::vector<std::string> expected;
    };
    // Each text has a "/" form and a "cvne:" form for the same command. "/transfer:" and "/dtmf:"
    // without a target do nothing. Quotes and the sip: scheme are removed before dialing. The
    // prefix is matched case-sensitively, so "CVNE:hold" is dialed as a number.
    const Case cases[] = {
        {"/answer", {"answerFirstRinging"}},
        {"cvne:answer", {"answerFirstRinging"}},
        {"/hangupall", {"hangUpCalls"}},
        {"cvne:hangupall", {"hangUpCalls"}},
        {"/hangupcalling", {"cancelOutgoing"}},
        {"cvne:hold", {"toggleHold"}},
        {"/transfer:201", {"transfer 201 0"}},
        {"cvne:transfer_202", {"transfer 202 0"}},
        {"/transfer:", {}},
        {"/dtmf:", {}},
        {"\"sip:bob@127.0.0.1:5070\"", {"call bob@127.0.0.1:5070"}},
        {"TEL:555 1234", {"message 555 1234"}},
        {"cvne:300", {"call 300"}},
        {"CVNE:hold", {"call CVNE:hold"}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.text);
        calls.clear();
        // Mode 1 handles the text at once and returns 0.
        EXPECT_EQ(window->acceptRemoteCommand(1, QString::fromUtf8(row.text)), 0);
        EXPECT_EQ(calls, row.expected);
    }

    // Mode 2 runs once the posted message is handled.
    calls.clear();
    EXPECT_EQ(window->acceptRemoteCommand(2, u"/answer"_s), 0);
    EXPECT_TRUE(calls.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"answerFirstRinging"});

    // The mute and level commands act as the Phone page's controls do.
    fake->log.clear();
    window->acceptRemoteCommand(1, u"cvne:micmute"_s);
    window->acceptRemoteCommand(1, u"cvne:speakmute"_s);
    // The joined engine log is printed when the check fails.
    EXPECT_TRUE(fake->log.contains(u"mic muted 1"_s)) << fake->log.join(u'|').toStdString();
    EXPECT_TRUE(fake->log.contains(u"speaker muted 1"_s));
    const int speaker = appSettings().volumeOutput;
    const int microphone = appSettings().volumeInput;
    window->acceptRemoteCommand(1, u"cvne:speakdown"_s);
    window->acceptRemoteCommand(1, u"cvne:micup"_s);
    EXPECT_LT(appSettings().volumeOutput, speaker);
    // GE, so the check still passes when micup leaves the input level unchanged.
    EXPECT_GE(appSettings().volumeInput, microphone);
    // A level command ends by sending the new volumes to the engine.
    EXPECT_TRUE(fake->log.last().startsWith(u"volumes"_s));
}

// A call target that arrives before registration waits; registration success dials it.
TEST_F(MainDlgTest, CallTargetWaitsForTheRegistration)
{
    start(kOneAccount);
    build();
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    const int account = window->engineControl().mainAccountId();
    ASSERT_GE(account, 0);
    // Two targets arrive before registration; only the later one, 201, is kept.
    window->acceptRemoteCommand(1, u"sip:200"_s);
    window->acceptRemoteCommand(1, u"201"_s);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window->remoteControl().pendingCallTarget(), u"201"_s);
    // A failed registration (401) dials nothing.
    fake->raiseRegState(account, 401, u"Unauthorized"_s);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(calls.empty());
    // The 200 answer dials the waiting target once and clears it.
    fake->raiseRegState(account, 200, u"OK"_s);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"call 201"});
    EXPECT_TRUE(window->remoteControl().pendingCallTarget().isEmpty());
    // Registered now: a target is called at once.
    window->acceptRemoteCommand(1, u"callto:202"_s);
    EXPECT_EQ(calls.back(), "call 202");
}

TEST_F(MainDlgTest, DialerPlacesARealCall)
{
    start(kOneAccount);
    build();
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    useRealCalls();
    // The real call control completes the number with the account's domain before asking the
    // engine.
    EXPECT_TRUE(window->makeCall(u"200"_s, false, false));
    ASSERT_FALSE(fake->log.filter(u"makeCall"_s).isEmpty());
    EXPECT_TRUE(fake->log.filter(u"makeCall"_s).front().contains(u"sip:200@sip.test"_s));
    EXPECT_EQ(window->activeCallCount(), 1);
    // Ending the call brings the active call count back to zero.
    window->endCall();
    EXPECT_EQ(window->activeCallCount(), 0);
}

// The Phone page's sliders, meters and mute buttons reach the engine; without it nothing moves.
TEST_F(MainDlgTest, SoundControlsReachTheEngine)
{
    start(kOneAccount);
    build();
    int microphone = -1;
    int speaker = -1;
    // Without the engine, volume changes reach nothing, and levels() fails without touching its
    // outputs.
    window->setOutputVolume(80);
    EXPECT_FALSE(window->levels(microphone, speaker));
    EXPECT_TRUE(fake->log.filter(u"volumes"_s).isEmpty());
    ASSERT_TRUE(window->engineControl().StartEngine());
    // The input level is set directly in the settings. setOutputVolume sends it along with the new
    // output, giving "volumes 80 30"; setInputVolume then sends the stored output with 40.
    appSettings().volumeInput = 30;
    window->setOutputVolume(80);
    window->setInputVolume(40);
    window->setMicrophoneMuted(true);
    window->setSpeakerMuted(false);
    EXPECT_EQ(fake->log.filter(u"volumes"_s),
              (QStringList{u"volumes 80 30"_s, u"volumes %1 40"_s.arg(appSettings().volumeOutput)}));
    EXPECT_TRUE(fake->log.contains(u"mic muted 1"_s));
    EXPECT_TRUE(fake->log.contains(u"speaker muted 0"_s));
    // levels() needs a confirmed call. The fake then reports 25 for the microphone and 75 for the
    // speaker.
    fake->levels = {25, 75};
    CallSnapshot call;
    call.callId = 0;
    call.state = CallState::Confirmed;
    fake->calls[0] = call;
    EXPECT_TRUE(window->levels(microphone, speaker));
    EXPECT_EQ(microphone, 25);
    EXPECT_EQ(speaker, 75);
}

TEST_F(MainDlgTest, MediaKeysDeclineAndAnswerTheRingingCalls)
{
    start(Ini(u"accountId=1\nenableMediaButtons=1\n"_s, kAlice));
    build();
    useRealCalls();
    showWindow();
    ASSERT_TRUE(window->engineControl().StartEngine());
    // Two ringing calls, 3 and 4, each get a popup.
    for (const int id : {3, 4}) {
        CallSnapshot call;
        call.callId = id;
        call.role = CallRole::Callee;
        call.state = CallState::Incoming;
        call.remoteAddress = u"<sip:20%1@sip.test>"_s.arg(id);
        fake->calls[id] = call;
        post(new IncomingCallEvent(id));
    }
    ASSERT_EQ(window->ringingPopups().size(), 2u);

    // Stop declines the first ringing call with 486 and removes its popup.
    window->handleMediaKey(MediaKey::Stop);
    EXPECT_TRUE(fake->log.contains(u"answer 3 486"_s)) << fake->log.join(u", "_s).toStdString();
    ASSERT_EQ(window->ringingPopups().size(), 1u);
    // PlayPause answers the remaining call with 200.
    window->handleMediaKey(MediaKey::PlayPause);
    EXPECT_TRUE(fake->log.contains(u"answer 4 200"_s)) << fake->log.join(u", "_s).toStdString();
}

TEST_F(MainDlgTest, FailedCallsShowTheEngineError)
{
    start(Ini(QString(), kAlice));
    build();
    useRealCalls();
    // Without the engine nothing is tried and nothing is shown.
    EXPECT_FALSE(window->makeCall(u"200"_s, false, false));

    ASSERT_TRUE(window->engineControl().StartEngine());
    // Counts the message boxes that the timer found and closed.
    int shown = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The error box is modal and runs its own event loop inside makeCall. The zero timer fires
        // in that loop and closes the box, so makeCall can return. One timer is armed for each
        // attempt.
        QTimer::singleShot(0, [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++shown;
                box->close();
            }
        });
        // No account in the engine, then the engine refusing the call.
        if (attempt == 1) {
            // The second attempt has account 1 loaded and started, and the fake engine refuses the
            // call with InvalidUri.
            appSettings().accountId = 1;
            ASSERT_TRUE(LoadAccount(1, appSettings().account));
            window->engineControl().StartAccount();
            fake->makeCallFailure = EngineStatus::InvalidUri;
        }
        // A call the engine refuses still has its tab, which tells why; single-call mode
        // shows the box too.
        EXPECT_EQ(window->makeCall(u"200"_s, false, false), attempt == 1);
    }
    // One box per attempt, but only the second attempt reaches the engine, and no call stays
    // active.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(fake->log.filter(u"makeCall"_s).size(), 1);
    EXPECT_EQ(window->activeCallCount(), 0);
}

TEST_F(MainDlgTest, SuspendTakesTheAccountOffAndResumeBringsItBack)
{
    start(kOneAccount);
    build();
    ASSERT_TRUE(window->engineControl().StartEngine());
    window->engineControl().StartAccount();
    ASSERT_GE(window->engineControl().mainAccountId(), 0);
    // Not started: no bus is needed to raise its signals here.
    PowerMonitor monitor(QDBusConnection(u"none"_s));
    window->attachPowerMonitor(&monitor);

    // Suspending removes the account once. Resuming adds it again, so the count of addAccount is
    // two, the first coming from StartAccount.
    Q_EMIT monitor.suspending();
    EXPECT_LT(window->engineControl().mainAccountId(), 0);
    EXPECT_EQ(fake->log.filter(u"removeAccount"_s).size(), 1);
    Q_EMIT monitor.resumed();
    EXPECT_GE(window->engineControl().mainAccountId(), 0);
    EXPECT_EQ(fake->log.filter(u"addAccount"_s).size(), 2);
}

// The system goes to sleep once the un-REGISTER has left and been answered, or 2 s after the
// suspend without an answer, never before; the window keeps working meanwhile.
TEST_F(MainDlgTest, SleepWaitsForTheAccountToLeave)
{
    struct Case
    {
        const char *name;
        // While true, the fake reports that the account removal has not yet been answered.
        bool leaving;  // the engine still sends or waits for the un-REGISTER
        int answerMs;  // when it is answered; -1 never
        bool resume;   // the system wakes up before that
        bool released; // the sleep lock is let go
        qint64 atLeastMs;
        // Together with atLeastMs, the time window in which the release must come.
        qint64 atMostMs;
    };
    const Case cases[] = {
        {"nothing leaving", false, -1, false, true, 0, 0},
        {"answered", true, 150, false, true, 150, 1500},
        {"never answered", true, -1, false, true, 2000, 4000},
        {"woken up before the answer", true, 150, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(kOneAccount);
        build();
        ASSERT_TRUE(window->engineControl().StartEngine());
        window->engineControl().StartAccount();
        ASSERT_GE(window->engineControl().mainAccountId(), 0);
        PowerMonitor monitor(QDBusConnection(u"none"_s));
        window->attachPowerMonitor(&monitor);
        QSignalSpy released(&monitor, &PowerMonitor::sleepLockReleased);
        // Sets whether the removal is still pending. The timer clears the flag after answerMs, as
        // if the answer had come.
        fake->leaving = c.leaving;
        if (c.answerMs >= 0)
            QTimer::singleShot(c.answerMs, window.get(), [this] { fake->leaving = false; });
        QElapsedTimer elapsed;
        elapsed.start();

        Q_EMIT monitor.suspending();
        EXPECT_EQ(fake->log.filter(u"removeAccount"_s).size(), 1);
        // With nothing leaving, the lock is released at once, inside the suspending signal.
        EXPECT_EQ(released.count(), c.leaving ? 0 : 1);
        if (c.resume) {
            Q_EMIT monitor.resumed();
            ASSERT_GE(window->engineControl().mainAccountId(), 0);
            // Past the answer: a lock taken again after waking must stay.
            EXPECT_FALSE(released.wait(c.answerMs + 300));
        } else if (c.leaving) {
            // Answered after 150 ms, the release comes between 150 and 1500 ms; never answered, it
            // comes between 2000 and 4000 ms.
            ASSERT_TRUE(released.wait(5000));
            EXPECT_GE(elapsed.elapsed(), c.atLeastMs);
            EXPECT_LE(elapsed.elapsed(), c.atMostMs);
        }
        EXPECT_EQ(released.count(), c.released ? 1 : 0);
        // The fixture is torn down and set up again by hand, because gtest does so only once per
        // test and each row needs a clean window and settings.
        TearDown();
        SetUp();
    }
}

// ---- Text from the network or from files -----------------------------------------------------

TEST(NotificationText, EscapesWhatANotificationServerReadsAsMarkup)
{
    // <, > and & are escaped, so "&lt;" becomes "&amp;lt;" and still reads as typed. Quotes stay
    // as they are, and an empty text stays empty.
    const struct
    {
        QString raw;
        QString escaped;
    } cases[] = {
        {u"Bob"_s, u"Bob"_s},
        {u"<b>Bank</b>"_s, u"&lt;b&gt;Bank&lt;/b&gt;"_s},
        {u"Tom & Jerry"_s, u"Tom &amp; Jerry"_s},
        {u"&lt;"_s, u"&amp;lt;"_s},
        {u"\"quoted\" 'text'"_s, u"\"quoted\" 'text'"_s},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(NotificationText(c.raw), c.escaped);
    }
}

// What a control shows for a text, and whether it shows it without reading markup in it.
struct Shown
{
    // The text the control shows, and whether it is shown as plain text.
    QString text;
    bool plain = false;
};

Shown OfLabel(const QLabel *label)
{
    // A missing label gives an empty, non-plain Shown, which fails both later checks.
    return label ? Shown{label->text(), label->textFormat() == Qt::PlainText} : Shown{};
}

// The text a tab or menu item shows: '&' marks a shortcut key, "&&" is one '&'.
QString WithoutMnemonics(const QString &text)
{
    // Example: "&Office" becomes "Office" and "a&&b" becomes "a&b".
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A trailing '&' has nothing after it, so it is kept as text.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The text as HTML shows it.
QString AsHtml(const QString &html)
{
    // Renders the text as rich text and returns the plain text the reader sees.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Text from the network or from files is fed to every place that shows it, and each place must
// show it literally, with no markup taking effect.
TEST_F(MainDlgTest, TextFromOutsideShowsAsItIs)
{
    start(kOneAccount);
    build(false);
    showWindow();
    ASSERT_TRUE(window->engineControl().StartEngine());
    // build(false) keeps the window's own call control, so callWindow() finds the call window.
    ASSERT_TRUE(callWindow());

    // Every incoming call uses a new id, so the rule against a second popup for the same call
    // never hides one.
    int nextCall = 1;
    const std::function<Shown(const QString &)> places[] = {
        [this](const QString &text) {
            window->setStatusText(text);
            return OfLabel(window->findChild<QLabel *>(u"statusText"_s));
        },
        [this](const QString &text) {
            window->setStatusIdentity(text);
            return OfLabel(window->findChild<QLabel *>(u"statusIdentity"_s));
        },
        // The caller's display name, as the INVITE brings it.
        [this, &nextCall](const QString &text) {
            const int id = nextCall++;
            CallSnapshot call;
            call.callId = id;
            call.role = CallRole::Callee;
            call.state = CallState::Incoming;
            // The text becomes the display name, inside quotes.
            call.remoteAddress = u"\"%1\" <sip:200@sip.test>"_s.arg(text);
            fake->calls[id] = call;
            post(new IncomingCallEvent(id));
            if (window->ringingPopups().empty())
                return Shown{};
            const Shown shown = OfLabel(window->ringingPopups().back()->findChild<QLabel *>(u"callerName"_s));
            // back() is the newest popup. It is removed so the next text gets a fresh one.
            window->removeRingingPopup(id);
            return shown;
        },
        // The party's name on its tab of the call window and in the window's title.
        [this](const QString &text) {
            MessagesDlg *messages = callWindow();
            // Adding the tab count to the user part gives each text its own address, so every call
            // opens a new tab.
            const TabLookup lookup
                = messages->FindOrCreateTab(u"\"%1\" <sip:%2@sip.test>"_s.arg(text).arg(messages->tabCount()), true,
                                            nullptr, nullptr, true, false, {});
            const int index = messages->tabIndex(lookup.tab);
            const QString caption = messages->findChild<QTabBar *>(u"tabs"_s)->tabText(index);
            // The call window's title must also show the display name unchanged.
            EXPECT_EQ(messages->windowTitle(), text);
            // Mnemonic ampersands and padding are removed from the caption before comparing.
            return Shown{WithoutMnemonics(caption).trimmed(), true};
        },
        [](const QString &text) {
            // The tooltip may come back as rich text. If so, it is rendered the way Qt would show
            // it, and the result must equal the input.
            const QString tip = PlainToolTip(text);
            return Shown{Qt::mightBeRichText(tip) ? AsHtml(tip) : tip, true};
        },
        // A notification server reads the balloon's text as HTML.
        [](const QString &text) {
            return Shown{AsHtml(NotificationText(text)), true};
        },
        [](const QString &text) {
            // The box must hold the text unchanged and show it in plain format.
            const auto box = PlainMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, nullptr);
            return Shown{box->text(), box->textFormat() == Qt::PlainText};
        },
        // An account's label from the settings file in the main menu.
        [this](const QString &text) {
            AccountConfig account;
            account.label = text;
            account.username = u"carol"_s;
            account.domain = u"sip.test"_s;
            // Account 2 is saved with the text as its label, and the menu is built fresh so it
            // includes it.
            settingsStore().saveAccount(2, account);
            for (const Line &line : menuLines()) {
                // Only the line with command 40001 is compared. If no such line exists, an empty
                // Shown fails both checks.
                if (line.command == 40001)
                    return Shown{WithoutMnemonics(line.text), true};
            }
            return Shown{};
        },
    };
    const char *const names[] = {"status bar text", "status bar identity", "incoming call popup", "call window tab",
                                 "tooltip",         "tray balloon",        "message box",         "main menu account"};
    // Keeps the names and the places the same length at compile time.
    static_assert(std::size(names) == std::size(places));
    // Not starting with '<', which the address parser trims from a display name.
    const QString texts[] = {
        u"Call <font size=7 color=red>YOUR BANK</font>"_s,
        u"x<img src=/etc/hostname>"_s,
        u"Tom & Jerry <b>x</b>"_s,
        u"a &amp; b"_s,
    };
    // Every place is checked with every text.
    for (size_t i = 0; i < std::size(places); ++i) {
        for (const QString &text : texts) {
            SCOPED_TRACE(std::string(names[i]) + ": " + text.toStdString());
            const Shown shown = places[i](text);
            EXPECT_TRUE(shown.plain);
            EXPECT_EQ(shown.text, text);
        }
    }
}

TEST_F(MainDlgTest, APasswordNotStoredIsToldOnceWithoutWaiting)
{
    start(kOneAccount);
    build();
    showWindow();
    // The handler the application gives the settings store.
    settingsStore().setPasswordNotStoredHandler([this] { window->showPasswordNotStored(); });
    window->showPasswordNotStored();
    window->showPasswordNotStored();
    settingsStore().setPasswordNotStoredHandler({});

    // Boxes are found by object name among the window's children.
    const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>(u"passwordNotStored"_s);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(boxes[0]->text().contains(u"password"_s));
    // The notice must not block: there is no modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    boxes[0]->close();
    // Closing the box schedules its deletion, which the flush completes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QMessageBox *>(u"passwordNotStored"_s).isEmpty());
}

TEST_F(MainDlgTest, APasswordNotStoredShowsNothingInHiddenMode)
{
    start(kOneAccount);
    appSettings().startHidden = true;
    build();
    // In hidden mode the notice creates no box at all.
    window->showPasswordNotStored();
    EXPECT_TRUE(window->findChildren<QMessageBox *>(u"passwordNotStored"_s).isEmpty());
}

// ---- Background failures -------------------------------------------------------------------------

// The boxes of a kind that the window owns, with what makes them safe: the text, shown literally,
// in a box that does not block the event loop.
struct Notice
{
    // Defaults of an absent box. modal starts true, so when no box exists the test's check that
    // the notice is not modal also fails.
    int count = 0;
    QString text;
    bool visible = false;
    bool plain = false;
    bool modal = true;
};
Notice NoticesOf(const CmainDlg &window, const QString &name)
{
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>(name);
    Notice notice;
    // Only the first box is inspected; the count shows whether more exist.
    notice.count = int(boxes.size());
    if (!boxes.isEmpty()) {
        notice.text = boxes[0]->text();
        notice.visible = boxes[0]->isVisible();
        notice.plain = boxes[0]->textFormat() == Qt::PlainText;
        notice.modal = boxes[0]->isModal();
    }
    return notice;
}

void CloseNotices(const CmainDlg &window, const QString &name)
{
    // Closes every box of the kind, then flushes deferred deletes so the count drops to zero.
    for (QMessageBox *box : window.findChildren<QMessageBox *>(name))
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failed background write of the settings is reported in one non-modal box with the file's path.
TEST_F(MainDlgTest, AFailedBackgroundSaveIsToldInOneBoxThatDoesNotWait)
{
    start(kOneAccount);
    build();
    showWindow();
    SettingsStore &store = settingsStore();
    bool failing = true;
    // While failing is set, the hook returns false at the Rename step, so the atomic write fails
    // at its last step; otherwise it returns true.
    store.setFaultHook([&failing](AtomicFile::Step step) { return !(failing && step == AtomicFile::Step::Rename); });
    // Removes the hook when the test ends, even after a failed ASSERT.
    const auto unhook = qScopeGuard([&store] { store.setFaultHook({}); });
    int mark = 0;
    // A change written in the background, as the history and the dialed numbers are; its result
    // comes back through the event loop.
    const auto saveChange = [&](bool fails) {
        failing = fails;
        store.ini().writeString(u"Test"_s, u"mark"_s, QString::number(++mark));
        store.flushInBackground();
        store.waitForWrites();
        QCoreApplication::processEvents();
    };
    const QString name = u"settingsNotSaved"_s;

    saveChange(true);
    Notice notice = NoticesOf(*window, name);
    ASSERT_EQ(notice.count, 1);
    EXPECT_TRUE(notice.visible);
    EXPECT_TRUE(notice.plain);
    EXPECT_FALSE(notice.modal);
    // The text names the file's path and asks the user to try again.
    EXPECT_TRUE(notice.text.contains(store.path())) << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains(u"try again"_s)) << notice.text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A save that works ends the run of failures; the next failure, with the box still open,
    // reaches the window again and adds no second box.
    saveChange(false);
    saveChange(true);
    EXPECT_EQ(NoticesOf(*window, name).count, 1);

    // Once closed, a new run of failures opens a new box.
    CloseNotices(*window, name);
    ASSERT_EQ(NoticesOf(*window, name).count, 0);
    saveChange(false);
    saveChange(true);
    EXPECT_EQ(NoticesOf(*window, name).count, 1);
    CloseNotices(*window, name);

    // The window lets go of the store when it goes: a failure afterwards reaches nobody.
    window.reset();
    saveChange(false);
    saveChange(true);
    saveChange(false);
}

TEST_F(MainDlgTest, AWrongCommandShowsOneBoxThatDoesNotWait)
{
    start(kOneAccount);
    build();
    showWindow();
    const QString name = u"wrongCommand"_s;
    // Unbalanced markup, quotes and an image tag, all of which must show literally.
    const QString first = u"Wrong command: \"<b>unclosed"_s;
    const QString second = u"Wrong command: \"\"\"& <img src=x>"_s;

    window->showWrongCommand(first);
    Notice notice = NoticesOf(*window, name);
    ASSERT_EQ(notice.count, 1);
    EXPECT_EQ(notice.text, first);
    EXPECT_TRUE(notice.visible);
    EXPECT_TRUE(notice.plain);
    EXPECT_FALSE(notice.modal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A second one while the box is open: still one box, with the latest command line.
    window->showWrongCommand(second);
    notice = NoticesOf(*window, name);
    EXPECT_EQ(notice.count, 1);
    EXPECT_EQ(notice.text, second);

    CloseNotices(*window, name);
    window->showWrongCommand(first);
    // After the box was closed, a new one opens for the next wrong command.
    EXPECT_EQ(NoticesOf(*window, name).count, 1);
}

TEST_F(MainDlgTest, BackgroundFailuresOpenNoBoxInHiddenMode)
{
    start(kOneAccount);
    appSettings().startHidden = true;
    build();
    window->showWrongCommand(u"Wrong command: \""_s);
    // The path is given directly; hidden mode shows no box for it either.
    window->showSettingsNotSaved(u"/tmp/halcyra.ini"_s);
    EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());
}

struct RecoveryCase
{
    const char *name;
    // How many orphaned recordings the row leaves behind.
    int files;
    // What the balloon's text holds besides the folder: the file, or the count.
    const char16_t *holds;
};

// Orphaned recordings found at start are moved to the recordings folder, and one balloon tells of
// them.
TEST_F(MainDlgTest, RecoveredRecordingsAreToldInOneBalloon)
{
    const RecoveryCase cases[] = {
        {"one recording names the file", 1, u"recovered-recording-1.wav"},
        {"several give one balloon with their count", 3, u"3 recordings"},
    };
    for (const RecoveryCase &row : cases) {
        SCOPED_TRACE(row.name);
        start(kOneAccount);
        build();
        std::vector<std::pair<QString, QString>> balloons;
        // Records the balloon's title and text instead of showing anything.
        window->setBalloonObserver(
            [&balloons](const QString &title, const QString &text) { balloons.emplace_back(title, text); });
        // An older version's recordings, left in the data folder by a crash.
        QTemporaryDir data;
        QTemporaryDir recordings;
        for (int i = 1; i <= row.files; ++i) {
            QFile file(QDir(data.path()).filePath(u"recording-%1.wav"_s.arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A few bytes, so the file is not empty.
            file.write("RIFF");
        }
        RecordingJobs jobs;
        // The window is attached before recovery starts, so it hears the result.
        window->attachRecordingRecovery(jobs);
        jobs.recoverOrphans(data.path(), recordings.path());

        // Waits up to five seconds until the jobs are idle and a balloon has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.idle() && !balloons.empty(); }, 5000));
        // Extra events are processed so that a second balloon, if one were sent, would arrive
        // before the count is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(balloons[0].first, u"Call Recording"_s);
        EXPECT_TRUE(balloons[0].second.contains(recordings.path())) << balloons[0].second.toStdString();
        EXPECT_TRUE(balloons[0].second.contains(QStringView(row.holds))) << balloons[0].second.toStdString();
        // Every file was moved into the recordings folder.
        EXPECT_EQ(QDir(recordings.path()).entryList(QDir::Files).size(), row.files);
        window.reset();
    }
}

// The stored x of 9000 is clamped to 1920 - 640 = 1280, the stored y of 120 is kept, and the call
// window stays hidden after placement.
TEST_F(MainDlgTest, TheCallWindowIsPlacedWhereItWas)
{
    start(Ini(u"accountId=1\nmainX=1500\nmainY=300\nmessagesX=9000\nmessagesY=120\nmessagesW=640\nmessagesH=420\n"_s,
              kAlice));
    build(false);
    ScreenLayout screens;
    screens.workAreas = {QRect(0, 0, 1920, 1040)};
    screens.virtualScreen = QRect(0, 0, 1920, 1080);
    window->placeWindow(screens);
    MessagesDlg *messages = callWindow();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->size(), QSize(640, 420));
    EXPECT_EQ(messages->pos(), QPoint(1920 - 640, 120));
    EXPECT_TRUE(messages->isHidden());
}

TEST_F(MainDlgTest, WithNothingStoredTheCallWindowOpensLeftOfTheMainWindow)
{
    start(kOneAccount);
    build(false);
    ScreenLayout screens;
    screens.workAreas = {QRect(0, 0, 1920, 1040)};
    screens.virtualScreen = QRect(0, 0, 1920, 1080);
    window->placeWindow(screens);
    MessagesDlg *messages = callWindow();
    ASSERT_TRUE(messages);
    // With nothing stored, the call window sits directly left of the main window, at the same y.
    const QPoint expected(window->pos().x() - messages->width(), window->pos().y());
    EXPECT_EQ(messages->pos(), expected);
    // The height follows the main window, unless the window's minimum size hint is taller.
    EXPECT_EQ(messages->height(), std::max(window->height(), messages->minimumSizeHint().height()));
    // The chosen position is written back to the settings.
    EXPECT_EQ(QPoint(appSettings().messagesX, appSettings().messagesY), expected);
}

// After a tray click brings the main window back, the call window comes too only when quiet mode
// is on and something waits in it: a call, unless single call mode keeps calls on the Phone page,
// or an unread message.
TEST_F(MainDlgTest, BroughtUpInQuietModeTheMainWindowBringsAWaitingCallWindow)
{
    struct Case
    {
        const char *name;
        bool silent;
        bool singleMode;
        bool call;
        bool unreadMessage;
        bool shown;
    };
    const Case cases[] = {
        {"quiet, a call", true, false, true, false, true},
        {"quiet, a message not read", true, false, false, true, true},
        {"quiet, single call mode keeps the call on the Phone page", true, true, true, false, false},
        {"quiet, single call mode, a message not read", true, true, false, true, true},
        {"quiet, nothing waits", true, false, false, false, false},
        {"not quiet", false, false, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(kOneAccount);
        appSettings().silent = c.silent;
        appSettings().singleMode = c.singleMode;
        build(false);
        showWindow();
        MessagesDlg *messages = callWindow();
        ASSERT_TRUE(messages);
        CallSnapshot call;
        call.callId = 4;
        call.role = CallRole::Callee;
        call.state = CallState::Confirmed;
        // The tab carries a call only in rows that ask for one. Its unread flag is then set from
        // the row.
        const TabLookup lookup = messages->FindOrCreateTab(u"sip:300@sip.test"_s, true, c.call ? &call : nullptr,
                                                           nullptr, true, false, {});
        ASSERT_TRUE(lookup.tab);
        lookup.tab->unread = c.unreadMessage;
        // The call window must start hidden, so that becoming visible can only come from the tray
        // click.
        ASSERT_TRUE(messages->isHidden());

        // The first click hides the main window and the second brings it back, which is the moment
        // the call window may come along.
        post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
        ASSERT_TRUE(putAway());
        post(new TrayNotifyEvent(TrayMouse::LeftButtonUp, TrayMouse::IconId));
        EXPECT_FALSE(putAway());
        EXPECT_EQ(messages->isVisible(), c.shown);
        window.reset();
        // Settings are reset between rows, because TearDown only runs once at the end.
        appSettings() = AppSettings();
    }
}

// ---- Translated captions ---------------------------------------------------------------------

// Every shown button with a caption is as wide as its caption and icon need.
void ExpectCaptionsFit(const QWidget &root)
{
    // Visible buttons with text are checked; empty ones and icon-only ones are skipped.
    for (const QPushButton *button : root.findChildren<QPushButton *>()) {
        // A CIconButton with an icon shows only the icon.
        const bool iconOnly = qobject_cast<const CIconButton *>(button) && !button->icon().isNull();
        if (!button->isVisible() || button->text().isEmpty() || iconOnly)
            continue;
        SCOPED_TRACE(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
        // The icon's width is added when the button has an icon; spacing is not counted, so this
        // is only a lower bound.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width();
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + icon);
        // An eliding button must show its whole caption, not a shortened one.
        if (const auto *elided = qobject_cast<const ElidedTextButton *>(button)) {
            EXPECT_EQ(elided->shownText(), button->text());
        }
    }
}

// With the language pack loaded, each button caption must fit its button at three desktop font
// sizes, across the Phone page, the call window and the ringing popup.
TEST_F(MainDlgTest, TranslatedCaptionsFitTheirButtonsAtTheDefaultSize)
{
    ASSERT_TRUE(LoadLanguagePack());
    const QFont desktopFont = QApplication::font();
    // Restores the desktop font and frees the language pack when the test ends, even after a
    // failed ASSERT.
    const auto restore = qScopeGuard([&desktopFont] {
        QApplication::setFont(desktopFont);
        FreeLanguagePack();
    });
    // Small, middling and large desktop fonts: the window's designed size follows the font.
    for (const int pixels : {9, 12, 16}) {
        SCOPED_TRACE(pixels);
        QFont font = desktopFont;
        font.setPixelSize(pixels);
        // Set before start and build, so the window is laid out in this font.
        QApplication::setFont(font);
        start(kOneAccount);
        build(false);
        showWindow();
        // The translated caption on the end-call button shows that the pack is in use.
        ASSERT_EQ(window->findChild<QPushButton *>(u"endCall"_s)->text(), u"Terminar chamada"_s);
        {
            SCOPED_TRACE("Phone page");
            ExpectCaptionsFit(*window);
        }
        // Shows the buttons the Phone page has during a call.
        window->dialer()->updateCallButtons(true);
        QApplication::processEvents();
        {
            SCOPED_TRACE("Phone page in a call");
            ExpectCaptionsFit(*window);
        }

        MessagesDlg *messages = callWindow();
        ASSERT_TRUE(messages);
        // A tab with no call, to check the call window's idle buttons.
        messages->FindOrCreateTab(u"sip:300@sip.test"_s, true, nullptr, nullptr, false, false, {});
        QApplication::processEvents();
        {
            SCOPED_TRACE("call window");
            ExpectCaptionsFit(*messages);
        }
        CallSnapshot call;
        call.callId = 4;
        call.role = CallRole::Callee;
        call.state = CallState::Confirmed;
        // The same address again, this time with a confirmed call, then refreshed so the buttons
        // for a call in progress are shown.
        messages->FindOrCreateTab(u"sip:300@sip.test"_s, true, &call, nullptr, false, false, {});
        messages->RefreshTabView(&call, nullptr);
        QApplication::processEvents();
        {
            SCOPED_TRACE("call window in a call");
            ExpectCaptionsFit(*messages);
        }

        // A popup built on its own, outside the window, only to check its buttons.
        RinginDlg popup(5, true);
        popup.show();
        QApplication::processEvents();
        {
            SCOPED_TRACE("incoming call popup");
            ExpectCaptionsFit(popup);
        }
        // Each font size starts from a new window and default settings.
        window.reset();
        appSettings() = AppSettings();
    }
}

} // namespace
