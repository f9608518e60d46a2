#pragma once

#include "datetime/DateTimeFormatSettings.h"

#include <string_view>

namespace quorvel {

// The C library describes its formats as strftime patterns (nl_langinfo's
// D_FMT, T_FMT, T_FMT_AMPM); this turns them into the settings that the
// date-time text is built from, so that rule runs without any locale installed.
struct TLangInfoTexts {
    std::string_view dateFormat;
    std::string_view timeFormat;
    std::string_view timeFormatAmPm;
    std::string_view amString;
    std::string_view pmString;
};

TDateTimeFormatSettings FormatSettingsFromLangInfo(const TLangInfoTexts& texts);

} // namespace quorvel
