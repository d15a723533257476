#pragma once

#include "sip/engine_control.h"
#include "sip/engine_events.h"
#include "sip/presence_status.h"
#include "ui/account_dlg.h"
#include "ui/base_dialog.h"
#include "ui/contacts_page.h"
#include "ui/dialer.h"
#include "ui/ringin_dlg.h"
#include "ui/settings_dlg.h"
#include "ui/shortcut_bar.h"
#include "ui/shortcuts_dlg.h"
#include "ui/transfer_dlg.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AppSettings;
class CallHistory;
class CallsPage;
class HttpClient;
struct HttpRequest;
class IdleTime;
class PresenceWatcher;
class ContactsStore;
class CIconButton;
class CommandRunner;
class DeviceMonitor;
class Engine;
class EngineControl;
class Hid;
class HidHost;
class HidTransport;
class MainWindowCommands;
class MediaKeys;
class MessagesDlg;
class PowerMonitor;
class PreviewWindow;
class QLabel;
class QMenu;
class QMessageBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabBar;
class RecordingJobs;
class RemoteControl;
class SettingsStore;
struct UpdateFile;
class UsersDirectory;
enum class MediaKey;

// The mouse actions of UM_TRAY_NOTIFY (its value), with their historical numbers. The extra
// value is the icon id for a real click and 0 for a window that asks the main window up.
namespace TrayMouse {
inline constexpr int LeftButtonUp = 0x0202;
inline constexpr int RightButtonUp = 0x0205;
inline constexpr int BalloonClicked = 1024 + 5;
inline constexpr int IconId = 127;
} // namespace TrayMouse

// The main window's rectangle from the stored position and size: the stored size when there is
// one, else `current`; with no stored position the bottom right of the primary work area, left
// of the side shortcut area; otherwise the stored position kept within the virtual screen.
QRect PlaceMainWindow(const AppSettings &settings, const QSize &current, int extraWidth, const ScreenLayout &screens);

// The call window's rectangle beside the main window at mainPlace: the stored size, else 550
// pixels wide and as tall as the main window; the stored position, else left of the main window
// (which then becomes the stored position); kept within the virtual screen as the main window is.
QRect PlaceCallWindow(AppSettings &settings, const QRect &mainPlace, const ScreenLayout &screens);

// The call operations behind the main window's handlers, and the handling of what the engine
// reports about calls. Call control implements every one of them: a report nobody handles does
// not compile. GUI thread only.
class CallHandling
{
public:
    virtual ~CallHandling() = default;

    // Dials the text; shows the engine's error in a box over `parent` when it cannot. True when
    // the engine took the call.
    virtual bool makeCall(const QString &number, bool video, bool asIs, QWidget *parent) = 0;
    // Opens the conversation with the party in the call window, the text dialed as it is when
    // asIs; false when the text is no address.
    virtual bool openMessage(const QString &number, bool asIs, QWidget *parent) = 0;
    // Sends a text message to the party, in its tab; false when it could not be sent (the tab,
    // or a box when there is none, says why).
    virtual bool sendTextMessage(const QString &number, const QString &text) = 0;
    // UM_ANSWER_CALL: mode above 0 answers with video, 0 answers, below 0 refuses with -mode.
    virtual void answer(int callId, int mode) = 0;
    virtual void refuse(int callId, int code) = 0;
    // UM_HANGUP_CALL.
    virtual void hangup(int callId) = 0;
    // Every call, ringing or not.
    virtual void hangupAll() = 0;
    // The dialer's End Call: the call window's current call, else every call not ringing.
    virtual void endCall() = 0;
    virtual void toggleHold() = 0;
    // Every call except ringing incoming ones; held calls too unless keepHeld.
    virtual void hangUpCalls(bool keepHeld) = 0;
    // Outgoing calls that are not connected yet.
    virtual void cancelOutgoing() = 0;
    // Blind transfer (mode 0) or conference invitation (mode 1) of the call window's call.
    virtual void transferTo(const QString &target, int mode) = 0;
    // Answers the first ringing incoming call; false when none rings.
    virtual bool answerFirstRinging() = 0;
    // Calls that are not ringing incoming calls.
    virtual int activeCallCount() const = 0;
    // The Phone page's keypad, record button and selected call.
    virtual void sendDtmf(const QString &digits) = 0;
    virtual bool toggleRecording() = 0;
    virtual bool hasSelectedCall() const = 0;

    // UM_CALL_ARRIVED: a new incoming call for the incoming-call policy.
    virtual void incomingCall(int callId) = 0;
    virtual void callState(CallEvent &event) = 0;
    virtual void callMediaState(CallEvent &event) = 0;
    virtual void transferStatus(TransferStatus &status) = 0;
    virtual void dtmfDigit(int callId, char digit) = 0;
    virtual void callInfo(const CallInfoMessage &info) = 0;
    virtual void pager(PagerMessage &message) = 0;
    virtual void pagerStatus(PagerMessage &message) = 0;
    virtual void playSound(const SoundRequest &request) = 0;
    virtual void stopTone() = 0;
    // The engine's report that a sound played once has ended.
    virtual void soundEnded() = 0;
    // UM_CALL_TAB_UPDATE.
    virtual void callTabUpdate(int callId) = 0;
    // Before the engine stops: call timers, ringback, pending auto answer and sounds.
    virtual void stopCallActivity() = 0;
};

// The phone's one top-level window: the Phone, Logs and Contacts pages behind a tab strip, the
// menu button, the status bar and the tray icon. Every engine message is handled here and the
// popups and dialogs of the phone hang off it. GUI thread only.
class CmainDlg : public CBaseDialog,
                 public DialerHost,
                 public AccountEditorHost,
                 public TransferHost,
                 public EngineHost,
                 public ContactsPageHost,
                 public ShortcutHost,
                 public SettingsHost
{
    Q_OBJECT

public:
    // Owns the engine through its EngineControl; the settings and their store outlive it.
    CmainDlg(std::unique_ptr<Engine> engine, AppSettings &settings, SettingsStore &store, QWidget *parent = nullptr);
    ~CmainDlg() override;

    // The one main window, or nullptr.
    static CmainDlg *instance();

    EngineControl &engineControl() { return *m_engineControl; }
    Dialer *dialer() const { return m_dialer; }
    void setCallHandling(std::unique_ptr<CallHandling> handling);
    CallHandling &callHandling() { return *m_calls; }

    // Puts the window where the settings say, within the screens (the current ones by default).
    void placeWindow();
    void placeWindow(const ScreenLayout &screens);
    // Stays hidden after creation: hidden mode, or (not on the first run) "/minimized" or quiet mode.
    void decideStartMinimized(bool minimizedOnCommandLine, bool firstRun);
    bool startMinimized() const { return m_startMinimized; }
    // Shows the page of the active tab (the first tab change of start-up) and the window unless
    // it stays hidden.
    void showAtStart();

    // Selects a tab (-1 next, -2 previous, wrapping); false when it was selected already.
    bool selectTab(int index);
    int currentTab() const;
    void focusCurrentPage();

    // The main menu as it is now, with one action per item (data: the command).
    std::unique_ptr<QMenu> buildMainMenu();
    void showMainMenuAt(const QPoint &globalPos);
    // A command of the main menu or a key (MenuCommand ids).
    void runCommand(int command);

    // Writes the settings once, 5 seconds after the last request (timer 1314).
    void requestSettingsSave() override;
    // Tests shorten the delay and count the writes.
    void setSettingsSaver(std::function<bool()> saver, int delayMilliseconds);

    void setStatusText(const QString &text);
    QString statusText() const;
    void setStatusIdentity(const QString &text);
    QString statusIdentity() const;
    void setStatusIcon(int icon);
    void setMissedCall(bool missed);
    bool missedCall() const { return m_missedCall; }
    // Shows the missed-call or the application icon in the tray.
    void refreshTrayIcon();
    // A balloon from the tray icon; dropped when there is none.
    void showTrayBalloon(const QString &title, const QString &text, bool warning = false);
    // Tests see the title and text of every balloon, also where there is no tray icon.
    void setBalloonObserver(std::function<void(const QString &title, const QString &text)> observer)
    {
        m_balloonObserver = std::move(observer);
    }
    // Tells the user once, in a box that does not wait, that passwords are not stored: the
    // password cipher is not available and the file keeps no password rather than a readable one.
    void showPasswordNotStored();
    // A background write of the settings file failed: a box that does not wait names the file
    // and says that the next change tries again. One box at a time.
    void showSettingsNotSaved(const QString &path);
    // A hook's command line that could not be split ("Wrong command: ..."), in a box that does
    // not wait, so that calls go on. One box at a time; it shows the latest text.
    void showWrongCommand(const QString &text);
    // Tells the user, in one balloon per batch, of the recordings a crash left behind that the
    // jobs have saved under a "recovered-" name.
    void attachRecordingRecovery(RecordingJobs &jobs);
    // Brings the window up as a click on the tray icon does, unless in hidden mode.
    void bringToFront();
    void toggleAlwaysOnTop();
    // Escape, here and in the pages: the window goes to the tray (minimised when there is none).
    void reject() override;

    // Opens or raises the one transfer dialog: mode 0 transfers the call window's call, mode 1
    // invites into the conference; preselected is an entry of the contacts list.
    void openTransferDialog(int mode, std::optional<int> preselected = std::nullopt);
    void closeTransferDialog();
    Transfer *transferDialog() const { return m_transfer; }

    // Opens or raises the account editor: -1 a new account, 0 the local account, n >= 1.
    void openAccountEditor(int accountNumber, bool focusPassword = false);
    AccountDlg *accountEditor() const { return m_accountEditor; }
    const std::vector<QPointer<RinginDlg>> &ringingPopups() const { return m_popups; }
    // Takes the popup of the call out of the list and destroys it.
    void removeRingingPopup(int callId);

    // Opens or raises the one settings dialog (Ctrl+P); nothing in hidden mode.
    void openSettings();
    SettingsDlg *settingsDialog() const { return m_settingsDlg; }
    // SettingsHost (with saveSettings and resetPhonePage)
    void endCallsForSettings() override;
    void showCameraPreview(const QString &camera) override { showVideoPreview(camera); }

    // "Local Video": the preview window shows `camera` (empty: the configured one), made when
    // there is none; closed again when the last call ends.
    void showVideoPreview(const QString &camera);
    void closeVideoPreview();
    PreviewWindow *videoPreview() const;

    // Opens or raises the one shortcuts editor (Ctrl+S); nothing in hidden mode.
    void openShortcutsEditor();
    ShortcutsDlg *shortcutsEditor() const { return m_shortcutsEditor; }
    // The Phone page's shortcut buttons; nullptr when they are off for this run.
    ShortcutBar *shortcutBar() const { return m_shortcutBar; }
    // The room reserved at creation for the shortcut area, beside or below the Phone page.
    QSize shortcutRoom() const { return {m_extraWidth, m_extraHeight}; }
    // Opens a shortcut's URL and an update's download address; the desktop's browser by default.
    // Tests see the URLs instead.
    void setUrlOpener(std::function<void(const QString &url)> opener) { m_urlOpener = std::move(opener); }

    // The address of the update file: the build's own by default; empty means no update check
    // and no request. Tests give a loopback server.
    void setUpdateAddress(const QString &address) { m_updateAddress = address; }
    // Asks whether to open a newer version's download address (caption, plain text); true for
    // Yes. By default a Yes/No box over this window that does not wait; tests answer themselves.
    using UpdateQuestion = std::function<bool(const QString &caption, const QString &text)>;
    void setUpdateQuestion(UpdateQuestion question) { m_updateQuestion = std::move(question); }

    // Hides every window of the phone and asks the application to end (exitRequested).
    void exitApplication();

    // A command text from another process: mode 1 or 2 posts it as UM_REMOTE_COMMAND. Answers 0,
    // or 1 (the sender then brings this window forward) when the engine is not started or the
    // mode is unknown, and nothing is done.
    int acceptRemoteCommand(int mode, const QString &text);
    RemoteControl &remoteControl() { return *m_remote; }
    // The calls logged so far (the Logs page shows them).
    CallHistory &callHistory() { return *m_history; }
    // The address book (the Contacts page shows it).
    ContactsStore &contacts() { return *m_contacts; }
    CallsPage *callsPage() const { return m_callsPage; }
    PresenceWatcher &presence() { return *m_presence; }
    // The organisation's phone book merged into the contacts (the usersDirectory setting).
    UsersDirectory &usersDirectory() { return *m_directory; }
    // Publishes the phone's own presence: idle (true: at the desk, false: away), busy while Do
    // Not Disturb refuses calls; unless quiet, the status line follows.
    void publishStatus(bool idle, bool quiet);
    int publishedActivity() const { return m_publishedActivity; }
    // The idle check (every 5 s while the engine runs); tests give the idle time themselves.
    void setIdleSource(std::function<std::optional<qint64>()> source) { m_idleSource = std::move(source); }
    void runIdleCheck();
    ContactsPage *contactsPage() const { return m_contactsPage; }
    // The contacts' name for a party's number (its user, else its host); empty when none.
    QString contactName(const QString &number);

    // DialerHost
    bool makeCall(const QString &number, bool video, bool asIs) override;
    bool openMessage(const QString &number) override;
    void endCall() override;
    void toggleHold() override;
    void openTransfer() override;
    int activeCallCount() const override;
    bool hasSelectedCall() const override;
    void sendDtmf(const QString &digits) override;
    void setOutputVolume(int percent) override;
    void setInputVolume(int percent) override;
    bool levels(int &microphone, int &speaker) override;
    void setMicrophoneMuted(bool muted) override;
    void setSpeakerMuted(bool muted) override;
    bool toggleRecording() override;
    void showMainMenu(const QPoint &globalPos) override;
    void openWebSite() override;

    // ContactsPageHost (with makeCall, activeCallCount and hasSelectedCall above)
    bool openMessageTab(const QString &number, bool asIs) override;
    void selectPhoneTab() override;
    void transferToContact(int row) override;
    bool pickUpCall(const QString &number) override;

    // TransferHost
    std::vector<TransferContact> transferContacts() override;
    void clearContactsFilter() override;
    void transferDestination(int mode, const QString &destination) override;

    // ShortcutHost (the actions of the shortcut buttons)
    std::optional<QString> shortcutCallAddress() const override;
    void shortcutCall(const QString &number, bool video) override;
    void shortcutMessage(const QString &number) override;
    void shortcutDtmf(const QString &digits) override;
    void shortcutTransfer(const QString &number) override;
    void shortcutConference(const QString &number) override;
    void shortcutRunBatch(const QString &commandLine, const QString &caller) override;
    void shortcutCallUrl(const QString &text) override;
    void shortcutPopUrl(const QString &text) override;

    // AccountEditorHost
    void removeActiveAccount() override;
    void applyActiveAccount() override;
    void restartLocalAccount() override;
    void resetPhonePage() override;
    void showIdleState() override;
    void editorClosed() override;

    // EngineHost
    bool saveSettings() override;
    bool loadAccount(int id, AccountConfig &account) override;
    bool callInProgress() const override;
    int presenceState() const override;
    bool checkForUpdates() override;
    void engineStarted() override;
    void engineStopping() override;
    void accountAdded() override;
    void accountRegistered() override;
    void accountLeaving() override;

    // Power, session and media keys.
    void attachPowerMonitor(PowerMonitor *monitor);
    void attachMediaKeys(MediaKeys *keys);
    void handleMediaKey(MediaKey key);

    // The USB telephony headset: opened when the engine starts, closed with its LEDs reset when
    // it stops. refreshHid opens it again after a device change (it says so when it is open).
    Hid &hid() { return *m_hid; }
    void refreshHid();
    // Tests give a transport of their own; by default hidapi.
    void setHidTransport(std::unique_ptr<HidTransport> transport);
    // A new ringing incoming call: the headset's ring LED.
    void hidRingOn();

    // Devices that come and go (ui/main_dlg_devices.cpp). A change while the engine runs (re)starts
    // the device refresh (timer 1315), which runs once things have been quiet for 1.5 s.
    enum class DeviceChange { Sound, Hid, Session };
    void scheduleDeviceRefresh(DeviceChange change);
    // The refresh itself: the named sound devices again, then the USB headset.
    void refreshDevices();
    // Tests shorten the quiet period.
    void setDeviceRefreshDelay(int milliseconds);
    bool deviceRefreshPending() const;
    DeviceMonitor *deviceMonitor() const { return m_deviceMonitor; }

Q_SIGNALS:
    // Exit, Ctrl+Q, "/exit" or the end of the session: the application ends.
    void exitRequested();
    // The reply to an update check has been handled; offered when the user was asked.
    void updateCheckEnded(bool offered);
    // A device refresh has run.
    void devicesRefreshed();

protected:
    bool event(QEvent *event) override;
    void handleKeyCommand(KeyCommand command) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void createControls();
    void createPages();
    void createStatusBar();
    void createTrayIcon();
    void connectEngineControl();
    void onTabChanged(int index);
    void hideToTray();
    // The call window of the call control, or nullptr.
    MessagesDlg *callWindow() const;

    bool dispatchEngineEvent(QEvent *event);
    void onTrayNotify(int mouse, int iconId);
    void onIncomingCall(int callId);
    void onCallState(CallEvent &event);
    void onEditAccount(bool focusPassword);
    void onRemoteCommand(const QString &text);

    // Shows text in the box kept in `box`, or opens it there: plain text, not modal.
    void showNotice(QPointer<QMessageBox> &box, const QString &objectName, const QString &text);
    void tellRecoveredRecordings();
    void createContactsStore();
    void createPresence();
    // After the store: the directory merges into it, reloading when the engine starts or the
    // account registers, as its address needs.
    void createUsersDirectory();
    // Loads the shortcuts and takes the layout in effect for this run, with the room it needs.
    void loadShortcuts();
    // The shortcut buttons on the Phone page, when they are on.
    void createShortcutBar();
    // The URL a "callURL" or "popURL" shortcut's text stands for.
    QString expandShortcutUrl(const QString &text) const;
    // Requests the URL; the answer is dropped.
    void fetchUrl(const QString &url);

    // UM_DOWNLOAD_DONE: the update file, or the failure to get it.
    void onUpdateFile(const HttpRequest &request);
    void askToUpdate(const UpdateFile &offer);
    void openDownloadAddress(const QString &url);

    void onSuspending();
    void onResumed();
    void createDeviceMonitor();
    void watchSessionForDevices(PowerMonitor *monitor);

    void createHid();
    // After every call state: off-hook while a call other than an unanswered incoming one
    // exists, ring while an incoming-call popup is open.
    void updateHidCallState();

    friend class MainWindowCommands;

    AppSettings &m_settings;
    SettingsStore &m_store;
    // Before the engine and the calls, which log into it and ask it for names until they are gone.
    std::unique_ptr<CallHistory> m_history;
    std::unique_ptr<ContactsStore> m_contacts;
    // After the store and the engine control, which it uses; before them it goes.
    std::unique_ptr<PresenceWatcher> m_presence;
    // Merges into the store; goes before it.
    std::unique_ptr<UsersDirectory> m_directory;
    std::unique_ptr<EngineControl> m_engineControl;
    std::unique_ptr<CallHandling> m_calls;
    std::unique_ptr<MainWindowCommands> m_commands;
    std::unique_ptr<RemoteControl> m_remote;

    QTabBar *m_tabs = nullptr;
    CIconButton *m_menuButton = nullptr;
    Dialer *m_dialer = nullptr;
    CallsPage *m_callsPage = nullptr;
    ContactsPage *m_contactsPage = nullptr;
    std::vector<QWidget *> m_pages;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_statusIdentity = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_trayShowsMissedCall = false;
    QPointer<QMenu> m_menu;
    std::function<void(const QString &, const QString &)> m_balloonObserver;
    QPointer<QMessageBox> m_settingsNotSavedBox;
    QPointer<QMessageBox> m_wrongCommandBox;
    QPointer<QMessageBox> m_contactsNoticeBox;
    // Recordings recovered since the last balloon; told together once the batch has arrived.
    QStringList m_recoveredRecordings;
    QTimer m_recoveredTimer;

    QPointer<AccountDlg> m_accountEditor;
    QPointer<ShortcutsDlg> m_shortcutsEditor;
    QPointer<SettingsDlg> m_settingsDlg;
    QPointer<PreviewWindow> m_preview;
    ShortcutBar *m_shortcutBar = nullptr;
    ShortcutsInEffect m_shortcutsInEffect;
    std::function<void(const QString &)> m_urlOpener;
    // Starts the shortcuts' command lines; a child made when the first one runs.
    CommandRunner *m_shortcutRunner = nullptr;
    QPointer<Transfer> m_transfer;
    std::vector<QPointer<RinginDlg>> m_popups;
    PowerMonitor *m_powerMonitor = nullptr;
    // Children of the window.
    DeviceMonitor *m_deviceMonitor = nullptr;
    MediaKeys *m_mediaKeys = nullptr;

    // The phone's own presence and the idle check that makes it away.
    int m_publishedActivity = 1;
    QTimer m_idleTimer;
    QElapsedTimer m_idleClock;
    IdleCheck m_idleCheck;
    std::unique_ptr<IdleTime> m_idleTime;
    // The shortcuts' URL requests and the update check; made at the first one.
    std::unique_ptr<HttpClient> m_http;
    QString m_updateAddress;
    UpdateQuestion m_updateQuestion;
    QPointer<QMessageBox> m_updateBox;
    std::function<std::optional<qint64>()> m_idleSource;
    bool m_idleUnknownTold = false;

    // Timer 1314: one write of the settings after a burst of changes.
    QTimer m_saveTimer;
    // Timer 1315: one device refresh once device changes have been quiet for 1.5 s.
    QTimer m_deviceRefresh;
    std::function<bool()> m_saveSettings;

    int m_previousTab = -1;
    bool m_missedCall = false;
    bool m_startMinimized = false;
    bool m_exiting = false;
    bool m_passwordNoticeShown = false;
    // Room of the shortcut area beside the Phone page (side layout) or below it (bottom layout).
    int m_extraWidth = 0;
    int m_extraHeight = 0;

    // The headset goes first, then its transport and its host.
    std::unique_ptr<HidHost> m_hidHost;
    std::unique_ptr<HidTransport> m_hidTransport;
    std::unique_ptr<Hid> m_hid;
};
