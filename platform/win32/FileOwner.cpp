/*
 * Compares the owner SID in an open file's security descriptor with the user SID of this process's
 * token.
 */
#include "platform/win32/FileOwner.h"

#include <aclapi.h>

#include <vector>

namespace quorvel {
namespace {

// The user of the process's token, in a buffer of its own.
std::vector<unsigned char> CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The first query only reports the size needed; the second fills a buffer of that size, and
    // any failure returns an empty vector.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        user.clear();
    }
    ::CloseHandle(token);
    return user;
}

} // namespace

bool OwnedByCurrentUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const std::vector<unsigned char> user = CurrentUser();
    // The owner SID points into the descriptor, so it is compared before LocalFree releases it.
    const bool same = owner != nullptr && !user.empty() &&
                      ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    ::LocalFree(descriptor);
    return same;
}

} // namespace quorvel
