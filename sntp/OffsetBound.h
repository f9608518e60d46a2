#pragma once

#include "sntp/NtpSample.h"

#include <cmath>

namespace quorvel {

// How far off a reply's offset may be, in days. Where on the way the round
// trip went cannot be told, so half of it is doubt, and the server is itself
// only so close to true time: half its root delay plus its root dispersion.
// A round trip a hair below zero is the stamps' rounding, and its size is
// doubt all the same.
inline double OffsetBoundDays(const TNtpSample& reply) {
    return std::fabs(reply.roundTripDays) / 2 + reply.rootDelayDays / 2 + reply.rootDispersionDays;
}

} // namespace quorvel
