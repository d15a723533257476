#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>

// One picture of a video stream, converted for painting: 32-bit 0xffRRGGBB pixels (the layout of
// QImage::Format_RGB32), `width` * 4 bytes a row, top row first.
struct VideoFrame
{
    int width = 0;
    int height = 0;
    QByteArray pixels;

    bool isNull() const { return width <= 0 || height <= 0; }
};

// Which picture of a video call a frame belongs to.
enum class VideoPicture { Remote, Self };

// Where the engine delivers video frames. deliver() runs on the engine's video thread, never on
// the GUI thread, and must not block: copy what is needed and hand it over.
class VideoSink
{
public:
    virtual ~VideoSink() = default;
    virtual void deliver(VideoPicture picture, VideoFrame frame) = 0;
    // The largest picture worth converting for it (the size it is shown at); larger ones come
    // scaled down. Empty: as they are. Asked on the video thread, so it must be thread-safe.
    virtual QSize largestPicture() const { return {}; }
};

// A YUV 4:2:0 planar picture (I420: Y plane, then U and V at half width and height; limited-range
// BT.601 as video codecs produce it) converted to a VideoFrame, scaled down (nearest pixel, shape
// kept) to fit `maxWidth` x `maxHeight` where those are above 0. A null frame for sizes that are
// not positive or above 8192 in either direction, for missing planes or too short rows.
VideoFrame FrameFromYuv420(const std::uint8_t *const planes[3], const int strides[3], int width, int height,
                           int maxWidth = 0, int maxHeight = 0);
