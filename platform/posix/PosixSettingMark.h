#pragma once

#include "platform/SettingMark.h"

#include <string>
#include <vector>

namespace quorvel {

// A lock file in the user's state folder, beside the state file, locked
// with flock for the whole of a setting: the kernel lets go of it when the
// descriptor closes, also when the window crashes. Used only while the
// folder and the file are the effective user's and writable by no one else
// (see StateTrust); where the state folder fails that, the user's runtime
// folder is tried as the state file tries it.
class TPosixSettingMark final : public ISettingMark {
public:
    static constexpr const char* kFileName = "setting.lock";

    // The folders come from the environment, read once here.
    TPosixSettingMark();
    // In these folders, the first that can be used; each is made when
    // missing, its parents too where makeParents.
    struct TFolder {
        std::string path;
        bool makeParents = false;
    };
    explicit TPosixSettingMark(std::vector<TFolder> folders);

    TSettingMarkTaken Take() override;

private:
    std::vector<TFolder> folders_;
};

} // namespace quorvel
