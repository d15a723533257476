/*
 * Checks the shortcut feature at three levels: the free functions that turn one entry into a host
 * action, the ShortcutBar widget's buttons and layout, and the bar inside the main window.
 * RecordingHost stands in for the host and logs each request as "action argument", so table rows
 * compare against an expected log. The main-window tests write a settings file into a temporary
 * folder, load it through the settings store, and build CmainDlg on a FakeEngine whose log is
 * filtered for engine calls. The fixture's teardown runs in a fixed order so that no widget or
 * pending write outlives the temporary folder.
 */
#include "ui/shortcut_bar.h"

#include "app/settings_store.h"
#include "sip/engine_control.h"
#include "ui/call_control.h"
#include "ui/elided_text_button.h"
#include "ui/main_dlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The pointer is kept only so that registration runs during static initialization. Google Test
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// Records what the buttons ask for, one line per action.
class RecordingHost : public ShortcutHost
{
public:
    // This is what shortcutCallAddress reports. std::nullopt stands for "no current call", and the
    // bar then passes "-" as the caller.
    std::optional<QString> callAddress;
    // Entries are appended in the order the host is asked, so a test can check both which actions
    // ran and their order.
    std::vector<std::string> log;

    std::optional<QString> shortcutCallAddress() const override { return callAddress; }
    // The video flag only chooses the log word, so one override covers both the call and video
    // entry types.
    void shortcutCall(const QString &number, bool video) override { add(video ? "video" : "call", number); }
    void shortcutMessage(const QString &number) override { add("message", number); }
    void shortcutDtmf(const QString &digits) override { add("dtmf", digits); }
    void shortcutTransfer(const QString &number) override { add("transfer", number); }
    void shortcutConference(const QString &number) override { add("conference", number); }
    void shortcutRunBatch(const QString &commandLine, const QString &caller) override
    {
        // The caller the bar passes is already reduced by ShortcutCallerText: "bob" for the test's
        // call address, or "-" with no call.
        add("run", commandLine + u" / "_s + caller);
    }
    void shortcutCallUrl(const QString &text) override { add("fetch", text); }
    void shortcutPopUrl(const QString &text) override { add("pop", text); }

private:
    // The parentheses make ' ' + std::string a std::string first. Without them, action + ' ' would
    // be pointer arithmetic on the const char*.
    void add(const char *action, const QString &argument) { log.push_back(action + (' ' + argument.toStdString())); }
};

// ---- The actions ---------------------------------------------------------------------------------

TEST(ShortcutCallerText, IsTheUserOfTheCallOrADash)
{
    // No call gives "-". Otherwise the result is the user part between "sip:" and "@", ignoring
    // any display name and URI parameters. An address without a user part gives an empty string,
    // not "-".
    EXPECT_EQ(ShortcutCallerText(std::nullopt), u"-"_s);
    EXPECT_EQ(ShortcutCallerText(u"<sip:200@sip.test>"_s), u"200"_s);
    EXPECT_EQ(ShortcutCallerText(u"\"Bob Smith\" <sip:bob@example.test;transport=tcp>"_s), u"bob"_s);
    EXPECT_EQ(ShortcutCallerText(u"sip:example.test"_s), QString());
}

// withCall sets the host's call address to bob before the click. An empty expected log means the
// click must ask the host for nothing.
struct ActionCase
{
    const char *name;
    Shortcut shortcut;
    bool withCall;
    std::vector<std::string> expected;
};

// A click on each button runs the host action of its entry's type with its number.
TEST(ShortcutBar, AClickRunsTheActionOfItsType)
{
    const QString bob = u"\"Bob\" <sip:bob@example.test>"_s;
    // Type names match only exactly, so an empty type, "Call" and the digit "0" all run nothing. A
    // transfer needs a call. DTMF digits, including "?", and URL templates are passed on
    // unchanged, which leaves placeholder expansion to the host.
    const ActionCase cases[] = {
        {"call", {u"A"_s, u"200"_s, u"call"_s}, false, {"call 200"}},
        {"video", {u"A"_s, u"200"_s, u"video"_s}, false, {"video 200"}},
        {"message", {u"A"_s, u"sip:amy@example.test"_s, u"message"_s}, false, {"message sip:amy@example.test"}},
        {"dtmf", {u"A"_s, u"12#"_s, u"dtmf"_s}, true, {"dtmf 12#"}},
        {"dtmf queued", {u"A"_s, u"12?"_s, u"dtmf"_s}, true, {"dtmf 12?"}},
        {"transfer with a call", {u"A"_s, u"300"_s, u"transfer"_s}, true, {"transfer 300"}},
        {"transfer without a call", {u"A"_s, u"300"_s, u"transfer"_s}, false, {}},
        {"conference", {u"A"_s, u"400"_s, u"conference"_s}, true, {"conference 400"}},
        {"run with a call", {u"A"_s, u"notify --now"_s, u"runBatch"_s}, true, {"run notify --now / bob"}},
        {"run without a call", {u"A"_s, u"notify --now"_s, u"runBatch"_s}, false, {"run notify --now / -"}},
        {"call URL",
         {u"A"_s, u"https://crm.test/?n={number}"_s, u"callURL"_s},
         true,
         {"fetch https://crm.test/?n={number}"}},
        {"pop URL", {u"A"_s, u"https://crm.test/{user}"_s, u"popURL"_s}, false, {"pop https://crm.test/{user}"}},
        {"an empty type", {u"A"_s, u"200"_s, QString()}, true, {}},
        {"a type in another case", {u"A"_s, u"200"_s, u"Call"_s}, true, {}},
        {"an old digit that was not converted", {u"A"_s, u"200"_s, u"0"_s}, true, {}},
        {"an empty number still runs", {u"A"_s, QString(), u"call"_s}, false, {"call "}},
    };
    for (const ActionCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh host and page for each row keep one row's log from leaking into the next.
        RecordingHost host;
        if (row.withCall)
            host.callAddress = bob;
        // The entry sits between two others, so the click must pick its own.
        const ShortcutList list = {{u"before"_s, u"1"_s, u"x"_s}, row.shortcut, {u"after"_s, u"2"_s, u"x"_s}};
        QWidget page;
        // The page parents the bar, so the bar is deleted with the page at the end of each
        // iteration.
        auto *bar = new ShortcutBar(list, host, ShortcutBar::Placement::Side, &page);
        ASSERT_EQ(bar->buttons().size(), 3u);
        bar->buttons()[1]->click();
        EXPECT_EQ(host.log, row.expected);
    }
}

TEST(RunShortcut, AnIndexOutsideTheListRunsNothing)
{
    RecordingHost host;
    const ShortcutList list = {{u"A"_s, u"200"_s, u"call"_s}};
    // The indices cover one below zero, exactly one past the end, and far past it. Each is ignored
    // without touching the host.
    for (int index : {-1, 1, 12})
        RunShortcut(list, index, host);
    EXPECT_TRUE(host.log.empty());
    RunShortcut(list, 0, host);
    EXPECT_EQ(host.log, std::vector<std::string>{"call 200"});
}

// ---- The buttons ---------------------------------------------------------------------------------

QStringList Captions(const ShortcutBar &bar)
{
    QStringList captions;
    // Compares labels through accessibleName rather than text(), whose ampersands the bar escapes.
    for (const ElidedTextButton *button : bar.buttons())
        captions << button->accessibleName();
    return captions;
}

struct LayoutCase
{
    const char *name;
    ShortcutBar::Placement placement;
};

// Side: a column of equal buttons that fills the bar's height. Bottom: rows of 25 pixels, as
// wide as the bar, one below the other.
TEST(ShortcutBar, PlacesItsButtonsAsAColumnOrAsRows)
{
    const LayoutCase cases[] = {{"side", ShortcutBar::Placement::Side}, {"bottom", ShortcutBar::Placement::Bottom}};
    const ShortcutList list
        = {{u"One"_s, u"1"_s, u"call"_s}, {u"Two"_s, u"2"_s, u"call"_s}, {u"Three"_s, u"3"_s, u"call"_s}};
    for (const LayoutCase &row : cases) {
        SCOPED_TRACE(row.name);
        RecordingHost host;
        QWidget page;
        // The bar goes right of the controls in a row layout for Side, or below them in a column
        // layout for Bottom. The controls take stretch 1, so the bar keeps the size it asks for.
        auto *layout = row.placement == ShortcutBar::Placement::Side ? static_cast<QBoxLayout *>(new QHBoxLayout(&page))
                                                                     : new QVBoxLayout(&page);
        auto *controls = new QWidget(&page);
        layout->addWidget(controls, 1);
        auto *bar = new ShortcutBar(list, host, row.placement, &page);
        layout->addWidget(bar);
        page.resize(400, 300);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

        EXPECT_EQ(Captions(*bar), (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));
        const std::vector<ElidedTextButton *> &buttons = bar->buttons();
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(buttons[i]->isVisible());
            const QRect place = buttons[i]->geometry();
            EXPECT_EQ(place.width(), bar->width());
            if (i > 0) {
                // QRect::bottom() is top + height - 1, so this means the buttons touch with no gap
                // between them.
                EXPECT_EQ(place.top(), buttons[i - 1]->geometry().bottom() + 1);
            }
            if (row.placement == ShortcutBar::Placement::Bottom) {
                EXPECT_EQ(place.height(), ShortcutBar::kRowHeight);
            } else {
                // With three buttons in the column, each takes a third of the bar's height. The
                // tolerance of one pixel allows for heights that are not divisible by 3.
                EXPECT_NEAR(place.height(), bar->height() / 3.0, 1.0);
            }
        }
        if (row.placement == ShortcutBar::Placement::Side) {
            EXPECT_EQ(bar->width(), ShortcutBar::kColumnWidth);
            // The last button ends on the bar's last pixel row, so the column fills the whole
            // height.
            EXPECT_EQ(buttons.back()->geometry().bottom(), bar->height() - 1);
            EXPECT_GE(bar->x(), controls->geometry().right());
        } else {
            // Three entries give exactly three rows of kRowHeight, with nothing added by the bar
            // itself.
            EXPECT_EQ(bar->height(), 3 * ShortcutBar::kRowHeight);
            EXPECT_GE(bar->width(), controls->width());
            EXPECT_GE(bar->y(), controls->geometry().bottom());
        }
    }
}

TEST(ShortcutBar, RelayoutFollowsTheListAndAnEmptyListHidesTheBar)
{
    RecordingHost host;
    // The bar rereads this same list on relayout, so changing list and calling relayout is how the
    // buttons follow new entries.
    ShortcutList list = {{u"One"_s, u"1"_s, u"call"_s}};
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *bar = new ShortcutBar(list, host, ShortcutBar::Placement::Bottom, &page);
    layout->addWidget(bar);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(bar->isVisible());

    list = {{u"Alpha"_s, u"10"_s, u"video"_s}, {u"Beta"_s, u"20"_s, u"call"_s}};
    bar->relayout();
    EXPECT_EQ(Captions(*bar), (QStringList{u"Alpha"_s, u"Beta"_s}));
    // Counting every QPushButton child shows that the old button does not remain next to the two
    // new ones.
    EXPECT_EQ(bar->findChildren<QPushButton *>().size(), 2);
    for (const ElidedTextButton *button : bar->buttons())
        EXPECT_TRUE(button->isVisible());
    // A real mouse click on the second button, "Beta", must log its own number and type.
    QTest::mouseClick(bar->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(host.log, std::vector<std::string>{"call 20"});

    list.clear();
    bar->relayout();
    EXPECT_TRUE(bar->buttons().empty());
    // An emptied list leaves no buttons and hides the whole bar. Refilling the list and relaying
    // out shows it again.
    EXPECT_FALSE(bar->isVisible());
    list = {{u"Back"_s, u"30"_s, u"call"_s}};
    bar->relayout();
    EXPECT_TRUE(bar->isVisible());
}

// Labels come from the settings file: shown as they are, never as a mnemonic or as markup, and
// cut with an ellipsis when the column is too narrow.
TEST(ShortcutBar, LabelsShowAsTheyAre)
{
    RecordingHost host;
    const QString longLabel = u"Customer support hotline for the northern region"_s;
    const ShortcutList list
        = {{u"R&D"_s, u"1"_s, u"call"_s}, {u"<b>Boss</b>"_s, u"2"_s, u"call"_s}, {longLabel, u"3"_s, u"call"_s}};
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    auto *bar = new ShortcutBar(list, host, ShortcutBar::Placement::Side, &page);
    layout->addWidget(bar);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const std::vector<ElidedTextButton *> &buttons = bar->buttons();
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].label.toStdString());
        // No mnemonic means an "&" in a label does not create a keyboard accelerator.
        EXPECT_TRUE(QKeySequence::mnemonic(buttons[i]->text()).isEmpty());
        QTextDocument tip;
        // The tooltip is read as HTML. Its plain text must equal the label, so markup in a label
        // comes back as literal text.
        tip.setHtml(buttons[i]->toolTip());
        EXPECT_EQ(tip.toPlainText(), list[i].label);
    }
    // text() doubles the ampersand, while shownText() keeps the label as written.
    EXPECT_EQ(buttons[0]->text(), u"R&&D"_s);
    EXPECT_EQ(buttons[1]->shownText(), u"<b>Boss</b>"_s);
    EXPECT_NE(buttons[2]->shownText(), buttons[2]->text());
    // The long label does not fit the column, so its shown text is cut and ends with the ellipsis
    // character U+2026.
    EXPECT_TRUE(buttons[2]->shownText().endsWith(u'\u2026'));
}

// ---- On the Phone page of the main window --------------------------------------------------------

const QString kAccount = uR"([Account1]
server=127.0.0.1:25999
username=alice
domain=sip.test
dialingPrefix=9
)"_s;

// Each test calls build once or more to get a window configured from a freshly written settings
// file. It then optionally starts the engine and shows the window.
class MainWindowShortcutsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The window goes first, then widgets queued with deleteLater are flushed. Only after that
        // is the global state reset.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The temporary folder goes next: no write may still be on its way into it.
        settingsStore().waitForWrites();
        appSettings() = AppSettings();
        // The global settings and shortcut list are reset so the next test starts from defaults.
        Shortcuts().clear();
    }

    // The window on a fake engine, with these [Settings] lines and [Shortcuts] entries.
    void build(const QString &settings, const QStringList &shortcuts)
    {
        // The old window is destroyed before the settings it was built with are replaced.
        window.reset();
        appSettings() = AppSettings();
        // The [Shortcuts] section is last, and its entries are keyed 0 upward. For example,
        // {"One;1;call"} adds the line "0=One;1;call".
        QString text = u"[Settings]\naccountId=1\n"_s + settings + kAccount + u"[Shortcuts]\n"_s;
        for (int i = 0; i < shortcuts.size(); ++i)
            text += u"%1=%2\n"_s.arg(i).arg(shortcuts[i]);
        const SettingsPaths paths = PortablePaths(dir);
        // The file is written in UTF-16 with CRLF line ends. replace() changes text in place
        // before it is written.
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, text.replace(u"\n"_s, u"\r\n"_s)));
        settingsStore().load(paths);
        auto engine = std::make_unique<FakeEngine>();
        // The window takes ownership of the engine. fake stays usable only while window holds that
        // engine.
        fake = engine.get();
        window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        window->setSettingsSaver([] { return true; }, 200);
    }

    void startEngine()
    {
        // The engine has to start successfully before the account is started.
        ASSERT_TRUE(window->engineControl().StartEngine());
        window->engineControl().StartAccount();
    }

    void showWindow()
    {
        window->showAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    ElidedTextButton *button(int index) const
    {
        // Buttons are found by the object name "shortcut<index>". A null result ends the counting
        // loops, which is how they stop.
        return window->findChild<ElidedTextButton *>(u"shortcut%1"_s.arg(index));
    }

    QStringList engineLog(const QString &what) const { return fake->log.filter(what); }

    // Declared before window, so it is destroyed after the window during fixture destruction.
    QTemporaryDir dir;
    FakeEngine *fake = nullptr;
    std::unique_ptr<CmainDlg> window;
};

struct RoomCase
{
    const char *name;
    QString settings;
    int entries;
    // room is the expected growth of both the window and the Phone page. bar says whether a
    // ShortcutBar exists. buttons is how many show.
    QSize room;
    bool bar;
    int buttons;
};

// The window grows by the room of the shortcut area: 140 pixels beside the Phone page, or 25
// pixels a row and 10 more below it. The buttons show on the Phone page only.
TEST_F(MainWindowShortcutsTest, TheWindowReservesRoomForTheLayoutInEffect)
{
    build({}, {});
    const QSize plain = window->size();
    const QSize plainPage = window->dialer()->size();
    // Side always reserves 140 pixels, even with no entries. Bottom with three entries reserves
    // 3*25+10 = 85 pixels, and with one entry 25+10 = 35. With no entries, Bottom reserves nothing
    // but still has a bar. shortcutsBottom alone, without enableShortcuts, leaves the feature off.
    const RoomCase cases[] = {
        {"off", u"enableShortcuts=0\n"_s, 3, QSize(0, 0), false, 0},
        {"side", u"enableShortcuts=1\n"_s, 3, QSize(140, 0), true, 3},
        {"side without entries", u"enableShortcuts=1\n"_s, 0, QSize(140, 0), true, 0},
        {"bottom", u"enableShortcuts=1\nshortcutsBottom=1\n"_s, 3, QSize(0, 85), true, 3},
        {"bottom, one", u"enableShortcuts=1\nshortcutsBottom=1\n"_s, 1, QSize(0, 35), true, 1},
        {"bottom without entries", u"enableShortcuts=1\nshortcutsBottom=1\n"_s, 0, QSize(0, 0), true, 0},
        {"bottom alone is off", u"shortcutsBottom=1\n"_s, 3, QSize(0, 0), false, 0},
    };
    for (const RoomCase &row : cases) {
        SCOPED_TRACE(row.name);
        QStringList entries;
        for (int i = 0; i < row.entries; ++i)
            entries << u"Button %1;%1;call"_s.arg(i);
        build(row.settings, entries);
        EXPECT_EQ(window->shortcutRoom(), row.room);
        // The window and the Phone page both grow by exactly the reserved room, compared with the
        // window built without shortcuts.
        EXPECT_EQ(window->size(), plain + row.room);
        EXPECT_EQ(window->dialer()->size(), plainPage + row.room);
        ASSERT_EQ(window->shortcutBar() != nullptr, row.bar);
        showWindow();
        int shown = 0;
        for (int i = 0; button(i); ++i)
            shown += button(i)->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, row.buttons);
        if (row.buttons > 0) {
            EXPECT_TRUE(window->dialer()->isAncestorOf(button(0)));
            // Switching to another tab hides the buttons, because they live on the Phone page.
            window->selectTab(1);
            EXPECT_FALSE(button(0)->isVisible());
        }
    }
}

// Side: a column right of the keypad. Bottom: rows below the volume controls, across the page.
TEST_F(MainWindowShortcutsTest, TheButtonsSitBesideOrBelowThePhoneControls)
{
    for (const bool bottom : {false, true}) {
        SCOPED_TRACE(bottom ? "bottom" : "side");
        build(bottom ? u"enableShortcuts=1\nshortcutsBottom=1\n"_s : u"enableShortcuts=1\n"_s,
              {u"One;1;call"_s, u"Two;2;call"_s});
        showWindow();
        Dialer *page = window->dialer();
        // The keypad's "#" key and the microphone level meter serve as reference points for where
        // the bar sits.
        const QRect keyHash = page->findChild<QWidget *>(u"keyHash"_s)->geometry();
        const QRect microphone = page->findChild<QWidget *>(u"microphoneLevel"_s)->geometry();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(button(i));
            // The button's origin is mapped into page coordinates so it can be compared with the
            // page's own widgets.
            const QRect place(button(i)->mapTo(page, QPoint(0, 0)), button(i)->size());
            EXPECT_TRUE(page->rect().contains(place));
            if (bottom) {
                EXPECT_GT(place.top(), microphone.bottom());
                // In Bottom placement, the rows start at least two key widths left of the "#" key
                // and reach its right edge, so they span the keypad.
                EXPECT_LE(place.left(), keyHash.left() - 2 * keyHash.width());
                EXPECT_GE(place.right(), keyHash.right());
            } else {
                EXPECT_GT(place.left(), keyHash.right());
                EXPECT_EQ(place.width(), ShortcutBar::kColumnWidth);
            }
        }
    }
}

// The actions reach the phone's own call control and the engine.
TEST_F(MainWindowShortcutsTest, ButtonsCallAndTransferWithoutThePrefix)
{
    // The entry with type "1" is expected to make a video call below. Loading the settings file
    // therefore turns this digit into a type, unlike the unconverted "0" in the bar-only cases.
    build(u"enableShortcuts=1\n"_s,
          {u"Call;200;call"_s, u"Video;201;1"_s, u"Transfer;12345;transfer"_s, u"Invite;400;conference"_s});
    startEngine();
    showWindow();

    // No call: the transfer does nothing.
    button(2)->click();
    EXPECT_TRUE(engineLog(u"transfer"_s).isEmpty());

    button(1)->click();
    ASSERT_EQ(engineLog(u"makeCall"_s).size(), 1);
    // The number and the account's domain form the address. The engine log marks this call as
    // video.
    EXPECT_TRUE(engineLog(u"makeCall"_s).front().contains(u"<sip:201@sip.test> video"_s));
    // The first call is ended so that the next click starts the only current call.
    window->endCall();
    button(0)->click();
    ASSERT_EQ(engineLog(u"makeCall"_s).size(), 2);
    EXPECT_TRUE(engineLog(u"makeCall"_s).back().contains(u"<sip:200@sip.test>"_s));
    EXPECT_FALSE(engineLog(u"makeCall"_s).back().contains(u"video"_s));
    ASSERT_EQ(window->shortcutCallAddress(), u"<sip:200@sip.test>"_s);

    // The transfer dialog's number goes through the prefix; the shortcut's does not.
    button(2)->click();
    window->transferDestination(0, u"12345"_s);
    const QStringList transfers = engineLog(u"transfer"_s);
    ASSERT_EQ(transfers.size(), 2);
    EXPECT_TRUE(transfers[0].startsWith(u"transfer <sip:12345@sip.test>"_s));
    // The dialog's number gets the account's dialingPrefix 9, giving 912345. The shortcut's
    // transfer uses 12345 unchanged.
    EXPECT_TRUE(transfers[1].startsWith(u"transfer <sip:912345@sip.test>"_s));

    button(3)->click();
    EXPECT_TRUE(engineLog(u"makeCall"_s).back().contains(u"<sip:400@sip.test>"_s));
}

TEST_F(MainWindowShortcutsTest, DtmfDigitsWithAQuestionMarkWaitInTheNumberField)
{
    build(u"enableShortcuts=1\n"_s, {u"Queue;55?;dtmf"_s, u"Call;200;call"_s});
    startEngine();
    showWindow();
    // Only a selected call takes queued digits.
    button(0)->click();
    // There is no selected call yet, so the queued digits are dropped rather than placed in the
    // number field.
    EXPECT_TRUE(window->dialer()->number().isEmpty());
    button(1)->click();
    ASSERT_TRUE(window->hasSelectedCall());
    button(0)->click();
    // With a selected call, "55?" leaves "55" waiting in the number field: the question mark is
    // removed.
    EXPECT_EQ(window->dialer()->number(), u"55"_s);
}

TEST_F(MainWindowShortcutsTest, PopUrlGoesToTheOpener)
{
    build(u"enableShortcuts=1\n"_s,
          {u"CRM;https://crm.example.test/page;popURL"_s, u"Fetch;https://x.test/;callURL"_s});
    QStringList opened;
    // The opener is replaced so URLs are collected here instead of being opened.
    window->setUrlOpener([&opened](const QString &url) { opened << url; });
    showWindow();
    button(1)->click();
    // A callURL entry does not go through the opener. Only popURL does.
    EXPECT_TRUE(opened.isEmpty());
    button(0)->click();
    EXPECT_EQ(opened, QStringList{u"https://crm.example.test/page"_s});
}

// The command line gets the caller as its one last argument: the user of the current call, or "-".
TEST_F(MainWindowShortcutsTest, RunBatchPassesTheCaller)
{
    const QString output = dir.filePath(u"args.txt"_s);
    const QString script = dir.filePath(u"args.sh"_s);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // On each run, the script appends every argument followed by "|", then a newline, to the
    // output file.
    file.write("#!/bin/sh\nprintf '%s|' \"$@\" >> '" + output.toUtf8() + "'\nprintf '\\n' >> '" + output.toUtf8()
               + "'\n");
    file.close();
    // The owner-execute bit is needed so the shell can run the script directly.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto lines = [&output] {
        QFile log(output);
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList read = QString::fromUtf8(log.readAll()).split(u'\n');
        // The file ends with a newline, so split leaves an empty last element, which is removed
        // here.
        read.removeLast();
        return read;
    };

    // The script path is double-quoted inside the command line so it stays a single program path,
    // with --from-phone as its own argument.
    build(u"enableShortcuts=1\n"_s, {u"Run;\""_s + script + u"\" --from-phone;runBatch"_s, u"Call;200;call"_s});
    startEngine();
    showWindow();
    button(0)->click();
    // The script runs in a separate process, so the test polls the output file for up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 5000));
    button(1)->click();
    button(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, 5000));
    // The caller is the last argument: "-" with no call, then "200" once the call to 200 is
    // current.
    EXPECT_EQ(lines(), (QStringList{u"--from-phone|-|"_s, u"--from-phone|200|"_s}));
}

} // namespace
