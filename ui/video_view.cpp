#include "ui/video_view.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <atomic>
#include <mutex>
#include <optional>

// Takes frames on the video thread; one hand-over at a time is queued to the GUI thread.
class VideoView::Mailbox : public VideoSink
{
public:
    explicit Mailbox(VideoView *view)
        : m_view(view)
    { }

    QSize largestPicture() const override { return {m_width.load(), m_height.load()}; }
    // GUI thread: the size the view paints at, in device pixels.
    void setLargestPicture(const QSize &size)
    {
        m_width.store(size.width());
        m_height.store(size.height());
    }

    void deliver(VideoPicture picture, VideoFrame frame) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        (picture == VideoPicture::Remote ? m_remote : m_self) = std::move(frame);
        if (m_posted)
            return;
        m_posted = true;
        // The engine calls this only while the view holds the sink, so the view is alive; a
        // hand-over still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            m_view, [view = m_view] { view->takeFrames(); }, Qt::QueuedConnection);
    }

    // The frames that arrived since the last call.
    void take(std::optional<VideoFrame> &remote, std::optional<VideoFrame> &self)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        remote = std::exchange(m_remote, std::nullopt);
        self = std::exchange(m_self, std::nullopt);
        m_posted = false;
    }

private:
    VideoView *const m_view;
    std::mutex m_lock;
    std::optional<VideoFrame> m_remote;
    std::optional<VideoFrame> m_self;
    bool m_posted = false;
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
};

namespace {

// The frame's pixels become the image's without a copy: the image owns them from now on.
QImage ImageOf(VideoFrame &&frame)
{
    if (frame.isNull() || frame.pixels.size() < qsizetype(frame.width) * frame.height * 4)
        return {};
    auto *pixels = new QByteArray(std::move(frame.pixels));
    return QImage(
        reinterpret_cast<const uchar *>(pixels->constData()), frame.width, frame.height, frame.width * 4,
        QImage::Format_RGB32, [](void *owned) { delete static_cast<QByteArray *>(owned); }, pixels);
}

// `size` scaled into `area` with its shape kept, centred.
QRect Fitted(const QSize &size, const QRect &area)
{
    const QSize scaled = size.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - scaled.width()) / 2, area.y() + (area.height() - scaled.height()) / 2,
                 scaled.width(), scaled.height());
}

} // namespace

VideoView::VideoView(QWidget *parent)
    : QWidget(parent)
    , m_mailbox(std::make_unique<Mailbox>(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
}

VideoView::~VideoView() = default;

VideoSink *VideoView::sink()
{
    return m_mailbox.get();
}

void VideoView::clear()
{
    std::optional<VideoFrame> remote;
    std::optional<VideoFrame> self;
    m_mailbox->take(remote, self);
    m_remote = QImage();
    m_self = QImage();
    update();
}

QImage VideoView::picture(VideoPicture which) const
{
    return which == VideoPicture::Remote ? m_remote : m_self;
}

int VideoView::framesShown(VideoPicture which) const
{
    return which == VideoPicture::Remote ? m_remoteCount : m_selfCount;
}

void VideoView::takeFrames()
{
    std::optional<VideoFrame> remote;
    std::optional<VideoFrame> self;
    m_mailbox->take(remote, self);
    if (remote) {
        m_remote = ImageOf(std::move(*remote));
        ++m_remoteCount;
    }
    if (self) {
        m_self = ImageOf(std::move(*self));
        ++m_selfCount;
    }
    update();
    if (remote)
        Q_EMIT frameShown(VideoPicture::Remote);
    if (self)
        Q_EMIT frameShown(VideoPicture::Self);
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Pictures larger than the view are scaled down as they are converted, not here.
    m_mailbox->setLargestPicture(size() * devicePixelRatio());
}

void VideoView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without the peer's picture our own fills the view (a camera preview).
    const QImage &main = m_remote.isNull() ? m_self : m_remote;
    if (!main.isNull())
        painter.drawImage(Fitted(main.size(), rect()), main);
    if (!m_remote.isNull() && !m_self.isNull()) {
        const QRect corner(width() * 3 / 4 - 4, height() * 3 / 4 - 4, width() / 4, height() / 4);
        painter.drawImage(Fitted(m_self.size(), corner), m_self);
    }
}
