#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvel {

// A number as the state files write it: the whole field, in the form
// std::to_chars gives, so that a field with anything more (a sign it never
// writes, a blank, a unit) is no number.
template <typename T> std::optional<T> ParseRecordNumber(std::string_view text) {
    T value{};
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    const std::from_chars_result end =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (end.ec != std::errc{} || end.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace quorvel
