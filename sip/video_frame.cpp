/*
 * Converts I420 video pictures into 32-bit RGB frames for painting, with optional nearest-pixel
 * scaling. FrameFromYuv420 checks the sizes, strides and plane pointers, then lets FitWithin
 * choose the output size. It then walks the output rows and a column table computed once, reading
 * luma at the sampled pixel and chroma at half coordinates.
 */
#include "sip/video_frame.h"

#include <algorithm>
#include <vector>

namespace {

// With both sides at most 8192, the output buffer is at most 8192 x 8192 x 4 bytes, which is 2^28.
constexpr int kMaxSide = 8192;

inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The size `width` x `height` scaled down to fit `maxWidth` x `maxHeight` (0: no limit) with
// its shape kept; never larger than it is, never below 1 x 1.
void FitWithin(int width, int height, int maxWidth, int maxHeight, int *outWidth, int *outHeight)
{
    double scale = 1.0;
    // Example: 1920 x 1080 limited to 640 x 0 gives a scale of 1/3 and 640 x 360; when both limits
    // apply, the smaller ratio wins.
    if (maxWidth > 0 && width > maxWidth)
        scale = std::min(scale, double(maxWidth) / width);
    if (maxHeight > 0 && height > maxHeight)
        scale = std::min(scale, double(maxHeight) / height);
    *outWidth = std::max(1, int(width * scale));
    *outHeight = std::max(1, int(height * scale));
}

} // namespace

VideoFrame FrameFromYuv420(const std::uint8_t *const planes[3], const int strides[3], int width, int height,
                           int maxWidth, int maxHeight)
{
    VideoFrame frame;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !planes[0] || !planes[1] || !planes[2])
        return frame;
    if (strides[0] < width || strides[1] < (width + 1) / 2 || strides[2] < (width + 1) / 2)
        return frame;
    FitWithin(width, height, maxWidth, maxHeight, &frame.width, &frame.height);
    frame.pixels.resize(qsizetype(frame.width) * frame.height * 4);
    auto *out = reinterpret_cast<std::uint32_t *>(frame.pixels.data());
    // Scaling down picks the nearest source pixel: the columns once for every row.
    std::vector<int> columns(std::size_t(frame.width));
    // With 1280 source columns shown at 640, output column 3 reads source column 6.
    for (int x = 0; x < frame.width; ++x)
        columns[std::size_t(x)] = int(qint64(x) * width / frame.width);
    // Fixed-point BT.601 with 8 fraction bits: 298 = 1.164, 409 = 1.596, 100 = 0.391,
    // 208 = 0.813, 516 = 2.018.
    for (int row = 0; row < frame.height; ++row) {
        const int y = int(qint64(row) * height / frame.height);
        const std::uint8_t *luma = planes[0] + qsizetype(y) * strides[0];
        // The chroma planes have half resolution, so source row y and column x map to y / 2 and x
        // / 2.
        const std::uint8_t *blue = planes[1] + qsizetype(y / 2) * strides[1];
        const std::uint8_t *red = planes[2] + qsizetype(y / 2) * strides[2];
        for (const int x : columns) {
            const int c = 298 * (luma[x] - 16);
            const int d = blue[x / 2] - 128;
            const int e = red[x / 2] - 128;
            // Example: Y = 235 with U = V = 128 gives c = 65262, and (65262 + 128) >> 8 = 255 for
            // every channel, which is white; Y = 16 gives black.
            const std::uint8_t r = Clamp((c + 409 * e + 128) >> 8);
            const std::uint8_t g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
            const std::uint8_t b = Clamp((c + 516 * d + 128) >> 8);
            *out++ = 0xff000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
        }
    }
    return frame;
}
