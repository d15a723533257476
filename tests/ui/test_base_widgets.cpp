#include "app/translation.h"
#include "sip/engine_events.h"
#include "ui/base_dialog.h"
#include "ui/closable_tab_ctrl.h"
#include "ui/icon_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true, "Fusion"));

void ShowAndWait(QWidget &window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// ---- Anchors -------------------------------------------------------------------------------

struct AnchorCase
{
    const char *name;
    int moveX, moveY, growX, growY;
    QRect expected; // after growing 200 x 300 by 101 x 151, left to right
};

// The child starts at (10, 20) 50 x 40 in a 200 x 300 dialog.
const AnchorCase kAnchorCases[] = {
    {"fixed", 0, 0, 0, 0, {10, 20, 50, 40}},
    {"keeps its distance to all four edges", 0, 0, 100, 100, {10, 20, 151, 191}},
    {"stays centred, shares truncated", 40, 40, 20, 20, {50, 80, 70, 70}},
    {"follows the right edge", 100, 0, 0, 0, {111, 20, 50, 40}},
    {"follows the bottom edge", 0, 100, 0, 0, {10, 171, 50, 40}},
    {"stretches with the width", 0, 0, 100, 0, {10, 20, 151, 40}},
    {"half shares truncated toward zero", 50, 50, 0, 0, {60, 95, 50, 40}},
    {"percentages beyond 100 are 100", 250, -5, 0, 0, {111, 20, 50, 40}},
};

struct AnchoredDialog
{
    explicit AnchoredDialog(Qt::LayoutDirection direction)
    {
        dialog.setLayoutDirection(direction);
        dialog.resize(200, 300);
        child->setGeometry(10, 20, 50, 40);
    }

    CBaseDialog dialog{nullptr, CBaseDialog::Kind::Window};
    QWidget *child = new QWidget(&dialog);
};

TEST(Anchors, KeepProportionsAfterResize)
{
    for (const AnchorCase &c : kAnchorCases) {
        SCOPED_TRACE(c.name);
        AnchoredDialog d(Qt::LeftToRight);
        ASSERT_TRUE(d.dialog.addAnchor(d.child, c.moveX, c.moveY, c.growX, c.growY));
        ShowAndWait(d.dialog);
        d.dialog.resize(301, 451);
        EXPECT_EQ(d.child->geometry(), c.expected);
        d.dialog.resize(200, 300);
        EXPECT_EQ(d.child->geometry(), QRect(10, 20, 50, 40)) << "back at the designed size";
    }
}

TEST(Anchors, RightToLeftMirrorsThem)
{
    for (const AnchorCase &c : kAnchorCases) {
        SCOPED_TRACE(c.name);
        AnchoredDialog d(Qt::RightToLeft);
        ASSERT_TRUE(d.dialog.addAnchor(d.child, c.moveX, c.moveY, c.growX, c.growY));
        EXPECT_EQ(d.child->geometry(), QRect(140, 20, 50, 40)) << "mirrored as soon as it is anchored";
        ShowAndWait(d.dialog);
        d.dialog.resize(301, 451);
        const QRect &e = c.expected;
        EXPECT_EQ(d.child->geometry(), QRect(301 - e.x() - e.width(), e.y(), e.width(), e.height()));
        d.dialog.setLayoutDirection(Qt::LeftToRight);
        EXPECT_EQ(d.child->geometry(), e) << "a change of direction places it again";
    }
}

TEST(Anchors, ADialogCannotShrinkBelowItsFirstShownSize)
{
    AnchoredDialog d(Qt::LeftToRight);
    d.dialog.addAnchor(d.child, 0, 0, 100, 100);
    ShowAndWait(d.dialog);
    d.dialog.resize(120, 100);
    EXPECT_EQ(d.dialog.size(), QSize(200, 300));
    EXPECT_EQ(d.child->geometry(), QRect(10, 20, 50, 40));

    CBaseDialog preset(nullptr, CBaseDialog::Kind::Window);
    preset.resize(300, 300);
    preset.presetMinimumSize(QSize(150, 160));
    ShowAndWait(preset);
    preset.resize(100, 100);
    EXPECT_EQ(preset.size(), QSize(150, 160));
}

TEST(Anchors, RefusesStrangersAndForgetsDestroyedChildren)
{
    AnchoredDialog d(Qt::LeftToRight);
    QWidget grandchild(d.child);
    QWidget stranger;
    EXPECT_FALSE(d.dialog.addAnchor(&grandchild, 0, 0, 100, 100));
    EXPECT_FALSE(d.dialog.addAnchor(&stranger, 0, 0, 100, 100));
    EXPECT_FALSE(d.dialog.addAnchor(nullptr, 0, 0, 100, 100));

    auto *doomed = new QWidget(&d.dialog);
    ASSERT_TRUE(d.dialog.addAnchor(doomed, 0, 0, 100, 100));
    ASSERT_TRUE(d.dialog.addAnchor(d.child, 100, 100, 0, 0));
    ShowAndWait(d.dialog);
    delete doomed;
    d.dialog.resize(250, 350);
    EXPECT_EQ(d.child->geometry(), QRect(60, 70, 50, 40));

    d.dialog.removeAnchor(d.child);
    d.dialog.resize(300, 400);
    EXPECT_EQ(d.child->geometry(), QRect(60, 70, 50, 40)) << "no anchor, no move";
}

// ---- Keyboard commands ---------------------------------------------------------------------

TEST(KeyCommandFor, MapsTheKeysOfTheMainWindow)
{
    using K = KeyCommand;
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const struct
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool menuFocused;
        std::optional<KeyCommand> expected;
    } cases[] = {
        {"Ctrl+Q", Qt::Key_Q, ctrl, false, K::Exit},
        {"Ctrl+W", Qt::Key_W, ctrl, false, K::OpenWebSite},
        {"Ctrl+S", Qt::Key_S, ctrl, false, K::EditShortcuts},
        {"Ctrl+P", Qt::Key_P, ctrl, false, K::OpenSettings},
        {"Ctrl+L", Qt::Key_L, ctrl, false, K::EditLocalAccount},
        {"Ctrl+M", Qt::Key_M, ctrl, true, K::EditAccount},
        {"Ctrl+keypad Q", Qt::Key_Q, ctrl | Qt::KeypadModifier, false, K::Exit},
        {"Ctrl+Shift+Q is no command", Qt::Key_Q, ctrlShift, false, std::nullopt},
        {"Ctrl+Alt+Q (AltGr) is no command", Qt::Key_Q, ctrl | alt, false, std::nullopt},
        {"plain Q", Qt::Key_Q, none, false, std::nullopt},
        {"Ctrl+Tab", Qt::Key_Tab, ctrl, false, K::NextTab},
        {"Ctrl+Shift+Tab as Backtab", Qt::Key_Backtab, ctrlShift, false, K::PreviousTab},
        {"Ctrl+Shift+Tab as Tab", Qt::Key_Tab, ctrlShift, false, K::PreviousTab},
        {"Ctrl+Backtab without the Shift flag", Qt::Key_Backtab, ctrl, false, K::PreviousTab},
        {"plain Tab moves the focus", Qt::Key_Tab, none, false, std::nullopt},
        {"F2", Qt::Key_F2, none, false, K::AnswerRinging},
        {"Shift+F2", Qt::Key_F2, Qt::ShiftModifier, false, K::AnswerRinging},
        {"Alt+F2", Qt::Key_F2, alt, false, K::AnswerRinging},
        {"Ctrl+F2 is no command", Qt::Key_F2, ctrl, false, std::nullopt},
        {"Ctrl+Alt+F2", Qt::Key_F2, ctrl | alt, false, K::AnswerRinging},
        {"F4", Qt::Key_F4, none, true, K::HangupAll},
        {"Ctrl+F4 is left to the tab strip", Qt::Key_F4, ctrl, false, std::nullopt},
        {"F10 elsewhere", Qt::Key_F10, none, false, K::FocusMenuButton},
        {"F10 on the menu button", Qt::Key_F10, none, true, K::FocusPage},
        {"Shift+F10 elsewhere", Qt::Key_F10, Qt::ShiftModifier, false, K::FocusMenuButton},
        {"Ctrl+F10 is no command", Qt::Key_F10, ctrl, false, std::nullopt},
        {"Escape on the menu button", Qt::Key_Escape, none, true, K::FocusPage},
        {"Escape elsewhere is the dialog's", Qt::Key_Escape, none, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCommandFor(c.key, c.modifiers, c.menuFocused), c.expected);
    }
}

class RecordingDialog : public CBaseDialog
{
public:
    using CBaseDialog::CBaseDialog;
    std::vector<KeyCommand> commands;

protected:
    void handleKeyCommand(KeyCommand command) override
    {
        commands.push_back(command);
        CBaseDialog::handleKeyCommand(command);
    }
};

// A focusable widget that tells which key presses reached it.
class KeyProbe : public QWidget
{
public:
    explicit KeyProbe(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    std::vector<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        static const std::set<int> modifierKeys = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
        if (!modifierKeys.contains(event->key()))
            pressed.push_back(event->key());
        QWidget::keyPressEvent(event);
    }
};

// Gives widget the keyboard focus in its active window, as a user's click would.
void Focus(QWidget *widget)
{
    QWidget *window = widget->window();
    ShowAndWait(*window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(widget->hasFocus());
}

// The main window with its menu button and a page, a window it owns, one it does not own, and
// a page inside the page.
enum class Where { MainWindow, Page, OwnedWindow, OtherWindow, PageOfAPage, MenuButton };

struct PhoneWindows
{
    PhoneWindows()
    {
        CBaseDialog::setMainWindow(&main);
        main.setMenuButton(menuButton);
        main.resize(240, 400);
        page->setGeometry(0, 40, 240, 300);
    }
    ~PhoneWindows() { CBaseDialog::setMainWindow(nullptr); }

    QWidget *widget(Where where) const
    {
        switch (where) {
        case Where::MainWindow: return inMain;
        case Where::Page: return inPage;
        case Where::OwnedWindow: return inOwned;
        case Where::OtherWindow: return inStray;
        case Where::PageOfAPage: return inInnerPage;
        case Where::MenuButton: return menuButton;
        }
        return nullptr;
    }

    RecordingDialog main{nullptr, CBaseDialog::Kind::Window};
    CIconButton *menuButton = new CIconButton(u"Menu"_s, &main);
    CBaseDialog *page = new CBaseDialog(&main, CBaseDialog::Kind::Page);
    KeyProbe *inMain = new KeyProbe(&main);
    KeyProbe *inPage = new KeyProbe(page);
    CBaseDialog owned{&main};
    KeyProbe *inOwned = new KeyProbe(&owned);
    CBaseDialog stray;
    KeyProbe *inStray = new KeyProbe(&stray);
    CBaseDialog *innerPage = new CBaseDialog(page, CBaseDialog::Kind::Page);
    KeyProbe *inInnerPage = new KeyProbe(innerPage);
};

struct KeyStep
{
    enum Action { Click, Press, Release } action;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = {};
};

TEST(KeyboardCommands, ReachTheMainWindowFromItsPagesAndOwnedWindows)
{
    using K = KeyCommand;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const struct
    {
        const char *name;
        Where where;
        std::vector<KeyStep> keys;
        std::vector<KeyCommand> expected;
        std::vector<int> reachedWidget;
    } cases[] = {
        {"Ctrl+Q in the main window", Where::MainWindow, {{KeyStep::Click, Qt::Key_Q, ctrl}}, {K::Exit}, {}},
        {"F2 on a page", Where::Page, {{KeyStep::Click, Qt::Key_F2}}, {K::AnswerRinging}, {}},
        {"Ctrl+Tab on a page", Where::Page, {{KeyStep::Click, Qt::Key_Tab, ctrl}}, {K::NextTab}, {}},
        {"F4 in a window the main window owns", Where::OwnedWindow, {{KeyStep::Click, Qt::Key_F4}}, {K::HangupAll}, {}},
        {"F4 in a window of its own", Where::OtherWindow, {{KeyStep::Click, Qt::Key_F4}}, {}, {Qt::Key_F4}},
        {"F4 on a page of a page", Where::PageOfAPage, {{KeyStep::Click, Qt::Key_F4}}, {}, {Qt::Key_F4}},
        {"a letter reaches the widget", Where::Page, {{KeyStep::Click, Qt::Key_A}}, {}, {Qt::Key_A}},
        {"Ctrl+F2 reaches the widget", Where::Page, {{KeyStep::Click, Qt::Key_F2, ctrl}}, {}, {Qt::Key_F2}},
        {"Escape on the menu button", Where::MenuButton, {{KeyStep::Click, Qt::Key_Escape}}, {K::FocusPage}, {}},
        {"F10 on the menu button", Where::MenuButton, {{KeyStep::Click, Qt::Key_F10}}, {K::FocusPage}, {}},
        {"F10 on a page", Where::Page, {{KeyStep::Click, Qt::Key_F10}}, {K::FocusMenuButton}, {}},
        {"a lone Alt",
         Where::Page,
         {{KeyStep::Press, Qt::Key_Alt}, {KeyStep::Release, Qt::Key_Alt}},
         {K::FocusMenuButton},
         {}},
        {"Alt+F2 answers and its Alt does not move the focus",
         Where::Page,
         {{KeyStep::Press, Qt::Key_Alt},
          {KeyStep::Click, Qt::Key_F2, Qt::AltModifier},
          {KeyStep::Release, Qt::Key_Alt}},
         {K::AnswerRinging},
         {}},
        {"Alt released with Ctrl held",
         Where::Page,
         {{KeyStep::Press, Qt::Key_Alt}, {KeyStep::Release, Qt::Key_Alt, ctrl}},
         {},
         {}},
        {"a lone Alt on the menu button",
         Where::MenuButton,
         {{KeyStep::Press, Qt::Key_Alt}, {KeyStep::Release, Qt::Key_Alt}},
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneWindows windows;
        ShowAndWait(windows.main);
        QWidget *target = windows.widget(c.where);
        Focus(target);
        for (const KeyStep &step : c.keys) {
            switch (step.action) {
            case KeyStep::Click: QTest::keyClick(target, step.key, step.modifiers); break;
            case KeyStep::Press: QTest::keyPress(target, step.key, step.modifiers); break;
            case KeyStep::Release: QTest::keyRelease(target, step.key, step.modifiers); break;
            }
        }
        EXPECT_TRUE(windows.main.commands.empty()) << "commands are posted, not called";
        QCoreApplication::processEvents();
        EXPECT_EQ(windows.main.commands, c.expected);
        if (auto *probe = dynamic_cast<KeyProbe *>(target)) {
            EXPECT_EQ(probe->pressed, c.reachedWidget);
        }
    }
}

TEST(KeyboardCommands, F10AndAltMoveTheFocusToTheMenuButton)
{
    PhoneWindows windows;
    Focus(windows.inPage);

    QTest::keyClick(windows.inPage, Qt::Key_F10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(windows.menuButton->hasFocus());

    windows.inPage->setFocus();
    QTest::keyPress(windows.inPage, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(windows.inPage, Qt::Key_Alt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(windows.menuButton->hasFocus());
}

TEST(KeyboardCommands, AnAltShortcutLeavesTheFocusWhereItIs)
{
    PhoneWindows windows;
    int hits = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), windows.page);
    QObject::connect(shortcut, &QShortcut::activated, [&hits] { ++hits; });
    Focus(windows.inPage);
    QTest::keyPress(windows.inPage, Qt::Key_Alt);
    QTest::keyClick(windows.inPage, Qt::Key_N, Qt::AltModifier);
    QTest::keyRelease(windows.inPage, Qt::Key_Alt);
    QCoreApplication::processEvents();
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(windows.main.commands.empty());
    EXPECT_TRUE(windows.inPage->hasFocus());
}

TEST(KeyboardCommands, EscapeOnAPageCancelsTheWindow)
{
    PhoneWindows windows;
    Focus(windows.inPage);
    QTest::keyClick(windows.inPage, Qt::Key_Escape);
    EXPECT_FALSE(windows.main.isVisible());
    EXPECT_TRUE(windows.page->isVisibleTo(&windows.main));
    EXPECT_TRUE(windows.main.commands.empty());
}

TEST(KeyboardCommands, NothingIsRoutedWithoutAMainWindow)
{
    CBaseDialog dialog;
    auto *probe = new KeyProbe(&dialog);
    Focus(probe);
    QTest::keyClick(probe, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(probe, Qt::Key_F2);
    EXPECT_EQ(probe->pressed, (std::vector<int>{Qt::Key_Q, Qt::Key_F2}));
}

// ---- Icon button ---------------------------------------------------------------------------

QIcon SolidIcon(const QColor &color)
{
    QIcon icon;
    for (int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(color);
        icon.addPixmap(pixmap);
    }
    return icon;
}

TEST(IconButton, IsNamedByItsTranslatedCaption)
{
    const struct
    {
        const char *name;
        QString caption;
        QString expected;
    } cases[] = {
        {"in the pack", u"Phone"_s, u"Teclado"_s},
        {"same in both languages", u"Menu"_s, u"Menu"_s},
        {"not in the pack", u"Dial pad"_s, u"Dial pad"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CIconButton button(SolidIcon(Qt::red), c.caption);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.expected);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    }
}

TEST(IconButton, DrawsTheIconCentredOnADarkenedBackground)
{
    enum class State { Normal, Hovered, Pressed };
    const struct
    {
        const char *name;
        State state;
        QColor window;
        QColor expected;
    } cases[] = {
        {"normal", State::Normal, QColor(200, 190, 180), QColor(200, 190, 180)},
        {"hovered: 20 darker", State::Hovered, QColor(200, 190, 180), QColor(180, 170, 160)},
        {"pressed: 30 darker", State::Pressed, QColor(200, 190, 180), QColor(170, 160, 150)},
        {"pressed, dark channels stop at 0", State::Pressed, QColor(25, 10, 200), QColor(0, 0, 170)},
    };
    for (const auto &c : cases) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(scale == 1 ? "96 dpi" : "192 dpi");
            CIconButton button(SolidIcon(Qt::red), u"Menu"_s);
            QPalette palette = button.palette();
            palette.setColor(QPalette::Window, c.window);
            button.setPalette(palette);
            button.setIconSize(QSize(16, 16));
            button.resize(button.sizeHint());
            ASSERT_GT(button.width(), 16);
            if (c.state == State::Hovered) {
                QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                QCoreApplication::sendEvent(&button, &enter);
            }
            button.setDown(c.state == State::Pressed);

            QImage image(button.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            button.render(&image);

            EXPECT_EQ(image.pixelColor(1, 1), c.expected);
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
            int red = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    red += image.pixelColor(x, y) == QColor(Qt::red);
            }
            EXPECT_EQ(red, 16 * 16 * scale * scale) << "the icon at its own size, sharp";
        }
    }
}

TEST(IconButton, QuickClicksAreSeparateClicksAndKeysPressIt)
{
    CIconButton button(SolidIcon(Qt::red), u"Menu"_s);
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
}

// ---- Closable tab strip --------------------------------------------------------------------

// The strip's parent: records the messages the strip posts to it.
class TabOwner : public QWidget
{
public:
    std::vector<int> closes;
    std::vector<int> doubleClicks;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == UM_TAB_CLOSE) {
            closes.push_back(static_cast<TabCloseEvent *>(event)->value());
            return true;
        }
        if (event->type() == CClosableTabCtrl::kDoubleClickEvent) {
            doubleClicks.push_back(static_cast<CClosableTabCtrl::DoubleClickEvent *>(event)->value());
            return true;
        }
        return QWidget::event(event);
    }
};

struct TabStrip
{
    TabStrip()
    {
        for (const QString &name : {u"Alice"_s, u"Bob"_s, u"Carol"_s})
            bar->addTab(name);
        QObject::connect(bar, &CClosableTabCtrl::closeRequested, [this](int index) { signalled.push_back(index); });
        owner.resize(480, 80);
        bar->resize(bar->sizeHint());
        ShowAndWait(owner);
    }

    QPoint box(int index) const { return bar->closeBox(index)->geometry().center(); }
    QPoint body(int index) const
    {
        const QRect tab = bar->tabRect(index);
        return {tab.left() + tab.width() / 4, tab.center().y()};
    }
    // The requests, once the posted messages are in.
    std::vector<int> closes()
    {
        QCoreApplication::processEvents();
        EXPECT_EQ(owner.closes, signalled) << "message and signal agree";
        return owner.closes;
    }

    TabOwner owner;
    CClosableTabCtrl *bar = new CClosableTabCtrl(&owner);
    std::vector<int> signalled;
};

TEST(ClosableTabCtrl, MouseGesturesCloseTabsAndPostTheIndex)
{
    const auto click = [](TabStrip &s, Qt::MouseButton button, QPoint at) { QTest::mouseClick(s.bar, button, {}, at); };
    const struct
    {
        const char *name;
        std::function<void(TabStrip &)> gesture;
        std::vector<int> closes;
        std::vector<int> doubleClicks;
        int current;
    } cases[] = {
        {"left click on the second tab's close box",
         [&](TabStrip &s) { click(s, Qt::LeftButton, s.box(1)); },
         {1},
         {},
         0},
        {"pressed on a close box, released far away",
         [](TabStrip &s) {
             QTest::mousePress(s.bar, Qt::LeftButton, {}, s.box(2));
             QTest::mouseMove(s.bar, s.body(0));
             QTest::mouseRelease(s.bar, Qt::LeftButton, {}, s.body(0));
         },
         {2},
         {},
         0},
        {"two pixels beside the close box",
         [&](TabStrip &s) {
             const QRect r = s.bar->closeBox(1)->geometry();
             click(s, Qt::LeftButton, {r.left() - 2, r.center().y()});
         },
         {1},
         {},
         0},
        {"three pixels beside the close box selects the tab",
         [&](TabStrip &s) {
             const QRect r = s.bar->closeBox(1)->geometry();
             click(s, Qt::LeftButton, {r.left() - 3, r.center().y()});
         },
         {},
         {},
         1},
        {"left click on a tab selects it", [&](TabStrip &s) { click(s, Qt::LeftButton, s.body(1)); }, {}, {}, 1},
        {"middle click on a tab", [&](TabStrip &s) { click(s, Qt::MiddleButton, s.body(2)); }, {2}, {}, 0},
        {"middle click on a close box", [&](TabStrip &s) { click(s, Qt::MiddleButton, s.box(1)); }, {1}, {}, 0},
        {"double click on a tab",
         [&](TabStrip &s) {
             click(s, Qt::LeftButton, s.body(1));
             QTest::mouseDClick(s.bar, Qt::LeftButton, {}, s.body(1));
             QTest::mouseRelease(s.bar, Qt::LeftButton, {}, s.body(1));
         },
         {},
         {1},
         1},
        {"quick clicks on a close box are two requests, no double click",
         [&](TabStrip &s) {
             click(s, Qt::LeftButton, s.box(0));
             QTest::mouseDClick(s.bar, Qt::LeftButton, {}, s.box(0));
             QTest::mouseRelease(s.bar, Qt::LeftButton, {}, s.box(0));
         },
         {0, 0},
         {},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabStrip strip;
        c.gesture(strip);
        EXPECT_EQ(strip.closes(), c.closes);
        EXPECT_EQ(strip.owner.doubleClicks, c.doubleClicks);
        EXPECT_EQ(strip.bar->count(), 3) << "the owner removes tabs, not the strip";
        EXPECT_EQ(strip.bar->currentIndex(), c.current);
        EXPECT_EQ(strip.bar->pressedCloseBox(), -1);
    }
}

TEST(ClosableTabCtrl, APressedCloseBoxFollowsItsTabWhenAnEarlierTabGoes)
{
    TabStrip strip;
    QTest::mousePress(strip.bar, Qt::LeftButton, {}, strip.box(2));
    EXPECT_EQ(strip.bar->pressedCloseBox(), 2);
    strip.bar->removeTab(0);
    EXPECT_EQ(strip.bar->pressedCloseBox(), 1);
    QTest::mouseRelease(strip.bar, Qt::LeftButton, {}, strip.body(0));
    EXPECT_EQ(strip.closes(), std::vector<int>{1});
    EXPECT_EQ(strip.bar->tabText(1), u"Carol"_s);
}

TEST(ClosableTabCtrl, ShowsCloseBoxesWhereTheOwnerAllows)
{
    const auto boxes = [](const CClosableTabCtrl &bar) {
        std::vector<bool> shown;
        for (int i = 0; i < bar.count(); ++i)
            shown.push_back(bar.closeBox(i) != nullptr);
        return shown;
    };
    const struct
    {
        const char *name;
        bool shown;
        CClosableTabCtrl::CloseBoxFilter filter;
        std::vector<bool> expected;
    } cases[] = {
        {"every tab by default", true, {}, {true, true, true}},
        {"owner refuses the middle tab", true, [](int i) { return i != 1; }, {true, false, true}},
        {"close boxes off", false, {}, {false, false, false}},
        {"close boxes off win over the owner", false, [](int) { return true; }, {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabStrip strip;
        strip.bar->setCloseBoxFilter(c.filter);
        strip.bar->setCloseBoxesShown(c.shown);
        EXPECT_EQ(boxes(*strip.bar), c.expected);
        strip.bar->addTab(u"Dave"_s);
        EXPECT_EQ(strip.bar->closeBox(3) != nullptr, c.expected.front()) << "a new tab is asked too";
    }

    TabStrip strip;
    const QPoint where = strip.box(0);
    bool allowed = false;
    strip.bar->setCloseBoxFilter([&allowed](int) { return allowed; });
    ASSERT_EQ(strip.bar->closeBox(0), nullptr);
    QTest::mouseClick(strip.bar, Qt::MiddleButton, {}, strip.body(0));
    EXPECT_EQ(strip.closes(), std::vector<int>{0}) << "a middle click closes a tab without a close box";
    QTest::mouseClick(strip.bar, Qt::LeftButton, {}, where);
    EXPECT_EQ(strip.closes(), std::vector<int>{0}) << "where its box would be is tab body";
    allowed = true;
    strip.bar->updateCloseBoxes();
    EXPECT_EQ(boxes(*strip.bar), (std::vector<bool>{true, true, true}));
}

TEST(ClosableTabCtrl, KeyboardAndScreenReadersCloseTabsToo)
{
    TabStrip strip;
    strip.bar->setCurrentIndex(2);
    QTest::keyClick(strip.bar, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(strip.closes(), std::vector<int>{2});

    QAbstractButton *box = strip.bar->closeBox(1);
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus) << "the strip keeps the keyboard focus";
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), Translate(u"Close"_s));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&strip] { return strip.closes().size() == 2; }, 2000));
    EXPECT_EQ(strip.closes(), (std::vector<int>{2, 1}));
}

TEST(ClosableTabCtrl, EveryStyleDrawsTheWidgets)
{
    const QString before = QApplication::style()->name();
    for (const QString &name : QStyleFactory::keys()) {
        SCOPED_TRACE(name.toStdString());
        QApplication::setStyle(name);
        TabStrip strip;
        QAbstractButton *box = strip.bar->closeBox(0);
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->size().isEmpty());
        const QImage image = box->grab().toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 1u) << "the close box is drawn";
        const QRect first = strip.bar->tabRect(0);
        EXPECT_TRUE(first.contains(strip.bar->closeBox(0)->geometry())) << "inside its tab";
    }
    QApplication::setStyle(before);
}

} // namespace
