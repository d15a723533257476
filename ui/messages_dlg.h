#pragma once

#include "sip/call_tab.h"
#include "sip/engine_events.h"
#include "sip/engine_types.h"
#include "sip/party_address.h"
#include "ui/base_dialog.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AppSettings;
class CClosableTabCtrl;
class QAction;
class QCloseEvent;
class QContextMenuEvent;
class QMenu;
class QMoveEvent;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTextBrowser;
class VideoSink;
class VideoView;

// A call as the window reads it from its owner.
struct CallWindowCall
{
    CallSnapshot snapshot;
    // The call's record; may be null.
    std::shared_ptr<CallData> callData;
    // The number of media lines of the call.
    int mediaCount = 0;
};

// What the call window asks of its owner. The window never talks to the engine or the call
// logic itself: every call operation, message and settings save goes through here. GUI thread.
class CallWindowHost
{
public:
    virtual ~CallWindowHost() = default;

    // The call's state now; nullopt when the engine does not run or has no such call.
    virtual std::optional<CallWindowCall> callInfo(int callId) = 0;
    // Every call of the engine, in the engine's order.
    virtual std::vector<CallWindowCall> calls() = 0;
    // Places an audio or video call to the tab's party and attaches it to the tab.
    virtual void startTabCall(CallTab &tab, bool video) = 0;
    // End Call: with the conference members when the call leads a conference.
    virtual void endCall(int callId) = 0;
    virtual void hangUpCall(int callId) = 0;
    // Hangs up every call but ringing incoming ones.
    virtual void hangUpActiveCalls() = 0;
    // Holds a connected call (with its conference) or resumes it.
    virtual void toggleHold(int callId) = 0;
    // Opens or raises the transfer dialog: mode 0 transfers the current call blindly, mode 1
    // invites a party into its conference.
    virtual void openTransferDialog(int mode) = 0;
    virtual void closeTransferDialog() = 0;
    // Transfers the current call to the party of otherCallId.
    virtual void attendedTransfer(int otherCallId) = 0;
    virtual void merge(int callId) = 0;
    virtual void mergeAll() = 0;
    virtual void separate(int callId) = 0;
    virtual void separateAll() = 0;
    // Sends a message to the tab's party; true when the engine took it. On failure the host
    // has already written the reason into the tab; on success the window adds the sent line.
    virtual bool sendMessage(CallTab &tab, const QString &text) = 0;
    // The name of the contact with this number, or an empty text.
    virtual QString contactName(const QString &number) = 0;
    // The Phone page follows the current call: Hold and Call Transfer buttons, REC check,
    // and in single-call mode the number field (an empty number clears it).
    virtual void callButtonsChanged(bool transferable, bool holdable, bool held) = 0;
    virtual void recordingChanged(bool recording) = 0;
    virtual void setDialerNumber(const QString &number) = 0;
    // The main window's delayed settings save.
    virtual void requestSettingsSave() = 0;
    // Brings the main window up as a click on the tray icon does.
    virtual void bringMainWindowUp() = 0;
    // The call's pictures go to `sink` (nullptr: nowhere any more, once this returns).
    virtual void showCallVideo(int callId, VideoSink *sink) = 0;
};

// The call and message window: one tab per party, with the party's messages, the status lines
// of its calls, the unsent input, and buttons acting on the current tab's call. Created hidden
// by the main window and kept as long as it. GUI thread only.
class MessagesDlg : public CBaseDialog
{
    Q_OBJECT

public:
    // settings outlives the window.
    MessagesDlg(CallWindowHost &host, AppSettings &settings, QWidget *parent = nullptr);
    ~MessagesDlg() override;

    TabLookup FindOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                              const std::shared_ptr<CallData> &callData, bool background, bool findOnly,
                              const QString &dialed);
    void AddMessageLine(CallTab &tab, const QString &text, MessageKind kind, bool noActivate);
    void RefreshTabView(const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData);
    void ShowCallButtons(bool hasCall, const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData);
    void UpdateCallButtons(const CallSnapshot *snapshot);
    void UpdateRecordButton(const std::shared_ptr<CallData> &callData);
    // index -1: the tab is looked up.
    void UpdateTabImage(CallTab &tab, int index, const CallSnapshot *snapshot,
                        const std::shared_ptr<CallData> &callData);
    void EndTabCall(const CallSnapshot &snapshot);
    bool CloseTab(int index, bool onlyWithoutCall);
    // The current tab's call, -1 without a tab or call.
    int CurrentCallId() const;
    // UM_CALL_TAB_UPDATE: the image of the call's tab follows the call.
    void CallTabUpdate(int callId);

    // Makes another call's tab current, or the tab of the call that ended last.
    void LastCall();
    // Closes every tab without a call.
    void CloseAll();

    int tabCount() const { return static_cast<int>(m_tabs.size()); }
    CallTab *tab(int index) const;
    int tabIndex(const CallTab *tab) const;
    int currentIndex() const;
    CallTab *currentTab() const { return tab(currentIndex()); }
    // The text the tab shows (with its padding).
    QString tabCaption(int index) const;

    // The source of "now" in seconds since the epoch, for the status line repeat rule.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The current call's video; hidden until a picture of the peer arrives.
    VideoView *videoView() const { return m_video; }

    QMenu *transferMenu() const { return m_transferMenu; }
    QMenu *conferenceMenu() const { return m_conferenceMenu; }
    QMenu *attendedMenu() const { return m_attendedMenu; }
    QMenu *mergeMenu() const { return m_mergeMenu; }
    // Fills the Transfer and Conference menus for the current call; false when it has none or
    // its state cannot be read.
    bool BuildCallMenus();

    // Escape and the title bar's close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createControls();
    void createMenus();
    void layOut();
    QPushButton *makeButton(const QString &text, const char *name, const QString &icon);

    void selectTab(int index);
    void onCurrentChanged(int index);
    void hideWithoutCalls();
    void cancelMenus();
    void renderMessages(const CallTab &tab);
    void sendInput();
    QString lineHtml(const CallTab &tab, const QString &text, MessageKind kind) const;
    std::shared_ptr<CallData> callDataOf(int callId, const std::shared_ptr<CallData> &given);

    void onCall(bool video);
    void onHold();
    void onEndCall();
    void showMenu(QMenu *menu, QWidget *button);
    void onAttendedTransfer(int otherCallId);
    void showWindowMenu(const QPoint &globalPos, QWidget *textControl);
    void clearMessages();
    // The current tab's call (-1: none) shows its video in the view.
    void attachVideo(int callId);

    CallWindowHost &m_host;
    AppSettings &m_settings;
    std::vector<std::unique_ptr<CallTab>> m_tabs;
    // The tab whose text the input box shows; its unsent text follows the box.
    CallTab *m_shownTab = nullptr;
    // The tab whose call ended last.
    CallTab *m_lastCallTab = nullptr;
    // Set while the window changes the current tab itself.
    bool m_selecting = false;
    std::function<qint64()> m_clock;
    std::array<QIcon, TabImage::Count> m_images;

    CClosableTabCtrl *m_tabBar = nullptr;
    QPushButton *m_lastCall = nullptr;
    QPushButton *m_closeAll = nullptr;
    QPushButton *m_call = nullptr;
    QPushButton *m_videoCall = nullptr;
    QPushButton *m_hold = nullptr;
    QPushButton *m_transfer = nullptr;
    QPushButton *m_conference = nullptr;
    QPushButton *m_endCall = nullptr;
    QTextBrowser *m_list = nullptr;
    VideoView *m_video = nullptr;
    int m_videoCallId = -1;
    QPlainTextEdit *m_input = nullptr;

    QMenu *m_transferMenu = nullptr;
    QMenu *m_attendedMenu = nullptr;
    QMenu *m_conferenceMenu = nullptr;
    QMenu *m_mergeMenu = nullptr;
    QAction *m_callTransferAction = nullptr;
    QAction *m_attendedAction = nullptr;
    QAction *m_inviteAction = nullptr;
    QAction *m_mergeAction = nullptr;
    QAction *m_mergeAllAction = nullptr;
    QAction *m_separateAction = nullptr;
    QAction *m_separateAllAction = nullptr;
    QAction *m_disconnectAction = nullptr;
    QIcon m_holdIcon;
    QIcon m_heldIcon;
    QPointer<QMenu> m_openMenu;
};
