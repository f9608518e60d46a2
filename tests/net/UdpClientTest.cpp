/*
 * Exercises TIdUDPClient in three setups: real loopback sockets, a scripted socket layer, and a
 * layer that fails every call. All of them use a fake resolver that maps names to addresses. The
 * fixture registers a TLoopbackUdpSocket peer as peer.test, so a test sends through the client and
 * reads what reached the peer, or has the peer reply to the source port it saw. The tests fix that
 * the client activates on first send and resolves the host on every send. They also cover which
 * timeout bounds a receive, that broadcast applies to IPv4 only, and how failures map onto
 * EIdSocketError and EIdPackageSizeTooBig with their exact messages.
 */
#include "net/UdpClient.h"
#include "net/IdException.h"
#include "tests/support/Fakes.h"
#include "tests/support/LoopbackUdpSocket.h"
#include "tests/support/ScriptedDatagramSocket.h"
#include "tests/support/SystemSockets.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorvel {
namespace {

using test::kLoopback;
using test::SystemDatagramSocket;
using test::TFakeResolver;
using test::TLoopbackUdpSocket;

// Waits that should succeed are long, so a slow machine does not fail them. kShortWaitMs is for
// waits that must time out, kept short so the suite stays quick.
constexpr int kArrivalWaitMs = 5'000;
constexpr int kShortWaitMs = 30;

class UdpClientTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so resolver is ready and peer already has
    // its port.
    UdpClientTest() {
        resolver.Add("peer.test", kLoopback);
        resolver.Add("loopback-broadcast.test", MakeIPv4Address(127, 255, 255, 255));
        client.SetHost("peer.test");
        client.SetPort(peer.Port());
    }

    TFakeResolver resolver;
    TLoopbackUdpSocket peer;
    // Declared after resolver, which it holds by reference. The resolver is therefore built before
    // the client and destroyed after it.
    TIdUDPClient client{resolver, SystemDatagramSocket()};
};

TEST_F(UdpClientTest, StartsInactiveWithNoReceiveLimit) {
    TIdUDPClient fresh(resolver, SystemDatagramSocket());
    EXPECT_FALSE(fresh.Active());
    EXPECT_EQ(fresh.ReceiveTimeout(), -2);
    EXPECT_EQ(fresh.Port(), 0);
    EXPECT_FALSE(fresh.BroadcastEnabled());
}

TEST_F(UdpClientTest, SendingOpensTheSocketAndResolvesTheHostEveryTime) {
    const std::uint8_t first[] = {1, 2, 3};
    // An inactive client opens its socket on the first send, and the call returns the address
    // actually sent to.
    EXPECT_EQ(client.SendBuffer(first), kLoopback);
    EXPECT_TRUE(client.Active());
    const std::optional<test::TDatagram> got = peer.Receive(kArrivalWaitMs);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->bytes, std::vector<std::uint8_t>(std::begin(first), std::end(first)));
    EXPECT_EQ(got->address, kLoopback);

    // A new host is taken at the next send, on the same socket.
    TLoopbackUdpSocket secondPeer;
    // The port is changed and the name registered again. Lookups() reaching 2 after two sends
    // shows that the client looked up the host at each send rather than keeping the first answer.
    resolver.Add("peer.test", kLoopback);
    client.SetPort(secondPeer.Port());
    client.SendBuffer(first);
    const std::optional<test::TDatagram> again = secondPeer.Receive(kArrivalWaitMs);
    ASSERT_TRUE(again.has_value());
    // The same source port seen at both peers shows the socket opened by the first send was
    // reused.
    EXPECT_EQ(again->port, got->port);
    EXPECT_EQ(resolver.Lookups(), 2);
}

TEST_F(UdpClientTest, ReceivingReadsAtMostTheBufferAndNamesTheSender) {
    const std::uint8_t hello[] = {0};
    client.SendBuffer(hello);
    const std::optional<test::TDatagram> request = peer.Receive(kArrivalWaitMs);
    ASSERT_TRUE(request.has_value());
    std::vector<std::uint8_t> longer(60);
    for (std::size_t i = 0; i < longer.size(); ++i) {
        longer[i] = static_cast<std::uint8_t>(i);
    }
    // The peer answers to the client's source port, taken from the request it received.
    peer.SendTo(longer, request->port);

    std::vector<std::uint8_t> buffer(48, 0xAA);
    TIPAddress sender;
    std::uint16_t senderPort = 0;
    // A 60-byte datagram read into a 48-byte buffer returns 48 and fills the buffer with the first
    // 48 bytes. The silent wait that follows shows the other 12 bytes never arrive in a later
    // read.
    EXPECT_EQ(client.ReceiveBuffer(buffer, sender, senderPort, kArrivalWaitMs), 48u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(longer.begin(), longer.begin() + 48));
    EXPECT_EQ(sender, kLoopback);
    EXPECT_EQ(senderPort, peer.Port());

    // Nothing more is silence; an empty datagram is a datagram, with its sender.
    EXPECT_EQ(client.ReceiveBuffer(buffer, sender, senderPort, kShortWaitMs), std::nullopt);
    peer.SendTo({}, request->port);
    EXPECT_EQ(client.ReceiveBuffer(buffer, sender, senderPort, kArrivalWaitMs), 0u);
    EXPECT_EQ(senderPort, peer.Port());
}

TEST_F(UdpClientTest, TheReceiveTimeoutIsTheWaitWhenNoneIsGiven) {
    // No wait is passed to the call below, so the stored 30 ms timeout is what must end it.
    client.SetReceiveTimeout(kShortWaitMs);
    std::vector<std::uint8_t> buffer(48);
    TIPAddress sender;
    std::uint16_t senderPort = 1;
    EXPECT_EQ(client.ReceiveBuffer(buffer, sender, senderPort), std::nullopt);
}

TEST_F(UdpClientTest, ActivatingAndDeactivatingTwiceChangesNothing) {
    client.SetActive(true);
    client.SetActive(true);
    EXPECT_TRUE(client.Active());
    client.SetActive(false);
    client.SetActive(false);
    EXPECT_FALSE(client.Active());
}

TEST_F(UdpClientTest, AHostThatDoesNotResolveIsReportedAndOpensNothing) {
    // nowhere.test was never added to the fake resolver, so the lookup finds nothing.
    client.SetHost("nowhere.test");
    const std::uint8_t byte[] = {0};
    try {
        client.SendBuffer(byte);
        FAIL() << "no error";
    } catch (const EIdSocketError& error) {
        // Every socket error reads "Socket Error # ", then the number, then CR LF, then the text.
        EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
    }
    // The lookup happens before any socket is opened, so a name that fails leaves the client
    // inactive.
    EXPECT_FALSE(client.Active());
}

TEST_F(UdpClientTest, ADatagramTooLargeForUdpIsPackageSizeTooBig) {
    // 70,000 bytes is more than the 16-bit UDP length field can describe.
    const std::vector<std::uint8_t> huge(70'000);
    try {
        client.SendBuffer(huge);
        FAIL() << "no error";
    } catch (const EIdPackageSizeTooBig& error) {
        EXPECT_STREQ(error.what(), "Package Size Too Big.");
    }
}

// 127.255.255.255 is the broadcast address of the loopback interface, so
// these datagrams never leave the machine.
TEST_F(UdpClientTest, BroadcastNeedsBroadcastEnabledAndItAppliesToAnOpenSocket) {
    // Without broadcast enabled, the system refuses a send to a broadcast address: EACCES on
    // POSIX, WSAEACCES on Windows.
    client.SetHost("loopback-broadcast.test");
    const std::uint8_t byte[] = {0};
    try {
        client.SendBuffer(byte);
        FAIL() << "no error";
    } catch (const EIdSocketError& error) {
#ifdef _WIN32
        // The system's own number and text; the text is Windows' to word.
        EXPECT_EQ(error.ErrorNumber(), WSAEACCES);
        const std::string prefix = "Socket Error # " + std::to_string(WSAEACCES) + "\r\n";
        const std::string message = error.what();
        // Only the prefix is fixed. The rest must be present and must not end in a newline, so any
        // line break the system text ended with has been removed.
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size());
        EXPECT_NE(message.back(), '\n');
#else
        EXPECT_EQ(error.ErrorNumber(), EACCES);
        EXPECT_EQ(std::string(error.what()),
                  "Socket Error # " + std::to_string(EACCES) + "\r\n" + std::strerror(EACCES));
#endif
    }
    // The refused send still opened the socket, so the setting that follows applies to a socket
    // that is already open.
    ASSERT_TRUE(client.Active());
    client.SetBroadcastEnabled(true);
    EXPECT_NO_THROW(client.SendBuffer(byte));

    // This client enables broadcast before it has any socket, so the setting has to take effect
    // when the socket opens.
    TIdUDPClient fromTheStart(resolver, SystemDatagramSocket());
    fromTheStart.SetHost("loopback-broadcast.test");
    fromTheStart.SetPort(peer.Port());
    fromTheStart.SetBroadcastEnabled(true);
    EXPECT_NO_THROW(fromTheStart.SendBuffer(byte));
}

// A system without IPv6: the client opens the IPv4 socket alone, and a send
// goes to the first address of a family it has.
TEST(UdpClientFamiliesTest, AFamilyTheSystemLacksIsPassedOver) {
    test::TFakeMonotonicClock clock;
    test::TScriptedDatagramSocket sockets(clock);
    // The scripted layer refuses to open an IPv6 socket, as a host without IPv6 would.
    sockets.LackFamily(TAddressFamily::IPv6);
    TFakeResolver resolver;
    // The IPv6 address comes first, so a send reaching the IPv4 one shows the client skipped the
    // address it could not use rather than taking the first.
    resolver.Add("dual.test", std::vector{test::kLoopbackIPv6, kLoopback});
    TIdUDPClient client(resolver, sockets);
    client.SetHost("dual.test");
    const std::uint8_t byte[] = {1};
    EXPECT_EQ(client.SendBuffer(byte), kLoopback);
    EXPECT_TRUE(client.Active());
    ASSERT_EQ(sockets.Sent().size(), 1u);
    EXPECT_EQ(sockets.Sent()[0].address, kLoopback);

    // An address of that family alone fails with the system's word for it.
    resolver.Add("six.test", test::kLoopbackIPv6);
    client.SetHost("six.test");
    EXPECT_THROW(
        try { client.SendBuffer(byte); } catch (const EIdSocketError& error) {
            EXPECT_EQ(error.ErrorNumber(), 97);
            // Rethrowing lets the outer EXPECT_THROW check the exception's type after the inner
            // checks have run. Without the rethrow it would see no exception and fail.
            throw;
        },
        EIdSocketError);
}

// IPv6 has no broadcast, and Windows may refuse the setting on its socket.
TEST(UdpClientFamiliesTest, BroadcastIsTheIPv4SocketsAlone) {
    test::TFakeMonotonicClock clock;
    test::TScriptedDatagramSocket sockets(clock);
    TFakeResolver resolver;
    TIdUDPClient client(resolver, sockets);
    client.SetBroadcastEnabled(true);
    client.SetActive(true);
    // The count rises by one per change, not per socket, because only the IPv4 socket is given the
    // setting.
    EXPECT_EQ(sockets.BroadcastSettings(), 1);
    client.SetBroadcastEnabled(false);
    EXPECT_EQ(sockets.BroadcastSettings(), 2);
}

TEST(GetAddrInfoResolverTest, NumericAddressesOfBothFamiliesAreReadWithoutALookup) {
    IResolver& resolver = test::SystemResolver();
    using TFound = std::vector<TIPAddress>;
    EXPECT_EQ(resolver.Resolve("127.0.0.1").Value(), TFound{kLoopback});
    EXPECT_EQ(resolver.Resolve("192.0.2.7").Value(), TFound{MakeIPv4Address(192, 0, 2, 7)});
    EXPECT_EQ(resolver.Resolve("::1").Value(), TFound{test::kLoopbackIPv6});
    // Upper-case hex is accepted and parses to the same groups as lower case would.
    EXPECT_EQ(resolver.Resolve("2001:DB8::7").Value(),
              TFound{MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 7})});
    // An empty name gives an empty list, not an error.
    EXPECT_EQ(resolver.Resolve("").Value(), TFound{});
}

// Sockets that fail every call the way a test tells them to.
class TFailingSockets final : public IDatagramSocket {
public:
    explicit TFailingSockets(TSystemError error) : error_(std::move(error)) {}
    // Opening and binding succeed, so activation gets as far as the calls that fail.
    TSystemResult<TSocketHandle> Open(TAddressFamily) override { return TSocketHandle{3}; }
    TSystemResult<void> BindToAnyPort(TSocketHandle, TAddressFamily) override { return {}; }
    void Close(TSocketHandle) override {}
    TSystemResult<void> SetBroadcast(TSocketHandle, bool) override { return error_; }
    TSystemResult<std::size_t> SendTo(TSocketHandle, const TIPAddress&, std::uint16_t,
                                      std::span<const std::uint8_t>) override {
        return error_;
    }
    TSystemResult<TReceivedDatagram> ReceiveFrom(std::span<const TSocketHandle>,
                                                 std::span<std::uint8_t>, int) override {
        return error_;
    }

private:
    TSystemError error_;
};

// What the system says of a failed call becomes the design's error, with the
// system's number and text, whichever call it was.
TEST(UdpClientErrorsTest, TheSystemsFailuresBecomeTheDesignsErrors) {
    TFakeResolver resolver;
    const std::uint8_t byte[] = {1};
    std::uint8_t buffer[4] = {};
    TIPAddress sender;
    std::uint16_t senderPort = 0;

    // The first send opens and binds the socket, then fails at SendTo. The receive and the
    // broadcast setting then meet the same error on the open socket.
    TFailingSockets failing({10'055, "No buffer space available."});
    TIdUDPClient client(resolver, failing);
    client.SetHost("127.0.0.1");
    EXPECT_THROW(
        try { client.SendBuffer(byte); } catch (const EIdSocketError& error) {
            EXPECT_EQ(error.ErrorNumber(), 10'055);
            EXPECT_STREQ(error.what(), "Socket Error # 10055\r\nNo buffer space available.");
            throw;
        },
        EIdSocketError);
    EXPECT_THROW(client.ReceiveBuffer(buffer, sender, senderPort, 10), EIdSocketError);
    EXPECT_THROW(client.SetBroadcastEnabled(true), EIdSocketError);

    // A failure marked TKind::MessageTooLong is expected as EIdPackageSizeTooBig rather than as a
    // plain socket error.
    TFailingSockets tooLong({90, "Message too long", TSystemError::TKind::MessageTooLong});
    TIdUDPClient sender2(resolver, tooLong);
    sender2.SetHost("127.0.0.1");
    EXPECT_THROW(sender2.SendBuffer(byte), EIdPackageSizeTooBig);

    // A lookup the system could not make is a socket error too, not a name
    // that does not exist.
    resolver.FailWith(TSystemError{11002, "Non-authoritative host not found."});
    EXPECT_THROW(
        try { client.SendBuffer(byte); } catch (const EIdSocketError& error) {
            // The number is the resolver's own, passed through unchanged.
            EXPECT_EQ(error.ErrorNumber(), 11002);
            throw;
        },
        EIdSocketError);
}

} // namespace
} // namespace quorvel
