/*
 * Table tests of WhyUntrusted and WhyParentUntrusted. Each judges a path from its kind, owner and
 * mode bits against the calling user's id. Each returns nothing when the path is trusted, or the
 * path, a space and a reason. The state path must also be of a wanted kind. The parent check takes
 * no wanted kind and accepts a root-owned or sticky folder where the state check would not.
 */
#include "platform/posix/StateTrust.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using TKind = TPathFacts::TKind;
// The user id passed as the caller in every case; owners 0 and kMe + 1 count as other users.
constexpr unsigned kMe = 1000;

struct TTrustCase {
    const char* name;
    // Kind, owner id and mode bits, as the check receives them instead of from a real stat.
    TPathFacts facts;
    // The kind the state path must be; the parent test passes none of it.
    TKind wanted;
    // Empty: trusted.
    const char* why;
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const TTrustCase& c, std::ostream* out) {
    *out << c.name;
}

class StateTrustTest : public ::testing::TestWithParam<TTrustCase> {};

TEST_P(StateTrustTest, TrustsOnlyWhatNoOtherUserCouldHaveWritten) {
    const TTrustCase& c = GetParam();
    const std::optional<std::string> why = WhyUntrusted("/s/quorvel", c.facts, c.wanted, kMe);
    if (c.why == nullptr) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        // The reason follows the path and one space.
        EXPECT_EQ(why, std::string("/s/quorvel ") + c.why);
    }
}

// Any group or other write bit is refused, even with the sticky bit (01777), while 0755 and 0444
// are accepted. A link is refused whatever its mode. Wanting a file but finding a folder gives "is
// a directory", while any other kind gives "is not a file".
INSTANTIATE_TEST_SUITE_P(
    Cases, StateTrustTest,
    ::testing::Values(
        TTrustCase{"OwnPrivateFolder", {TKind::Folder, kMe, 0700}, TKind::Folder, nullptr},
        TTrustCase{"OwnReadableFolder", {TKind::Folder, kMe, 0755}, TKind::Folder, nullptr},
        TTrustCase{"OwnPrivateFile", {TKind::File, kMe, 0600}, TKind::File, nullptr},
        TTrustCase{"OwnReadOnlyFile", {TKind::File, kMe, 0444}, TKind::File, nullptr},
        TTrustCase{"GroupWritableFolder",
                   {TKind::Folder, kMe, 0770},
                   TKind::Folder,
                   "can be written by other users"},
        TTrustCase{"WorldWritableStickyFolder",
                   {TKind::Folder, kMe, 01777},
                   TKind::Folder,
                   "can be written by other users"},
        TTrustCase{"WorldWritableFile",
                   {TKind::File, kMe, 0602},
                   TKind::File,
                   "can be written by other users"},
        TTrustCase{"FolderOfAnotherUser",
                   {TKind::Folder, 0, 0700},
                   TKind::Folder,
                   "belongs to another user"},
        TTrustCase{"FileOfAnotherUser",
                   {TKind::File, kMe + 1, 0600},
                   TKind::File,
                   "belongs to another user"},
        TTrustCase{"LinkedFolder", {TKind::Link, kMe, 0777}, TKind::Folder, "is a symbolic link"},
        TTrustCase{"FileWhereTheFolderShouldBe",
                   {TKind::File, kMe, 0600},
                   TKind::Folder,
                   "is not a folder"},
        TTrustCase{
            "FifoWhereTheFileShouldBe", {TKind::Other, kMe, 0600}, TKind::File, "is not a file"},
        TTrustCase{"FolderWhereTheFileShouldBe",
                   {TKind::Folder, kMe, 0700},
                   TKind::File,
                   "is a directory"}),
    [](const ::testing::TestParamInfo<TTrustCase>& c) { return std::string(c.param.name); });

class StateParentTrustTest : public ::testing::TestWithParam<TTrustCase> {};

TEST_P(StateParentTrustTest, TrustsAFolderAboveOnlyWhereNoOtherUserCanRenameInIt) {
    const TTrustCase& c = GetParam();
    const std::optional<std::string> why = WhyParentUntrusted("/run/user/1000", c.facts, kMe);
    if (c.why == nullptr) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        EXPECT_EQ(why, std::string("/run/user/1000 ") + c.why);
    }
}

// Root's folders are accepted here, and 01777 is accepted for root or the caller but not for
// another user. 0777 without the sticky bit and 0775 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateParentTrustTest,
    ::testing::Values(TTrustCase{"OwnPrivate", {TKind::Folder, kMe, 0700}, TKind::Folder, nullptr},
                      TTrustCase{"RootsReadable", {TKind::Folder, 0, 0755}, TKind::Folder, nullptr},
                      TTrustCase{"RootsSticky", {TKind::Folder, 0, 01777}, TKind::Folder, nullptr},
                      TTrustCase{"OwnSticky", {TKind::Folder, kMe, 01777}, TKind::Folder, nullptr},
                      TTrustCase{"OwnWorldWritable",
                                 {TKind::Folder, kMe, 0777},
                                 TKind::Folder,
                                 "can be written by other users"},
                      TTrustCase{"RootsGroupWritable",
                                 {TKind::Folder, 0, 0775},
                                 TKind::Folder,
                                 "can be written by other users"},
                      TTrustCase{"AnotherUsers",
                                 {TKind::Folder, kMe + 1, 0700},
                                 TKind::Folder,
                                 "belongs to another user"},
                      TTrustCase{"AnotherUsersSticky",
                                 {TKind::Folder, kMe + 1, 01777},
                                 TKind::Folder,
                                 "belongs to another user"},
                      TTrustCase{
                          "AFile", {TKind::File, kMe, 0700}, TKind::Folder, "is not a folder"}),
    [](const ::testing::TestParamInfo<TTrustCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace quorvel
