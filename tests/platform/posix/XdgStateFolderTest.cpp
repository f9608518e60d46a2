/*
 * Tests XdgStateFolder and XdgRuntimeFolder, which build the program's folder from environment
 * values. An absolute state home is used directly; otherwise an absolute home gives
 * home/.local/state. The runtime directory falls back to /run/user/ followed by the user id. Each
 * result ends in "/quorvel".
 */
#include "platform/posix/XdgStateFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TFolderCase {
    const char* xdgStateHome;
    const char* home;
    const char* folder;
};

class XdgStateFolderTest : public ::testing::TestWithParam<TFolderCase> {};

TEST_P(XdgStateFolderTest, FollowsTheBaseDirectoryRule) {
    const TFolderCase& c = GetParam();
    // An empty result means no folder can be named.
    EXPECT_EQ(XdgStateFolder(c.xdgStateHome, c.home), c.folder);
}

// Trailing slashes are collapsed before the name is added, so "/var/state//" gives
// "/var/state/quorvel" and "/" gives "/quorvel". The same holds for a home of "/home/ann/".
// Relative and "~" values count as unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, XdgStateFolderTest,
    ::testing::Values(TFolderCase{"/var/state", "/home/ann", "/var/state/quorvel"},
                      TFolderCase{"/var/state/", "/home/ann", "/var/state/quorvel"},
                      TFolderCase{"/var/state//", "", "/var/state/quorvel"},
                      TFolderCase{"/", "/home/ann", "/quorvel"},
                      // Unset or empty, and not absolute: as if unset.
                      TFolderCase{"", "/home/ann", "/home/ann/.local/state/quorvel"},
                      TFolderCase{"state", "/home/ann", "/home/ann/.local/state/quorvel"},
                      TFolderCase{"~/state", "/home/ann/", "/home/ann/.local/state/quorvel"},
                      TFolderCase{"", "/", "/.local/state/quorvel"},
                      // Nothing absolute to go by: no folder at all.
                      TFolderCase{"", "", ""}, TFolderCase{"state", "home/ann", ""}));

struct TRuntimeCase {
    const char* xdgRuntimeDir;
    const char* folder;
};

class XdgRuntimeFolderTest : public ::testing::TestWithParam<TRuntimeCase> {};

TEST_P(XdgRuntimeFolderTest, FallsBackToTheLoginManagersFolder) {
    // User id 1000 gives the fallback /run/user/1000/quorvel.
    EXPECT_EQ(XdgRuntimeFolder(GetParam().xdgRuntimeDir, 1000), GetParam().folder);
}

// Empty and relative values both fall back; an absolute one keeps its path less trailing slashes.
INSTANTIATE_TEST_SUITE_P(Cases, XdgRuntimeFolderTest,
                         ::testing::Values(TRuntimeCase{"/run/user/1000", "/run/user/1000/quorvel"},
                                           TRuntimeCase{"/tmp/rt//", "/tmp/rt/quorvel"},
                                           TRuntimeCase{"", "/run/user/1000/quorvel"},
                                           TRuntimeCase{"rt", "/run/user/1000/quorvel"}));

} // namespace
} // namespace quorvel
