// The call window's menus, its message list and its input box.

#include "app/app_settings.h"
#include "app/translation.h"
#include "sip/call_choices.h"
#include "sip/sip_address.h"
#include "ui/messages_dlg.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// A keyboard menu opens this far right of and below the focused control's corner, in pixels.
constexpr int kKeyboardMenuOffset = 10;

// A call without a record counts as not in a conference.
bool InConference(const std::shared_ptr<CallData> &callData)
{
    if (!callData)
        return false;
    return callData->inConference;
}

// The display name of the call's party, else its user part, else its host.
QString PartyLabel(const CallSnapshot &snapshot)
{
    const SipAddress remote = ParseSipAddress(snapshot.remoteAddress);
    // Tried in this order; the result is empty when all three parts are empty.
    for (const QString *part : {&remote.displayName, &remote.user, &remote.host}) {
        if (!part->isEmpty())
            return *part;
    }
    return {};
}

// The local time in the locale's long time form, without a time zone.
QString TimeStamp(qint64 seconds)
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Removing 't' takes out the time zone field of Qt's format, and trimming drops the space it
    // leaves behind.
    format.remove(u't');
    return locale.toString(QDateTime::fromSecsSinceEpoch(seconds).time(), format.trimmed());
}

// The text as it is, never read as markup; a line end of any convention (CR LF, LF, a lone
// CR) breaks the line.
QString HtmlText(const QString &text)
{
    // Escaping comes first, so the inserted <br/> tags are the only markup. CR LF is collapsed
    // before lone CRs are replaced, so it gives one break rather than two.
    QString html = text.toHtmlEscaped();
    html.replace(u"\r\n"_s, u"\n"_s);
    html.replace(u'\r', u'\n');
    html.replace(u'\n', u"<br/>"_s);
    return html;
}

// The received side's name: the tab's name up to its first " (", or else up to its first "@".
QString PartyName(const QString &name)
{
    // Example: "Alice (101)" gives "Alice", "bob@host" gives "bob", and "carol" stays "carol".
    qsizetype cut = name.indexOf(u" ("_s);
    if (cut < 0)
        cut = name.indexOf(u'@');
    return cut < 0 ? name : name.left(cut);
}

} // namespace

// The Attended Transfer and Merge submenus are empty here and filled by BuildCallMenus. Separate
// and Disconnect read the current call when triggered and do nothing without one.
void MessagesDlg::createMenus()
{
    const auto addAction = [](QMenu *menu, const QString &text, const char *name) {
        QAction *action = menu->addAction(Translate(text));
        action->setObjectName(QLatin1StringView(name));
        return action;
    };

    m_transferMenu = new QMenu(this);
    m_transferMenu->setObjectName(u"transferMenu"_s);
    m_callTransferAction = addAction(m_transferMenu, u"Call Transfer"_s, "callTransfer");
    m_attendedMenu = new QMenu(Translate(u"Attended Transfer"_s), m_transferMenu);
    m_attendedMenu->setObjectName(u"attendedTransferMenu"_s);
    m_attendedAction = m_transferMenu->addMenu(m_attendedMenu);
    m_attendedAction->setObjectName(u"attendedTransfer"_s);

    m_conferenceMenu = new QMenu(this);
    m_conferenceMenu->setObjectName(u"conferenceMenu"_s);
    m_inviteAction = addAction(m_conferenceMenu, u"Invite to Conference"_s, "inviteToConference");
    m_mergeMenu = new QMenu(Translate(u"Merge"_s), m_conferenceMenu);
    m_mergeMenu->setObjectName(u"mergeMenu"_s);
    m_mergeAction = m_conferenceMenu->addMenu(m_mergeMenu);
    m_mergeAction->setObjectName(u"merge"_s);
    m_mergeAllAction = addAction(m_conferenceMenu, u"Merge All"_s, "mergeAll");
    m_conferenceMenu->addSeparator();
    m_separateAction = addAction(m_conferenceMenu, u"Separate"_s, "separate");
    m_separateAllAction = addAction(m_conferenceMenu, u"Separate All"_s, "separateAll");
    m_disconnectAction = addAction(m_conferenceMenu, u"Disconnect"_s, "disconnect");

    // Mode 0 is the blind transfer, mode 1 the conference invitation.
    connect(m_callTransferAction, &QAction::triggered, this, [this] { m_host.openTransferDialog(0); });
    connect(m_inviteAction, &QAction::triggered, this, [this] { m_host.openTransferDialog(1); });
    connect(m_mergeAllAction, &QAction::triggered, this, [this] { m_host.mergeAll(); });
    connect(m_separateAction, &QAction::triggered, this, [this] {
        if (CurrentCallId() != -1)
            m_host.separate(CurrentCallId());
    });
    connect(m_separateAllAction, &QAction::triggered, this, [this] { m_host.separateAll(); });
    connect(m_disconnectAction, &QAction::triggered, this, [this] {
        if (CurrentCallId() != -1)
            m_host.hangUpCall(CurrentCallId());
    });
}

bool MessagesDlg::BuildCallMenus()
{
    const int currentId = CurrentCallId();
    if (currentId == -1)
        return false;
    const std::optional<CallWindowCall> current = m_host.callInfo(currentId);
    if (!current)
        return false;
    std::vector<CallChoiceFacts> others;
    std::map<int, QString> labels;
    // Each engine call gets its conference flag and a label keyed by call id. The labels are used
    // for the submenu entries that DecideCallChoices picks.
    for (const CallWindowCall &other : m_host.calls()) {
        others.push_back({other.snapshot, InConference(other.callData)});
        labels[other.snapshot.callId] = PartyLabel(other.snapshot);
    }
    const CallChoices choices = DecideCallChoices({current->snapshot, InConference(current->callData)}, others);

    m_callTransferAction->setEnabled(choices.blindTransfer);
    // Both submenus are cleared and rebuilt on every call, so they list only the present choices.
    m_attendedMenu->clear();
    for (const int otherId : choices.attendedTargets) {
        QAction *action = m_attendedMenu->addAction(labels[otherId]);
        action->setData(otherId);
        connect(action, &QAction::triggered, this, [this, otherId] { onAttendedTransfer(otherId); });
    }
    m_attendedAction->setEnabled(!m_attendedMenu->isEmpty());

    m_mergeMenu->clear();
    for (const MergeChoice &merge : choices.mergeTargets) {
        // A choice that merges a whole conference is labelled "Conference" rather than with a
        // party.
        QAction *action
            = m_mergeMenu->addAction(merge.wholeConference ? Translate(u"Conference"_s) : labels[merge.callId]);
        action->setData(merge.callId);
        connect(action, &QAction::triggered, this, [this, callId = merge.callId] { m_host.merge(callId); });
    }
    const bool canMerge = !m_mergeMenu->isEmpty();
    m_mergeAction->setEnabled(canMerge);
    // Merge All follows Merge: it is enabled only when at least one merge target exists.
    m_mergeAllAction->setEnabled(canMerge);
    m_inviteAction->setEnabled(choices.invite);
    m_separateAction->setEnabled(choices.separate);
    m_separateAllAction->setEnabled(choices.separate);
    m_disconnectAction->setEnabled(choices.disconnectMember);
    return true;
}

void MessagesDlg::showMenu(QMenu *menu, QWidget *button)
{
    // From the keyboard the menu opens under its button, not wherever the pointer rests.
    const QPoint pos = button->underMouse() ? QCursor::pos() : button->mapToGlobal(QPoint(0, button->height()));
    // Remembered so that cancelMenus can close it when the call goes away.
    m_openMenu = menu;
    menu->popup(pos);
}

void MessagesDlg::cancelMenus()
{
    // m_openMenu is a QPointer, so it reads as null once its menu is deleted, as the window menu
    // is on close.
    if (m_openMenu && m_openMenu->isVisible())
        m_openMenu->close();
}

void MessagesDlg::onAttendedTransfer(int otherCallId)
{
    if (CurrentCallId() == -1)
        return;
    const std::optional<CallWindowCall> other = m_host.callInfo(otherCallId);
    // The other call is read again at the click, since it may have ended after the menu was built.
    // Gone, Null or Disconnected calls are ignored.
    if (other && other->snapshot.state != CallState::Disconnected && other->snapshot.state != CallState::Null)
        m_host.attendedTransfer(otherCallId);
}

void MessagesDlg::showWindowMenu(const QPoint &globalPos, QWidget *textControl)
{
    QMenu *menu = nullptr;
    // The input box gets its standard edit menu, the message list gets Copy, Select All and Clear,
    // and any other control gets only Last Call and Close All. A separator comes before them when
    // entries precede.
    if (textControl == m_input) {
        menu = m_input->createStandardContextMenu();
    } else {
        menu = new QMenu;
        if (textControl == m_list) {
            QAction *copy = menu->addAction(Translate(u"Copy"_s), m_list, &QTextEdit::copy);
            copy->setObjectName(u"copy"_s);
            // Copy is enabled only while text is selected.
            copy->setEnabled(m_list->textCursor().hasSelection());
            menu->addAction(Translate(u"Select All"_s), m_list, &QTextEdit::selectAll)->setObjectName(u"selectAll"_s);
            menu->addAction(Translate(u"Clear"_s), this, &MessagesDlg::clearMessages)->setObjectName(u"clear"_s);
        }
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addAction(Translate(u"Last Call"_s), this, &MessagesDlg::LastCall)->setObjectName(u"lastCallMenu"_s);
    menu->addAction(Translate(u"Close All"_s), this, &MessagesDlg::CloseAll)->setObjectName(u"closeAllMenu"_s);
    // Reparenting to the window keeps the menu's own window flags, so it stays a popup;
    // WA_DeleteOnClose frees it once closed.
    menu->setParent(this, menu->windowFlags());
    menu->setObjectName(u"windowMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_openMenu = menu;
    menu->popup(globalPos);
}

void MessagesDlg::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint pos = event->globalPos();
    // From the keyboard the menu opens near the focused control, or near the window when nothing
    // has focus, instead of at the event's position.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QWidget *focused = focusWidget() ? focusWidget() : this;
        pos = focused->mapToGlobal(QPoint(kKeyboardMenuOffset, kKeyboardMenuOffset));
    }
    // With no text control passed, only Last Call and Close All are offered.
    showWindowMenu(pos, nullptr);
    event->accept();
}

void MessagesDlg::clearMessages()
{
    CallTab *current = currentTab();
    if (!current)
        return;
    // The stored lines go as well as the shown ones, and lastStatus is cleared so the next status
    // line shows even if it repeats the last one.
    current->messages.clear();
    current->lastStatus.clear();
    m_list->clear();
}

QString MessagesDlg::lineHtml(const CallTab &tab, const QString &text, MessageKind kind) const
{
    static constexpr auto kGrey = u"#838383";
    static constexpr auto kSent = u"#000000";
    static constexpr auto kReceived = u"#1565ce";
    QString html = u"<p style=\"margin-top:7px; margin-bottom:0px; margin-left:7px; line-height:110%; "
                   u"white-space:pre-wrap;\">"_s;
    // The timestamp comes from m_clock, so a clock set through setClock also governs the shown
    // time.
    html += u"<span style=\"color:%1; font-size:8pt;\">[%2]  </span>"_s.arg(QStringView(kGrey),
                                                                            HtmlText(TimeStamp(m_clock())));
    // A status line is grey at 8pt without a name. A sent line is named with the account's display
    // name, a received one with PartyName of the tab's name, and the name is left out when empty.
    // All text passes through HtmlText.
    if (kind == MessageKind::Status) {
        html += u"<span style=\"color:%1; font-size:8pt;\">%2</span>"_s.arg(QStringView(kGrey), HtmlText(text));
    } else {
        const QStringView colour(kind == MessageKind::Sent ? kSent : kReceived);
        const QString name = kind == MessageKind::Sent ? m_settings.account.displayName : PartyName(tab.name);
        if (!name.isEmpty())
            html += u"<span style=\"color:%1; font-size:10pt; font-weight:bold;\">%2: </span>"_s.arg(colour,
                                                                                                     HtmlText(name));
        html += u"<span style=\"color:%1; font-size:10pt;\">%2</span>"_s.arg(colour, HtmlText(text));
    }
    return html + u"</p>"_s;
}

void MessagesDlg::AddMessageLine(CallTab &tab, const QString &text, MessageKind kind, bool noActivate)
{
    const qint64 now = m_clock();
    if (kind == MessageKind::Status) {
        // A status repeated within two seconds is shown once.
        if (text == tab.lastStatus && tab.lastStatusTime > now - 2) {
            tab.lastStatusTime = now;
            return;
        }
        tab.lastStatus = text;
        tab.lastStatusTime = now;
    } else {
        // Any message breaks the repeat rule, so the same status after a message shows again.
        tab.lastStatus.clear();
    }
    // The window is raised only when already visible and the caller allows activation.
    if (isVisible() && !noActivate) {
        raise();
        activateWindow();
    }
    const QString html = lineHtml(tab, text, kind);
    // Every line is stored so renderMessages can redraw the tab later. Only the current tab's list
    // gets the line and scrolls to the end.
    tab.messages += html;
    const bool current = &tab == currentTab();
    if (current) {
        m_list->append(html);
        m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    }
    // A received message out of sight is unread: in another tab, or in the current one while
    // the window is hidden, which then comes up with the main window (quiet mode).
    if (kind == MessageKind::Received && (!current || isHidden())) {
        tab.unread = true;
        // Index -1 makes UpdateTabImage find the tab. A null snapshot does not matter, because
        // unread takes the image first.
        UpdateTabImage(tab, -1, nullptr, nullptr);
    }
}

void MessagesDlg::sendInput()
{
    CallTab *current = currentTab();
    if (!current)
        return;
    // Surrounding whitespace is dropped, and a blank input sends nothing.
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // When the host refuses, the input keeps its text. When the tab is no longer in the window
    // once the host returns, no sent line is added.
    if (!m_host.sendMessage(*current, text) || tabIndex(current) < 0)
        return;
    m_input->clear();
    m_input->setFocus();
    AddMessageLine(*current, text, MessageKind::Sent, false);
}
