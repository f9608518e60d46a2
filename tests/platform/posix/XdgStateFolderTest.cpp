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
    EXPECT_EQ(XdgStateFolder(c.xdgStateHome, c.home), c.folder);
}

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

} // namespace
} // namespace quorvel
