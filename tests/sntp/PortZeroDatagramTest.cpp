#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace quorvel {
namespace {

using namespace quorvel::test;

// Sends a UDP datagram from source port 0, which no ordinary socket can do:
// the header is written by hand on a raw socket (root only).
bool SendFromPortZero(std::uint16_t toPort, std::span<const std::uint8_t> payload) {
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (raw < 0) {
        return false;
    }
    std::vector<std::uint8_t> datagram(8 + payload.size());
    const std::uint16_t length = htons(static_cast<std::uint16_t>(datagram.size()));
    const std::uint16_t port = htons(toPort);
    std::memcpy(&datagram[2], &port, 2);
    std::memcpy(&datagram[4], &length, 2);
    // Source port and checksum stay 0: no checksum is allowed over IPv4.
    std::copy(payload.begin(), payload.end(), datagram.begin() + 8);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent =
        ::sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(datagram.size());
    ::close(raw);
    return sent;
}

TEST(PortZeroDatagramTest, ADatagramFromPortZeroIsNotSilence) {
    const TLocalTime t1{{2024, 3, 10}, 10, 0, 0, 0};
    const TLocalTime t3{{2024, 3, 10}, 10, 0, 5, 20};
    TFixedTimeZone zone{0};
    TFakeResolver resolver;
    TScriptedClock clock({t1.Value(), t1.Value()});
    TFakeNtpServer server;
    bool forged = false;
    server.Serve([&](const TReceivedRequest& request, TFakeNtpServer& s) {
        TReplyContent content;
        content.receive = NtpTimestampAt(t3, 0);
        content.transmit = NtpTimestampAt(t3, 0);
        const std::vector<std::uint8_t> reply = MakeReply(request.Transmit(), content);
        // First a perfect copy of the reply, but from port 0; then the real one.
        forged = SendFromPortZero(request.clientPort, reply);
        s.Send(reply, request.clientPort);
    });
    TSteadyMonotonicClock waitClock;
    TIdSNTP client(clock, zone, resolver, test::SystemDatagramSocket(), waitClock);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.SetReceiveTimeout(5'000);
    const TQueryOutcome result = client.Ask();
    server.Stop();
    if (!forged) {
        GTEST_SKIP() << "no raw socket here: sending from port 0 needs root";
    }
    EXPECT_NEAR(result.ServerTime().value_or(0), t3.Value(), kSameTimeDays);
    EXPECT_EQ(result.rejected.Of(TReplyRejection::WrongSender), 1U);
}

} // namespace
} // namespace quorvel
