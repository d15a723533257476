// The main window's update check: asks the update server for the newest version when the engine
// starts, and offers to open a newer version's download page in the browser. Nothing is
// downloaded or installed here.
#include "ui/main_dlg.h"

#include "app/http_request.h"
#include "app/translation.h"
#include "app/update_check.h"
#include "sip/engine_text.h"
#include "ui/plain_text.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

bool CmainDlg::checkForUpdates()
{
    // With no address (the default: distributions update the phone) nothing is asked, and the
    // time of the last check stays as it is.
    if (m_updateAddress.isEmpty())
        return false;
    if (!m_http)
        m_http = std::make_unique<HttpClient>();
    m_http->StartHttpRequest(UpdateRequestUrl(m_updateAddress, CurrentVersion(), UpdateClientName()), this,
                             UM_DOWNLOAD_DONE);
    return true;
}

void CmainDlg::onUpdateFile(const HttpRequest &request)
{
    // Failures are silent: the next check is due after the interval anyway.
    const std::optional<UpdateFile> offer = UpdateOffer(request.statusCode, request.body, CurrentVersion());
    if (!offer) {
        Q_EMIT updateCheckEnded(false);
        return;
    }
    // The file decides what the browser is handed: a tampered one must not name a local program
    // or another application's URL scheme.
    if (!IsOpenableDownloadUrl(offer->downloadUrl)) {
        qWarning().noquote() << u"Update %1 offered, but its download address is not a web address; ignored"_s.arg(
            offer->version);
        Q_EMIT updateCheckEnded(false);
        return;
    }
    askToUpdate(*offer);
}

void CmainDlg::askToUpdate(const UpdateFile &offer)
{
    const QString caption = u"Halcyra "_s + Translate(u"Update Available"_s);
    QString text = Translate(u"Do you want to update now?"_s);
    if (!offer.notes.isEmpty())
        text += u"\n\n"_s + QString(offer.notes).replace(u"\r\n"_s, u"\n"_s);

    if (m_updateQuestion) {
        const bool yes = m_updateQuestion(caption, text);
        Q_EMIT updateCheckEnded(true);
        if (yes)
            openDownloadAddress(offer.downloadUrl);
        return;
    }
    // Hidden mode opens no window by itself, and one question at a time is enough ("always"
    // checks at every engine start).
    if (m_settings.startHidden || m_exiting || m_updateBox) {
        qInfo().noquote() << u"Update %1 available at %2"_s.arg(offer.version, offer.downloadUrl);
        Q_EMIT updateCheckEnded(false);
        return;
    }
    // Not modal: neither the event loop nor the engine's timer waits for the answer.
    m_updateBox = PlainMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, this).release();
    m_updateBox->setObjectName(u"updateQuestion"_s);
    m_updateBox->setWindowTitle(caption);
    m_updateBox->setAttribute(Qt::WA_DeleteOnClose);
    m_updateBox->setWindowModality(Qt::NonModal);
    const QString url = offer.downloadUrl;
    connect(m_updateBox, &QMessageBox::finished, this, [this, box = m_updateBox, url](int) {
        if (box && box->clickedButton() == box->button(QMessageBox::Yes))
            openDownloadAddress(url);
    });
    m_updateBox->show();
    m_updateBox->raise();
    Q_EMIT updateCheckEnded(true);
}

void CmainDlg::openDownloadAddress(const QString &url)
{
    if (m_urlOpener)
        m_urlOpener(url);
    else
        OpenUrl(url);
}
