#pragma once

#include "datetime/DateTimeFormatSettings.h"
#include "datetime/TimeUnits.h"
#include "sntp/ClockDrift.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// What the history says of the local clock, for the internet readout's hint
// and so for screen readers: "within 12 ms of the server since …; this clock
// loses 0.8 s a day (9 ± 1 ppm)", the rate with its uncertainty. Empty while
// it says nothing yet. localAt gives the local date-time value of a UTC instant.
std::string HistoryHintText(const std::optional<TClockRange>& range,
                            const std::optional<TClockDrift>& drift,
                            const std::function<TDateTime(std::int64_t utcMs)>& localAt,
                            const TDateTimeFormatSettings& settings);

} // namespace quorvel
