/*
 * Turns a failed system result into the design's exceptions: a too-long message becomes
 * EIdPackageSizeTooBig, and every other error becomes an EIdSocketError with the system's number
 * and words.
 */
#pragma once

#include "net/IdException.h"
#include "platform/SystemResult.h"

namespace quorvel {

// The design's error for what the system reported.
[[noreturn]] inline void RaiseSystemError(const TSystemError& error) {
    if (error.kind == TSystemError::TKind::MessageTooLong) {
        throw EIdPackageSizeTooBig();
    }
    throw EIdSocketError(error.number, error.text);
}

inline void RaiseIfFailed(const TSystemResult<void>& result) {
    if (!result.Ok()) {
        RaiseSystemError(result.Error());
    }
}

template <typename T> T ValueOrRaise(const TSystemResult<T>& result) {
    if (!result.Ok()) {
        RaiseSystemError(result.Error());
    }
    // Reached only when the result holds a value.
    return result.Value();
}

} // namespace quorvel
