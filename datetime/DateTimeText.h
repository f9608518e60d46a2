#pragma once

#include "datetime/DateTimeFormatSettings.h"
#include "datetime/TimeUnits.h"

#include <string>

namespace quorvel {

// The short date, and unless the value is exactly midnight the long time
// after one blank. Milliseconds are never shown and seconds never rounded up.
std::string DateTimeToText(TDateTime value, const TDateTimeFormatSettings& settings);

} // namespace quorvel
