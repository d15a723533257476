/*
 * Exercises the dialer page through a fake host that records each request the page makes and
 * answers with values each test sets. In SetUp, DialerTest loads a fresh settings store from a
 * temporary directory. Then open() places a Dialer in a dialog of its own and activates it, so
 * keys sent to the focus widget reach the page as a user's keys would. Tests set settings and host
 * fields before open(), or before the action that reads them, and find controls by object name
 * through child(), which fails the test when a name is missing. The last three tests check
 * ElidedTextButton, CLevelsSliderCtrl and CButtonDialer::Letters on their own.
 */
#include "app/settings_store.h"
#include "ui/button_dialer.h"
#include "ui/dialer.h"
#include "ui/elided_text_button.h"
#include "ui/levels_slider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QVBoxLayout>

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Registers the environment with gtest during static initialisation, so it is set up before any
// test in this file runs; the pointer is kept only to force that registration.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false, "Fusion"));

// One makeCall request, kept as its three arguments; the defaulted comparison lets tests compare
// whole vectors of calls with EXPECT_EQ.
struct PlacedCall
{
    QString number;
    bool video = false;
    bool asIs = false;
    bool operator==(const PlacedCall &) const = default;
};

// Records what the page asks of its owner; the answers are set by each test.
class FakeHost : public DialerHost
{
public:
    // Logs every attempt, failed ones included, and answers with callSucceeds, so a test can check
    // that a failed call is neither remembered nor cleared from the field.
    bool makeCall(const QString &number, bool video, bool asIs) override
    {
        calls.push_back({number, video, asIs});
        return callSucceeds;
    }
    bool openMessage(const QString &number) override
    {
        messages.push_back(number);
        return true;
    }
    void endCall() override { ++endCalls; }
    void toggleHold() override { ++holds; }
    void openTransfer() override { ++transfers; }
    int activeCallCount() const override { return activeCalls; }
    bool hasSelectedCall() const override { return selectedCall; }
    void sendDtmf(const QString &digits) override { dtmf.push_back(digits); }
    void setOutputVolume(int percent) override { outputVolumes.push_back(percent); }
    void setInputVolume(int percent) override { inputVolumes.push_back(percent); }
    // Always fills both out-parameters but reports measuring as the result; setting measuring to
    // false is how the meters test makes the page stop showing levels.
    bool levels(int &microphone, int &speaker) override
    {
        microphone = microphoneLevel;
        speaker = speakerLevel;
        return measuring;
    }
    void setMicrophoneMuted(bool muted) override { microphoneMuted.push_back(muted); }
    void setSpeakerMuted(bool muted) override { speakerMuted.push_back(muted); }
    // Flips and returns the flag, so from false the answers alternate true, false, true, and so
    // on.
    bool toggleRecording() override { return recording = !recording; }
    void requestSettingsSave() override { ++saveRequests; }
    void showMainMenu(const QPoint &globalPos) override { menus.push_back(globalPos); }
    void openWebSite() override { ++webSites; }

    // Answers the page reads; setting one after open() only matters if the page asks again, as
    // after updateCallButtons() or resetForAccount().
    bool callSucceeds = true;
    int activeCalls = 0;
    bool selectedCall = false;
    bool measuring = false;
    int microphoneLevel = 0;
    int speakerLevel = 0;
    bool recording = false;

    // Request logs in the order received, one entry per request; the counters below are for
    // requests without arguments.
    std::vector<PlacedCall> calls;
    std::vector<QString> messages;
    std::vector<QString> dtmf;
    std::vector<int> outputVolumes;
    std::vector<int> inputVolumes;
    std::vector<bool> microphoneMuted;
    std::vector<bool> speakerMuted;
    std::vector<QPoint> menus;
    int endCalls = 0;
    int holds = 0;
    int transfers = 0;
    int saveRequests = 0;
    int webSites = 0;
};

// A page inside a window of its own, with its settings in a fresh INI file.
class DialerTest : public ::testing::Test
{
protected:
    // Each test has its own QTemporaryDir, so the store starts from an empty directory and no test
    // sees history or volumes saved by another.
    void SetUp() override
    {
        paths = PortablePaths(dir);
        store = std::make_unique<SettingsStore>(settings);
        store->load(paths);
    }

    // Builds the page with the settings as they are now.
    Dialer &open(Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        // Assigning a new dialog destroys the previous one and the Dialer parented to it, so tests
        // that call open() in a loop get a fresh page each round, built from the settings as they
        // are then.
        window = std::make_unique<QDialog>();
        window->setLayoutDirection(direction);
        auto *layout = new QVBoxLayout(window.get());
        // Zero margins make the page fill the dialog, so the dialog's size hint is the page's own.
        layout->setContentsMargins(0, 0, 0, 0);
        dialer = new Dialer(host, settings, *store, window.get());
        layout->addWidget(dialer);
        window->show();
        window->activateWindow();
        // press() targets QApplication::focusWidget(), which only points into this page once the
        // window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *dialer;
    }

    template <typename Widget = QPushButton>
    Widget *child(const char *name) const
    {
        // findChild searches all descendants. With the default QPushButton, a name that belongs to
        // another widget class yields nullptr and fails the test.
        auto *widget = dialer->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox *numberBox() const { return child<QComboBox>("number"); }
    QLineEdit *numberEdit() const { return numberBox()->lineEdit(); }
    // isHidden reports only whether the widget itself was hidden, so the answer does not depend on
    // whether the dialog is still shown.
    bool shown(const char *name) const { return !child<QWidget>(name)->isHidden(); }

    void typeInField(const QString &text)
    {
        numberEdit()->setFocus();
        // Keys go to whatever widget took the focus after setFocus, so they pass through the same
        // handlers as a user's typing.
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    // A key as the user presses it: to whatever has the focus.
    void press(Qt::Key key, const QString &text = {})
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Press and release are sent separately, with the text the key produces, because the page
        // reacts to characters such as '+' that are not plain digit keys.
        QTest::sendKeyEvent(QTest::Press, focus, key, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, focus, key, text, Qt::NoModifier);
    }
    // The combo box or its edit, whichever Qt gives the focus to.
    bool fieldFocused() const
    {
        const QWidget *focus = QApplication::focusWidget();
        // Either widget counts as the field, because Qt may give the focus to the combo box or to
        // its line edit.
        return focus && (focus == numberBox() || focus == numberEdit());
    }
    // Qt key codes for printable ASCII equal the character codes, so '5' becomes Qt::Key_5 and '/'
    // becomes Qt::Key_Slash.
    void pressCharacter(char character) { press(Qt::Key(character), QString(QLatin1Char(character))); }

    QStringList history() const
    {
        // Items are read from index 0 down, and the history tests expect the newest number first.
        QStringList items;
        for (int i = 0; i < numberBox()->count(); ++i)
            items << numberBox()->itemText(i);
        return items;
    }

    QTemporaryDir dir;
    SettingsPaths paths;
    AppSettings settings;
    std::unique_ptr<SettingsStore> store;
    FakeHost host;
    std::unique_ptr<QDialog> window;
    Dialer *dialer = nullptr;
};

// ---- Call buttons ---------------------------------------------------------------------------

TEST_F(DialerTest, CallButtonsFollowTextCallAndMode)
{
    struct Case
    {
        const char *name;
        bool singleMode;
        const char *text;
        int calls;
        bool inCallFace; // End Call, Hold and Call Transfer instead of Call, Video Call, Message
        bool enabled;    // Call, Video Call and Message
    };
    // In several calls mode the in-call face never appears. In single mode with a call it replaces
    // Call, Video Call and Message, and the calling buttons are enabled even with an empty field.
    // Redial shows exactly when those buttons are disabled, and Backspace exactly when they are
    // enabled.
    const Case cases[] = {
        {"empty, no call", false, "", 0, false, false},
        {"text, no call", false, "12", 0, false, true},
        {"empty, with a call, several calls mode", false, "", 1, false, false},
        {"text, with a call, several calls mode", false, "12", 2, false, true},
        {"single: empty, no call", true, "", 0, false, false},
        {"single: text, no call", true, "12", 0, false, true},
        {"single: empty, with a call", true, "", 1, true, true},
        {"single: text, with a call", true, "12", 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.singleMode = c.singleMode;
        host.activeCalls = c.calls;
        open();
        // The text is set after open() so that the page sees the change and updates its buttons.
        numberBox()->setEditText(QString::fromLatin1(c.text));

        for (const char *name : {"call", "videoCall", "message"}) {
            EXPECT_EQ(shown(name), !c.inCallFace) << name;
            EXPECT_EQ(child(name)->isEnabled(), c.enabled) << name;
        }
        for (const char *name : {"endCall", "hold", "transfer"})
            EXPECT_EQ(shown(name), c.inCallFace) << name;
        EXPECT_EQ(shown("redial"), !c.enabled);
        EXPECT_EQ(shown("backspace"), c.enabled);
        if (c.inCallFace) {
            // Switching to the in-call face moves the focus to End Call.
            EXPECT_EQ(QApplication::focusWidget(), child("endCall"));
        }

        // The caller's word counts over the host's count.
        dialer->updateCallButtons(false);
        EXPECT_TRUE(shown("call"));
        EXPECT_FALSE(shown("endCall"));
    }
}

TEST_F(DialerTest, TypingOneCharacterEnablesCallingAndSwapsRedialForBackspace)
{
    settings.singleMode = false;
    open();
    EXPECT_FALSE(child("call")->isEnabled());
    EXPECT_TRUE(shown("redial"));
    // A single character is enough to enable calling.
    typeInField(u"7"_s);
    EXPECT_TRUE(child("call")->isEnabled());
    EXPECT_TRUE(shown("backspace"));
    EXPECT_FALSE(shown("redial"));
    child("clear")->click();
    EXPECT_EQ(dialer->number(), QString());
    EXPECT_FALSE(child("call")->isEnabled());
}

// ---- Keyboard -------------------------------------------------------------------------------

TEST_F(DialerTest, DigitsTypedInTheFieldAreTypedAndSentAsDtmf)
{
    host.activeCalls = 1;
    settings.singleMode = false;
    open();
    // With a call active, typed text stays as typed ("12#/a"), but only DTMF characters are sent,
    // one per key: '/' goes out as '#' and 'a' is not sent.
    typeInField(u"12#/a"_s);
    EXPECT_EQ(dialer->number(), u"12#/a"_s);
    EXPECT_EQ(host.dtmf, (std::vector<QString>{u"1"_s, u"2"_s, u"#"_s, u"#"_s}));
}

TEST_F(DialerTest, EnterCallsAndRemembersTheNumber)
{
    settings.singleMode = false;
    open();
    // The spaces around " 555 " are trimmed before the number is called and stored.
    typeInField(u" 555 "_s);
    press(Qt::Key_Return);
    EXPECT_EQ(host.calls, (std::vector<PlacedCall>{{u"555"_s, false, false}}));
    EXPECT_EQ(history(), QStringList{u"555"_s});
    EXPECT_EQ(dialer->number(), QString()) << "cleared outside single call mode";

    // The keypad Enter key acts like Return; with the field now empty it places no call.
    press(Qt::Key_Enter);
    EXPECT_EQ(host.calls.size(), 1U) << "an empty field calls nobody";
}

TEST_F(DialerTest, AFailedCallIsNotRemembered)
{
    // The host refuses the call, so the number stays in the field for another try and stays out of
    // the history.
    host.callSucceeds = false;
    open();
    typeInField(u"555"_s);
    press(Qt::Key_Return);
    EXPECT_EQ(host.calls.size(), 1U);
    EXPECT_TRUE(history().isEmpty());
    EXPECT_EQ(dialer->number(), u"555"_s);
}

TEST_F(DialerTest, InSingleCallModeEnterAndEscapeEndTheCall)
{
    settings.singleMode = true;
    open();
    typeInField(u"555"_s);
    press(Qt::Key_Return);
    ASSERT_EQ(host.calls.size(), 1U);
    EXPECT_EQ(dialer->number(), u"555"_s) << "kept in single call mode";

    // With one call reported and no argument, updateCallButtons takes the host's count and
    // switches to the in-call face. After that, Enter and Escape end the call instead of calling
    // or closing the window.
    host.activeCalls = 1;
    dialer->updateCallButtons();
    ASSERT_TRUE(shown("endCall"));
    numberEdit()->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(host.endCalls, 1);
    press(Qt::Key_Escape);
    EXPECT_EQ(host.endCalls, 2);
    EXPECT_EQ(host.calls.size(), 1U);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DialerTest, EscapeEmptiesTheFieldFocusesItAndOnlyThenHidesTheWindow)
{
    settings.singleMode = false;
    open();
    typeInField(u"42"_s);
    // Escape works in steps: the first empties the field, the next moves the focus back to the
    // field, and only a third hides the window.
    press(Qt::Key_Escape);
    EXPECT_EQ(dialer->number(), QString());
    EXPECT_TRUE(window->isVisible());

    child<QSlider>("speakerLevel")->setFocus();
    press(Qt::Key_Escape);
    EXPECT_TRUE(fieldFocused());
    EXPECT_TRUE(window->isVisible());

    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "nothing left to do: the window takes Escape";
}

TEST_F(DialerTest, KeysPressedOutsideTheFieldPressTheKeypad)
{
    settings.singleMode = false;
    open();
    child<QSlider>("speakerLevel")->setFocus();
    // A character typed while the focus is elsewhere moves the focus to the matching keypad button
    // and adds the character to the field.
    pressCharacter('5');
    EXPECT_EQ(QApplication::focusWidget(), child("key5"));
    pressCharacter('/');
    EXPECT_EQ(QApplication::focusWidget(), child("keyHash"));
    pressCharacter('+');
    pressCharacter('.');
    EXPECT_EQ(dialer->number(), u"5#+."_s);
    EXPECT_EQ(host.dtmf, (std::vector<QString>{u"5"_s, u"#"_s})) << "'+' and '.' are no DTMF";
    pressCharacter('-');
    // Backspace from outside the field acts through the Backspace button, which keeps the focus
    // afterwards.
    press(Qt::Key_Backspace);
    EXPECT_EQ(dialer->number(), u"5#"_s);
    EXPECT_EQ(QApplication::focusWidget(), child("backspace"));
}

TEST_F(DialerTest, KeypadDigitsDuringACallAreSentAsDtmfButPlusIsNot)
{
    host.activeCalls = 1;
    host.selectedCall = true;
    settings.singleMode = false;
    open();
    // Each clicked key is added to the field, and digits, '*' and '#' are each sent as their own
    // DTMF string; '+' is only added to the field.
    for (const char *name : {"key1", "keyStar", "key0", "keyHash", "keyPlus", "key9"})
        child(name)->click();
    EXPECT_EQ(dialer->number(), u"1*0#+9"_s);
    EXPECT_EQ(host.dtmf, (std::vector<QString>{u"1"_s, u"*"_s, u"0"_s, u"#"_s, u"9"_s}));
}

// ---- Queued DTMF ----------------------------------------------------------------------------

TEST_F(DialerTest, QueuedDigitsWaitForSend)
{
    host.activeCalls = 1;
    host.selectedCall = true;
    settings.singleMode = false;
    open();
    // The trailing '?' queues the digits: they are shown in the field with Send visible, and
    // nothing goes to the host.
    dialer->sendDtmf(u"123?"_s, false);
    EXPECT_EQ(dialer->number(), u"123"_s);
    EXPECT_TRUE(shown("send"));
    EXPECT_TRUE(host.dtmf.empty());

    child("key4")->click();
    dialer->sendDtmf(u"9"_s, false);
    EXPECT_TRUE(host.dtmf.empty()) << "nothing is sent while Send shows";

    // Send passes the queued digits plus the keypad '4' as one string, "1234". The "9" handed in
    // while Send showed is not part of it. Sending also empties the field and hides Send.
    child("send")->click();
    EXPECT_EQ(host.dtmf, (std::vector<QString>{u"1234"_s}));
    EXPECT_EQ(dialer->number(), QString());
    EXPECT_FALSE(shown("send"));

    dialer->sendDtmf(u"9"_s, false);
    EXPECT_EQ(host.dtmf.back(), u"9"_s) << "sent at once with Send hidden";
}

TEST_F(DialerTest, QueuedDigitsWithoutACallAreDropped)
{
    open();
    // With no active call, queued digits are dropped, and so is a bare '?' or an empty string.
    dialer->sendDtmf(u"55?"_s, false);
    dialer->sendDtmf(u"?"_s, false);
    dialer->sendDtmf(QString(), true);
    EXPECT_EQ(dialer->number(), QString());
    EXPECT_FALSE(shown("send"));
    EXPECT_TRUE(host.dtmf.empty());
}

TEST_F(DialerTest, SettingTheNumberShowsTheWholeText)
{
    open();
    typeInField(u"1"_s);
    // Replacing "1" with "123" also shows Send, as for queued digits; setting an empty number
    // hides it again.
    dialer->setNumber(u"123"_s);
    EXPECT_EQ(dialer->number(), u"123"_s) << "a text that begins with the old one replaces it";
    EXPECT_TRUE(shown("send"));
    dialer->setNumber(QString());
    EXPECT_EQ(dialer->number(), QString());
    EXPECT_FALSE(shown("send"));
}

// ---- History --------------------------------------------------------------------------------

TEST_F(DialerTest, HistoryKeepsTenNewestFirstWithoutDuplicatesAndSurvivesAReload)
{
    settings.singleMode = false;
    open();
    // Calls 101 through 111 in turn. Ten entries fit, so 101 falls off and the list reads 111 down
    // to 102.
    for (int i = 1; i <= 11; ++i) {
        dialer->setNumber(QString::number(100 + i));
        dialer->call(false);
    }
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected << QString::number(100 + i);
    EXPECT_EQ(history(), expected) << "the eleventh number drops the oldest";

    dialer->setNumber(u"105"_s);
    // Sending a message also records the number: 105 moves from its place to the top instead of
    // being added twice.
    child("message")->click();
    expected.removeAll(u"105"_s);
    expected.prepend(u"105"_s);
    EXPECT_EQ(history(), expected) << "moved to the top, not doubled";
    EXPECT_EQ(host.messages, std::vector<QString>{u"105"_s});

    dialer->setNumber(u"105"_s);
    // A video call to the number already at the top leaves the list as it is.
    dialer->call(true);
    EXPECT_EQ(history(), expected);

    // A fresh store and page read the same list back from the file.
    window.reset();
    store = std::make_unique<SettingsStore>(settings);
    store->load(paths);
    // The list is saved in the Dialed section under keys "0" to "9", newest at key "0".
    EXPECT_EQ(store->ini().keys(u"Dialed"),
              (QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s}));
    open();
    EXPECT_EQ(history(), expected);
    // Reloading fills the history but leaves the field empty.
    EXPECT_EQ(dialer->number(), QString());
}

TEST_F(DialerTest, HistoryIsReadUntilTheFirstMissingKey)
{
    // Key "2" is missing, so reading stops there and the entry under "3" is never loaded.
    store->ini().writeString(u"Dialed", u"0", u"alice");
    store->ini().writeString(u"Dialed", u"1", u"bob");
    store->ini().writeString(u"Dialed", u"3", u"carol");
    open();
    EXPECT_EQ(history(), (QStringList{u"alice"_s, u"bob"_s}));
}

// ---- Volume and levels ----------------------------------------------------------------------

TEST_F(DialerTest, SliderMovesAreAppliedStoredAndSaved)
{
    settings.volumeOutput = 70;
    settings.volumeInput = 30;
    // The sliders start at the stored volumes without that counting as a move, so nothing is saved
    // on opening.
    open();
    auto *speaker = child<QSlider>("speakerLevel");
    auto *microphone = child<QSlider>("microphoneLevel");
    EXPECT_EQ(speaker->value(), 70);
    EXPECT_EQ(microphone->value(), 30);
    EXPECT_EQ(host.saveRequests, 0) << "loading the positions is no move";

    speaker->setFocus();
    // One Right key moves the speaker slider a single step, 70 to 71, which is sent to the host
    // and stored in settings.
    press(Qt::Key_Right);
    EXPECT_EQ(settings.volumeOutput, 71);
    EXPECT_EQ(host.outputVolumes, std::vector<int>{71});
    // A move made by code counts like one by the user: 45 is applied and stored too, and each of
    // the two moves asks for one save.
    microphone->setValue(45);
    EXPECT_EQ(settings.volumeInput, 45);
    EXPECT_EQ(host.inputVolumes, std::vector<int>{45});
    EXPECT_EQ(host.saveRequests, 2);

    // applyVolumes sends the stored values again, so the host gets 71 and 45 once more.
    dialer->applyVolumes();
    EXPECT_EQ(host.outputVolumes.back(), 71);
    EXPECT_EQ(host.inputVolumes.back(), 45);
}

TEST_F(DialerTest, LevelMetersRunWhileTheHostHasLevels)
{
    open();
    auto *speaker = child<CLevelsSliderCtrl>("speakerLevel");
    auto *microphone = child<CLevelsSliderCtrl>("microphoneLevel");
    host.measuring = true;
    host.microphoneLevel = 57;
    host.speakerLevel = 69;
    // The meters update from the event loop after this call returns, so each check below waits up
    // to a second.
    dialer->startLevelMeters();
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphone->showingLevels(); }, 1000));
    // Both host levels, 57 and 69, are expected to show as 60.
    EXPECT_EQ(microphone->level(), 60);
    EXPECT_EQ(speaker->level(), 60);
    EXPECT_TRUE(speaker->showingLevels());

    host.microphoneLevel = 96;
    // At 96 the microphone meter reaches its maximum, while the speaker at 69 does not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return microphone->levelAtMaximum(); }, 1000));
    EXPECT_FALSE(speaker->levelAtMaximum());

    host.measuring = false;
    // Once the host stops measuring, both meters drop to 0 and stop showing levels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !microphone->showingLevels(); }, 1000));
    EXPECT_EQ(microphone->level(), 0);
    EXPECT_EQ(speaker->level(), 0);
    EXPECT_FALSE(speaker->showingLevels());
}

// ---- Voicemail, recording, redial, mute, logo -----------------------------------------------

TEST_F(DialerTest, VoicemailCallsItsNumberOnlyWhenAvailable)
{
    settings.accountId = 1;
    open();
    EXPECT_FALSE(shown("voicemail"));
    EXPECT_FALSE(shown("voicemailWaiting"));
    // click() works on a hidden button, so this checks the page's own guard and not just the
    // button's visibility.
    child("voicemail")->click();
    EXPECT_TRUE(host.calls.empty()) << "no voicemail number";

    settings.account.voicemailNumber = u"*97"_s;
    // resetForAccount reads the account again and shows Voicemail once there is a number to call.
    dialer->resetForAccount();
    EXPECT_TRUE(shown("voicemail"));
    // When messages are waiting, the Voicemail Waiting button takes the place of the plain one.
    dialer->setMessagesWaiting(true);
    EXPECT_TRUE(shown("voicemailWaiting"));
    EXPECT_FALSE(shown("voicemail"));
    child("voicemailWaiting")->click();
    EXPECT_EQ(host.calls, (std::vector<PlacedCall>{{u"*97"_s, false, false}}));
    // A voicemail call never enters the history.
    EXPECT_TRUE(history().isEmpty());

    // Account id 0 is the local account; after the reset the button is hidden and clicking it
    // places no call.
    settings.accountId = 0;
    dialer->resetForAccount();
    EXPECT_FALSE(shown("voicemailWaiting"));
    child("voicemailWaiting")->click();
    EXPECT_EQ(host.calls.size(), 1U) << "the local account has no voicemail";
}

TEST_F(DialerTest, RecordButtonFollowsItsSettingAndTheHost)
{
    settings.recordingButton = false;
    open();
    EXPECT_FALSE(shown("record"));
    settings.recordingButton = true;
    // The record button's visibility follows the setting only once resetForAccount runs; it stays
    // disabled until the host enables it.
    dialer->resetForAccount();
    auto *record = child("record");
    EXPECT_TRUE(shown("record"));
    EXPECT_FALSE(record->isEnabled());
    dialer->setRecordEnabled(true);
    record->click();
    EXPECT_TRUE(record->isChecked());
    // Each click asks the host to toggle, and the host's answer decides the checked state: true,
    // then false.
    record->click();
    EXPECT_FALSE(record->isChecked());
    // setRecording sets the checked state directly, without asking the host.
    dialer->setRecording(true);
    EXPECT_TRUE(record->isChecked());
}

TEST_F(DialerTest, RedialUsesTheLastCallAsItWas)
{
    open();
    // With no last call in the settings, Redial places no call.
    child("redial")->click();
    EXPECT_TRUE(host.calls.empty());
    settings.lastCallNumber = u"bob@example.org"_s;
    settings.lastCallHasVideo = true;
    child("redial")->click();
    // Redial passes the stored video flag and asks for the number as is, with no trimming or
    // history.
    EXPECT_EQ(host.calls, (std::vector<PlacedCall>{{u"bob@example.org"_s, true, true}}));
}

TEST_F(DialerTest, MuteButtonsTellTheHostButTheDeviceLookDoesNot)
{
    open();
    child("muteMicrophone")->click();
    child("muteSpeaker")->click();
    child("muteSpeaker")->click();
    EXPECT_EQ(host.microphoneMuted, std::vector<bool>{true});
    EXPECT_EQ(host.speakerMuted, (std::vector<bool>{true, false}));
    // setMicrophoneMutedLook changes only the checked state, so the host hears nothing more.
    dialer->setMicrophoneMutedLook(false);
    EXPECT_FALSE(child("muteMicrophone")->isChecked());
    EXPECT_EQ(host.microphoneMuted.size(), 1U);
}

TEST_F(DialerTest, RightClickOnTheLogoOpensTheMenuOrWithAModifierTheWebSite)
{
    open();
    auto *logo = child<QWidget>("logo");
    // The event's global position, 50,60, is where the host is asked to show the menu.
    QContextMenuEvent plain(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(50, 60), Qt::NoModifier);
    QApplication::sendEvent(logo, &plain);
    EXPECT_EQ(host.menus, std::vector<QPoint>{QPoint(50, 60)});
    // With Shift held, the same right-click opens the web site instead and shows no menu.
    QContextMenuEvent withShift(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(50, 60), Qt::ShiftModifier);
    QApplication::sendEvent(logo, &withShift);
    EXPECT_EQ(host.webSites, 1);
    EXPECT_EQ(host.menus.size(), 1U);
}

// ---- Accessibility and layout ---------------------------------------------------------------

TEST_F(DialerTest, EveryControlIsNamedAndReachableByTab)
{
    // An account with a voicemail number makes the voicemail buttons part of the page for this
    // check.
    settings.accountId = 1;
    settings.account.voicemailNumber = u"*97"_s;
    open();
    std::vector<QWidget *> controls;
    for (QWidget *widget : dialer->findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QComboBox *>(widget)
            && !qobject_cast<QSlider *>(widget))
            continue;
        SCOPED_TRACE(widget->metaObject()->className());
        // Every button, combo box and slider needs an object name, an accessible name and Tab
        // focus.
        EXPECT_FALSE(widget->objectName().isEmpty());
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << widget->objectName().toStdString();
        if (widget->isVisibleTo(dialer) && widget->isEnabled())
            controls.push_back(widget);
    }

    // One round of Tab visits every visible, enabled control.
    numberEdit()->setFocus();
    std::set<QWidget *> visited;
    // Sixty presses is more than enough for one round, so every visible, enabled control should
    // have held the focus at least once.
    for (int i = 0; i < 60; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // The combo's line edit is counted as the combo, so the field matches the entry in
        // controls.
        visited.insert(fieldFocused() ? numberBox() : focus);
        press(Qt::Key_Tab);
    }
    for (QWidget *control : controls)
        EXPECT_TRUE(visited.count(control)) << control->objectName().toStdString();
}

TEST_F(DialerTest, RightToLeftMirrorsOnlyTheNumberFieldAndTheSliders)
{
    open(Qt::RightToLeft);
    // The window is right-to-left, but the page keeps left-to-right and mirrors only the field and
    // both sliders.
    EXPECT_EQ(dialer->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(numberBox()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(child<QSlider>("speakerLevel")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(child<QSlider>("microphoneLevel")->layoutDirection(), Qt::RightToLeft);
    // Lets the layout place the widgets before their x positions are compared.
    QApplication::processEvents();
    EXPECT_LT(child("key1")->x(), child("key3")->x()) << "the keypad is never mirrored";
    // The mute button stays left of its slider.
    EXPECT_LT(child("muteSpeaker")->x(), child<QWidget>("speakerLevel")->x());
}

TEST_F(DialerTest, ControlsFitThePageWithoutOverlapping)
{
    open();
    // At its size hint, the page must still fit every shown control.
    window->resize(window->sizeHint());
    QApplication::processEvents();
    std::vector<QWidget *> shownControls;
    // Only the page's direct children are checked, so parts inside a control are not compared with
    // each other.
    for (QWidget *widget : dialer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!widget->isVisible())
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        // Each shown control must lie inside the page, be at least as wide as its minimum hint,
        // and not overlap any control checked before it.
        EXPECT_TRUE(dialer->rect().contains(widget->geometry()));
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        for (QWidget *other : shownControls)
            EXPECT_FALSE(widget->geometry().intersects(other->geometry())) << other->objectName().toStdString();
        shownControls.push_back(widget);
    }
    EXPECT_GT(shownControls.size(), 20U);
}

// The phone's own picture of that name, as a button of this size shows it.
QImage OwnIcon(const QString &name, const QSize &size)
{
    // Renders the SVG resource with that name at the given size, for pixel comparison with what a
    // button shows.
    return QIcon(u":/icons/"_s + name + u".svg"_s).pixmap(size).toImage();
}

TEST_F(DialerTest, WithoutADesktopThemeTheButtonsShowThePhonesOwnIcons)
{
    // No icon theme anywhere: what a desktop without one, or a bare window manager, gives.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    const QString themeName = QIcon::themeName();
    // An empty search path and a theme name that matches nothing leave the lookup with no desktop
    // theme.
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(u"none"_s);
    settings.account.voicemailNumber = u"*97"_s;
    open();
    // The global settings are restored right after open(), because the page takes its icons when
    // it is built.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackSearchPaths(fallbackPaths);
    QIcon::setThemeName(themeName);

    struct Case
    {
        const char *button;
        const char16_t *icon;
        bool captionToo;
    };
    // captionToo marks the buttons that show text beside the icon; all the others are icon only.
    const Case cases[] = {
        {"videoCall", u"video-call", false},
        {"message", u"message", false},
        {"hold", u"hold", false},
        {"transfer", u"transfer", false},
        {"redial", u"redial", false},
        {"backspace", u"backspace", false},
        {"clear", u"clear", false},
        {"voicemail", u"voicemail", false},
        {"voicemailWaiting", u"voicemail-waiting", false},
        {"muteSpeaker", u"speaker", false},
        {"muteMicrophone", u"mic", false},
        {"call", u"call", true},
        {"endCall", u"hangup", true},
        {"record", u"record", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        const QPushButton *button = child(c.button);
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->icon().isNull());
        const QSize size = button->iconSize();
        // The button's icon must match the shipped picture pixel for pixel at the button's icon
        // size.
        EXPECT_EQ(button->icon().pixmap(size).toImage(), OwnIcon(QString::fromUtf16(c.icon), size));
        EXPECT_EQ(button->text().isEmpty(), !c.captionToo) << button->text().toStdString();
    }

    const QLabel *logo = child<QLabel>("logo");
    ASSERT_NE(logo, nullptr);
    const QPixmap picture = logo->pixmap();
    ASSERT_FALSE(picture.isNull());
    // The logo pixmap is compared at its device-independent size, so a high-density pixmap is
    // rendered at the same logical size.
    EXPECT_EQ(picture.toImage(), OwnIcon(u"halcyra"_s, picture.deviceIndependentSize().toSize()));
}

TEST(ElidedTextButton, CutsItsCaptionOnlyWhenGivenLessThanItNeeds)
{
    QWidget window;
    auto *button = new ElidedTextButton(&window);
    button->setIcon(QIcon(u":/icons/hangup.svg"_s));
    button->setText(u"Terminar chamada"_s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The button can be narrower than its full caption needs, which is what lets it cut the text.
    EXPECT_LT(button->minimumSizeHint().width(), button->sizeHint().width());

    button->resize(button->sizeHint());
    EXPECT_EQ(button->shownText(), u"Terminar chamada"_s);

    // Ten pixels above the minimum is less than the caption needs, so the shown text ends in an
    // ellipsis and begins with the caption's start, while text() keeps the whole caption.
    button->resize(button->minimumSizeHint().width() + 10, button->sizeHint().height());
    const QString shown = button->shownText();
    EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
    EXPECT_TRUE(u"Terminar chamada"_s.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(button->text(), u"Terminar chamada"_s);

    // Without a tooltip of its own, the cut caption is shown whole as the tooltip.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &help);
    // The tooltip may be rich text, so it is reduced to plain text before comparing.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), u"Terminar chamada"_s);
    QToolTip::hideText();
}

TEST(CLevelsSliderCtrl, PaintsTheLevelFromTheLowEnd)
{
    struct Case
    {
        const char *name;
        Qt::LayoutDirection direction;
        int level;
        bool showing;
        // At 200 pixels wide, the low sample is x 20 and the high one x 179 left-to-right;
        // right-to-left they are 180 and 19.
        QColor nearLow, nearHigh; // channel colours a tenth in from either end
    };
    const QPalette palette = QApplication::palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor base = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    // Level 30 fills the low end with the highlight colour and leaves the high end on base. At 100
    // both ends are red. With levels hidden, both show the window colour.
    const Case cases[] = {
        {"left to right", Qt::LeftToRight, 30, true, highlight, base},
        {"right to left", Qt::RightToLeft, 30, true, highlight, base},
        {"at the top of the scale in red", Qt::LeftToRight, 100, true, QColor(255, 0, 0), QColor(255, 0, 0)},
        {"no levels shown", Qt::LeftToRight, 0, false, window, window},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLevelsSliderCtrl slider;
        slider.setLayoutDirection(c.direction);
        slider.resize(200, 30);
        // The handle is set to 50, away from both sample points.
        slider.setValue(50);
        slider.setLevel(c.level);
        slider.setShowingLevels(c.showing);
        const QImage image = slider.grab().toImage();
        const int y = image.height() / 2;
        const int low = c.direction == Qt::LeftToRight ? image.width() / 10 : image.width() * 9 / 10;
        const int high = image.width() - 1 - low;
        EXPECT_EQ(image.pixelColor(low, y), c.nearLow);
        EXPECT_EQ(image.pixelColor(high, y), c.nearHigh);
    }
}

TEST(CButtonDialer, LettersDecideWhatIsATelephoneKey)
{
    // A key with letters gives them; '0' and '#' are keys with no letters, giving an empty string;
    // a character that is no key gives nullopt.
    EXPECT_EQ(CButtonDialer::Letters(u"7"_s), u"PQRS"_s);
    EXPECT_EQ(CButtonDialer::Letters(u"0"_s), QString());
    EXPECT_EQ(CButtonDialer::Letters(u"#"_s), QString());
    EXPECT_EQ(CButtonDialer::Letters(u"R"_s), std::nullopt);
    EXPECT_EQ(CButtonDialer::Letters(u"+"_s), std::nullopt);
}

} // namespace
