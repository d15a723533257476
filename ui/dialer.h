#pragma once

#include "ui/base_dialog.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <initializer_list>
#include <optional>
#include <vector>

struct AppSettings;
class CButtonDialer;
class CLevelsSliderCtrl;
class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;

// What the Phone page asks of the window that owns it. The page never talks to the engine or
// the call logic itself; every call, DTMF digit and level goes through here. GUI thread only.
class DialerHost
{
public:
    virtual ~DialerHost() = default;

    // Places an audio or video call; true when the call was started. asIs: the number is a
    // final address (the redial memory) that skips the dial plan.
    virtual bool makeCall(const QString &number, bool video, bool asIs) = 0;
    // Opens the message tab for number; true when the tab exists.
    virtual bool openMessage(const QString &number) = 0;
    // Ends the call selected in the call window, or the generic hang-up when none is selected.
    virtual void endCall() = 0;
    // The call window's Hold command: holds or resumes its selected call.
    virtual void toggleHold() = 0;
    // Opens (or raises) the transfer dialog for a plain transfer of the selected call.
    virtual void openTransfer() = 0;
    // The number of calls that are not ringing incoming calls.
    virtual int activeCallCount() const = 0;
    // True when the call window's selected tab holds a call.
    virtual bool hasSelectedCall() const = 0;
    // Sends DTMF digits to the selected call; without one they only sound as local key tones.
    virtual void sendDtmf(const QString &digits) = 0;
    // Apply a slider position (0..100) to the audio; nothing while the engine is not running.
    virtual void setOutputVolume(int percent) = 0;
    virtual void setInputVolume(int percent) = 0;
    // The current microphone and speaker signal levels, 0..100; false when there is nothing to
    // measure (no engine, no call), which stops the meters.
    virtual bool levels(int &microphone, int &speaker) = 0;
    // The user clicked a mute button; muted is the button's new check.
    virtual void setMicrophoneMuted(bool muted) = 0;
    virtual void setSpeakerMuted(bool muted) = 0;
    // Starts or stops recording the selected call; returns whether it is recorded now.
    virtual bool toggleRecording() = 0;
    // The main window's delayed settings save.
    virtual void requestSettingsSave() = 0;
    virtual void showMainMenu(const QPoint &globalPos) = 0;
    virtual void openWebSite() = 0;
};

// The Phone page: a number field that remembers the last ten numbers (INI section [Dialed]),
// a telephone keypad, the call buttons (which become End Call, Hold and Call Transfer during a
// call in single call mode), DTMF entry, speaker and microphone sliders with live level meters,
// the voicemail button and the call-recording button. GUI thread only.
class Dialer : public CBaseDialog
{
    Q_OBJECT

public:
    // settings and store outlive the page; the [Dialed] history is kept in store's file.
    Dialer(DialerHost &host, AppSettings &settings, SettingsStore &store, QWidget *parent = nullptr);
    ~Dialer() override;

    // Recomputes which call buttons show and whether they are enabled; the first form asks the
    // host how many calls there are.
    void updateCallButtons();
    void updateCallButtons(bool hasCall);

    QString number() const;
    // Puts a text in the number field; a non-empty text shows Send (its digits are then sent as
    // DTMF by Send), an empty one empties the field and hides Send.
    void setNumber(const QString &text);
    // Appends at the end of the number field, first sending it as DTMF when asked.
    void appendText(const QString &text, bool sendAsDtmf);
    // Sends digits to the selected call, or queues digits that end in "?" in the number field
    // (only when a call is selected). Unless force is set, nothing is sent while Send shows.
    void sendDtmf(const QString &digits, bool force);
    // Empties the number field.
    void clear();
    // Runs the Call (or Video Call) button: calls the number in the field.
    void call(bool video);
    // Shows the party of the call window's current call in the field: not digits to send, so
    // Send is hidden and digits typed or handed in go to the call.
    void showCallNumber(const QString &number);
    // Shows the number in the field and calls it without video (a call from outside).
    void callNumber(const QString &number);

    // After the active account or the settings changed: the voicemail button, the REC button,
    // the sliders and the call buttons follow the settings again.
    void resetForAccount();
    void applySettings();
    void setMessagesWaiting(bool waiting);
    // Shows the microphone as muted or not without telling the host (the device did it).
    void setMicrophoneMutedLook(bool muted);
    // Applies both slider positions to the audio again.
    void applyVolumes();
    // Starts the 100 ms level meters; they stop by themselves when the host has no levels.
    void startLevelMeters();
    // The remote control's mute and level commands: as a click on the button, or a page step of
    // the slider.
    void toggleMute(bool speaker);
    void stepLevel(bool speaker, bool up);

    // Kept up to date by the call window.
    void setRecordEnabled(bool enabled);
    void setRecording(bool recording);
    void setHoldButton(bool enabled, bool held);
    void setTransferEnabled(bool enabled);

    // Places the shortcut area (which the page then owns) in a column at the right of the
    // controls, or below them when bottom.
    void setShortcutArea(QWidget *area, bool bottom);

    // The designed size of the controls; the shortcut area's room is not in it.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The width of the page that the call row needs to show this face's buttons whole.
    int callRowWidth(std::initializer_list<const QPushButton *> face) const;
    void createControls();
    void createKeypad();
    void createCallButtons();
    void createAudioControls();
    void createBottomRow();
    void layOut();
    void applyDirection();

    bool handleKey(QKeyEvent *key);
    bool handleEscape();
    bool numberFieldFocused() const;
    void pressKey(QAbstractButton *button);

    void updateButtons(bool hasText, std::optional<bool> hasCall);
    void showInCallButtons(bool inCall);
    void defaultCommand();
    void openMessage();
    void afterCallOrMessage(const QString &number);
    void redial();
    void backspace();
    void sendQueued();
    void callVoicemail();
    void onVolumeMoved(bool speaker, int position);
    void refreshLevels();
    void refreshVoicemail();
    void refreshMuteFaces();

    void loadHistory();
    void rememberNumber(const QString &number);
    bool voicemailAvailable() const;

    DialerHost &m_host;
    AppSettings &m_settings;
    SettingsStore &m_store;

    QComboBox *m_number = nullptr;
    QPushButton *m_send = nullptr;
    std::vector<CButtonDialer *> m_keys; // "1".."9", "*", "0", "#", then "+"
    CButtonDialer *m_redial = nullptr;
    CButtonDialer *m_backspace = nullptr;
    CButtonDialer *m_clear = nullptr;
    CButtonDialer *m_plus = nullptr;
    QPushButton *m_call = nullptr;
    QPushButton *m_videoCall = nullptr;
    QPushButton *m_message = nullptr;
    QPushButton *m_endCall = nullptr;
    QPushButton *m_hold = nullptr;
    QPushButton *m_transfer = nullptr;
    QPushButton *m_muteSpeaker = nullptr;
    CLevelsSliderCtrl *m_speaker = nullptr;
    QPushButton *m_muteMicrophone = nullptr;
    CLevelsSliderCtrl *m_microphone = nullptr;
    QPushButton *m_voicemailWaiting = nullptr;
    QPushButton *m_voicemail = nullptr;
    QPushButton *m_record = nullptr;
    QLabel *m_logo = nullptr;
    QBoxLayout *m_callRow = nullptr;
    QGridLayout *m_outerLayout = nullptr;
    QBoxLayout *m_pageLayout = nullptr;
    QTimer m_levelTimer;

    bool m_messagesWaiting = false;
};
