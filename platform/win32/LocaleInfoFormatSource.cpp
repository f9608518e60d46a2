#include "platform/win32/LocaleInfoFormatSource.h"

#include "platform/win32/LocaleInfoFormatSettings.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <optional>

namespace quorvel {
namespace {

std::optional<std::string> Text(const wchar_t* locale, LCTYPE type) {
    const int needed = ::GetLocaleInfoEx(locale, type, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring text(static_cast<std::size_t>(needed), L'\0');
    const int written = ::GetLocaleInfoEx(locale, type, text.data(), needed);
    if (written <= 0) {
        return std::nullopt;
    }
    // The count includes the terminating zero.
    text.resize(static_cast<std::size_t>(written) - 1);
    return Utf8FromWide(text);
}

} // namespace

TDateTimeFormatSettings TLocaleInfoFormatSource::Read() {
    const wchar_t* locale = localeName_.empty() ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str();
    // The pictures themselves, as the regional settings show and keep them:
    // the separator, leading-zero and 12-hour settings describe only the
    // system's default format, not one the user changed.
    const std::optional<std::string> shortDate = Text(locale, LOCALE_SSHORTDATE);
    const std::optional<std::string> timeFormat = Text(locale, LOCALE_STIMEFORMAT);
    const std::optional<std::string> am = Text(locale, LOCALE_S1159);
    const std::optional<std::string> pm = Text(locale, LOCALE_S2359);
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    TDateTimeFormatSettings settings =
        FormatSettingsFromLocaleInfo({view(shortDate), view(timeFormat), view(am), view(pm)});
    for (LCTYPE i = 0; i < 12; ++i) {
        if (auto name = Text(locale, LOCALE_SABBREVMONTHNAME1 + i)) {
            settings.shortMonthNames[i] = std::move(*name);
        }
        if (auto name = Text(locale, LOCALE_SMONTHNAME1 + i)) {
            settings.longMonthNames[i] = std::move(*name);
        }
    }
    // Windows counts the days from Monday; ours from Sunday.
    for (LCTYPE i = 0; i < 7; ++i) {
        const std::size_t day = (i + 1) % 7;
        if (auto name = Text(locale, LOCALE_SABBREVDAYNAME1 + i)) {
            settings.shortDayNames[day] = std::move(*name);
        }
        if (auto name = Text(locale, LOCALE_SDAYNAME1 + i)) {
            settings.longDayNames[day] = std::move(*name);
        }
    }
    return settings;
}

} // namespace quorvel
