/*
 * Gives each rejection reason its words, and turns TRejectionCounts' two tallies into text
 * separated by commas. Text and NotAuthenticText both walk their array in enum order and hand each
 * entry to AppendCount. A query that turned nothing away therefore gives an empty string.
 */
#include "sntp/ReplyRejection.h"

namespace quorvel {
namespace {

// A zero count adds nothing. Otherwise ", " is put before each entry except the first: counts 2,
// 0, 1 give "2 …, 1 …".
void AppendCount(std::string& text, std::size_t count, const std::string& words) {
    if (count == 0) {
        return;
    }
    if (!text.empty()) {
        text += ", ";
    }
    text += std::to_string(count) + ' ' + words;
}

} // namespace

const char* ReplyRejectionText(TReplyRejection reason) {
    switch (reason) {
    case TReplyRejection::WrongSender:
        return "from a sender no request went to";
    case TReplyRejection::TooShort:
        return "shorter than an NTP message";
    case TReplyRejection::WrongOriginate:
        return "the answer to another request";
    case TReplyRejection::NotAuthentic:
        return "not authentic";
    case TReplyRejection::Oversized:
        return "longer than any reply to the request";
    case TReplyRejection::Count:
        break;
    }
    // Count names no reason, so it gets an empty string, and so does any value outside the enum.
    return "";
}

std::string TRejectionCounts::Text() const {
    std::string text;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        AppendCount(text, counts_[i], ReplyRejectionText(static_cast<TReplyRejection>(i)));
    }
    return text;
}

std::string TRejectionCounts::NotAuthenticText() const {
    std::string text;
    for (std::size_t i = 0; i < authenticity_.size(); ++i) {
        AppendCount(text, authenticity_[i], AuthenticityText(static_cast<TAuthenticity>(i)));
    }
    return text;
}

} // namespace quorvel
