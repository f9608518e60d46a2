/*
 * Checks that DecodeKiss maps each four-letter text to its code and keeps the text as given, and
 * that Refuses holds just where the table marks it. Unknown, lower-case or three-letter text falls
 * to Other, and the empty text falls to None.
 */
#include "sntp/KissCode.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// One table row: the text fed in, the code expected back, and whether that code should refuse.
struct TKissCase {
    const char* text;
    TKissCode code;
    bool refuses;
};

class KissDecoderTest : public ::testing::TestWithParam<TKissCase> {};

TEST_P(KissDecoderTest, TheLettersDecideWhatTheScheduleAndTheHintDo) {
    const TKiss kiss = DecodeKiss(GetParam().text);
    EXPECT_EQ(kiss.code, GetParam().code);
    EXPECT_EQ(kiss.text, GetParam().text);
    EXPECT_EQ(Refuses(kiss.code), GetParam().refuses);
}

INSTANTIATE_TEST_SUITE_P(Codes, KissDecoderTest,
                         ::testing::Values(TKissCase{"", TKissCode::None, false},
                                           TKissCase{"RATE", TKissCode::Rate, false},
                                           TKissCase{"DENY", TKissCode::Deny, true},
                                           TKissCase{"RSTR", TKissCode::Rstr, true},
                                           TKissCase{"INIT", TKissCode::Other, false},
                                           // Case matters: the codes are ASCII capitals.
                                           TKissCase{"rate", TKissCode::Other, false},
                                           TKissCase{"RAT", TKissCode::Other, false}));

} // namespace
} // namespace quorvel
