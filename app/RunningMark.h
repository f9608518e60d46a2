#pragma once

namespace quorvel {

// While it lives, the installer and the uninstaller can see that the window
// program runs, and ask the user to close it rather than leave a running
// file behind. On Windows a named mutex that every session sees; elsewhere
// the package manager needs nothing of the kind and it holds nothing.
class TRunningMark {
public:
    // The name the installer's scripts look for.
    static constexpr const wchar_t* kMutexName = L"Global\\Quorvel-Running";

    TRunningMark();
    ~TRunningMark();
    TRunningMark(const TRunningMark&) = delete;
    TRunningMark& operator=(const TRunningMark&) = delete;

private:
    void* handle_ = nullptr;
};

} // namespace quorvel
