/*
 * Shows one camera's preview in a window that stays on top. showCamera asks the engine to start a
 * preview into the view's sink, and stop asks the engine to stop it. m_running and m_camera record
 * what the engine is showing, so asking again for the same camera changes nothing, and stop calls
 * the engine only while a preview runs. Closing the window and destroying it both go through stop.
 */
#include "ui/preview_window.h"

#include "app/translation.h"
#include "sip/engine_control.h"
#include "ui/video_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The window's starting size; the view gets all of it, since the layout has no margins.
constexpr QSize kPictureSize(320, 240);

} // namespace

PreviewWindow::PreviewWindow(EngineControl &engine, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_engine(engine)
{
    setObjectName(u"videoPreview"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(u"Local Video"_s));
    m_view = new VideoView(this);
    m_view->setObjectName(u"previewVideo"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    resize(kPictureSize);
}

PreviewWindow::~PreviewWindow()
{
    stop();
}

bool PreviewWindow::showCamera(const QString &camera)
{
    if (m_running && camera == m_camera)
        return true;
    stop();
    // Drops the last frame of the previous camera before the new preview starts.
    m_view->clear();
    Engine &engine = m_engine.engine();
    // A nonzero result from startPreview counts as failure; close then deletes the window through
    // WA_DeleteOnClose, and the stop in closeEvent finds m_running already false.
    if (!engine.isRunning() || engine.startPreview(camera, m_view->sink()) != 0) {
        close();
        return false;
    }
    m_running = true;
    m_camera = camera;
    if (!isVisible()) {
        // The top right corner of the screen's work area, clear of the main window's usual place.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // right() is left + width - 1, so adding 1 puts the frame's right edge on the area's
            // last column.
            move(area.right() - frameGeometry().width() + 1, area.top());
        }
        show();
    }
    return true;
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    stop();
    event->accept();
}

void PreviewWindow::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // Once this returns the engine hands the view no frame.
    m_engine.engine().stopPreview();
}
