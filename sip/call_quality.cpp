#include "sip/call_quality.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int Kept(quint64 counter)
{
    return int(std::min<quint64>(counter, INT_MAX));
}

// The share of packets lost since the previous estimate, 0 to 1.
double RecentLoss(const CallQuality &quality, std::array<int, 2> &last)
{
    const qint64 received = Kept(quality.packetsReceived);
    const qint64 lost = Kept(quality.packetsLost);
    qint64 keptReceived = last[kQualityReceivedIndex];
    qint64 keptLost = last[kQualityLostIndex];
    last = {int(received), int(lost)};
    // Counters below the kept ones belong to a restarted stream: count from its start.
    if (received < keptReceived) {
        keptReceived = 0;
        keptLost = 0;
    }
    const qint64 newReceived = received - keptReceived;
    if (newReceived == 0)
        return 1;
    // The cumulative loss goes down when late packets arrive after all.
    const qint64 newLost = std::max<qint64>(lost - keptLost, 0);
    return double(newLost) / double(newReceived + newLost);
}

} // namespace

double CallQualityScore(const CallQuality &quality, std::array<int, 2> &last)
{
    const double loss = RecentLoss(quality, last);
    const double delay = quality.roundTripSeconds * 1000 / 2 + 30 + kPlaybackLatencyMilliseconds
        + kCaptureLatencyMilliseconds + quality.jitterSeconds * 1000;
    const double delayImpairment = delay >= 177.3 ? 0.024 * delay + 0.11 * (delay - 177.3) : 0.024 * delay;
    const double r = 94.2 - delayImpairment - 19.8 * std::log(1 + 29.7 * loss);
    if (r < 0)
        return 1;
    if (r > 100)
        return 4.5;
    return 1 + 0.035 * r + 7.1e-6 * r * (r - 60) * (100 - r);
}

QualityBand CallQualityBand(double score)
{
    if (score <= 2)
        return QualityBand::Poor;
    if (score <= 3)
        return QualityBand::Fair;
    return QualityBand::Good;
}
