#include "sip/video_frame.h"

#include <algorithm>

namespace {

constexpr int kMaxSide = 8192;

inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

VideoFrame FrameFromYuv420(const std::uint8_t *const planes[3], const int strides[3], int width, int height)
{
    VideoFrame frame;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !planes[0] || !planes[1] || !planes[2])
        return frame;
    if (strides[0] < width || strides[1] < (width + 1) / 2 || strides[2] < (width + 1) / 2)
        return frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(qsizetype(width) * height * 4);
    auto *out = reinterpret_cast<std::uint32_t *>(frame.pixels.data());
    // Fixed-point BT.601 with 8 fraction bits: 298 = 1.164, 409 = 1.596, 100 = 0.391,
    // 208 = 0.813, 516 = 2.018.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *luma = planes[0] + qsizetype(y) * strides[0];
        const std::uint8_t *blue = planes[1] + qsizetype(y / 2) * strides[1];
        const std::uint8_t *red = planes[2] + qsizetype(y / 2) * strides[2];
        for (int x = 0; x < width; ++x) {
            const int c = 298 * (luma[x] - 16);
            const int d = blue[x / 2] - 128;
            const int e = red[x / 2] - 128;
            const std::uint8_t r = Clamp((c + 409 * e + 128) >> 8);
            const std::uint8_t g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
            const std::uint8_t b = Clamp((c + 516 * d + 128) >> 8);
            *out++ = 0xff000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
        }
    }
    return frame;
}
