#pragma once

#include "platform/SystemResult.h"

#include <string>

namespace quorvel {

// What a read of the state file in place gives, for a store kept in the
// state folder or, while that cannot be used, in a fallback place. Until
// its first write, a state folder usable again gives what the windows kept
// in the fallback meanwhile, so that mending the folder costs none of the
// pool's terms. readIn reads a place's file; whyNotUsable says why a place
// cannot be read, or nothing.
template <class TPlace, class TReadIn, class TWhyNotUsable>
TSystemResult<std::string> ReadCarryingBack(const TPlace& place, const TPlace& stateFolder,
                                            const TPlace& fallback, TReadIn readIn,
                                            TWhyNotUsable whyNotUsable) {
    TSystemResult<std::string> content = readIn(place);
    if (&place != &stateFolder || !content.Ok() || !content.Value().empty() ||
        whyNotUsable(fallback)) {
        return content;
    }
    TSystemResult<std::string> kept = readIn(fallback);
    return kept.Ok() ? kept : content;
}

} // namespace quorvel
