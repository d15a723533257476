#pragma once

#include "sip/engine.h"

#include <array>

// liblinphone does not report its sound devices' buffering, which adds to the mouth-to-ear
// delay; these are the usual desktop sound-buffer latencies, in milliseconds.
inline constexpr double kPlaybackLatencyMilliseconds = 140;
inline constexpr double kCaptureLatencyMilliseconds = 100;

// The packet counters kept between two estimates (`CallData::qualityLast`).
inline constexpr int kQualityReceivedIndex = 0;
inline constexpr int kQualityLostIndex = 1;

// A mean opinion score from 1 (bad) to 4.5 (best) by a simplified E-model: the delay is half
// the round trip, 30 ms of packetisation, the sound device latencies and the receive jitter;
// the loss is that of the packets since the previous estimate, whose counters `last` keeps
// (received, lost) and this updates. No packet since then counts as total loss.
double CallQualityScore(const CallQuality &quality, std::array<int, 2> &last);

enum class QualityBand { Good, Fair, Poor };

// Poor up to 2, fair up to 3, good above.
QualityBand CallQualityBand(double score);
