/*
 * Checks TRunningMark, a named Windows mutex: it stays present while any instance is alive and is
 * gone after the last one ends, and its DACL allows Everyone only SYNCHRONIZE. The helpers open
 * the mutex by name, as another process would.
 */
#include "app/RunningMark.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

bool MarkSeen() {
    // Opening by name succeeds only while some handle to the mutex is open; the handle is closed
    // at once so that the check does not keep the mark alive.
    const HANDLE mark = ::OpenMutexW(SYNCHRONIZE, FALSE, TRunningMark::kMutexName);
    if (mark == nullptr) {
        return false;
    }
    ::CloseHandle(mark);
    return true;
}

std::optional<std::wstring> MarkDacl() {
    // READ_CONTROL is the right needed to read the object's DACL.
    const HANDLE mark = ::OpenMutexW(READ_CONTROL, FALSE, TRunningMark::kMutexName);
    if (mark == nullptr) {
        return std::nullopt;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::optional<std::wstring> dacl;
    wchar_t* text = nullptr;
    // The DACL is returned only if both the read and the conversion to text succeed; otherwise the
    // result is nullopt.
    if (::GetSecurityInfo(mark, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = text;
    }
    ::LocalFree(text);
    ::LocalFree(descriptor);
    ::CloseHandle(mark);
    return dacl;
}

TEST(RunningMarkTest, IsThereWhileAWindowHoldsItAndGoneAfterTheLast) {
    // A mark held by another process would make every later check meaningless.
    ASSERT_FALSE(MarkSeen()) << "a mark from elsewhere is in the way";
    {
        const TRunningMark first;
        EXPECT_TRUE(MarkSeen());
        {
            const TRunningMark second; // another window
            EXPECT_TRUE(MarkSeen());
        }
        EXPECT_TRUE(MarkSeen()) << "the second window's end took the first one's mark";
    }
    EXPECT_FALSE(MarkSeen());
}

TEST(RunningMarkTest, EveryoneMaySeeItAndDoNothingElse) {
    const TRunningMark mark;
    const std::optional<std::wstring> dacl = MarkDacl();
    ASSERT_TRUE(dacl.has_value());
    // Windows writes SYNCHRONIZE as its number; no other entry.
    EXPECT_EQ(*dacl, L"D:(A;;0x100000;;;WD)");
}

} // namespace
} // namespace quorvel
