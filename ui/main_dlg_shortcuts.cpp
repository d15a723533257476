// The main window's shortcuts: the layout in effect, the buttons on the Phone page, the editor
// and the actions the buttons run.

#include "ui/main_dlg.h"

#include "app/http_request.h"
#include "sip/url_actions.h"

#include "app/app_settings.h"
#include "app/run_command.h"
#include "app/shortcuts.h"
#include "sip/destination.h"
#include "sip/engine_text.h"
#include "ui/call_control.h"

using namespace Qt::StringLiterals;

// ---- Layout and editor ---------------------------------------------------------------------------

void CmainDlg::loadShortcuts()
{
    LoadShortcuts(m_store, Shortcuts());
    // The stored flags as they are now decide the layout for the whole run.
    m_shortcutsInEffect = {m_settings.enableShortcuts, m_settings.shortcutsBottom};
    if (!m_shortcutsInEffect.enabled)
        return;
    if (m_shortcutsInEffect.bottom)
        m_extraHeight = ShortcutBar::bottomRoom(static_cast<int>(Shortcuts().size()));
    else
        m_extraWidth = ShortcutBar::kSideRoom;
}

void CmainDlg::createShortcutBar()
{
    if (!m_shortcutsInEffect.enabled)
        return;
    const bool bottom = m_shortcutsInEffect.bottom;
    m_shortcutBar = new ShortcutBar(Shortcuts(), *this,
                                    bottom ? ShortcutBar::Placement::Bottom : ShortcutBar::Placement::Side, m_dialer);
    m_dialer->setShortcutArea(m_shortcutBar, bottom);
}

void CmainDlg::openShortcutsEditor()
{
    if (m_settings.startHidden)
        return;
    // A saved editor hides before it goes; a new one opens in the meantime.
    if (!m_shortcutsEditor || m_shortcutsEditor->isHidden()) {
        m_shortcutsEditor = new ShortcutsDlg(Shortcuts(), m_shortcutsInEffect, m_settings, m_store, this);
        // The buttons follow at once, in the layout in effect; the room stays as reserved.
        connect(m_shortcutsEditor, &ShortcutsDlg::shortcutsSaved, this, [this] {
            if (m_shortcutBar)
                m_shortcutBar->relayout();
        });
    }
    m_shortcutsEditor->setWindowState(m_shortcutsEditor->windowState() & ~Qt::WindowMinimized);
    m_shortcutsEditor->show();
    m_shortcutsEditor->raise();
    m_shortcutsEditor->activateWindow();
}

// ---- Actions -------------------------------------------------------------------------------------

std::optional<QString> CmainDlg::shortcutCallAddress() const
{
    auto *control = dynamic_cast<CallControl *>(m_calls.get());
    if (!control)
        return std::nullopt;
    const int callId = control->currentCallId();
    if (callId == -1)
        return std::nullopt;
    const std::optional<CallSnapshot> call = control->controller().Snapshot(callId);
    if (!call)
        return std::nullopt;
    return call->remoteAddress;
}

void CmainDlg::shortcutCall(const QString &number, bool video)
{
    makeCall(number, video, false);
}

void CmainDlg::shortcutMessage(const QString &number)
{
    m_calls->openMessage(number, false, this);
}

void CmainDlg::shortcutDtmf(const QString &digits)
{
    m_dialer->sendDtmf(digits, false);
}

void CmainDlg::shortcutTransfer(const QString &number)
{
    // A full address in angle brackets: the transfer applies neither the prefix nor the dial plan.
    const QString target = BuildSipUri(number, false, QString(), true, m_settings, *m_engineControl);
    m_calls->transferTo(target, Transfer::kCallTransfer);
}

void CmainDlg::shortcutConference(const QString &number)
{
    m_calls->transferTo(number, Transfer::kInviteToConference);
}

void CmainDlg::shortcutRunBatch(const QString &commandLine, const QString &caller)
{
    if (!m_shortcutRunner) {
        m_shortcutRunner = new CommandRunner(this);
        connect(m_shortcutRunner, &CommandRunner::wrongCommand, this, &CmainDlg::showWrongCommand);
    }
    m_shortcutRunner->runDetached(commandLine, caller);
}

void CmainDlg::shortcutCallUrl(const QString &text)
{
    fetchUrl(expandShortcutUrl(text));
}

void CmainDlg::shortcutPopUrl(const QString &text)
{
    const QString url = expandShortcutUrl(text);
    if (m_urlOpener)
        m_urlOpener(url);
    else
        OpenUrl(url);
}

QString CmainDlg::expandShortcutUrl(const QString &text) const
{
    return ShortcutUrl(text, m_settings, shortcutCallAddress().value_or(QString()));
}

void CmainDlg::fetchUrl(const QString &url)
{
    if (!m_http)
        m_http = std::make_unique<HttpClient>();
    m_http->StartHttpRequest(url, nullptr, 0);
}
