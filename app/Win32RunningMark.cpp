#include "app/RunningMark.h"

#include <windows.h>

#include <sddl.h>

namespace quorvel {
namespace {

// Everyone may open the mark to see it, and do nothing else with it: so a
// second user's window shares it with the first one's, and the installer,
// running as an administrator, can see either. (Without a DACL of its own
// the mutex would be the first user's alone, and the second user's window
// would run unmarked.)
constexpr const wchar_t* kEveryoneMaySee = L"D:(A;;0x00100000;;;WD)";

HANDLE HoldMark() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMaySee, SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        descriptor = nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // SYNCHRONIZE is all we ask for, so an existing mark of another user
    // opens with the right that its DACL gives.
    const HANDLE mark = ::CreateMutexExW(descriptor != nullptr ? &attributes : nullptr,
                                         TRunningMark::kMutexName, 0, SYNCHRONIZE);
    ::LocalFree(descriptor);
    return mark;
}

} // namespace

// A second window opens the same mutex; the first handle closed does not end
// the mark while others hold theirs. Where the mutex cannot be had (another
// program took the name, with rights that keep us out), the program runs all
// the same: the mark only helps the installer, which sees that name taken.
TRunningMark::TRunningMark() : handle_(HoldMark()) {}

TRunningMark::~TRunningMark() {
    if (handle_ != nullptr) {
        ::CloseHandle(handle_);
    }
}

} // namespace quorvel
