#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Windows speaks UTF-16; the rest of the program speaks UTF-8. Text that is
// not valid in its encoding comes out with U+FFFD in place of the bad part.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

} // namespace quorvel
