/*
 * Checks that DateTimeToText, given the settings TLangInfoFormatSource reads for a locale, writes
 * the expected text. It also checks that the text's date part begins like the C library's own
 * short date for that day in that locale.
 */
#include "datetime/DateTimeText.h"

#include "datetime/DateTimeValue.h"
#include "platform/posix/LangInfoFormatSource.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <time.h>

#include <string>

namespace quorvel {
namespace {

// Hour, minute, second and millisecond default to 0, so At(2016, 10, 21) is midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeFromFields({y, mo, d}, h, mi, s, ms);
}

// The C library's own short date for the same day, in the same locale.
std::string LibcShortDate(const std::string& localeName, int y, int mo, int d) {
    // Only LC_TIME is loaded. A locale that is not installed fails the case and gives empty text.
    locale_t loc = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(0));
    EXPECT_NE(loc, static_cast<locale_t>(0)) << localeName << " is not compiled for the tests";
    if (loc == static_cast<locale_t>(0)) {
        return {};
    }
    // tm counts years from 1900 and months from 0, so 21 October 2016 becomes 116, 9 and 21.
    tm day{};
    day.tm_year = y - 1900;
    day.tm_mon = mo - 1;
    day.tm_mday = d;
    char text[64];
    // %x is the locale's short date, for example 10/21/16 in C.
    strftime_l(text, sizeof text, "%x", &day, loc);
    freelocale(loc);
    return text;
}

struct TLocaleCase {
    const char* locale;
    TDateTime value;
    const char* text;
};

void PrintTo(const TLocaleCase& c, std::ostream* os) {
    *os << c.locale << ' ' << c.text;
}

class LocaleDateTimeTextTest : public ::testing::TestWithParam<TLocaleCase> {};

TEST_P(LocaleDateTimeTextTest, FollowsTheLocale) {
    const TLocaleCase& c = GetParam();
    const TDateTimeFormatSettings settings = TLangInfoFormatSource(c.locale).Read();
    const std::string text = DateTimeToText(c.value, settings);
    EXPECT_EQ(text, c.text);

    // The date is read back from the value, so the case needs no second copy of it.
    const TDateTimeFields f = FieldsFromDateTime(c.value);
    const std::string date = LibcShortDate(c.locale, f.date.year, f.date.month, f.date.day);
    // Only a prefix is compared, since the tested text may go on with a time.
    EXPECT_EQ(text.substr(0, date.size()), date);
}

// A value of 0.0 is 30 December 1899, and a midnight value is written as the date alone. The en_US
// cases cover 12:00:01 AM just after midnight and 12:30 PM just after noon.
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

} // namespace
} // namespace quorvel
