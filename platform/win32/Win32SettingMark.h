#pragma once

#include "platform/SettingMark.h"

#include <string>
#include <vector>

namespace quorvel {

// A lock file beside the state file (%LOCALAPPDATA%\Quorvel, else the
// fallback in the user's temporary folder), locked with LockFileEx for the
// whole of a setting: the system lets go of it when the handle closes, also
// when the window crashes. A file whose owner is not the user the program
// runs as, or that is no plain file, is not used.
class TWin32SettingMark final : public ISettingMark {
public:
    static constexpr const wchar_t* kFileName = L"setting.lock";

    TWin32SettingMark();
    // In these folders, the first that can be used; each made when missing.
    explicit TWin32SettingMark(std::vector<std::wstring> folders);

    TSettingMarkTaken Take() override;

private:
    std::vector<std::wstring> folders_;
};

} // namespace quorvel
