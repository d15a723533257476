/*
 * Opens the settings dialog, which does nothing in start-hidden mode. Ending calls for settings
 * hangs up every call and hides the messages window.
 */
#include "ui/main_dlg.h"

#include "ui/call_control.h"
#include "ui/messages_dlg.h"
#include "ui/settings_dlg.h"

void CmainDlg::openSettings()
{
    if (m_settings.startHidden)
        return;
    // A saved dialog hides before it goes; a new one opens in the meantime.
    if (!m_settingsDlg || m_settingsDlg->isHidden())
        m_settingsDlg = new SettingsDlg(*m_engineControl, m_settings, *this, this);
    // Clears only the minimized bit and keeps any other window state.
    m_settingsDlg->setWindowState(m_settingsDlg->windowState() & ~Qt::WindowMinimized);
    m_settingsDlg->show();
    m_settingsDlg->raise();
    m_settingsDlg->activateWindow();
}

void CmainDlg::endCallsForSettings()
{
    m_calls->hangupAll();
    // Only a CallControl has a messages window to hide.
    if (auto *control = dynamic_cast<CallControl *>(m_calls.get()); control && control->messagesDlg())
        control->messagesDlg()->hide();
    if (!m_settings.startHidden)
        bringToFront();
}
