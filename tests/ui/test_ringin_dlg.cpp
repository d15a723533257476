/*
 * Unit tests for the incoming-call popup and the pure helpers beside it. IdentifyCaller turns
 * caller-id text or a remote SIP address into a display name and number. RinginStartPosition picks
 * where the popup opens from the settings, the previous popup, the screen layout and an injected
 * random source. DecideRinginShowing maps settings and main-window state to a way of showing. The
 * RinginDlg tests build real popups, drive them with clicks, keys, close and resize, and watch the
 * answer, decline, ignore and moved signals through QSignalSpy; because they share the global
 * appSettings(), each test sets what it reads.
 */
#include "app/app_settings.h"
#include "app/settings_store.h"
#include "ui/ringin_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Qt::StringLiterals;

// Readable points in failure messages.
static void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

// Registered during static initialisation, so Google Test owns the environment and sets it up
// before any test runs; the translated texts checked by TextsAreTranslatedAndNamed rely on what it
// installs with the flag set to true.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true));

// ---- Caller identity -----------------------------------------------------------------------

TEST(IdentifyCaller, NamesTheCallerByContactDisplayNameUserOrHost)
{
    // One contact is keyed by a user part and one by a host, so both lookup paths in
    // IdentifyCaller are exercised.
    const std::map<QString, QString> contacts = {{u"200"_s, u"Robert"_s}, {u"10.0.0.5"_s, u"Gateway"_s}};
    // An unknown number yields an empty string, which IdentifyCaller must treat as no contact:
    // user 201 is missing, so the second row falls back to the display name "Bob".
    const ContactNameLookup lookup = [&contacts](const QString &number) {
        const auto found = contacts.find(number);
        return found == contacts.end() ? QString() : found->second;
    };
    struct Case
    {
        const char *name;
        QString callerId;
        QString remote;
        CallerIdentity expected;
    };
    // Each row is one precedence rule: contact name, then display name (a literal "Unknown" counts
    // as none), then user, then host. A non-empty caller-id text replaces the remote address
    // entirely, so sip:999@pbx is ignored in the two caller-id rows. Empty input gives an empty
    // identity.
    const Case cases[] = {
        {"contact found for the user", {}, u"\"Bob\" <sip:200@pbx>"_s, {u"Robert"_s, u"200"_s}},
        {"display name when no contact", {}, u"\"Bob\" <sip:201@pbx>"_s, {u"Bob"_s, u"201"_s}},
        {"user when no display name", {}, u"<sip:201@pbx>"_s, {u"201"_s, u"201"_s}},
        {"unknown display name is no name", {}, u"\"Unknown\" <sip:201@pbx>"_s, {u"201"_s, u"201"_s}},
        {"host when the user is empty", {}, u"sip:pbx.example"_s, {u"pbx.example"_s, u"pbx.example"_s}},
        {"contact found for the host", {}, u"<sip:10.0.0.5>"_s, {u"Gateway"_s, u"10.0.0.5"_s}},
        {"caller-id text wins over the address", u"\"Desk\" <sip:100@pbx>"_s, u"sip:999@pbx"_s, {u"Desk"_s, u"100"_s}},
        {"contact found through the caller-id text", u"sip:200@pbx"_s, u"sip:999@pbx"_s, {u"Robert"_s, u"200"_s}},
        {"nothing at all", {}, {}, {}},
    };
    for (const Case &c : cases) {
        // All rows share one EXPECT line, so the trace puts the case name into any failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentifyCaller(c.callerId, c.remote, lookup), c.expected);
    }
}

TEST(IdentifyCaller, WorksWithoutContacts)
{
    // An empty lookup must be accepted and skipped, leaving the display name. The extra
    // parentheses keep the braced initializer's comma out of the macro's argument list.
    EXPECT_EQ(IdentifyCaller({}, u"\"Bob\" <sip:201@pbx>"_s, {}), (CallerIdentity{u"Bob"_s, u"201"_s}));
}

// ---- Position ------------------------------------------------------------------------------

// A random source that plays back its values in order.
RandomSource Scripted(std::vector<int> values)
{
    // Hands out the values in order; next advances on each call, hence mutable. One call more than
    // scripted makes at() throw std::out_of_range, so a rule that draws more random numbers than
    // the case expects fails the test.
    return [values = std::move(values), next = size_t{0}]() mutable { return values.at(next++); };
}

// Two screens side by side: a primary with a panel at the bottom, and a smaller one right of it.
const ScreenLayout kTwoScreens{{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)}, QRect(0, 0, 3200, 1080)};
// Every position case subtracts this 270 by 250 size from the free span.
const QSize kPopup(270, 250);

// One row of the position table. Non-random rows give no randomValues, so any draw in them would
// throw.
struct PositionCase
{
    const char *name;
    bool random;
    int ringinX, ringinY;
    std::optional<QPoint> lastPopup;
    ScreenLayout screens;
    std::vector<int> randomValues;
    QPoint expected;
};

TEST(RinginStartPosition, FollowsTheRulesInOrder)
{
    // The primary work area is listed first but placed away from the origin, so centring must add
    // the area's own offset.
    const ScreenLayout offsetPrimary{{QRect(1920, 30, 1280, 994), QRect(0, 0, 1920, 1080)}, QRect(0, 0, 3200, 1080)};
    const ScreenLayout narrow{{QRect(0, 0, 200, 200)}, QRect(0, 0, 200, 200)};
    // Clamping uses the whole virtual desktop: x 5000 becomes 3200-270=2930, and y 2000 becomes
    // 1080-250=830. Only both coordinates zero counts as no stored place. On the 200 by 200 layout
    // the upper bound wins: 200-270=-70 and 200-250=-50. A last popup overrides the stored place
    // and adds 22 on each axis, with no clamping. Centring gives (1920-270)/2=825 and
    // (1040-250)/2=395, or 1920+(1280-270)/2=2425 and 30+(994-250)/2=402.
    const PositionCase cases[] = {
        {"stored position kept", false, 300, 200, {}, kTwoScreens, {}, {300, 200}},
        {"stored x beyond the right edge is flush with it", false, 5000, 100, {}, kTwoScreens, {}, {2930, 100}},
        {"stored y beyond the bottom is flush with it", false, 100, 2000, {}, kTwoScreens, {}, {100, 830}},
        {"stored position left of and above the screens", false, -500, -40, {}, kTwoScreens, {}, {0, 0}},
        {"one stored coordinate is enough", false, 0, 50, {}, kTwoScreens, {}, {0, 50}},
        {"upper bound first when the popup is larger", false, 10, 10, {}, narrow, {}, {-70, -50}},
        {"22 pixels after the last popup", false, 300, 200, QPoint(400, 300), kTwoScreens, {}, {422, 322}},
        {"stacking beyond the edge is not clamped", false, 0, 0, QPoint(3000, 900), kTwoScreens, {}, {3022, 922}},
        {"centred in the primary work area", false, 0, 0, {}, kTwoScreens, {}, {825, 395}},
        {"centred in a work area away from the origin", false, 0, 0, {}, offsetPrimary, {}, {2425, 402}},
        {"random: second screen, far right, top",
         true,
         300,
         200,
         QPoint(400, 300),
         kTwoScreens,
         {1, 32767, 0},
         {2930, 0}},
        {"random: primary screen, middle", true, 0, 0, {}, kTwoScreens, {2, 16384, 16384}, {825, 395}},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh AppSettings for each row, so only the three fields set here differ from the
        // defaults.
        AppSettings settings;
        settings.randomAnswerBox = c.random;
        settings.ringinX = c.ringinX;
        settings.ringinY = c.ringinY;
        // In the random rows the first value chose the work area: 1 the second, 2 the primary. The
        // next two values span 0 to 32767 across the free room: 32767 reaches 1920+(1280-270)=2930
        // and 0 the top, while 16384 lands mid-span at 825 and 395. Random placement ignores both
        // the stored place and the last popup.
        EXPECT_EQ(RinginStartPosition(settings, kPopup, c.lastPopup, c.screens, Scripted(c.randomValues)), c.expected);
    }
}

TEST(RinginStartPosition, RandomPositionStaysInsideAWorkArea)
{
    AppSettings settings;
    settings.randomAnswerBox = true;
    // bounded(32768) yields 0 to 32767, the same range the scripted cases use.
    const RandomSource random = [] { return static_cast<int>(QRandomGenerator::global()->bounded(32768)); };
    for (int i = 0; i < 500; ++i) {
        const QRect popup(RinginStartPosition(settings, kPopup, {}, kTwoScreens, random), kPopup);
        // The whole popup rectangle, not just its corner, must lie within one work area, so the
        // primary's strip from 1040 to 1080 is never covered.
        const bool inside = kTwoScreens.workAreas[0].contains(popup) || kTwoScreens.workAreas[1].contains(popup);
        // ASSERT stops at the first bad draw and prints its corner, instead of repeating the
        // failure up to 500 times.
        ASSERT_TRUE(inside) << popup.x() << "," << popup.y();
    }
}

// ---- Showing -------------------------------------------------------------------------------

TEST(DecideRinginShowing, DependsOnSettingsAndTheMainWindow)
{
    struct Case
    {
        const char *name;
        bool bringToFront, silent, mainVisible, mainMinimised;
        RinginShowing expected;
    };
    // Bringing to front raises or restores a visible main window, or just shows active when the
    // main window is in the tray, but silence keeps the popup hidden. Without bringing to front,
    // the popup shows without taking focus whenever the main window is visible, even when silent
    // or minimised, and stays hidden when it is not.
    const Case cases[] = {
        {"to front, main shown", true, false, true, false, RinginShowing::RaiseMainAndShowActive},
        {"to front, main minimised", true, false, true, true, RinginShowing::RestoreMainAndShowActive},
        {"to front, main in the tray", true, false, false, false, RinginShowing::ShowActive},
        {"to front but silent", true, true, true, false, RinginShowing::StayHidden},
        {"to front but silent, main in the tray", true, true, false, false, RinginShowing::StayHidden},
        {"not to front, main shown", false, false, true, false, RinginShowing::ShowWithoutActivating},
        {"not to front, main minimised", false, false, true, true, RinginShowing::ShowWithoutActivating},
        {"not to front, silent, main shown", false, true, true, false, RinginShowing::ShowWithoutActivating},
        {"not to front, main in the tray", false, false, false, false, RinginShowing::StayHidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideRinginShowing(c.bringToFront, c.silent, c.mainVisible, c.mainMinimised), c.expected);
    }
}

// ---- The popup -----------------------------------------------------------------------------

class RinginDlgTest : public ::testing::Test
{
protected:
    // noIgnoreCall lives in the process-wide appSettings(), and one test sets it. Clearing it
    // before and after each test keeps the others independent of run order.
    void SetUp() override { appSettings().noIgnoreCall = false; }
    void TearDown() override { appSettings().noIgnoreCall = false; }

    template <typename T>
    static T *Child(const RinginDlg &popup, const char *name)
    {
        // Looks the widget up by object name, so renaming a child in the popup breaks these tests.
        // A miss records a non-fatal failure naming the object and still returns the null pointer.
        T *child = popup.findChild<T *>(QLatin1StringView(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

TEST_F(RinginDlgTest, ButtonsAskForTheirAction)
{
    // The arguments are the call id that every signal echoes and whether video is offered.
    RinginDlg popup(7, true);
    QSignalSpy answers(&popup, &RinginDlg::answerRequested);
    QSignalSpy declines(&popup, &RinginDlg::declineRequested);
    QSignalSpy ignores(&popup, &RinginDlg::ignoreRequested);
    popup.show();

    QTest::mouseClick(Child<QPushButton>(popup, "answer"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(popup, "answerVideo"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(popup, "decline"), Qt::LeftButton);

    ASSERT_EQ(answers.count(), 2);
    // The answer signal carries the call id and a video flag: false from the plain button, true
    // from the video one.
    EXPECT_EQ(answers[0], (QList<QVariant>{7, false}));
    EXPECT_EQ(answers[1], (QList<QVariant>{7, true}));
    ASSERT_EQ(declines.count(), 1);
    EXPECT_EQ(declines[0][0].toInt(), 7);
    EXPECT_EQ(ignores.count(), 0);
}

TEST_F(RinginDlgTest, AnswerWithVideoOnlyWhenOffered)
{
    const RinginDlg voice(1, false);
    const RinginDlg video(2, true);
    // Without video offered, the video answer button is present but disabled.
    EXPECT_FALSE(Child<QPushButton>(voice, "answerVideo")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(video, "answerVideo")->isEnabled());
    EXPECT_TRUE(video.hasVideo());
}

TEST_F(RinginDlgTest, ClosingIgnoresAndShowsTheHint)
{
    RinginDlg popup(3, false);
    QSignalSpy declines(&popup, &RinginDlg::declineRequested);
    QSignalSpy ignores(&popup, &RinginDlg::ignoreRequested);
    popup.show();
    EXPECT_TRUE(Child<QLabel>(popup, "ignoreHint")->isVisible());
    EXPECT_FALSE(Child<QLabel>(popup, "ignoreHint")->isEnabled());

    // Closing counts as ignoring the call, not declining it.
    popup.close();

    EXPECT_EQ(ignores.count(), 1);
    EXPECT_EQ(declines.count(), 0);
    // The owner removes the popup; closing alone leaves it up.
    EXPECT_TRUE(popup.isVisible());
}

TEST_F(RinginDlgTest, NoIgnoreCallHidesTheHintAndCloseDeclines)
{
    appSettings().noIgnoreCall = true;
    RinginDlg popup(4, false);
    QSignalSpy declines(&popup, &RinginDlg::declineRequested);
    QSignalSpy ignores(&popup, &RinginDlg::ignoreRequested);
    popup.show();
    // Under noIgnoreCall the hint is hidden and close becomes a decline carrying the call id,
    // while Escape below still ignores. The two ways out differ only under this setting.
    EXPECT_FALSE(Child<QLabel>(popup, "ignoreHint")->isVisible());

    popup.close();
    ASSERT_EQ(declines.count(), 1);
    EXPECT_EQ(declines[0][0].toInt(), 4);
    EXPECT_EQ(ignores.count(), 0);

    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_EQ(ignores.count(), 1);
    EXPECT_EQ(declines.count(), 1);
}

TEST_F(RinginDlgTest, EscapeIgnoresAndEnterDoesNothing)
{
    RinginDlg popup(5, true);
    QSignalSpy answers(&popup, &RinginDlg::answerRequested);
    QSignalSpy declines(&popup, &RinginDlg::declineRequested);
    QSignalSpy ignores(&popup, &RinginDlg::ignoreRequested);
    popup.show();
    // Keys go to the focus widget, so the window must be exposed before setFocus takes effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));

    for (const char *name : {"answer", "answerVideo", "decline"}) {
        SCOPED_TRACE(name);
        Child<QPushButton>(popup, name)->setFocus();
        // Return and keypad Enter (which needs KeypadModifier) are tried on each focused button.
        // None may trigger an answer or a decline.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(answers.count() + declines.count() + ignores.count(), 0);

    // Escape on the popup itself is an ignore carrying call id 5.
    QTest::keyClick(&popup, Qt::Key_Escape);
    ASSERT_EQ(ignores.count(), 1);
    EXPECT_EQ(ignores[0][0].toInt(), 5);
    EXPECT_EQ(declines.count(), 0);
}

TEST_F(RinginDlgTest, BeingRemovedAsksForNothing)
{
    RinginDlg popup(6, true);
    QSignalSpy answers(&popup, &RinginDlg::answerRequested);
    QSignalSpy ignores(&popup, &RinginDlg::ignoreRequested);
    popup.show();
    // An id of -1 marks the popup as being removed. From then on buttons, Escape and close ask for
    // nothing, and close really hides it.
    popup.setCallId(-1);

    QTest::mouseClick(Child<QPushButton>(popup, "answer"), Qt::LeftButton);
    QTest::keyClick(&popup, Qt::Key_Escape);
    popup.close();

    EXPECT_EQ(answers.count(), 0);
    EXPECT_EQ(ignores.count(), 0);
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(RinginDlgTest, ShowsTheNumberOnlyWhenItIsNotTheName)
{
    RinginDlg popup(1, false);
    auto *name = Child<QLabel>(popup, "callerName");
    auto *number = Child<QTextEdit>(popup, "callerNumber");

    // When name and number differ, the number goes into a read-only but enabled text edit. With
    // equal texts it is emptied and disabled, so the number does not appear twice.
    popup.setCaller(u"Robert"_s, u"200"_s);
    EXPECT_EQ(name->text(), u"Robert"_s);
    EXPECT_EQ(number->toPlainText(), u"200"_s);
    EXPECT_TRUE(number->isEnabled());
    EXPECT_TRUE(number->isReadOnly());

    popup.setCaller(u"201"_s, u"201"_s);
    EXPECT_EQ(name->text(), u"201"_s);
    EXPECT_TRUE(number->toPlainText().isEmpty());
    EXPECT_FALSE(number->isEnabled());
}

TEST_F(RinginDlgTest, TextsAreTranslatedAndNamed)
{
    const RinginDlg popup(1, true);
    EXPECT_EQ(popup.windowTitle(), u"Chamada entrante"_s);
    EXPECT_EQ(Child<QPushButton>(popup, "answer")->text(), u"Atender"_s);
    EXPECT_EQ(Child<QPushButton>(popup, "decline")->text(), u"Recusar"_s);
    EXPECT_EQ(Child<QPushButton>(popup, "decline")->accessibleName(), u"Recusar"_s);
    // Not in the pack: stays in English.
    EXPECT_EQ(Child<QLabel>(popup, "ignoreHint")->text(), u"close window to ignore call"_s);
    // Every named child needs a non-empty accessible name, whether translated or not.
    for (const char *name : {"callerName", "callerNumber", "answerVideo", "answer", "decline", "ignoreHint"}) {
        SCOPED_TRACE(name);
        const auto *child = popup.findChild<QWidget *>(QLatin1StringView(name));
        ASSERT_NE(child, nullptr);
        EXPECT_FALSE(child->accessibleName().isEmpty());
    }
    // pixelSize() is -1 for a font set in points, so these checks also require pixel-sized fonts.
    const QFont caller = Child<QLabel>(popup, "callerName")->font();
    EXPECT_EQ(caller.pixelSize(), 24);
    EXPECT_TRUE(caller.bold());
    EXPECT_EQ(Child<QLabel>(popup, "ignoreHint")->font().pixelSize(), 12);
}

TEST_F(RinginDlgTest, ButtonsAndHintFollowTheBottomEdge)
{
    RinginDlg popup(1, false);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    const QRect answer = Child<QPushButton>(popup, "answer")->geometry();
    const QRect hint = Child<QLabel>(popup, "ignoreHint")->geometry();
    const QRect name = Child<QLabel>(popup, "callerName")->geometry();

    // Growing by 40 and 60 moves the buttons and hint down by exactly 60 with unchanged x and
    // size, while the caller name stays put. They follow the bottom edge only.
    popup.resize(popup.width() + 40, popup.height() + 60);

    EXPECT_EQ(Child<QPushButton>(popup, "answer")->geometry(), answer.translated(0, 60));
    EXPECT_EQ(Child<QLabel>(popup, "ignoreHint")->geometry(), hint.translated(0, 60));
    EXPECT_EQ(Child<QLabel>(popup, "callerName")->geometry(), name);
}

TEST_F(RinginDlgTest, ReportsMovesOnlyWhileShown)
{
    RinginDlg popup(1, false);
    QSignalSpy moves(&popup, &RinginDlg::moved);
    // Placement before the first show is not a user move and emits nothing.
    popup.move(40, 50);
    EXPECT_EQ(moves.count(), 0);

    // Being shown where it was placed is no move: the stored place stays as it is.
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_EQ(moves.count(), 0);
    popup.move(120, 130);

    // At least one, since the platform may deliver more than one move event; the last must carry
    // the new position.
    ASSERT_GE(moves.count(), 1);
    EXPECT_EQ(moves.last()[0].toPoint(), QPoint(120, 130));
}

TEST_F(RinginDlgTest, StartPositionUsesTheStoredPlace)
{
    // Set just before the call and reset right after it, so the position checked below was fixed
    // by that call. The reset also keeps these values out of later tests, since TearDown clears
    // only noIgnoreCall.
    appSettings().ringinX = 60;
    appSettings().ringinY = 70;
    RinginDlg popup(1, false);
    popup.moveToStartPosition(std::nullopt);
    appSettings().ringinX = 0;
    appSettings().ringinY = 0;
    EXPECT_EQ(popup.pos(), QPoint(60, 70));

    RinginDlg next(2, false);
    // Given the previous popup at (60,70), the next one stacks 22 pixels further on each axis, at
    // (82,92).
    next.moveToStartPosition(popup.pos());
    EXPECT_EQ(next.pos(), QPoint(82, 92));
}

TEST_F(RinginDlgTest, ShowingWithoutActivatingLeavesTheFocusAlone)
{
    RinginDlg quiet(1, false);
    // ShowWithoutActivating must set the Qt attribute, so the window system leaves focus where it
    // is. ShowActive must leave it unset, and StayHidden shows nothing.
    quiet.showAs(RinginShowing::ShowWithoutActivating);
    EXPECT_TRUE(quiet.isVisible());
    EXPECT_TRUE(quiet.testAttribute(Qt::WA_ShowWithoutActivating));

    RinginDlg hidden(2, false);
    hidden.showAs(RinginShowing::StayHidden);
    EXPECT_FALSE(hidden.isVisible());

    RinginDlg active(3, false);
    active.showAs(RinginShowing::ShowActive);
    EXPECT_TRUE(active.isVisible());
    EXPECT_FALSE(active.testAttribute(Qt::WA_ShowWithoutActivating));
}

} // namespace
