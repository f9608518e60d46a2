#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quorvel {

// A failed call of the system, as the system told it. The seam hands it back
// as a value; the layer above decides which of the design's errors it is.
struct TSystemError {
    enum class TKind {
        Other,
        // The datagram is larger than the system sends in one piece.
        MessageTooLong,
        // The system has no such address family: no IPv6, say.
        FamilyNotSupported,
        // A wait with a limit ended with nothing to read.
        TimedOut,
        // Another process holds the lock asked for.
        HeldElsewhere,
    };
    int number = 0;
    std::string text;
    TKind kind = TKind::Other;
    bool operator==(const TSystemError&) const = default;
};

// What a call of the system gave: its value, or why there is none. Every
// call at the seam that can fail returns one of these, and nothing else
// explains it afterwards.
template <typename T> class [[nodiscard]] TSystemResult {
public:
    TSystemResult(T value) : value_(std::move(value)) {}
    TSystemResult(TSystemError error) : error_(std::move(error)) {}

    bool Ok() const { return value_.has_value(); }
    const T& Value() const { return *value_; }
    const TSystemError& Error() const { return error_; }

private:
    std::optional<T> value_;
    TSystemError error_;
};

// A call that gives nothing but may fail. Default-made, it succeeded.
template <> class [[nodiscard]] TSystemResult<void> {
public:
    TSystemResult() = default;
    TSystemResult(TSystemError error) : error_(std::move(error)), ok_(false) {}

    bool Ok() const { return ok_; }
    const TSystemError& Error() const { return error_; }

private:
    TSystemError error_;
    bool ok_ = true;
};

} // namespace quorvel
