#include "platform/win32/LocaleInfoFormatSettings.h"

#include <string>

namespace quorvel {
TDateTimeFormatSettings FormatSettingsFromLocaleInfo(const TLocaleInfoTexts& texts) {
    TDateTimeFormatSettings settings;
    if (texts.shortDate && !texts.shortDate->empty()) {
        settings.shortDateFormat = std::string(*texts.shortDate);
    }
    // Windows' pictures speak the letters that ours do, so they are taken
    // as the user wrote them, quoted text and all.
    if (texts.timeFormat && !texts.timeFormat->empty()) {
        settings.longTimeFormat = std::string(*texts.timeFormat);
    }
    if (texts.amString) {
        settings.amString = std::string(*texts.amString);
    }
    if (texts.pmString) {
        settings.pmString = std::string(*texts.pmString);
    }
    return settings;
}

} // namespace quorvel
