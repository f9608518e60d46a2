#pragma once

#include "datetime/DateTimeFormatSettings.h"
#include "sntp/InternetClock.h"

#include <optional>
#include <string>

namespace quorvel {

// The internet readout's hint, which is also its accessible description:
// what the latest query found, in the user's date and time format.
std::string QueryHintText(const TQuerySummary& summary, const TDateTimeFormatSettings& settings);
// The hint of a clock that has not asked itself, because what the state
// file holds says it may not yet.
std::string HeldBackHintText(const THeldBack& held, const TDateTimeFormatSettings& settings);
// The hint of an empty readout while the clock is on: what it waits for,
// and since or until when.
std::string WaitingHintText(const TWaiting& waiting, const TDateTimeFormatSettings& settings);
// The hint with a line under it that says why the state folder was not used,
// where it was not, or why the record in it was left as it is.
std::string WithStateFolderLine(std::string hint, const TStateFileNote& note);

} // namespace quorvel
