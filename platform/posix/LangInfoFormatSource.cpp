#include "platform/posix/LangInfoFormatSource.h"

#include "platform/posix/StrftimeFormatSettings.h"

#include <langinfo.h>
#include <locale.h>

namespace quorvel {

TDateTimeFormatSettings TLangInfoFormatSource::Read() {
    // A locale object of our own, so reading never depends on, or changes,
    // the process-wide locale that Qt and the C library share.
    locale_t timeLocale = ::newlocale(LC_TIME_MASK, localeName_.c_str(), static_cast<locale_t>(0));
    if (timeLocale == static_cast<locale_t>(0)) {
        timeLocale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }
    if (timeLocale == static_cast<locale_t>(0)) {
        return {}; // out of memory: the C library's own defaults
    }
    TDateTimeFormatSettings settings = FormatSettingsFromLangInfo({
        ::nl_langinfo_l(D_FMT, timeLocale),
        ::nl_langinfo_l(T_FMT, timeLocale),
        ::nl_langinfo_l(T_FMT_AMPM, timeLocale),
        ::nl_langinfo_l(AM_STR, timeLocale),
        ::nl_langinfo_l(PM_STR, timeLocale),
    });
    for (int i = 0; i < 12; ++i) {
        const auto at = static_cast<std::size_t>(i);
        settings.shortMonthNames[at] = ::nl_langinfo_l(ABMON_1 + i, timeLocale);
        settings.longMonthNames[at] = ::nl_langinfo_l(MON_1 + i, timeLocale);
    }
    for (int i = 0; i < 7; ++i) {
        const auto at = static_cast<std::size_t>(i);
        settings.shortDayNames[at] = ::nl_langinfo_l(ABDAY_1 + i, timeLocale); // Sunday first
        settings.longDayNames[at] = ::nl_langinfo_l(DAY_1 + i, timeLocale);
    }
    ::freelocale(timeLocale);
    return settings;
}

} // namespace quorvel
