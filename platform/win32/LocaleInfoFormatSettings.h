#pragma once

#include "datetime/DateTimeFormatSettings.h"

#include <optional>
#include <string_view>

namespace quorvel {

// What GetLocaleInfoEx gives for the date-time text: the pictures the user
// chose in the regional settings (LOCALE_SSHORTDATE, LOCALE_STIMEFORMAT) and
// the markers; empty where the system could not say. This turns them into
// the settings that the text is built from, so that the rule runs without
// Windows.
struct TLocaleInfoTexts {
    std::optional<std::string_view> shortDate;
    std::optional<std::string_view> timeFormat;
    std::optional<std::string_view> amString;
    std::optional<std::string_view> pmString;
};

TDateTimeFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfoTexts& texts);

} // namespace quorvel
