#pragma once

#include "datetime/DateTimeFormatSettings.h"
#include "sntp/InternetClock.h"

#include <string>

namespace quorvel {

// The internet readout's hint, which is also its accessible description:
// what the latest query found, in the user's date and time format.
std::string QueryHintText(const TQuerySummary& summary, const TDateTimeFormatSettings& settings);

} // namespace quorvel
