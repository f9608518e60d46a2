/*
 * Checks the words given to reply rejections. Each reason must have text that is non-empty and
 * shared with no other reason. TRejectionCounts must tally rejections and tell them in the order
 * of the reasons. Replies that failed verification are also split by the authenticity result that
 * caused the failure.
 */
#include "sntp/ReplyRejection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel {
namespace {

TEST(ReplyRejectionTextTest, EachRejectionHasWordsOfItsOwn) {
    std::set<std::string> words;
    for (std::size_t i = 0; i < static_cast<std::size_t>(TReplyRejection::Count); ++i) {
        const std::string text = ReplyRejectionText(static_cast<TReplyRejection>(i));
        EXPECT_FALSE(text.empty()) << i;
        words.insert(text);
    }
    // A set drops duplicates, so its size reaches Count only when no two reasons share a text.
    EXPECT_EQ(words.size(), static_cast<std::size_t>(TReplyRejection::Count));
}

TEST(ReplyRejectionTextTest, CountsAreToldByReasonInTheirOrder) {
    TRejectionCounts counts;
    EXPECT_EQ(counts.Text(), "");
    counts.Count(TReplyRejection::NotAuthentic);
    counts.Count(TReplyRejection::WrongOriginate);
    counts.Count(TReplyRejection::WrongOriginate);
    // WrongOriginate was counted after NotAuthentic yet is told first, so the order is the
    // reasons' order, not the order of counting.
    EXPECT_EQ(counts.Text(), "2 the answer to another request, 1 not authentic");
}

TEST(ReplyRejectionTextTest, RepliesThatDidNotVerifyAreCountedByWhatTheirCheckFound) {
    TRejectionCounts counts;
    counts.Count(TAuthenticity::TagMismatch);
    counts.Count(TAuthenticity::CookieRefused);
    counts.Count(TAuthenticity::TagMismatch);
    // Counting an authenticity result is expected to count the reply as NotAuthentic too, so three
    // such calls give 3.
    EXPECT_EQ(counts.Of(TReplyRejection::NotAuthentic), 3u);
    EXPECT_EQ(counts.Of(TAuthenticity::TagMismatch), 2u);
    EXPECT_EQ(counts.NotAuthenticText(), "1 the server could not use the cookie (NTS NAK, which no "
                                         "one vouches for), 2 its authenticator does not verify");
}

} // namespace
} // namespace quorvel
