/*
 * End-to-end tests of the settings dialog on a running main window with a fake engine. open()
 * writes a UTF-16 INI with CRLF line ends into a temporary portable directory and loads it into
 * the settings store. It then builds CmainDlg around a FakeEngine with fixed devices, cameras and
 * codecs, starts the engine, and opens the dialog through the Settings menu command. Tests read
 * and drive controls through Shown and Enter, and call save() to wait for settingsApplied and the
 * dialog's deferred deletion. They then check appSettings(), the written file, and the fake
 * engine's config and log.
 */
#include "ui/preview_window.h"
#include "ui/settings_dlg.h"
#include "ui/video_view.h"

#include "app/ini_file.h"
#include "app/main_menu.h"
#include "app/settings_store.h"
#include "sip/call_controller.h"
#include "sip/engine_control.h"
#include "ui/call_control.h"
#include "ui/main_dlg.h"
#include "ui/messages_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Without the language pack the item texts are the ones the table names.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// A stored field of the settings record as its text: numbers in decimal, switches as 1 or 0.
QString StoredText(const AppSettings &settings, const QString &key)
{
    // Walks the settings table for the key. field.member is a variant of pointers to members, so
    // std::visit picks the formatting by the member's type.
    for (const SettingField<AppSettings> &field : SettingsFields()) {
        if (QStringView(field.key) != key)
            continue;
        return std::visit(
            [&](auto member) -> QString {
                // Reads the field through the pointer to member; decay strips const and the
                // reference for the type tests below.
                const auto &value = settings.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, QString>)
                    return value;
                else if constexpr (std::is_same_v<Value, bool>)
                    return value ? u"1"_s : u"0"_s;
                else
                    return QString::number(value);
            },
            field.member);
    }
    // An unknown key records a failure and yields an empty string, so one wrong row does not stop
    // the others.
    ADD_FAILURE() << "no key " << key.toStdString();
    return {};
}

// What a control shows, in the form the table gives it.
QString Shown(QWidget *widget)
{
    // QAbstractButton covers check boxes and radio buttons alike, so the radio recordingWav shows
    // 0 or 1 like a switch.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->isChecked() ? u"1"_s : u"0"_s;
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *list = qobject_cast<QComboBox *>(widget))
        return list->currentText();
    if (auto *slider = qobject_cast<QSlider *>(widget))
        return QString::number(slider->value());
    ADD_FAILURE() << "unknown control " << widget->objectName().toStdString();
    return {};
}

void Enter(QWidget *widget, const QString &input)
{
    // Clicked only when the state differs, because a click toggles a check box. click() acts like
    // a user click and emits clicked(), which setChecked() does not.
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (button->isChecked() != (input == u"1"_s))
            button->click();
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Selecting all and then typing replaces the text through key events, as a user would.
        // Typing nothing changes nothing, so empty input clears explicitly.
        edit->selectAll();
        QTest::keyClicks(edit, input);
        if (input.isEmpty())
            edit->clear();
    } else if (auto *list = qobject_cast<QComboBox *>(widget)) {
        // A choice must match an item text exactly. The ASSERT in a void helper only ends this
        // call, with the failure recorded.
        const int index = list->findText(input);
        ASSERT_GE(index, 0) << input.toStdString();
        list->setCurrentIndex(index);
    } else if (auto *slider = qobject_cast<QSlider *>(widget)) {
        slider->setValue(input.toInt());
    }
}

// Item texts top to bottom, the order in which the codec lists are compared.
QStringList Texts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

class SettingsDlgTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Deleting through the QPointer is a no-op when save or the test already removed the
        // dialog. The dialog is one of the window's children, and it goes first.
        delete dialog.data();
        window.reset();
        // Runs the destruction of objects scheduled with deleteLater now, rather than during a
        // later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lets queued file writes finish while the temporary directory still exists (the member is
        // destroyed after TearDown) and before the global settings are reset.
        settingsStore().waitForWrites();
        // appSettings() is process-wide; a default record keeps values from leaking into the next
        // test.
        appSettings() = AppSettings();
    }

    // A window on a fake engine with two sound devices, a camera and these codecs, started
    // from [Settings] with these lines; the dialog open over it.
    void open(const QString &settingsLines)
    {
        // PortablePaths(dir) puts the INI inside this test's temporary directory.
        const SettingsPaths paths = PortablePaths(dir);
        // A write still pending from an earlier window could otherwise land over the file written
        // next, since NumbersAreValidated opens several windows in one test.
        settingsStore().waitForWrites();
        const QString text = u"[Settings]\n"_s + settingsLines;
        // replace works in place, so it runs on a copy of the const text, turning every line end
        // into CRLF.
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, QString(text).replace(u"\n"_s, u"\r\n"_s)));
        settingsStore().load(paths);

        auto engine = std::make_unique<FakeEngine>();
        // Kept before ownership moves into the window, so the pointer is valid only while window
        // lives.
        fake = engine.get();
        // The two flags decide where a device is listed: Mic B only as an input, Speaker A only as
        // an output, Headset C as both. Of the cameras only Cam 1 is offered, as
        // EngineLimitsAreShownAsDisabledControls checks.
        fake->devices = {{u"Speaker A"_s, false, true}, {u"Mic B"_s, true, false}, {u"Headset C"_s, true, true}};
        fake->cameras = {{u"Cam 1"_s, true}, {u"Screen Out"_s, false}};
        // The engine's priority order; L16/8000/1 is not one the dialog offers.
        fake->codecs = {{u"opus/48000/2"_s, true}, {u"PCMU/8000/1"_s, true},   {u"PCMA/8000/1"_s, true},
                        {u"G722/16000/1"_s, true}, {u"speex/16000/1"_s, true}, {u"L16/8000/1"_s, true},
                        {u"iLBC/8000/1"_s, false}, {u"GSM/8000/1"_s, false}};
        window = std::make_unique<CmainDlg>(std::move(engine), appSettings(), settingsStore());
        // Every test relies on a running engine, and a save is expected to stop it and start it
        // again.
        ASSERT_TRUE(window->engineControl().StartEngine());
        window->runCommand(MenuCommand::Settings);
        dialog = window->settingsDialog();
        ASSERT_TRUE(dialog);
        // Notices are collected into notices so tests can compare them.
        dialog->setNotice([this](const QString &notice) { notices << notice; });
        // Leaves in the log only what happens after the dialog opened, such as the stop and start
        // of a save or a ringtone play.
        fake->log.clear();
    }

    template <typename Widget = QWidget>
    Widget *control(const QString &name) const
    {
        // The default QWidget type accepts any control; a narrower type also checks the class.
        auto *widget = dialog->findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    void click(const QString &name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }

    // Save, and wait until the engine runs again and the dialog is gone.
    void save()
    {
        // The spy exists before the click because settingsApplied may come during the click itself
        // or only later. count()==1 covers the first case and wait() the second, with a
        // five-second limit.
        QSignalSpy applied(dialog.data(), &SettingsDlg::settingsApplied);
        click(u"save"_s);
        ASSERT_TRUE(applied.count() == 1 || applied.wait(5000));
        // The dialog removes itself with deleteLater; flushing it turns the QPointer null so the
        // check can hold.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(dialog.isNull());
        // Waiting for the store's writes lets tests read the INI file right after save.
        settingsStore().waitForWrites();
    }

    QTemporaryDir dir;
    FakeEngine *fake = nullptr;
    std::unique_ptr<CmainDlg> window;
    QPointer<SettingsDlg> dialog;
    QStringList notices;
};

// One control's round trip: control is the object name and key the settings field, which differ
// only for recordingWav. shown and saved use the text forms of Shown and StoredText.
struct Row
{
    QString control;
    QString key;
    QString stored; // in the file before
    QString shown;
    QString input; // empty for a control left alone
    QString saved;
    bool disabled = false; // the engine cannot do it: the stored value stays
};

// Every control shows its key and saves what was entered; controls for what the engine cannot
// do are disabled and keep the stored value.
TEST_F(SettingsDlgTest, EveryControlLoadsAndSavesItsKey)
{
    // "Default" saves as an empty device or camera, and a stored device the engine lacks ("Gone")
    // shows as Default. Surrounding blanks are trimmed. The recordingWav radio shows mp3 as 0 and
    // saves wav when checked. Lists show labels but save codes: 2 shows as RFC2833, SIP-INFO saves
    // as 3, and "No" saves empty.
    const std::vector<Row> rows = {
        {u"singleMode"_s, u"singleMode"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"ringingSound"_s, u"ringingSound"_s, u"ring.wav"_s, u"ring.wav"_s, u"bell.wav"_s, u"bell.wav"_s},
        {u"volumeRing"_s, u"volumeRing"_s, u"40"_s, u"40"_s, u"70"_s, u"70"_s},
        {u"audioRingDevice"_s, u"audioRingDevice"_s, u"Speaker A"_s, u"Speaker A"_s, u"Default"_s, QString()},
        {u"audioOutputDevice"_s, u"audioOutputDevice"_s, u"Gone"_s, u"Default"_s, u"Headset C"_s, u"Headset C"_s},
        {u"audioInputDevice"_s, u"audioInputDevice"_s, QString(), u"Default"_s, u"Mic B"_s, u"Mic B"_s},
        {u"micAmplification"_s, u"micAmplification"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"swLevelAdjustment"_s, u"swLevelAdjustment"_s, u"1"_s, u"1"_s, QString(), u"1"_s, true},
        {u"VAD"_s, u"VAD"_s, u"1"_s, u"1"_s, QString(), u"1"_s, true},
        {u"EC"_s, u"EC"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"forceCodec"_s, u"forceCodec"_s, u"1"_s, u"1"_s, QString(), u"1"_s, true},
        {u"videoCaptureDevice"_s, u"videoCaptureDevice"_s, u"Cam 1"_s, u"Cam 1"_s, u"Default"_s, QString()},
        {u"videoCodec"_s, u"videoCodec"_s, u"H264"_s, u"H264"_s, QString(), u"H264"_s, true},
        {u"videoH264"_s, u"videoH264"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"videoH263"_s, u"videoH263"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"videoVP8"_s, u"videoVP8"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"videoBitrate"_s, u"videoBitrate"_s, u"512"_s, u"512"_s, u"256"_s, u"256"_s},
        {u"sourcePort"_s, u"sourcePort"_s, u"5070"_s, u"5070"_s, u"5080"_s, u"5080"_s},
        {u"rport"_s, u"rport"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"rtpPortMin"_s, u"rtpPortMin"_s, u"10000"_s, u"10000"_s, u"12000"_s, u"12000"_s},
        {u"rtpPortMax"_s, u"rtpPortMax"_s, u"20000"_s, u"20000"_s, u"22000"_s, u"22000"_s},
        {u"dnsSrvNs"_s, u"dnsSrvNs"_s, u"1.1.1.1"_s, u"1.1.1.1"_s, u" 9.9.9.9 "_s, u"9.9.9.9"_s},
        {u"dnsSrv"_s, u"dnsSrv"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"STUN"_s, u"STUN"_s, u"stun.example.test"_s, u"stun.example.test"_s, u" stun2.example.test:3478 "_s,
         u"stun2.example.test:3478"_s},
        {u"enableSTUN"_s, u"enableSTUN"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"autoRecording"_s, u"autoRecording"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"recordingPath"_s, u"recordingPath"_s, u"rec"_s, u"rec"_s, u" /tmp/rec "_s, u"/tmp/rec"_s},
        {u"recordingWav"_s, u"recordingFormat"_s, u"mp3"_s, u"0"_s, u"1"_s, u"wav"_s},
        {u"recordingButton"_s, u"recordingButton"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"DTMFMethod"_s, u"DTMFMethod"_s, u"2"_s, u"RFC2833"_s, u"SIP-INFO"_s, u"3"_s},
        {u"autoAnswer"_s, u"autoAnswer"_s, u"header"_s, u"Call-Info Header"_s, u"All Calls"_s, u"all"_s},
        {u"autoAnswerDelay"_s, u"autoAnswerDelay"_s, u"5"_s, u"5"_s, u"7"_s, u"7"_s},
        {u"denyIncoming"_s, u"denyIncoming"_s, u"button"_s, u"Do Not Disturb Button"_s, u"No"_s, QString()},
        {u"usersDirectory"_s, u"usersDirectory"_s, u"http://127.0.0.1:1/a"_s, u"http://127.0.0.1:1/a"_s,
         u" http://127.0.0.1:1/b "_s, u"http://127.0.0.1:1/b"_s},
        {u"defaultAction"_s, u"defaultAction"_s, u"video"_s, u"Video Call"_s, u"Message"_s, u"message"_s},
        {u"enableMediaButtons"_s, u"enableMediaButtons"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"localDTMF"_s, u"localDTMF"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"bringToFrontOnIncoming"_s, u"bringToFrontOnIncoming"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"enableLocalAccount"_s, u"enableLocalAccount"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"randomAnswerBox"_s, u"randomAnswerBox"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s},
        {u"callWaiting"_s, u"callWaiting"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s},
        {u"updatesInterval"_s, u"updatesInterval"_s, u"never"_s, u"Never"_s, QString(), u"never"_s},
    };
    // Each row becomes a key=stored line; an empty stored value writes just "key=".
    QString lines;
    for (const Row &row : rows)
        lines += u"%1=%2\n"_s.arg(row.key, row.stored);
    open(lines);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    for (const Row &row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        QWidget *widget = control(row.control);
        ASSERT_TRUE(widget);
        EXPECT_EQ(Shown(widget), row.shown);
        // A control the engine cannot serve must be disabled, and its stored value must come
        // through the save unchanged.
        EXPECT_EQ(widget->isEnabled(), !row.disabled);
        if (!row.input.isEmpty())
            Enter(widget, row.input);
    }
    save();

    // An immediately invoked lambda lets the loaded file be const; it reads what save just wrote.
    const IniFile ini = [] {
        IniFile file;
        file.load(appSettings().iniPath);
        return file;
    }();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        // Every key is checked in the in-memory record; the file and engine checks below cover
        // only a few.
        EXPECT_EQ(StoredText(appSettings(), row.key), row.saved);
    }
    // Written to the file too, and the engine runs with the new values.
    EXPECT_EQ(ini.readString(u"Settings", u"sourcePort"), u"5080"_s);
    EXPECT_EQ(ini.readString(u"Settings", u"autoAnswer"), u"all"_s);
    EXPECT_EQ(fake->config.udpPort, 5080);
    EXPECT_EQ(fake->config.rtpPortMin, 12000);
    EXPECT_EQ(fake->config.stunServers, QStringList{u"stun2.example.test:3478"_s});
    EXPECT_FALSE(fake->config.echoCanceller);
}

TEST_F(SettingsDlgTest, SaveRestartsTheEngineAndCancelDoesNot)
{
    open(u"sourcePort=5070\n"_s);
    // setText changes the field without saving. Cancel must drop the change and leave the engine
    // alone, with no stop in the log.
    control<QLineEdit>(u"sourcePort"_s)->setText(u"5090"_s);
    click(u"cancel"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(appSettings().sourcePort, 5070);
    EXPECT_FALSE(fake->log.contains(u"stop"_s));

    window->runCommand(MenuCommand::Settings);
    dialog = window->settingsDialog();
    ASSERT_TRUE(dialog);
    // A new dialog instance needs the notice hook again.
    dialog->setNotice([this](const QString &notice) { notices << notice; });
    control<QLineEdit>(u"sourcePort"_s)->setText(u"5090"_s);
    save();
    // A save stops the engine and then starts it, so the start must appear after the stop in the
    // log.
    const qsizetype stop = fake->log.indexOf(u"stop"_s);
    ASSERT_GE(stop, 0) << fake->log.join(u'\n').toStdString();
    EXPECT_GT(fake->log.indexOf(u"start"_s, stop), stop);
    EXPECT_TRUE(window->engineControl().isRunning());
    EXPECT_EQ(fake->config.udpPort, 5090);
    EXPECT_EQ(window->settingsDialog(), nullptr);
}

TEST_F(SettingsDlgTest, OpensOneDialogAndNoneWhenHidden)
{
    open(QString());
    // A second Settings command must reuse the open dialog, leaving one child.
    window->runCommand(MenuCommand::Settings);
    EXPECT_EQ(window->settingsDialog(), dialog.data());
    EXPECT_EQ(window->findChildren<SettingsDlg *>().size(), 1);

    delete dialog.data();
    // With startHidden set, the command opens nothing.
    appSettings().startHidden = true;
    window->runCommand(MenuCommand::Settings);
    EXPECT_EQ(window->settingsDialog(), nullptr);
}

struct NumberCase
{
    const char *name;
    QString control;
    QString key;
    QString input;
    QString saved;
    bool disabled = false; // the engine cannot do it: the stored value stays
};

// Numbers are read as decimal; anything else is 0, and so is a port that cannot exist.
TEST_F(SettingsDlgTest, NumbersAreValidated)
{
    // Numbers are decimal and leading blanks are allowed. Text that is not a number saves as 0,
    // and so does a port that cannot exist, such as 70000 or -1. An empty delay also saves as 0.
    const NumberCase cases[] = {
        {"port", u"sourcePort"_s, u"sourcePort"_s, u"5060"_s, u"5060"_s},
        {"port with blanks", u"rtpPortMin"_s, u"rtpPortMin"_s, u" 4000"_s, u"4000"_s},
        {"port not a number", u"rtpPortMax"_s, u"rtpPortMax"_s, u"abc"_s, u"0"_s},
        {"port too high", u"sourcePort"_s, u"sourcePort"_s, u"70000"_s, u"0"_s},
        {"port below zero", u"sourcePort"_s, u"sourcePort"_s, u"-1"_s, u"0"_s},
        {"bitrate not a number", u"videoBitrate"_s, u"videoBitrate"_s, u"fast"_s, u"0"_s},
        {"delay", u"autoAnswerDelay"_s, u"autoAnswerDelay"_s, u"12"_s, u"12"_s},
        {"empty delay", u"autoAnswerDelay"_s, u"autoAnswerDelay"_s, QString(), u"0"_s},
    };
    for (const NumberCase &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from its own file and window; window.reset() at the end drops the
        // previous window before the next open.
        open(u"sourcePort=5070\nrtpPortMin=1\nrtpPortMax=2\nvideoBitrate=3\nautoAnswerDelay=4\n"_s);
        // setText sends no key events; the value is read from the field when saving.
        control<QLineEdit>(test.control)->setText(test.input);
        save();
        EXPECT_EQ(StoredText(appSettings(), test.key), test.saved);
        window.reset();
    }
}

TEST_F(SettingsDlgTest, EnabledCodecsAreTheDefaultsWhenTheSettingIsEmpty)
{
    open(QString());
    // The engine's start fills an empty setting in; it can be empty again by the time the
    // dialog opens.
    delete dialog.data();
    // Empties the setting after the engine's start has filled it, so the dialog must fall back to
    // the defaults on its own.
    appSettings().audioCodecs.clear();
    window->runCommand(MenuCommand::Settings);
    dialog = window->settingsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Texts(control<QListWidget>(u"enabledCodecs"_s)),
              (QStringList{u"Opus 24 kHz"_s, u"G.711 u-law"_s, u"G.711 A-law"_s, u"G.722 16 kHz"_s}));
    // The rest in catalogue order; a codec the dialog does not offer is not listed.
    EXPECT_EQ(Texts(control<QListWidget>(u"availableCodecs"_s)),
              (QStringList{u"GSM 8 kHz"_s, u"iLBC 8 kHz"_s, u"Speex 16 kHz"_s}));
}

TEST_F(SettingsDlgTest, CodecsMoveBetweenTheListsAndKeepTheirOrder)
{
    // The setting names PCMA and PCMU, but the enabled list shows the fake engine's enabled,
    // offered codecs in its priority order. EC=0 keeps the echo-canceller notice away.
    open(u"audioCodecs=PCMA/8000/1 PCMU/8000/1\nEC=0\n"_s);
    auto *available = control<QListWidget>(u"availableCodecs"_s);
    auto *enabled = control<QListWidget>(u"enabledCodecs"_s);
    EXPECT_EQ(
        Texts(enabled),
        (QStringList{u"Opus 24 kHz"_s, u"G.711 u-law"_s, u"G.711 A-law"_s, u"G.722 16 kHz"_s, u"Speex 16 kHz"_s}));
    EXPECT_EQ(Texts(available), (QStringList{u"GSM 8 kHz"_s, u"iLBC 8 kHz"_s}));

    // Without a selection the buttons do nothing.
    available->clearSelection();
    enabled->clearSelection();
    click(u"codecEnable"_s);
    click(u"codecDisable"_s);
    click(u"codecUp"_s);
    // Counts are unchanged because the buttons act only on a selection.
    EXPECT_EQ(enabled->count(), 5);
    EXPECT_EQ(available->count(), 2);

    // Speex out with Delete, iLBC in with the button, GSM in with Space.
    enabled->setCurrentRow(4);
    QTest::keyClick(enabled, Qt::Key_Delete);
    EXPECT_EQ(Texts(available), (QStringList{u"GSM 8 kHz"_s, u"iLBC 8 kHz"_s, u"Speex 16 kHz"_s}));
    // Row 1 is iLBC and then row 0 is GSM. Each is appended to the enabled list, giving Opus,
    // u-law, A-law, G.722, iLBC, GSM.
    available->setCurrentRow(1);
    click(u"codecEnable"_s);
    available->setCurrentRow(0);
    QTest::keyClick(available, Qt::Key_Space);
    EXPECT_EQ(Texts(available), QStringList{u"Speex 16 kHz"_s});

    // The first one down twice, the last one up, and neither end passed.
    enabled->setCurrentRow(0);
    click(u"codecDown"_s);
    click(u"codecDown"_s);
    EXPECT_EQ(enabled->currentRow(), 2);
    enabled->setCurrentRow(enabled->count() - 1);
    click(u"codecDown"_s);
    click(u"codecUp"_s);
    EXPECT_EQ(enabled->currentRow(), enabled->count() - 2);
    enabled->setCurrentRow(0);
    click(u"codecUp"_s);
    EXPECT_EQ(enabled->currentRow(), 0);

    save();
    // Saved as codec ids in list order, matching the trace: u-law, A-law, Opus, G.722, GSM, iLBC.
    EXPECT_EQ(appSettings().audioCodecs, u"PCMU/8000/1 PCMA/8000/1 opus/48000/2 G722/16000/1 GSM/8000/1 iLBC/8000/1"_s);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SettingsDlgTest, EchoCancellerWithStereoOpusWarnsAndStillSaves)
{
    // EC=1 with stereo Opus produces the notice, but the save still goes through: the port change
    // is stored.
    open(u"EC=1\naudioCodecs=opus/48000/2\nsourcePort=5070\n"_s);
    control<QLineEdit>(u"sourcePort"_s)->setText(u"5071"_s);
    save();
    EXPECT_EQ(notices, QStringList{u"Echo Canceler enabled. Stereo will be converted to Mono."_s});
    EXPECT_EQ(appSettings().sourcePort, 5071);
}

TEST_F(SettingsDlgTest, ClearButtonsFollowTheirFields)
{
    // ringingSound starts empty and recordingPath does not.
    open(u"ringingSound=\nrecordingPath=rec\n"_s);
    struct Pair
    {
        QString edit;
        QString clear;
    };
    for (const Pair &pair :
         {Pair{u"ringingSound"_s, u"ringtoneClear"_s}, Pair{u"recordingPath"_s, u"recordingClear"_s}}) {
        SCOPED_TRACE(pair.edit.toStdString());
        auto *edit = control<QLineEdit>(pair.edit);
        auto *clear = control<QPushButton>(pair.clear);
        // Any text enables the clear button; clearing empties the field and disables the button
        // again.
        edit->setText(u"x"_s);
        EXPECT_TRUE(clear->isEnabled());
        clear->click();
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(clear->isEnabled());
    }
}

// "P" shows the camera of the list at once, in the one preview window, before any save.
TEST_F(SettingsDlgTest, PreviewButtonShowsTheChosenCamera)
{
    open(QString());
    auto *camera = control<QComboBox>(u"videoCaptureDevice"_s);
    // Index 0 is Default, so index 1 is Cam 1.
    camera->setCurrentIndex(1);
    click(u"cameraPreview"_s);
    PreviewWindow *preview = window->videoPreview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), u"Local Video"_s);
    EXPECT_EQ(fake->previewCamera, u"Cam 1"_s);
    // The engine draws into the preview view's own sink.
    EXPECT_EQ(fake->previewSink, preview->view()->sink());
    // The same camera again, also as "Default" (the engine's first camera), starts nothing new.
    click(u"cameraPreview"_s);
    camera->setCurrentIndex(0);
    click(u"cameraPreview"_s);
    // Three clicks must give one start and the same window.
    EXPECT_EQ(fake->previewStarts, 1);
    EXPECT_EQ(window->videoPreview(), preview);

    // Closing the window stops the engine's preview before the view goes.
    preview->close();
    // close clears the engine's sink right away, before the view's deferred deletion.
    EXPECT_EQ(fake->previewSink, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->videoPreview());
    // The combo's choice was never saved, so the stored camera is still empty.
    EXPECT_EQ(appSettings().videoCaptureDevice, QString());
}

TEST_F(SettingsDlgTest, EngineLimitsAreShownAsDisabledControls)
{
    open(QString());
    for (const QString &name : {u"VAD"_s, u"forceCodec"_s, u"swLevelAdjustment"_s, u"videoCodec"_s}) {
        SCOPED_TRACE(name.toStdString());
        QWidget *widget = control(name);
        EXPECT_FALSE(widget->isEnabled());
        // Each disabled control also needs a non-empty tooltip.
        EXPECT_FALSE(widget->toolTip().isEmpty());
    }
    // Only devices that capture are cameras; only playing devices are speakers.
    auto *camera = control<QComboBox>(u"videoCaptureDevice"_s);
    // Default plus Cam 1; Screen Out is left out.
    EXPECT_EQ(camera->count(), 2);
    EXPECT_EQ(camera->itemText(1), u"Cam 1"_s);
    auto *speaker = control<QComboBox>(u"audioOutputDevice"_s);
    // Default, Speaker A and Headset C; Mic B cannot play.
    EXPECT_EQ(speaker->count(), 3);
    EXPECT_EQ(control<QComboBox>(u"audioInputDevice"_s)->itemText(2), u"Headset C"_s);
}

TEST_F(SettingsDlgTest, ServerPresetsFillOnlyEmptyFields)
{
    open(u"dnsSrvNs=\nSTUN=stun.mine.test\n"_s);
    // Ticking DNS SRV with an empty server field fills in the preset pair.
    control<QCheckBox>(u"dnsSrv"_s)->setChecked(true);
    EXPECT_EQ(control<QLineEdit>(u"dnsSrvNs"_s)->text(), u"8.8.8.8; 8.8.4.4"_s);
    control<QCheckBox>(u"enableSTUN"_s)->setChecked(true);
    // STUN already has a server, so ticking keeps it; after clearing and ticking again, a preset
    // fills the field.
    EXPECT_EQ(control<QLineEdit>(u"STUN"_s)->text(), u"stun.mine.test"_s);
    control<QLineEdit>(u"STUN"_s)->clear();
    control<QCheckBox>(u"enableSTUN"_s)->setChecked(false);
    control<QCheckBox>(u"enableSTUN"_s)->setChecked(true);
    EXPECT_FALSE(control<QLineEdit>(u"STUN"_s)->text().isEmpty());

    // An empty server saves its switch as off even when ticked.
    control<QLineEdit>(u"dnsSrvNs"_s)->setText(u"  "_s);
    save();
    EXPECT_FALSE(appSettings().dnsSrv);
    EXPECT_TRUE(appSettings().enableSTUN);
}

TEST_F(SettingsDlgTest, UntouchedSaveKeepsTheValues)
{
    // With no control touched, values the controls can represent must survive the save.
    open(u"autoAnswer=button\ndenyIncoming=\nupdatesInterval=daily\n"_s);
    save();
    EXPECT_EQ(appSettings().autoAnswer, u"button"_s);
    EXPECT_EQ(appSettings().denyIncoming, QString());
    // Only "Never" is offered: any other interval is given up.
    EXPECT_EQ(appSettings().updatesInterval, QString());
}

TEST_F(SettingsDlgTest, CtrlPOpensOrRaisesTheOneDialog)
{
    open(QString());
    // Removed so that Ctrl+P has to create the dialog itself.
    delete dialog.data();
    window->showAtStart();
    // The main window must be active for the key to reach its focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    // Lets queued handling of the shortcut run before the dialog is looked up.
    QCoreApplication::processEvents();
    dialog = window->settingsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->setNotice([this](const QString &notice) { notices << notice; });
    // The second Ctrl+P goes to the window's focus widget, or to the window when nothing has
    // focus. It must raise the same dialog rather than make a second one.
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_P, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->settingsDialog(), dialog.data());
}

// Releasing the volume slider plays the ringtone once on the ring device; nothing is stored,
// and Cancel stops the sound.
TEST_F(SettingsDlgTest, RingtonePreviewPlaysAndStopsWithoutStoring)
{
    open(u"ringingSound=\nvolumeRing=40\n"_s);
    auto *slider = control<QSlider>(u"volumeRing"_s);
    slider->setValue(90);
    // The signal is emitted directly, without a mouse drag. ringingSound is empty, so the default
    // ringtone path is played on the ring device.
    Q_EMIT slider->sliderReleased();
    EXPECT_EQ(fake->log, QStringList{u"play %1 ring"_s.arg(SoundFilePath(u"ringtone.wav"_s))});
    // Only a preview: the stored volume stays 40.
    EXPECT_EQ(appSettings().volumeRing, 40);

    control<QLineEdit>(u"ringingSound"_s)->setText(u"bell.wav"_s);
    Q_EMIT slider->sliderReleased();
    // A changed file field is played at once, before any save.
    EXPECT_EQ(fake->log.last(), u"play bell.wav ring"_s);
    click(u"cancel"_s);
    // Cancel's last engine action is stopping the sound.
    EXPECT_EQ(fake->log.last(), u"stop sound"_s);
    EXPECT_EQ(appSettings().volumeRing, 40);
}

// In single call mode a save leaves no call window behind and shows the main window.
TEST_F(SettingsDlgTest, SingleModeSaveClosesTheCallWindow)
{
    // Single call mode with one account on a local address, so makeCall can place a call to 200
    // through the fake engine.
    open(u"singleMode=1\nEC=0\naccountId=1\n[Account1]\nserver=127.0.0.1:25999\nusername=alice\ndomain=sip.test\n"_s);
    window->engineControl().StartAccount();
    window->showAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->makeCall(u"200"_s, false, false));
    // callHandling() gives an interface; the cast reaches CallControl for its messages window.
    auto *calls = dynamic_cast<CallControl *>(&window->callHandling());
    ASSERT_TRUE(calls && calls->messagesDlg());
    // Delivers events posted while placing the call before the window is shown and waited on.
    QCoreApplication::sendPostedEvents();
    calls->messagesDlg()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calls->messagesDlg()));
    save();
    // After the save the messages window is either gone or hidden, and the main window is visible.
    EXPECT_FALSE(calls->messagesDlg() && calls->messagesDlg()->isVisible());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsDlgTest, AnEngineThatDoesNotStartAgainIsTold)
{
    open(u"EC=0\n"_s);
    // The fake engine refuses the start that save triggers. The user gets the engine control's
    // start-failure text, and the engine stays stopped.
    fake->startResult = false;
    save();
    EXPECT_EQ(notices, QStringList{EngineControl::StartFailureText()});
    EXPECT_FALSE(window->engineControl().isRunning());
}

} // namespace
