/*
 * Runs the conversations window. It keeps one tab per remote party, and each CallTab holds the
 * normalized address, the shown name, the live call id (-1 when there is none), the message HTML
 * and the unsent draft. FindOrCreateTab matches an address to a tab, binds a call snapshot to it
 * and shows the window. RefreshTabView then redraws the buttons, the list and the input for the
 * current tab. m_tabs and the tab bar stay index-aligned, and m_selecting mutes currentChanged
 * while the code moves the selection itself. Calls, contacts, settings saves and the main window
 * are all reached through the CallWindowHost.
 */
#include "ui/messages_dlg.h"
#include "ui/video_view.h"

#include "app/app_settings.h"
#include "app/translation.h"
#include "sip/destination.h"
#include "sip/sip_address.h"
#include "ui/closable_tab_ctrl.h"
#include "ui/icons.h"
#include "ui/plain_text.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The image list's icons, in TabImage order.
constexpr std::array<const char16_t *, TabImage::Count> kImageIcons = {
    u"call",       u"phone",   u"missed-call", u"online", u"online-secure", u"conference",
    u"conference", u"message", u"hold",        u"hold",   u"conference",
};

// Three blanks before and two after keep the caption clear of the image and the close box. The
// caption is the party's name: an '&' in it is shown, not taken for a keyboard shortcut.
QString PaddedCaption(const QString &caption)
{
    // Example: "Ann & Bob" becomes "   Ann && Bob  ". tabCaption undoes the doubling but keeps the
    // blanks.
    return u"   "_s + QString(caption).replace(u'&', u"&&"_s) + u"  "_s;
}

// The number the call was diverted from.
QString DivertedFrom(const std::shared_ptr<CallData> &callData)
{
    // With no call data the result is empty, so the caption gets no "->" prefix.
    if (!callData)
        return {};
    return callData->divertedFrom;
}

} // namespace

MessagesDlg::MessagesDlg(CallWindowHost &host, AppSettings &settings, QWidget *parent)
    : CBaseDialog(parent, Kind::Window)
    , m_host(host)
    , m_settings(settings)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    setObjectName(u"messagesDlg"_s);
    setAccessibleName(Translate(u"Messages"_s));
    setWindowTitle(Translate(u"Messages"_s));
    setWindowIcon(PhoneIcon(u"halcyra"_s));
    if (IsRightToLeft())
        setLayoutDirection(Qt::RightToLeft);
    // Entries are taken by TabImage index, so kImageIcons must keep the enum's order and its Count
    // entries.
    for (int i = 0; i < TabImage::Count; ++i)
        m_images[static_cast<std::size_t>(i)] = PhoneIcon(QString::fromUtf16(kImageIcons[static_cast<std::size_t>(i)]));
    m_holdIcon = PhoneIcon(u"hold"_s);
    m_heldIcon = PhoneIcon(u"call"_s);
    createControls();
    createMenus();
    layOut();
}

MessagesDlg::~MessagesDlg()
{
    // The engine hands the view no frame once this returns.
    attachVideo(-1);
}

QPushButton *MessagesDlg::makeButton(const QString &text, const char *name, const QString &icon)
{
    auto *button = new QPushButton(PhoneIcon(icon), Translate(text), this);
    // The name is read as Latin-1, so only plain ASCII literals belong here.
    button->setObjectName(QLatin1StringView(name));
    button->setAccessibleName(Translate(text));
    // Enter in this window does nothing; a button is pressed with Space or a click.
    button->setAutoDefault(false);
    return button;
}

void MessagesDlg::createControls()
{
    m_tabBar = new CClosableTabCtrl(this);
    m_tabBar->setObjectName(u"tabs"_s);
    m_tabBar->setAccessibleName(Translate(u"Conversations"_s));
    m_tabBar->setFocusPolicy(Qt::StrongFocus);
    m_tabBar->setExpanding(false);
    m_tabBar->setElideMode(Qt::ElideRight);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDocumentMode(true);
    connect(m_tabBar, &QTabBar::currentChanged, this, &MessagesDlg::onCurrentChanged);

    // The current call's pictures; shown from the first one on.
    m_video = new VideoView(this);
    m_video->setObjectName(u"video"_s);
    m_video->setAccessibleName(Translate(u"Video"_s));
    m_video->hide();
    // Only a remote picture reveals the view, and only while a call is attached; local frames
    // alone never show it.
    connect(m_video, &VideoView::frameShown, this, [this](VideoPicture picture) {
        if (picture == VideoPicture::Remote && m_videoCallId != -1)
            m_video->show();
    });

    m_lastCall = makeButton(u"Last Call"_s, "lastCall", u"redial"_s);
    m_closeAll = makeButton(u"Close All"_s, "closeAll", u"clear"_s);
    m_call = makeButton(u"Call"_s, "call", u"call"_s);
    m_videoCall = makeButton(u"Video Call"_s, "videoCall", u"video-call"_s);
    m_hold = makeButton(u"Hold"_s, "hold", u"hold"_s);
    m_hold->setCheckable(true);
    m_transfer = makeButton(u"Transfer"_s, "transfer", u"transfer"_s);
    m_conference = makeButton(u"Conference"_s, "conference", u"conference"_s);
    m_endCall = makeButton(u"End Call"_s, "endCall", u"hangup"_s);
    // These call-only buttons start hidden; the tab refresh shows or hides End Call and the other
    // call buttons by whether the tab has a call.
    for (QPushButton *hidden : {m_hold, m_transfer, m_conference, m_endCall})
        hidden->hide();

    connect(m_lastCall, &QPushButton::clicked, this, &MessagesDlg::LastCall);
    connect(m_closeAll, &QPushButton::clicked, this, &MessagesDlg::CloseAll);
    connect(m_call, &QPushButton::clicked, this, [this] { onCall(false); });
    connect(m_videoCall, &QPushButton::clicked, this, [this] { onCall(true); });
    // The check follows the call, not the click.
    connect(m_hold, &QPushButton::clicked, this, [this](bool checked) {
        // Qt has already flipped the check when clicked fires. Undoing it here leaves the check to
        // whatever onHold and the call's later state set.
        m_hold->setChecked(!checked);
        onHold();
    });
    connect(m_transfer, &QPushButton::clicked, this, [this] {
        // A menu opens only when BuildCallMenus returns true.
        if (BuildCallMenus())
            showMenu(m_transferMenu, m_transfer);
    });
    connect(m_conference, &QPushButton::clicked, this, [this] {
        if (BuildCallMenus())
            showMenu(m_conferenceMenu, m_conference);
    });
    connect(m_endCall, &QPushButton::clicked, this, &MessagesDlg::onEndCall);

    m_list = new QTextBrowser(this);
    m_list->setObjectName(u"messageList"_s);
    m_list->setAccessibleName(Translate(u"Messages List"_s));
    // A clicked link does not replace the rendered conversation in the browser.
    m_list->setOpenLinks(false);
    m_list->setUndoRedoEnabled(false);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont listFont(u"Arial"_s);
    listFont.setPixelSize(16);
    m_list->setFont(listFont);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showWindowMenu(m_list->viewport()->mapToGlobal(pos), m_list); });

    m_input = new QPlainTextEdit(this);
    m_input->setObjectName(u"messageInput"_s);
    m_input->setAccessibleName(Translate(u"Enter the Message"_s));
    m_input->setPlaceholderText(Translate(u"Enter the Message"_s));
    m_input->setTabChangesFocus(true);
    m_input->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont inputFont = listFont;
    inputFont.setPixelSize(18);
    m_input->setFont(inputFont);
    // The filter turns Enter into sending; see eventFilter.
    m_input->installEventFilter(this);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        // The draft is kept per tab. m_shownTab is null while RefreshTabView loads a tab's draft,
        // so loading never writes it back into the tab shown before.
        if (m_shownTab)
            m_shownTab->unsentText = m_input->toPlainText();
    });
    connect(m_input, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showWindowMenu(m_input->viewport()->mapToGlobal(pos), m_input); });
}

void MessagesDlg::layOut()
{
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_tabBar, 1);
    top->addWidget(m_lastCall);
    top->addWidget(m_closeAll);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_call);
    buttons->addWidget(m_videoCall);
    buttons->addStretch(1);
    buttons->addWidget(m_hold);
    buttons->addWidget(m_transfer);
    buttons->addWidget(m_conference);
    buttons->addWidget(m_endCall);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Vertical space is shared 6:4:1 among video, list and input. The hidden video view takes
    // none, so the list and input share it all.
    layout->addWidget(m_video, 6);
    layout->addWidget(m_list, 4);
    layout->addWidget(m_input, 1);

    // Focus runs from the tabs through the call buttons, the list and the input, and only then to
    // Last Call and Close All, although those sit first in the layout.
    setTabOrder(m_tabBar, m_call);
    setTabOrder(m_call, m_videoCall);
    setTabOrder(m_videoCall, m_hold);
    setTabOrder(m_hold, m_transfer);
    setTabOrder(m_transfer, m_conference);
    setTabOrder(m_conference, m_endCall);
    setTabOrder(m_endCall, m_list);
    setTabOrder(m_list, m_input);
    setTabOrder(m_input, m_lastCall);
    setTabOrder(m_lastCall, m_closeAll);
    resize(560, 360);
}

CallTab *MessagesDlg::tab(int index) const
{
    // Out of range gives nullptr, which CloseTab relies on to refuse a stale index.
    if (index < 0 || index >= tabCount())
        return nullptr;
    return m_tabs[static_cast<std::size_t>(index)].get();
}

// Linear search by pointer; a tab not held, or nullptr, gives -1.
int MessagesDlg::tabIndex(const CallTab *tab) const
{
    for (int i = 0; i < tabCount(); ++i) {
        if (m_tabs[static_cast<std::size_t>(i)].get() == tab)
            return i;
    }
    return -1;
}

int MessagesDlg::currentIndex() const
{
    return m_tabBar->currentIndex();
}

QString MessagesDlg::tabCaption(int index) const
{
    // Reverses PaddedCaption's '&' doubling; the padding blanks stay in the result.
    return m_tabBar->tabText(index).replace(u"&&"_s, u"&"_s);
}

int MessagesDlg::CurrentCallId() const
{
    const CallTab *current = currentTab();
    return current ? current->callId : -1;
}

std::shared_ptr<CallData> MessagesDlg::callDataOf(int callId, const std::shared_ptr<CallData> &given)
{
    // Data already given wins. Without it, the host is only asked when there is a call id.
    if (given || callId == -1)
        return given;
    const std::optional<CallWindowCall> call = m_host.callInfo(callId);
    return call ? call->callData : nullptr;
}

TabLookup MessagesDlg::FindOrCreateTab(const QString &address, bool select, const CallSnapshot *snapshot,
                                       const std::shared_ptr<CallData> &callData, bool background, bool findOnly,
                                       const QString &dialed)
{
    // Only a snapshot where this side is the callee is normalized as incoming; no snapshot is
    // handled like an outgoing address.
    const bool incoming = snapshot && snapshot->role == CallRole::Callee;
    const PartyAddress parts = NormalizePartyAddress(address, incoming, m_settings);

    CallTab *found = nullptr;
    // Tabs are keyed by the normalized address, and the first match is taken.
    for (const auto &candidate : m_tabs) {
        if (candidate->address == parts.key) {
            found = candidate.get();
            break;
        }
    }
    // Example: the tab for a party holds call 5, and a snapshot of call 7 from the same party
    // arrives. If call 7 is still live, the result is {nullptr, true}, flagging the clash. If call
    // 7 has disconnected, the snapshot is dropped and the tab is only recaptioned.
    if (found && snapshot && found->callId != -1 && found->callId != snapshot->callId) {
        if (snapshot->state != CallState::Disconnected)
            return {nullptr, true};
        // The end of another call (such as one refused as busy) must not take the tab from
        // the live call it holds.
        snapshot = nullptr;
    }

    CallTab *tab = found;
    if (!tab) {
        // A lookup-only request that matches nothing returns the default TabLookup and creates no
        // tab.
        if (findOnly)
            return {};
        auto created = std::make_unique<CallTab>();
        created->address = parts.key;
        const QString number = parts.user.isEmpty() ? parts.host : parts.user;
        // Name preference: the contact name for the user part (or the host when there is no user),
        // the display name, the first comma-separated part of the dialed text, the user, then the
        // host. Example: an address with user 100, no contact and no display name, dialed empty,
        // is named "100".
        const QString candidates[] = {number.isEmpty() ? QString() : m_host.contactName(number), parts.displayName,
                                      dialed.section(u',', 0, 0), parts.user, parts.host};
        for (const QString &candidate : candidates) {
            if (!candidate.isEmpty()) {
                created->name = candidate;
                break;
            }
        }
        tab = created.get();
        m_tabs.push_back(std::move(created));
    }

    // The snapshot binds the tab to its call. The URI parameters are only replaced while no call
    // is on the tab, so a live call keeps the ones it started with.
    if (snapshot) {
        tab->callId = snapshot->callId;
        tab->sipCallId = snapshot->sipCallId;
    }
    if (tab->callId == -1)
        tab->uriParameters = parts.parameters;

    const QString divertedFrom = snapshot ? DivertedFrom(callData) : QString();
    // Example: a call diverted from 200 to a tab named Ann is captioned "200 -> Ann".
    const QString caption = divertedFrom.isEmpty() ? tab->name : u"%1 -> %2"_s.arg(divertedFrom, tab->name);

    int index = tabIndex(tab);
    if (found) {
        m_tabBar->setTabText(index, PaddedCaption(caption));
        // Only the current tab's buttons are redrawn; other tabs are drawn when they are selected.
        if (index == currentIndex() && snapshot)
            ShowCallButtons(tab->callId != -1, snapshot, callData);
    } else {
        // Adding the first tab makes it current and emits currentChanged. That signal is muted
        // here, and the view is refreshed explicitly below with the snapshot at hand.
        m_selecting = true;
        index = m_tabBar->addTab(PaddedCaption(caption));
        m_selecting = false;
        m_tabBar->setTabToolTip(index, PlainToolTip(tab->address));
        if (index == currentIndex())
            RefreshTabView(snapshot, callData);
    }

    if (snapshot)
        UpdateTabImage(*tab, index, snapshot, callData);

    // Selecting redraws with the given snapshot rather than rereading it from the host.
    if (select && index != currentIndex()) {
        selectTab(index);
        RefreshTabView(snapshot, callData);
    }

    // The window only comes up for a foreground request, and never in hidden mode.
    if (isHidden() && !background && !m_settings.startHidden) {
        show();
        m_input->setFocus();
    }
    return {tab, false};
}

void MessagesDlg::selectTab(int index)
{
    // onCurrentChanged ignores this change, so each caller refreshes the view itself.
    m_selecting = true;
    m_tabBar->setCurrentIndex(index);
    m_selecting = false;
}

void MessagesDlg::onCurrentChanged(int index)
{
    // Only the user's changes are handled; -1 comes when the bar has emptied.
    if (m_selecting || index < 0)
        return;
    RefreshTabView(nullptr, nullptr);
    // Selecting the tab of a held call resumes it.
    if (!m_hold->isHidden() && m_hold->isChecked())
        onHold();
}

void MessagesDlg::RefreshTabView(const CallSnapshot *snapshot, const std::shared_ptr<CallData> &callData)
{
    CallTab *current = currentTab();
    if (!current)
        return;
    std::optional<CallWindowCall> read;
    // Without a snapshot the call is read from the host. read lives outside the if, because
    // snapshot points into it.
    if (current->callId != -1 && !snapshot) {
        read = m_host.callInfo(current->callId);
        if (read)
            snapshot = &read->snapshot;
    }
    // A tab stops being unread once it is shown, and its image is redrawn without the marker.
    if (current->unread) {
        current->unread = false;
        UpdateTabImage(*current, currentIndex(), snapshot, callData);
    }
    setWindowTitle(current->name);

    const bool hasCall = current->callId != -1;
    m_call->setVisible(!hasCall);
    m_videoCall->setVisible(!hasCall);
    m_endCall->setVisible(hasCall);
    // With no call the call buttons are reset, and any transfer dialog and menus are closed. In
    // single call mode the dialer number is emptied.
    if (!hasCall) {
        UpdateCallButtons(nullptr);
        UpdateRecordButton(nullptr);
        m_host.closeTransferDialog();
        cancelMenus();
        if (m_settings.singleMode)
            m_host.setDialerNumber({});
    } else {
        UpdateCallButtons(snapshot);
        UpdateRecordButton(callData);
        // In single call mode the dialer shows the party for outgoing, connecting or confirmed
        // calls, not for an incoming call still ringing. Example: user 100 at the account's own
        // domain shows "100"; any other domain shows the whole address.
        if (m_settings.singleMode && snapshot
            && (snapshot->role == CallRole::Caller || snapshot->state == CallState::Connecting
                || snapshot->state == CallState::Confirmed)) {
            const SipAddress parts = ParseSipAddress(current->address);
            const bool ownDomain = !parts.user.isEmpty() && parts.host == m_settings.account.domain;
            m_host.setDialerNumber(ownDomain ? parts.user : current->address);
        }
    }

    // The order matters: m_shownTab is cleared before the draft is loaded and set again after, as
    // the textChanged handler expects.
    m_shownTab = nullptr;
    renderMessages(*current);
    m_input->setPlainText(current->unsentText);
    m_input->moveCursor(QTextCursor::End);
    m_shownTab = current;
}

void MessagesDlg::renderMessages(const CallTab &tab)
{
    m_list->setHtml(tab.messages);
    // The newest message is at the bottom, so the view scrolls to the end.
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
}

bool MessagesDlg::CloseTab(int index, bool onlyWithoutCall)
{
    CallTab *closing = tab(index);
    if (!closing)
        return false;
    // A tab with a call is refused when only call-free tabs may close. Otherwise the call is hung
    // up and the tab is looked up again, because the host may already have removed it.
    if (closing->callId != -1) {
        if (onlyWithoutCall)
            return false;
        m_host.hangUpCall(closing->callId);
        // Hanging up may have closed tabs through the host.
        index = tabIndex(closing);
        if (index < 0)
            return true;
    }
    // The current index is read before removal so that the selection stays in place. Example: with
    // three tabs and the current one at 2, closing it selects min(2, 1) = 1.
    const int previous = currentIndex();
    // Pointers to the tab are cleared before its unique_ptr is destroyed by the erase.
    if (m_shownTab == closing)
        m_shownTab = nullptr;
    if (m_lastCallTab == closing)
        m_lastCallTab = nullptr;
    // Muted because m_tabs still holds the removed tab here, and a refresh now would read the bar
    // and the list out of step.
    m_selecting = true;
    m_tabBar->removeTab(index);
    m_selecting = false;
    m_tabs.erase(m_tabs.begin() + index);

    if (!m_tabs.empty()) {
        selectTab(std::min(previous, tabCount() - 1));
        RefreshTabView(nullptr, nullptr);
    } else {
        m_list->clear();
        m_input->clear();
        setWindowTitle(Translate(u"Messages"_s));
        // Once the last tab is gone the window hides and the main window comes up.
        hideWithoutCalls();
    }
    return true;
}

void MessagesDlg::hideWithoutCalls()
{
    m_host.hangUpActiveCalls();
    hide();
    m_host.bringMainWindowUp();
}

void MessagesDlg::LastCall()
{
    // Goes to the first tab with a call that is not current. Example: with calls on tabs 0 and 2,
    // current 0 goes to 2 and current 2 goes to 0. With no calls at all, it falls back to the tab
    // of the last call, if that tab is still open.
    const int current = currentIndex();
    bool anyCall = false;
    for (int i = 0; i < tabCount(); ++i) {
        if (tab(i)->callId == -1)
            continue;
        anyCall = true;
        if (i != current) {
            selectTab(i);
            RefreshTabView(nullptr, nullptr);
            return;
        }
    }
    if (anyCall)
        return;
    const int last = tabIndex(m_lastCallTab);
    if (last >= 0 && last != current) {
        selectTab(last);
        RefreshTabView(nullptr, nullptr);
    }
}

void MessagesDlg::CloseAll()
{
    bool closed = true;
    // The scan restarts from 0 after each close because the indices shift. It ends after a full
    // pass closes nothing, so tabs with calls stay.
    while (closed) {
        closed = false;
        for (int i = 0; i < tabCount(); ++i) {
            if (CloseTab(i, true)) {
                closed = true;
                break;
            }
        }
    }
}

void MessagesDlg::reject()
{
    // Escape does nothing while a call tab is current. Otherwise LastCall may jump to a call tab,
    // and the window only hides when none becomes current.
    if (CurrentCallId() != -1)
        return;
    LastCall();
    if (CurrentCallId() != -1)
        return;
    hideWithoutCalls();
}

void MessagesDlg::closeEvent(QCloseEvent *event)
{
    // The close is always ignored, so the window is never closed by Qt; it only hides.
    event->ignore();
    // The user's close box acts as Escape; a close asked by the program always hides.
    if (event->spontaneous())
        reject();
    else
        hideWithoutCalls();
}

void MessagesDlg::showEvent(QShowEvent *event)
{
    CBaseDialog::showEvent(event);
    // What came into the current tab while the window was hidden is in sight now.
    CallTab *current = currentTab();
    if (!current || !current->unread)
        return;
    current->unread = false;
    const std::optional<CallWindowCall> call
        = current->callId != -1 ? m_host.callInfo(current->callId) : std::optional<CallWindowCall>();
    UpdateTabImage(*current, currentIndex(), call ? &call->snapshot : nullptr, nullptr);
}

void MessagesDlg::moveEvent(QMoveEvent *event)
{
    CBaseDialog::moveEvent(event);
    // Only the normal-state geometry is stored, so maximizing or minimizing never overwrites the
    // saved place and size.
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    const QRect frame = frameGeometry();
    // The position includes the frame, while resizeEvent stores the size without it.
    m_settings.messagesX = frame.x();
    m_settings.messagesY = frame.y();
    m_host.requestSettingsSave();
}

void MessagesDlg::resizeEvent(QResizeEvent *event)
{
    CBaseDialog::resizeEvent(event);
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    // The size without the frame, as the main window keeps its own: Qt restores it that way, so
    // the window keeps its size from one start to the next.
    m_settings.messagesW = width();
    m_settings.messagesH = height();
    m_host.requestSettingsSave();
}

bool MessagesDlg::event(QEvent *event)
{
    if (event->type() == UM_TAB_CLOSE) {
        // The event carries a tab index; a call on that tab is hung up before the tab closes.
        CloseTab(static_cast<TabCloseEvent *>(event)->value(), false);
        return true;
    }
    return CBaseDialog::event(event);
}

bool MessagesDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift+Enter keeps a line break in the text.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            sendInput();
            return true;
        }
    }
    return CBaseDialog::eventFilter(watched, event);
}
