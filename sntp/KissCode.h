#pragma once

#include <string>

namespace quorvel {

// What a kiss-o'-death asks of the client, read once from its four letters.
enum class TKissCode {
    None,  // no kiss: the reply came from a synchronised server
    Rate,  // ask less often
    Deny,  // ask no more
    Rstr,  // ask no more: access restricted
    Other, // a code with no bearing on when to ask
};

struct TKiss {
    TKissCode code = TKissCode::None;
    // The letters as the server sent them, for the hint.
    std::string text;
};

TKiss DecodeKiss(std::string text);

// A server that denies or restricts access is not to be asked again.
inline bool Refuses(TKissCode code) {
    return code == TKissCode::Deny || code == TKissCode::Rstr;
}

} // namespace quorvel
