/*
 * Checks IsPlainHostName against names it must take and names it must refuse, and against the
 * 253-character bound on a whole name.
 */
#include "platform/ServerHostName.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace quorvel {
namespace {

TEST(ServerHostNameTest, TakesPlainHostNamesOnly) {
    // A label of 63 characters is the longest one taken; the last refused name adds one character
    // to it.
    const std::string label63(63, 'a');
    for (const std::string& host : std::initializer_list<std::string>{
             "pool.ntp.org", "0.pool.ntp.org", "North-America.Pool.NTP.org", "127.0.0.7",
             "localhost", label63 + ".example"}) {
        EXPECT_TRUE(IsPlainHostName(host)) << host;
    }
    // Refused here: empty names and empty labels, a dot at either end, a hyphen at a label's edge,
    // spaces, punctuation, colons, path text, a trailing newline and bytes outside letters, digits
    // and hyphens.
    for (const std::string& host : std::initializer_list<std::string>{
             "", ".", "pool..ntp.org", ".pool.ntp.org", "pool.ntp.org.", "-pool.ntp.org",
             "pool-.ntp.org", "pool.ntp.org;reboot", "pool ntp.org", "pool.ntp.org,0x9", "::1",
             "/etc/passwd", "pool.ntp.org\n", "p\xc3\xb6ol.ntp.org", label63 + "a.example"}) {
        EXPECT_FALSE(IsPlainHostName(host)) << host;
    }
    // 253 characters at most in all.
    std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // Three labels of 63 characters, three dots and 61 characters make 189 + 3 + 61 = 253; one
    // more character is refused even though no label then passes 63.
    EXPECT_EQ(longest.size(), 253U);
    EXPECT_TRUE(IsPlainHostName(longest));
    EXPECT_FALSE(IsPlainHostName(longest + "b"));
}

} // namespace
} // namespace quorvel
