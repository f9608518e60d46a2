/*
 * Checks the reader of the kernel's boot identity. Reading the real file must give its contents
 * less the final newline, and reading twice must give the same value. A missing file must give no
 * identity. BootIdentityFromText must accept only one line of lowercase hexadecimal digits and
 * dashes.
 */
#include "platform/posix/ProcBootIdentity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quorvel {
namespace {

TEST(ProcBootIdentityTest, IsTheKernelsIdentityForThisStart) {
    // The whole file is read into text through istreambuf_iterator, so the comparison below sees
    // every byte, newline included.
    std::ifstream kernel{std::string(TProcBootIdentity::kPath)};
    const std::string text{std::istreambuf_iterator<char>(kernel), {}};
    const std::optional<std::string> identity = TProcBootIdentity().Read();
    ASSERT_TRUE(identity);
    // Identity plus "\n" must equal the file, so exactly one trailing newline is dropped.
    EXPECT_EQ(*identity + "\n", text);
    // 36 characters: 32 hexadecimal digits and 4 dashes.
    EXPECT_EQ(identity->size(), 36U) << "a UUID";
    EXPECT_EQ(TProcBootIdentity().Read(), identity);
}

TEST(ProcBootIdentityTest, NoFileIsNoIdentity) {
    EXPECT_EQ(TProcBootIdentity("/nonexistent/boot_id").Read(), std::nullopt);
}

struct TTextCase {
    const char* text;
    const char* identity; // none: not an identity
};

class BootIdentityTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(BootIdentityTextTest, IsOneLineOfHexadecimalDigitsAndDashes) {
    const std::optional<std::string> identity = BootIdentityFromText(GetParam().text);
    if (GetParam().identity == nullptr) {
        EXPECT_EQ(identity, std::nullopt);
    } else {
        EXPECT_EQ(identity, GetParam().identity);
    }
}

// The trailing newline is optional. Empty text, a bare newline, short uppercase text, an inner
// space, a second newline and a 65-character run are all refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, BootIdentityTextTest,
    ::testing::Values(
        TTextCase{"6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21\n", "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21"},
        TTextCase{"6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21", "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21"},
        TTextCase{"", nullptr}, TTextCase{"\n", nullptr}, TTextCase{"6E1F7A52\n", nullptr},
        TTextCase{"6e1f 7a52\n", nullptr}, TTextCase{"6e1f7a52\n\n", nullptr},
        TTextCase{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0", nullptr}));

} // namespace
} // namespace quorvel
