#include "platform/posix/SocketErrorText.h"

#include <string.h>

#include <array>

namespace quorvel {
namespace {

// strerror_r comes in two shapes (XSI returns int, GNU returns char*); these
// overloads take whichever the C library declares.
[[maybe_unused]] const char* ChooseText(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* ChooseText(const char* result, const char*) {
    return result;
}

} // namespace

std::string SocketErrorText(int errorNumber) {
    std::array<char, 256> buffer{};
    return ChooseText(::strerror_r(errorNumber, buffer.data(), buffer.size()), buffer.data());
}

} // namespace quorvel
