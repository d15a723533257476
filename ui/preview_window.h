#pragma once

#include <QString>
#include <QWidget>

class EngineControl;
class VideoView;

// "Local Video": a small window that stays on top, showing one camera through the engine's
// preview (and our camera's picture during video calls). Closing it destroys it and stops the
// preview. GUI thread only.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    // The engine control outlives the window.
    explicit PreviewWindow(EngineControl &engine, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Shows `camera` (empty: the configured one). The same camera again changes nothing; when
    // the engine cannot show it, the window closes. False then.
    bool showCamera(const QString &camera);
    QString camera() const { return m_camera; }
    bool running() const { return m_running; }
    VideoView *view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void stop();

    EngineControl &m_engine;
    VideoView *m_view = nullptr;
    QString m_camera;
    bool m_running = false;
};
