#include "sntp/ReplyRejection.h"

namespace quorvel {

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
    case TReplyRejection::Count:
        break;
    }
    return "";
}

std::string TRejectionCounts::Text() const {
    std::string text;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i] == 0) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text +=
            std::to_string(counts_[i]) + ' ' + ReplyRejectionText(static_cast<TReplyRejection>(i));
    }
    return text;
}

} // namespace quorvel
