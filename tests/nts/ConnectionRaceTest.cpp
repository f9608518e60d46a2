/*
 * Checks two things: the order in which addresses are tried, taking one from each family in turn
 * with IPv6 first, and the race that starts connection attempts one after another and keeps the
 * first one to complete. TSimulatedConnector gives each address a fate: how long it takes, and
 * whether it connects. It shares the fixture's fake clock with the race, and its Wait moves that
 * clock forward. So each test can assert exact times at which attempts begin and end. Handles
 * count up from 10 in the order attempts are begun.
 */
#include "nts/ConnectionRace.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvel {
namespace {

const TIPAddress kV6a = MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
const TIPAddress kV6b = MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});
const TIPAddress kV4a = MakeIPv4Address(192, 0, 2, 1);
const TIPAddress kV4b = MakeIPv4Address(192, 0, 2, 2);

TEST(HappyEyeballsOrderTest, TakesTheFamiliesInTurnIPv6First) {
    using TList = std::vector<TIPAddress>;
    EXPECT_EQ(HappyEyeballsOrder({kV4a, kV4b, kV6a, kV6b}), (TList{kV6a, kV4a, kV6b, kV4b}));
    EXPECT_EQ(HappyEyeballsOrder({kV4a, kV6a, kV6b}), (TList{kV6a, kV4a, kV6b}));
    EXPECT_EQ(HappyEyeballsOrder({kV4b, kV4a}), (TList{kV4b, kV4a}));
    EXPECT_EQ(HappyEyeballsOrder({}), TList{});
}

// Connections on a clock of the test's: each address completes, fails, or
// never answers at a time of its own, and Wait moves the clock to the first
// of those among the sockets it is given, or by its whole time-out.
class TSimulatedConnector final : public IStreamConnector {
public:
    // An address given no fate gets this default through fates[address] in BeginConnect, so it
    // never answers.
    struct TFate {
        std::int64_t afterMs = -1; // -1: never answers
        bool connects = true;
    };
    explicit TSimulatedConnector(test::TFakeMonotonicClock& clock) : clock_(clock) {}

    // The due time is absolute on the shared clock. An address begun at 250 with afterMs 10 is due
    // at 260, and -1 stays -1 (never).
    TSystemResult<TSocketHandle> BeginConnect(const TIPAddress& address, std::uint16_t) override {
        const TSocketHandle socket = next_++;
        begun.push_back({address, clock_.NowMs()});
        due_[socket] = fates[address].afterMs < 0 ? -1 : clock_.NowMs() + fates[address].afterMs;
        connects_[socket] = fates[address].connects;
        return socket;
    }
    // The error code and text here are what a refused race reports as its last error.
    TSystemResult<TSocketHandle> Connected(TSocketHandle socket) override {
        if (!connects_[socket]) {
            return TSystemError{111, "Connection refused"};
        }
        return socket;
    }
    TSystemResult<std::vector<std::size_t>> Wait(std::span<const TSocketHandle> sockets,
                                                 TStreamWait, int timeoutMs) override {
        // The clock stops at the earliest due socket, or after the whole time-out if none is due
        // sooner. std::max keeps a socket already past due from moving the clock back. At now 250
        // with timeout 150 and one socket due at 260, the clock advances by 10.
        std::int64_t until = clock_.NowMs() + timeoutMs;
        for (const TSocketHandle socket : sockets) {
            if (due_[socket] >= 0) {
                until = std::min(until, std::max(due_[socket], clock_.NowMs()));
            }
        }
        clock_.Advance(until - clock_.NowMs());
        std::vector<std::size_t> ready;
        // Ready entries are indices into the given span, not handles. A refused socket is also
        // reported ready, and Connected then tells it failed.
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (due_[sockets[i]] >= 0 && due_[sockets[i]] <= clock_.NowMs()) {
                ready.push_back(i);
            }
        }
        return ready;
    }
    void Close(TSocketHandle socket) override { closed.push_back(socket); }

    struct TBegun {
        TIPAddress address;
        std::int64_t atMs;
    };
    // Keyed by comparing the address bytes.
    std::map<TIPAddress, TFate, bool (*)(const TIPAddress&, const TIPAddress&)> fates{
        [](const TIPAddress& a, const TIPAddress& b) { return a.bytes < b.bytes; }};
    std::vector<TBegun> begun;
    std::vector<TSocketHandle> closed;

private:
    test::TFakeMonotonicClock& clock_;
    TSocketHandle next_ = 10;
    std::map<TSocketHandle, std::int64_t> due_;
    std::map<TSocketHandle, bool> connects_;
};

class ConnectionRaceTest : public testing::Test {
protected:
    std::optional<TSocketHandle> Race(std::vector<TIPAddress> addresses, std::int64_t deadlineMs,
                                      TConnectionRace::TLost& lost) {
        // Port 4460 is fixed. The race lives only for this one call, so the closes checked
        // afterwards are those made by the time it returns.
        TConnectionRace race(addresses, 4460, connector_, clock_, deadlineMs);
        return race.Next(lost);
    }
    test::TFakeMonotonicClock clock_;
    TSimulatedConnector connector_{clock_};
};

// IPv6 goes first, so handle 10 begins at 0 and never answers. Once kConnectionAttemptDelayMs
// passes with nothing ready, handle 11 begins and completes 10 ms later.
TEST_F(ConnectionRaceTest, ASilentFirstAddressCostsOnlyTheDelayBeforeTheNext) {
    connector_.fates[kV6a] = {-1, true};
    connector_.fates[kV4a] = {10, true};
    TConnectionRace::TLost lost;
    const std::optional<TSocketHandle> socket = Race({kV4a, kV6a}, 4'000, lost);
    ASSERT_TRUE(socket);
    ASSERT_EQ(connector_.begun.size(), 2u);
    EXPECT_EQ(connector_.begun[0].address, kV6a);
    EXPECT_EQ(connector_.begun[1].address, kV4a);
    EXPECT_EQ(connector_.begun[1].atMs, kConnectionAttemptDelayMs);
    EXPECT_EQ(clock_.NowMs(), kConnectionAttemptDelayMs + 10);
    // The silent attempt goes with the race; the winner is the caller's.
    EXPECT_EQ(connector_.closed, std::vector<TSocketHandle>{10});
    EXPECT_EQ(*socket, 11);
}

// Handle 11 begins after the delay and is due 100 ms later, which is before 900 ms. The later
// attempt wins.
TEST_F(ConnectionRaceTest, TheFirstToCompleteWinsEvenIfBegunLater) {
    connector_.fates[kV6a] = {900, true};
    connector_.fates[kV4a] = {100, true};
    TConnectionRace::TLost lost;
    EXPECT_EQ(Race({kV6a, kV4a}, 4'000, lost), 11);
    EXPECT_EQ(clock_.NowMs(), kConnectionAttemptDelayMs + 100);
}

// The first refusal at 5 ms starts the second attempt at once, not after the delay. Both fail, so
// Next returns nothing.
TEST_F(ConnectionRaceTest, AFailureStartsTheNextAtOnceAndTheLastErrorIsTold) {
    connector_.fates[kV6a] = {5, false};
    connector_.fates[kV4a] = {5, false};
    TConnectionRace::TLost lost;
    EXPECT_FALSE(Race({kV6a, kV4a}, 4'000, lost));
    ASSERT_EQ(connector_.begun.size(), 2u);
    EXPECT_EQ(connector_.begun[1].atMs, 5);
    ASSERT_TRUE(lost.lastError);
    EXPECT_EQ(lost.lastError->text, "Connection refused");
}

// Both attempts stay silent, so the clock stops exactly at the 1000 ms deadline. No error is told
// because none was reported, and both handles are closed.
TEST_F(ConnectionRaceTest, NothingOutlastsTheDeadline) {
    connector_.fates[kV6a] = {-1, true};
    connector_.fates[kV4a] = {-1, true};
    TConnectionRace::TLost lost;
    EXPECT_FALSE(Race({kV6a, kV4a}, 1'000, lost));
    EXPECT_EQ(clock_.NowMs(), 1'000);
    EXPECT_FALSE(lost.lastError);
    EXPECT_EQ(connector_.closed.size(), 2u);
}

// The first Next returns handle 10 at 10 ms. Calling Next again begins the IPv4 address at once
// and returns 11. A third call has no address left and returns nothing.
TEST_F(ConnectionRaceTest, AConnectionTheCallerCannotUseGivesWayToTheNext) {
    connector_.fates[kV6a] = {10, true};
    connector_.fates[kV4a] = {20, true};
    TConnectionRace race({kV6a, kV4a}, 4460, connector_, clock_, 4'000);
    TConnectionRace::TLost lost;
    EXPECT_EQ(race.Next(lost), 10);
    // The caller's handshake on it failed: the other address is begun at once.
    EXPECT_EQ(race.Next(lost), 11);
    EXPECT_EQ(connector_.begun[1].atMs, 10);
    EXPECT_FALSE(race.Next(lost));
}

} // namespace
} // namespace quorvel
