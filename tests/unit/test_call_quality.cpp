#include "sip/call_quality.h"

#include <gtest/gtest.h>

namespace {

// Every case has 240 ms of sound device latency and 30 ms of packetisation in its delay.
TEST(CallQualityTest, ScoresByDelayAndRecentLoss)
{
    struct Case
    {
        const char *name;
        double roundTripSeconds;
        double jitterSeconds;
        quint64 received;
        quint64 lost;
        std::array<int, 2> kept;
        double score;
        QualityBand band;
    };
    // d = rtt/2 + 30 + 240 + jitter (ms); Id = 0.024 d + 0.11 (d - 177.3);
    // R = 94.2 - Id - 19.8 ln(1 + 29.7 e); score = 1 + 0.035 R + 7.1e-6 R (R - 60) (100 - R).
    const Case cases[] = {
        // d 277, Id 17.615, e 0: R 76.585.
        {"loopback without loss", 0.010, 0.002, 100, 0, {0, 0}, 3.8916, QualityBand::Good},
        // e 1: R 76.585 - 19.8 ln 30.7 = 8.785.
        {"no packet since the last estimate", 0.010, 0.002, 100, 0, {100, 0}, 1.0161, QualityBand::Poor},
        // 95 received and 5 lost since: e 0.05, R 58.562.
        {"loss counted since the last estimate", 0.010, 0.002, 1095, 15, {1000, 10}, 3.0249, QualityBand::Good},
        // d 320, Id 7.68 + 15.697: R 70.823.
        {"jitter adds to the delay", 0.0, 0.050, 300, 0, {0, 0}, 3.6376, QualityBand::Good},
        // d 330, e 100/1100: R 43.578.
        {"fair", 0.100, 0.010, 2000, 200, {1000, 100}, 2.2385, QualityBand::Fair},
        // d 390, e 20/220: R 35.538.
        {"poor", 0.200, 0.020, 1200, 30, {1000, 10}, 1.8460, QualityBand::Poor},
        // d 1270: R -56.477 is below 0.
        {"R below zero", 2.0, 0.0, 500, 0, {0, 0}, 1.0, QualityBand::Poor},
        // The stream restarted: counted from its start, 100 received and none lost.
        {"counters restarted", 0.010, 0.002, 100, 0, {5000, 100}, 3.8916, QualityBand::Good},
        // Late packets lowered the cumulative loss: no loss rather than a negative one.
        {"loss counter went down", 0.010, 0.002, 1100, 18, {1000, 20}, 3.8916, QualityBand::Good},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallQuality quality;
        quality.roundTripSeconds = c.roundTripSeconds;
        quality.jitterSeconds = c.jitterSeconds;
        quality.packetsReceived = c.received;
        quality.packetsLost = c.lost;
        std::array<int, 2> last = c.kept;
        const double score = CallQualityScore(quality, last);
        EXPECT_NEAR(score, c.score, 5e-4);
        EXPECT_EQ(CallQualityBand(score), c.band);
        EXPECT_EQ(last[kQualityReceivedIndex], int(c.received));
        EXPECT_EQ(last[kQualityLostIndex], int(c.lost));
    }
}

TEST(CallQualityTest, KeepsTheCountersForTheNextEstimate)
{
    CallQuality quality;
    quality.roundTripSeconds = 0.010;
    quality.jitterSeconds = 0.002;
    quality.packetsReceived = 1000;
    quality.packetsLost = 0;
    std::array<int, 2> last{};
    EXPECT_NEAR(CallQualityScore(quality, last), 3.8916, 5e-4);
    // 95 received and 5 lost in the second interval only.
    quality.packetsReceived = 1095;
    quality.packetsLost = 5;
    EXPECT_NEAR(CallQualityScore(quality, last), 3.0249, 5e-4);
    // Nothing arrived since.
    EXPECT_NEAR(CallQualityScore(quality, last), 1.0161, 5e-4);
}

TEST(CallQualityTest, BandsAtTheirLimits)
{
    EXPECT_EQ(CallQualityBand(1.0), QualityBand::Poor);
    EXPECT_EQ(CallQualityBand(2.0), QualityBand::Poor);
    EXPECT_EQ(CallQualityBand(2.01), QualityBand::Fair);
    EXPECT_EQ(CallQualityBand(3.0), QualityBand::Fair);
    EXPECT_EQ(CallQualityBand(3.01), QualityBand::Good);
    EXPECT_EQ(CallQualityBand(4.5), QualityBand::Good);
}

} // namespace
