#pragma once

#include "sip/video_frame.h"

#include <QImage>
#include <QWidget>

#include <memory>

// Paints the pictures of a video call (the peer's filling the widget, our camera's small in a
// corner) or of a camera alone. The engine delivers frames on its video thread into the view's
// sink; the newest one is handed to the GUI thread and painted there, older ones are dropped.
// Whoever gives the sink to the engine takes it back (engine call with nullptr) before the view
// is destroyed. GUI thread, apart from the sink.
class VideoView : public QWidget
{
    Q_OBJECT

public:
    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    VideoSink *sink();
    // Forgets the pictures shown (a new call or camera).
    void clear();

    // The picture shown now; null before the first one. And how many arrived on the GUI thread.
    QImage picture(VideoPicture which) const;
    int framesShown(VideoPicture which) const;

    QSize sizeHint() const override { return {320, 240}; }

Q_SIGNALS:
    // A picture arrived (the first after clear() too).
    void frameShown(VideoPicture which);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Mailbox;
    void takeFrames();

    std::unique_ptr<Mailbox> m_mailbox;
    QImage m_remote;
    QImage m_self;
    int m_remoteCount = 0;
    int m_selfCount = 0;
};
