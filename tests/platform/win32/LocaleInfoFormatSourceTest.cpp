/*
 * Compares the program's reading of a Windows locale with what Windows itself prints.
 * TLocaleInfoFormatSource reads a locale's settings and DateTimeToText prints a value with them.
 * The result is checked against GetDateFormatEx and GetTimeFormatEx for the same moment, and also
 * against a fixed text where the case gives one. A second set of cases feeds pictures straight
 * into FormatSettingsFromLocaleInfo and has Windows format with the same pictures under en-US. Two
 * more tests check the user's default locale and an unknown locale name.
 */
#include "platform/win32/LocaleInfoFormatSource.h"
#include "datetime/DateTimeText.h"
#include "datetime/DateTimeValue.h"
#include "platform/win32/LocaleInfoFormatSettings.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeFromFields({y, mo, d}, h, mi, s, ms);
}

// Copies a value's fields into the SYSTEMTIME that the Windows formatting calls take. The weekday
// is set too, since pictures such as "ddd" print it.
SYSTEMTIME Record(TDateTime value) {
    const TDateTimeFields f = FieldsFromDateTime(value);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(f.date.year);
    t.wMonth = static_cast<WORD>(f.date.month);
    t.wDayOfWeek = static_cast<WORD>(f.dayOfWeek);
    t.wDay = static_cast<WORD>(f.date.day);
    t.wHour = static_cast<WORD>(f.hour);
    t.wMinute = static_cast<WORD>(f.minute);
    t.wSecond = static_cast<WORD>(f.second);
    t.wMilliseconds = static_cast<WORD>(f.millisecond);
    return t;
}

// What Windows itself prints for the day and time in that locale.
std::string SystemText(const wchar_t* locale, TDateTime value, bool withTime) {
    // DATE_SHORTDATE with a null picture makes Windows use the locale's own short date, and the
    // time call with flags 0 and no picture uses the locale's time format.
    const SYSTEMTIME t = Record(value);
    wchar_t date[128];
    // A zero return means the call failed, and it is reported as a test failure.
    EXPECT_GT(GetDateFormatEx(locale, DATE_SHORTDATE, &t, nullptr, date, 128, nullptr), 0);
    std::string text = Utf8FromWide(date);
    if (withTime) {
        wchar_t time[128];
        EXPECT_GT(GetTimeFormatEx(locale, 0, &t, nullptr, time, 128), 0);
        text += ' ' + Utf8FromWide(time);
    }
    return text;
}

struct TLocaleCase {
    const wchar_t* locale;
    // A day count; the case with 0.0 prints 12/30/1899, so zero is that date.
    TDateTime value;
    // Null where Windows versions differ (wine's German short date has no
    // leading zeros, Windows' has): then only what the system prints counts.
    const char* text;
};

// Shows the locale and the fixed text, or a note that only the system's text is compared.
void PrintTo(const TLocaleCase& c, std::ostream* os) {
    *os << Utf8FromWide(c.locale) << ' ' << (c.text != nullptr ? c.text : "(as Windows prints it)");
}

class LocaleInfoDateTimeTextTest : public ::testing::TestWithParam<TLocaleCase> {};

TEST_P(LocaleInfoDateTimeTextTest, PrintsWhatWindowsPrints) {
    const TLocaleCase& c = GetParam();
    const TDateTimeFormatSettings settings = TLocaleInfoFormatSource(c.locale).Read();
    const std::string text = DateTimeToText(c.value, settings);
    if (c.text != nullptr) {
        EXPECT_EQ(text, c.text);
    }
    // Follows the printer's rule that a value with no time of day prints as the date alone, so
    // Windows is then asked for the date alone too.
    const bool midnight =
        FieldsFromDateTime(c.value).hour == 0 && FieldsFromDateTime(c.value).minute == 0 &&
        FieldsFromDateTime(c.value).second == 0 && FieldsFromDateTime(c.value).millisecond == 0;
    EXPECT_EQ(text, SystemText(c.locale, c.value, !midnight));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleInfoDateTimeTextTest,
    ::testing::Values(TLocaleCase{L"en-US", At(2016, 10, 21, 14), "10/21/2016 2:00:00 PM"},
                      TLocaleCase{L"en-US", At(2016, 10, 21, 0, 0, 1), "10/21/2016 12:00:01 AM"},
                      TLocaleCase{L"en-US", At(2016, 10, 21, 12, 30), "10/21/2016 12:30:00 PM"},
                      TLocaleCase{L"en-US", At(2016, 1, 2, 9, 5, 7, 999), "1/2/2016 9:05:07 AM"},
                      TLocaleCase{L"en-US", 0.0, "12/30/1899"},
                      TLocaleCase{L"de-DE", At(2016, 10, 21, 14), "21.10.2016 14:00:00"},
                      TLocaleCase{L"de-DE", At(2000, 12, 29, 9, 5, 7), "29.12.2000 09:05:07"},
                      TLocaleCase{L"de-DE", At(2100, 11, 30), "30.11.2100"},
                      TLocaleCase{L"de-DE", At(2000, 2, 29, 9, 5, 7), nullptr},
                      TLocaleCase{L"de-DE", At(2100, 3, 1), nullptr}));

struct TPictureCase {
    const char* date;
    const char* time;
};

void PrintTo(const TPictureCase& c, std::ostream* os) {
    *os << c.date << ' ' << c.time;
}

class LocaleInfoPictureTest : public ::testing::TestWithParam<TPictureCase> {};

// A user's own pictures, set in the regional settings, read as Windows reads them.
TEST_P(LocaleInfoPictureTest, ReadsAPictureAsWindowsReadsIt) {
    const TPictureCase& c = GetParam();
    const std::wstring date = WideFromUtf8(c.date);
    const std::wstring time = WideFromUtf8(c.time);
    // The markers match those of en-US, since Windows formats the time below under en-US.
    const TDateTimeFormatSettings settings =
        FormatSettingsFromLocaleInfo({c.date, c.time, "AM", "PM"});
    // A morning value with one-digit fields, and an evening value at 59.999 s that checks PM and
    // that seconds are cut, not rounded.
    for (const TDateTime value : {At(2016, 1, 2, 9, 5, 7), At(2016, 10, 21, 21, 35, 59, 999)}) {
        const SYSTEMTIME t = Record(value);
        wchar_t dateText[128];
        wchar_t timeText[128];
        // Flags 0 with an explicit picture make Windows format with that picture instead of the
        // locale's own.
        ASSERT_GT(GetDateFormatEx(L"en-US", 0, &t, date.c_str(), dateText, 128, nullptr), 0);
        ASSERT_GT(GetTimeFormatEx(L"en-US", 0, &t, time.c_str(), timeText, 128), 0);
        EXPECT_EQ(DateTimeToText(value, settings),
                  Utf8FromWide(dateText) + ' ' + Utf8FromWide(timeText));
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LocaleInfoPictureTest,
                         ::testing::Values(TPictureCase{"dd.MM.yyyy", "HH:mm:ss"},
                                           TPictureCase{"M/d/yyyy", "h:mm:ss tt"},
                                           TPictureCase{"yyyy-MM-dd", "HH:mm"},
                                           TPictureCase{"d.M.yy", "H.mm' Uhr'"},
                                           TPictureCase{"ddd d MMM yyyy", "tt hh:mm:ss"},
                                           TPictureCase{"dddd, MMMM d, yyyy", "h:mm t"},
                                           TPictureCase{"d 'de' MMMM 'de' yyyy", "H'h'mm's'ss"},
                                           TPictureCase{"d/M/yyyy", "HHH:mmm:sss"}));

// A default-constructed source must read the same as one built from the user's default locale
// name.
TEST(LocaleInfoFormatSourceTest, TheUsersSettingsAreThoseOfTheUsersLocale) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    EXPECT_EQ(TLocaleInfoFormatSource().Read(), TLocaleInfoFormatSource(name).Read());
}

// A name Windows does not know must yield default-constructed settings.
TEST(LocaleInfoFormatSourceTest, AnUnknownLocaleKeepsTheDefaults) {
    EXPECT_EQ(TLocaleInfoFormatSource(L"xx-NOWHERE").Read(), TDateTimeFormatSettings{});
}

} // namespace
} // namespace quorvel
