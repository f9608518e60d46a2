#include "app/OneShotStep.h"

namespace quorvel {

// The system's time service asks for the right itself: no step of our own.
std::optional<int> RunOneShotStep(int, char**) {
    return std::nullopt;
}

} // namespace quorvel
