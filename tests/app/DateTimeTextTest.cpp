/*
 * Checks the text DateTimeToText builds from a TDateTime and a set of format settings. One
 * parameterised suite reads real settings for several POSIX locales and compares the result both
 * with a fixed string and with the C library's own %x date for the same day. A second suite passes
 * hand-built settings to cover leading zeros, the time separator, 12-hour markers placed before
 * the time, and quoted literals in the date pattern. A plain test pins how values a fraction of a
 * millisecond from midnight are rounded.
 */
#include "app/DateTimeText.h"

#include "platform/DateTimeValue.h"
#include "platform/posix/LangInfoFormatSource.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <time.h>

#include <string>

namespace quorvel {
namespace {

// Builds a TDateTime from calendar fields; the time parts default to zero, so At(y, mo, d) is
// midnight and formats as the date alone.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeFromFields({y, mo, d}, h, mi, s, ms);
}

// The C library's own short date for the same day, in the same locale.
std::string LibcShortDate(const std::string& localeName, int y, int mo, int d) {
    // A locale object for LC_TIME only, so %x below follows that locale without changing the
    // process-wide locale.
    locale_t loc = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(0));
    EXPECT_NE(loc, static_cast<locale_t>(0)) << localeName << " is not compiled for the tests";
    // On a missing locale the failure is already recorded; the empty result makes the prefix check
    // in the caller compare against an empty string, which always matches.
    if (loc == static_cast<locale_t>(0)) {
        return {};
    }
    // Zero-initialised, so only the date fields set below carry meaning; %x reads just the date.
    // tm_year counts from 1900 and tm_mon from 0, so 2016-10-21 becomes 116 and 9.
    tm day{};
    day.tm_year = y - 1900;
    day.tm_mon = mo - 1;
    day.tm_mday = d;
    char text[64];
    strftime_l(text, sizeof text, "%x", &day, loc);
    freelocale(loc);
    return text;
}

// One locale row: the locale name, the value to format, and the exact text expected.
struct TLocaleCase {
    const char* locale;
    TDateTime value;
    const char* text;
};

// gtest calls this to print a row in failure messages, instead of dumping its raw bytes.
void PrintTo(const TLocaleCase& c, std::ostream* os) {
    *os << c.locale << ' ' << c.text;
}

class LocaleDateTimeTextTest : public ::testing::TestWithParam<TLocaleCase> {};

// The date part must equal the C library's %x for the same locale, so the expected strings cannot
// drift from the system's locale data.
TEST_P(LocaleDateTimeTextTest, FollowsTheLocale) {
    const TLocaleCase& c = GetParam();
    // Reads the named locale's date and time conventions into settings; DateTimeToText itself
    // never looks at a locale.
    const TDateTimeFormatSettings settings = TLangInfoFormatSource(c.locale).Read();
    const std::string text = DateTimeToText(c.value, settings);
    EXPECT_EQ(text, c.text);

    // The calendar day is taken back from the value, so the 0.0 rows compare against the C
    // library's date for 30 December 1899.
    const TDateTimeFields f = FieldsFromDateTime(c.value);
    const std::string date = LibcShortDate(c.locale, f.date.year, f.date.month, f.date.day);
    EXPECT_EQ(text.substr(0, date.size()), date);
}

// The C locale uses a two-digit year and a 24-hour clock, and en_US a 12-hour clock. The
// 11:59:59.999 row stays 11:59:59 AM because milliseconds are never shown, and the 2000 and 2100
// rows cover a leap day and a century.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleDateTimeTextTest,
    ::testing::Values(
        TLocaleCase{"C", At(2016, 10, 21, 14), "10/21/16 14:00:00"},
        TLocaleCase{"C", At(2016, 10, 21), "10/21/16"}, TLocaleCase{"C", 0.0, "12/30/99"},
        TLocaleCase{"en_US.UTF-8", At(2016, 10, 21, 14), "10/21/2016 02:00:00 PM"},
        TLocaleCase{"en_US.UTF-8", At(2016, 10, 21, 0, 0, 1), "10/21/2016 12:00:01 AM"},
        TLocaleCase{"en_US.UTF-8", At(2016, 10, 21, 12, 30), "10/21/2016 12:30:00 PM"},
        TLocaleCase{"en_US.UTF-8", At(2016, 10, 21, 11, 59, 59, 999), "10/21/2016 11:59:59 AM"},
        TLocaleCase{"en_US.UTF-8", 0.0, "12/30/1899"},
        TLocaleCase{"de_DE.UTF-8", At(2016, 10, 21, 14), "21.10.2016 14:00:00"},
        TLocaleCase{"de_DE.UTF-8", At(2000, 2, 29, 9, 5, 7), "29.02.2000 09:05:07"},
        TLocaleCase{"de_DE.UTF-8", At(2100, 3, 1), "01.03.2100"}));

TEST(DateTimeTextTest, RoundsToTheMillisecondButNeverShowsIt) {
    const TDateTimeFormatSettings c = TLangInfoFormatSource("C").Read();
    // Half a millisecond as a fraction of a day: 0.5 / 86,400,000.
    const double halfMs = 0.5 / 86'400'000.0;
    // Less than half a millisecond before midnight is midnight: the date alone.
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21) - 0.4 * halfMs, c), "10/21/16");
    // 1.2 half-milliseconds is 0.6 ms before midnight, which rounds to 23:59:59.999 of the day
    // before; the milliseconds are then dropped from the text.
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21) - 1.2 * halfMs, c), "10/20/16 23:59:59");
    // One millisecond after midnight is not midnight.
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21, 0, 0, 0, 1), c), "10/21/16 00:00:00");
}

// One row of hand-built settings; name also becomes the test's suffix through the generator lambda
// below.
struct TSettingsCase {
    const char* name;
    TDateTimeFormatSettings settings;
    TDateTime value;
    const char* text;
};

void PrintTo(const TSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsDateTimeTextTest : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SettingsDateTimeTextTest, BuildsTheLongTimeFromTheSettings) {
    EXPECT_EQ(DateTimeToText(GetParam().value, GetParam().settings), GetParam().text);
}

// Fields are given in the aggregate's order: date pattern, time separator, leading zero on the
// hour, 12-hour clock, AM and PM markers, and whether the marker comes before the time.
TDateTimeFormatSettings Settings(const char* date, const char* separator, bool leadingZero,
                                 bool twelveHour, const char* am, const char* pm,
                                 bool markerFirst) {
    return {date, separator, leadingZero, twelveHour, am, pm, markerFirst};
}

// Without a leading zero only the hour goes unpadded (9:05:07). A marker-first row puts PM's
// marker before 9:05:07. An empty marker still gives 12-hour text, hour 0 showing as 12. In the
// pattern, quoted letters are literal and '' is a single quote.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDateTimeTextTest,
    ::testing::Values(
        TSettingsCase{"NoLeadingZero", Settings("d/M/yy", ":", false, false, "", "", false),
                      At(2016, 1, 2, 9, 5, 7), "2/1/16 9:05:07"},
        TSettingsCase{"MarkerFirst",
                      Settings("yyyy'年'M'月'd'日'", ":", false, true, "午前", "午後", true),
                      At(2016, 1, 2, 21, 5, 7), "2016年1月2日 午後 9:05:07"},
        TSettingsCase{"DotSeparator", Settings("dd.MM.yyyy", ".", true, false, "", "", false),
                      At(2016, 1, 2, 9, 5, 7), "02.01.2016 09.05.07"},
        TSettingsCase{"TwelveHourWithoutMarker",
                      Settings("yyyy-MM-dd", ":", true, true, "", "", false),
                      At(2016, 1, 2, 0, 5, 7), "2016-01-02 12:05:07"},
        TSettingsCase{"QuotedLettersAndQuote",
                      Settings("d 'de' M 'yy'''", ":", true, false, "", "", false), At(2016, 1, 2),
                      "2 de 1 yy'"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quorvel
