/*
 * Checks that AddressText writes IPv4 addresses in dotted form and IPv6 addresses in the
 * compressed lower-case form of RFC 5952, with a scope added after a percent sign. It also checks
 * that BracketedAddressText puts brackets around IPv6 text only. Each table row carries a name,
 * which gtest uses both to print the row and to name its test.
 */
#include "net/AddressText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

struct TTextCase {
    const char* name;
    TIPAddress address;
    const char* text;
    // Without this, gtest would print a failing row as the raw bytes of the struct; with it, the
    // row shows its name.
    friend void PrintTo(const TTextCase& c, std::ostream* os) { *os << c.name; }
};

class AddressTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(AddressTextTest, WritesTheShortestStandardForm) {
    EXPECT_EQ(AddressText(GetParam().address), GetParam().text);
}

// The last argument makes each row's name its test name, for example
// Addresses/AddressTextTest.WritesTheShortestStandardForm/Loopback, so every name must be unique
// and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTextTest,
    ::testing::Values(
        TTextCase{"IPv4", MakeIPv4Address(192, 0, 2, 7), "192.0.2.7"},
        TTextCase{"IPv4Extremes", MakeIPv4Address(255, 0, 0, 255), "255.0.0.255"},
        TTextCase{"Unspecified", MakeIPv6Address({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        TTextCase{"Loopback", MakeIPv6Address({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        TTextCase{"RunInTheMiddle", MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}),
                  "2001:db8::1"},
        TTextCase{"RunAtTheEnd", MakeIPv6Address({0xfe80, 0, 0, 0, 0, 0, 0, 0}), "fe80::"},
        // RFC 5952 4.2.2: one zero group stays as it is.
        TTextCase{"OneZeroGroup", MakeIPv6Address({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}),
                  "2001:db8:0:1:1:1:1:1"},
        // 4.2.3: of two runs the longer, and of runs as long the first.
        TTextCase{"LongerRunWins", MakeIPv6Address({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
        TTextCase{"FirstOfEqualRuns", MakeIPv6Address({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}),
                  "2001:db8::1:0:0:1"},
        // 4.3: lower case, no leading zeros.
        TTextCase{"LowerCase", MakeIPv6Address({0xABCD, 0xEF, 0x0A, 1, 2, 3, 4, 5}),
                  "abcd:ef:a:1:2:3:4:5"},
        TTextCase{"Scope", MakeIPv6Address({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 3), "fe80::1%3"}),
    [](const ::testing::TestParamInfo<TTextCase>& testCase) { return testCase.param.name; });

// Brackets let an IPv6 address, which is full of colons, stand in front of a :port suffix without
// ambiguity.
TEST(BracketedAddressTextTest, OnlyIPv6IsBracketed) {
    EXPECT_EQ(BracketedAddressText(MakeIPv4Address(127, 0, 0, 1)), "127.0.0.1");
    EXPECT_EQ(BracketedAddressText(MakeIPv6Address({0, 0, 0, 0, 0, 0, 0, 1})), "[::1]");
}

} // namespace
} // namespace quorvel
