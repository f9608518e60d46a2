#include "platform/win32/LocaleInfoFormatSource.h"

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

std::optional<DWORD> Number(const wchar_t* locale, LCTYPE type) {
    DWORD value = 0;
    // With LOCALE_RETURN_NUMBER the buffer is the DWORD, its size counted in WCHARs.
    if (::GetLocaleInfoEx(locale, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value),
                          sizeof value / sizeof(WCHAR)) <= 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

TDateTimeFormatSettings TLocaleInfoFormatSource::Read() {
    const wchar_t* locale = localeName_.empty() ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str();
    TDateTimeFormatSettings settings;
    if (auto date = Text(locale, LOCALE_SSHORTDATE); date && !date->empty()) {
        settings.shortDateFormat = std::move(*date);
    }
    if (auto separator = Text(locale, LOCALE_STIME)) {
        settings.timeSeparator = std::move(*separator);
    }
    if (const auto leadingZero = Number(locale, LOCALE_ITLZERO)) {
        settings.leadingZeroInHours = *leadingZero != 0;
    }
    if (const auto clock = Number(locale, LOCALE_ITIME)) {
        settings.twelveHourClock = *clock == 0; // 0: AM/PM 12-hour, 1: 24-hour
    }
    if (auto am = Text(locale, LOCALE_S1159)) {
        settings.amString = std::move(*am);
    }
    if (auto pm = Text(locale, LOCALE_S2359)) {
        settings.pmString = std::move(*pm);
    }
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
    if (const auto position = Number(locale, LOCALE_ITIMEMARKPOSN)) {
        settings.markerBeforeTime = *position != 0; // 1: prefix
    }
    return settings;
}

} // namespace quorvel
