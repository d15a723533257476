#include "sip/video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// One colour all over, as Y, U and V planes with the given luma row stride.
struct Picture
{
    Picture(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v, int lumaStride = 0)
        : width(w)
        , height(h)
    {
        strides[0] = lumaStride > 0 ? lumaStride : w;
        strides[1] = strides[2] = (w + 1) / 2;
        luma.assign(std::size_t(strides[0]) * h, y);
        blue.assign(std::size_t(strides[1]) * ((h + 1) / 2), u);
        red.assign(std::size_t(strides[2]) * ((h + 1) / 2), v);
        planes[0] = luma.data();
        planes[1] = blue.data();
        planes[2] = red.data();
    }
    VideoFrame convert(int maxWidth = 0, int maxHeight = 0) const
    {
        return FrameFromYuv420(planes, strides, width, height, maxWidth, maxHeight);
    }
    quint32 pixel(const VideoFrame &frame, int x, int y) const
    {
        return reinterpret_cast<const quint32 *>(frame.pixels.constData())[y * frame.width + x];
    }

    int width;
    int height;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> blue;
    std::vector<std::uint8_t> red;
    const std::uint8_t *planes[3] = {};
    int strides[3] = {};
};

TEST(VideoFrameTest, ColoursOfLimitedRangeBt601)
{
    const struct
    {
        const char *name;
        std::uint8_t y, u, v;
        quint32 rgb;
    } cases[] = {
        {"black", 16, 128, 128, 0xff000000u},
        {"white", 235, 128, 128, 0xffffffffu},
        {"below black clamps", 0, 128, 128, 0xff000000u},
        {"above white clamps", 255, 128, 128, 0xffffffffu},
        {"red", 81, 90, 240, 0xfffe0000u},
        {"green", 145, 54, 34, 0xff00ff01u},
        {"blue", 41, 240, 110, 0xff0000ffu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture(4, 2, c.y, c.u, c.v);
        const VideoFrame frame = picture.convert();
        ASSERT_EQ(frame.width, 4);
        ASSERT_EQ(frame.height, 2);
        ASSERT_EQ(frame.pixels.size(), 4 * 2 * 4);
        // Within one step of the exact value in each channel.
        const quint32 got = picture.pixel(frame, 3, 1);
        for (int shift : {0, 8, 16, 24}) {
            const int a = int((got >> shift) & 0xff);
            const int b = int((c.rgb >> shift) & 0xff);
            EXPECT_LE(std::abs(a - b), 1) << std::hex << got;
        }
    }
}

TEST(VideoFrameTest, ScalesDownKeepingTheShape)
{
    const struct
    {
        int width, height, maxWidth, maxHeight, wantWidth, wantHeight;
    } cases[] = {
        {640, 480, 0, 0, 640, 480},     // no limit
        {640, 480, 320, 240, 320, 240}, // the same shape
        {640, 480, 320, 480, 320, 240}, // the width decides
        {640, 480, 640, 120, 160, 120}, // the height decides
        {320, 240, 640, 480, 320, 240}, // never enlarged
        {572, 468, 3, 1, 1, 1},         // never below one pixel
        {5, 3, 2, 0, 2, 1},             // odd sizes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight);
        const Picture picture(c.width, c.height, 235, 128, 128);
        const VideoFrame frame = picture.convert(c.maxWidth, c.maxHeight);
        EXPECT_EQ(frame.width, c.wantWidth);
        EXPECT_EQ(frame.height, c.wantHeight);
        EXPECT_EQ(frame.pixels.size(), qsizetype(c.wantWidth) * c.wantHeight * 4);
        EXPECT_EQ(picture.pixel(frame, frame.width - 1, frame.height - 1), 0xffffffffu);
    }
}

// Scaled pictures take the nearest source pixels: a left half black and a right half white
// stay so.
TEST(VideoFrameTest, ScalingPicksTheNearestPixels)
{
    Picture picture(8, 4, 16, 128, 128);
    for (int y = 0; y < 4; ++y) {
        for (int x = 4; x < 8; ++x)
            picture.luma[std::size_t(y * 8 + x)] = 235;
    }
    const VideoFrame frame = picture.convert(4, 2);
    ASSERT_EQ(frame.width, 4);
    EXPECT_EQ(picture.pixel(frame, 1, 1), 0xff000000u);
    EXPECT_EQ(picture.pixel(frame, 2, 1), 0xffffffffu);
}

TEST(VideoFrameTest, RefusesWhatItCannotRead)
{
    const Picture good(4, 4, 16, 128, 128);
    EXPECT_FALSE(good.convert().isNull());
    const Picture wide(4, 4, 16, 128, 128, 8);
    EXPECT_FALSE(wide.convert().isNull()); // rows longer than the picture are fine

    const std::uint8_t *missing[3] = {good.planes[0], nullptr, good.planes[2]};
    EXPECT_TRUE(FrameFromYuv420(missing, good.strides, 4, 4).isNull());
    const int shortRows[3] = {3, 2, 2};
    EXPECT_TRUE(FrameFromYuv420(good.planes, shortRows, 4, 4).isNull());
    for (const auto &[w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {8193, 4}, {4, 8193}})
        EXPECT_TRUE(FrameFromYuv420(good.planes, good.strides, w, h).isNull()) << w << "x" << h;
}

} // namespace
