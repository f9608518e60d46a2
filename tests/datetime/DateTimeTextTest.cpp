/*
 * Checks DateTimeToText, which writes a TDateTime according to a TDateTimeFormatSettings. The
 * settings give a date pattern, the time separator, whether the hour has a leading zero, whether
 * time is twelve-hour, the two markers and whether the marker comes first. The value is rounded to
 * the millisecond, the millisecond is never written, and exactly midnight gives the date alone.
 */
#include "datetime/DateTimeText.h"

#include "datetime/DateTimeValue.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeFromFields({y, mo, d}, h, mi, s, ms);
}

TEST(DateTimeTextTest, RoundsToTheMillisecondButNeverShowsIt) {
    // The C locale's settings, written out so that the rule runs on every system.
    const TDateTimeFormatSettings c{"MM/dd/yy", ":", true, false, "AM", "PM", false};
    // Half a millisecond as a fraction of a day. Going 0.4 of it before midnight (0.2 ms) rounds
    // to midnight, while 1.2 of it (0.6 ms) rounds back to 23:59:59.999 of the day before, written
    // as 23:59:59.
    const double halfMs = 0.5 / 86'400'000.0;
    // Less than half a millisecond before midnight is midnight: the date alone.
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21) - 0.4 * halfMs, c), "10/21/16");
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21) - 1.2 * halfMs, c), "10/20/16 23:59:59");
    // One millisecond after midnight is not midnight.
    EXPECT_EQ(DateTimeToText(At(2016, 10, 21, 0, 0, 0, 1), c), "10/21/16 00:00:00");
}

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

// The arguments follow the order of the members of TDateTimeFormatSettings, so each table row
// reads as one locale's settings.
TDateTimeFormatSettings Settings(const char* date, const char* separator, bool leadingZero,
                                 bool twelveHour, const char* am, const char* pm,
                                 bool markerFirst) {
    return {date, separator, leadingZero, twelveHour, am, pm, markerFirst};
}

// Some rows to note. With no leading zero, only the hour loses it, while minutes and seconds keep
// two digits. Hour 0 in twelve-hour time is written 12, and an empty marker adds nothing. Text in
// single quotes is copied as it stands, and a doubled quote gives one quote.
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
                      "2 de 1 yy'"},
        TSettingsCase{"DayAndMonthNames",
                      Settings("ddd dd-MMM-yy", ":", true, false, "", "", false), At(2016, 10, 21),
                      "Fri 21-Oct-16"},
        TSettingsCase{"LongNames", Settings("dddd, MMMM d, yyyy", ":", true, false, "", "", false),
                      At(2016, 10, 23), "Sunday, October 23, 2016"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quorvel
