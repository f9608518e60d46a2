#include "sntp/HistoryHint.h"

#include "datetime/DateTimeText.h"

#include <cmath>
#include <cstdio>

namespace quorvel {
namespace {

constexpr double kUsPerSecond = 1e6;
constexpr double kSecondsPerDayValue = static_cast<double>(kSecondsPerDay);

// A bound is rounded up, never down: "within" must not claim more than was seen.
std::string WithinText(std::int64_t us) {
    char text[32];
    if (us < 1'000'000) {
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>((us + 999) / 1'000));
    } else {
        std::snprintf(text, sizeof text, "%.1f s",
                      std::ceil(static_cast<double>(us) / 100'000.0) / 10.0);
    }
    return text;
}

std::string PerDayText(double ppm) {
    const double seconds = std::fabs(ppm) / kUsPerSecond * kSecondsPerDayValue;
    char text[32];
    if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (seconds >= 0.1) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1'000);
    }
    return text;
}

// A rate to the ppm, or its tenth below one.
std::string PpmFigure(double ppm) {
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(ppm) >= 1 ? "%.0f" : "%.1f", std::fabs(ppm));
    return text;
}

// The doubt is rounded up, so that the rate it goes with is never told
// surer than it is.
std::string DoubtFigure(double ppm) {
    return PpmFigure(ppm >= 1 ? std::ceil(ppm) : std::ceil(ppm * 10) / 10);
}

} // namespace

std::string HistoryHintText(const std::optional<TClockRange>& range,
                            const std::optional<TClockDrift>& drift,
                            const std::function<TDateTime(std::int64_t utcMs)>& localAt,
                            const TDateTimeFormatSettings& settings) {
    std::string text;
    if (range) {
        text = "within " + WithinText(range->withinUs) + " of the server since " +
               DateTimeToText(localAt(range->sinceUtcMs), settings);
    }
    if (drift) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::string("this clock ") + (drift->ppm > 0 ? "gains " : "loses ") +
                PerDayText(drift->ppm) + " a day (" + PpmFigure(drift->ppm) + " \u00B1 " +
                DoubtFigure(drift->uncertaintyPpm) + " ppm)";
    }
    return text;
}

} // namespace quorvel
