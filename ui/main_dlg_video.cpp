/*
 * Keeps one camera preview window, made on the first request and reused for later cameras; closing
 * deletes it.
 */
#include "ui/main_dlg.h"
#include "ui/preview_window.h"

// ---- The camera preview ------------------------------------------------------------------------

void CmainDlg::showVideoPreview(const QString &camera)
{
    if (!m_preview)
        m_preview = new PreviewWindow(*m_engineControl, this);
    m_preview->showCamera(camera);
}

void CmainDlg::closeVideoPreview()
{
    // Deleting a null pointer does nothing, so closing with no preview open is harmless.
    delete m_preview.data();
}

PreviewWindow *CmainDlg::videoPreview() const
{
    return m_preview;
}
