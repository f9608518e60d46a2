#include "net/IdException.h"
#include "net/UdpClient.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quorvel {
namespace {

using test::TFakeResolver;

// In a network namespace of its own, with the two ports the system may pick
// both taken, a socket cannot be bound. The child process keeps all of
// this away from the machine's own network settings.
TEST(UdpClientBindTest, ASocketThatCannotBeBoundIsCouldNotBindSocket) {
    constexpr int kPassed = 0;
    constexpr int kWrongOutcome = 1;
    constexpr int kNoNamespace = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            ::_exit(kNoNamespace);
        }
        const char kRange[] = "40000 40001";
        const int range = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY);
        if (range < 0 || ::write(range, kRange, sizeof kRange - 1) < 0) {
            ::_exit(kNoNamespace);
        }
        ::close(range);
        for (const std::uint16_t port : {40000, 40001}) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(port);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
                ::_exit(kNoNamespace);
            }
        }
        TFakeResolver resolver;
        TIdUDPClient client(resolver, test::SystemDatagramSocket());
        try {
            client.SetActive(true);
        } catch (const EIdCouldNotBindSocket& error) {
            const bool right = std::string(error.what()) ==
                                   "Could not bind socket. Address and port are already in use." &&
                               !client.Active();
            ::_exit(right ? kPassed : kWrongOutcome);
        } catch (...) {
        }
        ::_exit(kWrongOutcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no network namespace of our own here";
    }
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

} // namespace
} // namespace quorvel
