/*
 * Tests FormatSettingsFromLangInfo, which turns the locale's strftime patterns and AM and PM texts
 * into date-time format settings. It yields a date pattern, a time separator, two flags, the two
 * marker texts and a last flag. The cases show the first flag set only for a zero-padded hour (%H,
 * %I), the second only when the time pattern gives a 12-hour clock, and the last only when the
 * marker comes before the hour.
 */
#include "platform/posix/StrftimeFormatSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TLangInfoCase {
    const char* name;
    // Date pattern, time pattern, 12-hour pattern, AM text and PM text; %r takes its layout from
    // the 12-hour pattern.
    TLangInfoTexts texts;
    TDateTimeFormatSettings expected;
};

void PrintTo(const TLangInfoCase& c, std::ostream* os) {
    *os << c.name;
}

class StrftimeFormatSettingsTest : public ::testing::TestWithParam<TLangInfoCase> {};

TEST_P(StrftimeFormatSettingsTest, ReadsThePatterns) {
    EXPECT_EQ(FormatSettingsFromLangInfo(GetParam().texts), GetParam().expected);
}

// %P lowers the markers to "am" and "pm". Literal letters are quoted one by one, so "de" becomes
// 'd''e'. The %O and %E modifiers are dropped. %-d and %-m give unpadded d and M. %a and %b become
// ddd and MMM. %F expands to yyyy-MM-dd.
INSTANTIATE_TEST_SUITE_P(
    Locales, StrftimeFormatSettingsTest,
    ::testing::Values(TLangInfoCase{"C",
                                    {"%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM"},
                                    {"MM/dd/yy", ":", true, false, "AM", "PM", false}},
                      TLangInfoCase{"EnglishUs",
                                    {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"},
                                    {"MM/dd/yyyy", ":", true, true, "AM", "PM", false}},
                      TLangInfoCase{"German",
                                    {"%d.%m.%Y", "%T", "", "", ""},
                                    {"dd.MM.yyyy", ":", true, false, "", "", false}},
                      TLangInfoCase{"MarkerFirstUnpadded",
                                    {"%Y年%m月%d日", "%p%l時%M分%S秒", "", "午前", "午後"},
                                    {"yyyy年MM月dd日", "時", false, true, "午前", "午後", true}},
                      TLangInfoCase{"LowercaseMarker",
                                    {"%-d/%-m/%y", "%l.%M.%S %P", "", "AM", "PM"},
                                    {"d/M/yy", ".", false, true, "am", "pm", false}},
                      TLangInfoCase{"LettersAreQuoted",
                                    {"%d de %m %Y", "%k:%M", "", "", ""},
                                    {"dd 'd''e' MM yyyy", ":", false, false, "", "", false}},
                      TLangInfoCase{"AlternativeNumerals",
                                    {"%Od-%Om-%Oy", "%OI:%OM:%OS %p", "", "AM", "PM"},
                                    {"dd-MM-yy", ":", true, true, "AM", "PM", false}},
                      TLangInfoCase{"AlternativeEraYear",
                                    {"%d/%m/%Ey", "%-H:%M:%S", "", "", ""},
                                    {"dd/MM/yy", ":", false, false, "", "", false}},
                      TLangInfoCase{"Names",
                                    {"%a %d %b %Y", "%H:%M", "", "", ""},
                                    {"ddd dd MMM yyyy", ":", true, false, "", "", false}},
                      TLangInfoCase{"Shorthands",
                                    {"%F", "%R", "", "", ""},
                                    {"yyyy-MM-dd", ":", true, false, "", "", false}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quorvel
