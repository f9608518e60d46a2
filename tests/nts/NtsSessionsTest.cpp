/*
 * Checks that NTS sessions exist only for the configured NTS servers, one shared session per name,
 * and that a key exchange that cannot be had fails with a reason instead of giving a target. A
 * fake connector refuses every connection and counts its tries. A fake resolver gives nts.test two
 * addresses and gone.test none.
 */
#include "nts/NtsSessions.h"
#include "nts/NtsError.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A server that is not there: every connection refused at once.
class TRefusingConnector final : public IStreamConnector {
public:
    // Counts tries and keeps the port, so the test can see one attempt per resolved address, all
    // on the configured port.
    TSystemResult<TSocketHandle> BeginConnect(const TIPAddress&, std::uint16_t port) override {
        ++attempts;
        lastPort = port;
        // The message text reappears in parentheses in the failure text the session reports.
        return TSystemError{111, "Connection refused"};
    }
    TSystemResult<TSocketHandle> Connected(TSocketHandle socket) override { return socket; }
    TSystemResult<std::vector<std::size_t>> Wait(std::span<const TSocketHandle>, TStreamWait,
                                                 int) override {
        return std::vector<std::size_t>{};
    }
    void Close(TSocketHandle) override {}
    std::uint16_t lastPort = 0;
    int attempts = 0;
};

class NtsSessionsTest : public testing::Test {
protected:
    NtsSessionsTest() {
        // One IPv6 and one IPv4 address give two connection attempts; gone.test is never added, so
        // its lookup finds no address.
        resolver_.Add("nts.test",
                      std::vector<TIPAddress>{MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}),
                                              MakeIPv4Address(127, 0, 0, 1)});
    }

    test::TFakeResolver resolver_;
    TRefusingConnector connector_;
    TSteadyMonotonicClock clock_;
    // Only these two names get sessions; 4460 is the key exchange port that the refusal text
    // names.
    TNtsSessions sessions_{{"nts.test", "gone.test"}, 4460, {resolver_, connector_, clock_}};
};

TEST_F(NtsSessionsTest, OnlyTheNtsServersHaveASessionAndEachKeepsItsOwn) {
    EXPECT_EQ(sessions_.For("pool.ntp.org"), nullptr);
    const std::shared_ptr<INtpAuthenticator> session = sessions_.For("nts.test");
    ASSERT_NE(session, nullptr);
    // A second lookup of the same name hands back the same session object, so its state lasts from
    // one query to the next.
    EXPECT_EQ(sessions_.For("nts.test"), session);
    EXPECT_NE(sessions_.For("gone.test"), session);
    EXPECT_EQ(session->VerifiedName(), "nts.test");
}

TEST_F(NtsSessionsTest, AKeyExchangeThatCannotBeHadSaysWhyAndNeverFallsBack) {
    const TAuthenticationTarget refused = sessions_.For("nts.test")->Prepare();
    EXPECT_EQ(std::get<TAuthenticationFailure>(refused),
              (TAuthenticationFailure{TAuthenticationProblem::KeyExchangeFailed,
                                      "NTS key exchange with nts.test failed: no connection to "
                                      "its port 4460 (Connection refused)"}));
    EXPECT_EQ(connector_.lastPort, 4460);
    // Each of the server's addresses in turn, before it gives up.
    EXPECT_EQ(connector_.attempts, 2);
    const TAuthenticationTarget gone = sessions_.For("gone.test")->Prepare();
    EXPECT_EQ(std::get<TAuthenticationFailure>(gone).text,
              "NTS key exchange with gone.test failed: its name has no address");
}

} // namespace
} // namespace quorvel
