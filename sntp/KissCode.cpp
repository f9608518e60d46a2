/*
 * Sorts a reply's kiss letters into a TKissCode and keeps the letters themselves for the hint.
 */
#include "sntp/KissCode.h"

#include <utility>

namespace quorvel {

TKiss DecodeKiss(std::string text) {
    // Unknown letters fall to Other; matching is exact and case-sensitive.
    TKissCode code = TKissCode::Other;
    if (text.empty()) {
        code = TKissCode::None;
    } else if (text == "RATE") {
        code = TKissCode::Rate;
    } else if (text == "DENY") {
        code = TKissCode::Deny;
    } else if (text == "RSTR") {
        code = TKissCode::Rstr;
    }
    return {code, std::move(text)};
}

} // namespace quorvel
