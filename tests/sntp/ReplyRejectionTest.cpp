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
    EXPECT_EQ(words.size(), static_cast<std::size_t>(TReplyRejection::Count));
}

TEST(ReplyRejectionTextTest, CountsAreToldByReasonInTheirOrder) {
    TRejectionCounts counts;
    EXPECT_EQ(counts.Text(), "");
    counts.Count(TReplyRejection::NotAuthentic);
    counts.Count(TReplyRejection::WrongOriginate);
    counts.Count(TReplyRejection::WrongOriginate);
    EXPECT_EQ(counts.Text(), "2 the answer to another request, 1 not authentic");
}

} // namespace
} // namespace quorvel
