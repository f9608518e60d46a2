/*
 * Turns the four texts that Windows' regional settings give into format settings and checks the
 * text DateTimeToText makes from them. Each case pairs the texts and a value with the exact output
 * expected. The instantiation names each run after its case, so case names must be unique and
 * valid as test names.
 */
#include "platform/win32/LocaleInfoFormatSettings.h"

#include "datetime/DateTimeText.h"
#include "datetime/DateTimeValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

// Builds a TDateTime from calendar fields. The time parts default to zero, which gives midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeFromFields({y, mo, d}, h, mi, s, ms);
}

// One row: a case name, the locale texts, the value to print and the exact text expected.
struct TPictureCase {
    const char* name;
    // The texts come in the order date picture, time picture, morning marker, evening marker;
    // std::nullopt stands for what the system could not say.
    TLocaleInfoTexts texts;
    TDateTime value;
    const char* text;
};

// Lets gtest show the case name in failure messages instead of the struct's bytes.
void PrintTo(const TPictureCase& c, std::ostream* os) {
    *os << c.name;
}

class LocaleInfoPictureTest : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(LocaleInfoPictureTest, ShowsTheTimeAsTheUserWroteIt) {
    const TPictureCase& c = GetParam();
    // Reading the texts and printing the value are checked together, so a failure may lie in
    // either FormatSettingsFromLocaleInfo or DateTimeToText.
    EXPECT_EQ(DateTimeToText(c.value, FormatSettingsFromLocaleInfo(c.texts)), c.text);
}

// Pictures as Windows' regional settings offer them, and as users change them.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LocaleInfoPictureTest,
    ::testing::Values(
        TPictureCase{"German",
                     {"dd.MM.yyyy", "HH:mm:ss", "", ""},
                     At(2016, 1, 2, 9, 5, 7),
                     "02.01.2016 09:05:07"},
        TPictureCase{"AmericanMorning",
                     {"M/d/yyyy", "h:mm:ss tt", "AM", "PM"},
                     At(2016, 1, 2, 0, 5, 7),
                     "1/2/2016 12:05:07 AM"},
        TPictureCase{"AmericanEvening",
                     {"M/d/yyyy", "h:mm:ss tt", "AM", "PM"},
                     At(2016, 10, 21, 21, 5, 7),
                     "10/21/2016 9:05:07 PM"},
        // Without seconds; 59.999 s is not rounded up into the next minute.
        TPictureCase{"NoSeconds",
                     {"yyyy-MM-dd", "HH:mm", "", ""},
                     At(2016, 1, 2, 9, 5, 59, 999),
                     "2016-01-02 09:05"},
        TPictureCase{"QuotedLiteral",
                     {"dd.MM.yyyy", "HH:mm' Uhr'", "", ""},
                     At(2016, 1, 2, 14, 30),
                     "02.01.2016 14:30 Uhr"},
        // Letters of the picture, quoted, stand as they are.
        TPictureCase{"QuotedLetters",
                     {"d 'de' MMMM 'de' yyyy", "H'h'mm's'ss", "", ""},
                     At(2016, 10, 21, 9, 5, 7),
                     "21 de October de 2016 9h05s07"},
        TPictureCase{"MarkerFirst",
                     {"yyyy-MM-dd", "tt h:mm:ss", "오전", "오후"},
                     At(2016, 1, 2, 13, 5, 7),
                     "2016-01-02 오후 1:05:07"},
        // One t is the marker's first letter, however many bytes it takes.
        TPictureCase{"OneLetterMarker",
                     {"M/d/yy", "hh:mm t", "오전", "오후"},
                     At(2016, 1, 2, 9, 5, 7),
                     "1/2/16 09:05 오"},
        TPictureCase{"DotsAndTwoDigitHour",
                     {"d.M.yyyy", "H.mm.ss", "", ""},
                     At(2016, 1, 2, 9, 5, 7),
                     "2.1.2016 9.05.07"},
        TPictureCase{"LongRunsCountAsTwo",
                     {"d/M/yyyy", "HHH:mmm:sss", "", ""},
                     At(2016, 1, 2, 9, 5, 7),
                     "2/1/2016 09:05:07"},
        // Midnight is the date alone, whatever the time picture.
        TPictureCase{
            "Midnight", {"dd.MM.yyyy", "HH:mm' Uhr'", "", ""}, At(2016, 1, 2), "02.01.2016"},
        // What the system cannot say keeps the defaults: M/d/yyyy, HH:mm:ss.
        TPictureCase{"NothingKnown",
                     {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                     At(2016, 1, 2, 21, 5, 7),
                     "1/2/2016 21:05:07"},
        TPictureCase{
            "EmptyPictures", {"", "", "AM", "PM"}, At(2016, 1, 2, 21, 5, 7), "1/2/2016 21:05:07"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quorvel
