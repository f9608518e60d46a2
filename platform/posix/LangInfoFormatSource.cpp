#include "platform/posix/LangInfoFormatSource.h"

#include "platform/StrftimeFormatSettings.h"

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
    const TDateTimeFormatSettings settings = FormatSettingsFromLangInfo({
        ::nl_langinfo_l(D_FMT, timeLocale),
        ::nl_langinfo_l(T_FMT, timeLocale),
        ::nl_langinfo_l(T_FMT_AMPM, timeLocale),
        ::nl_langinfo_l(AM_STR, timeLocale),
        ::nl_langinfo_l(PM_STR, timeLocale),
    });
    ::freelocale(timeLocale);
    return settings;
}

} // namespace quorvel
