/*
 * Drives TIdUDPClient's activation into real bind refusals from the operating system. Each refusal
 * must become EIdCouldNotBindSocket with the system's errno and strerror text, and the client must
 * be left inactive. One test uses a forked child that takes a network namespace of its own and
 * fills its ephemeral port range. The parameterised test instead sends the IPv4 bind through
 * TBindingAt, either to a loopback port held by THeldPort or to an address the machine lacks. The
 * THeldPort must exist before the client activates, so the port is already taken when the bind
 * happens.
 */
#include "net/IdException.h"
#include "net/UdpClient.h"
#include "platform/posix/SocketErrorText.h"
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

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

using test::TFakeResolver;

// In a network namespace of its own, with the two ports the system may pick
// both taken, a socket cannot be bound. The child process keeps all of
// this away from the machine's own network settings.
TEST(UdpClientBindTest, ASocketThatCannotBeBoundIsCouldNotBindSocket) {
    // The child can only report through its exit status. kNoNamespace lets the parent tell a host
    // that refuses the setup apart from a real failure, and skip instead of failing.
    constexpr int kPassed = 0;
    constexpr int kWrongOutcome = 1;
    constexpr int kNoNamespace = 77;
    // After fork, gtest assertions in the child would not reach the parent, so the child ends with
    // _exit. That call also skips the atexit handlers and stdio buffers the child inherited.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            ::_exit(kNoNamespace);
        }
        // The range holds just two ports, and both are bound below. A bind that asks the system
        // for any port then finds none free and fails with EADDRINUSE. sizeof minus one leaves out
        // the terminating null.
        const char kRange[] = "40000 40001";
        // Opening or writing this file fails without privilege over the namespace, so that failure
        // is treated the same as having no namespace.
        const int range = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY);
        if (range < 0 || ::write(range, kRange, sizeof kRange - 1) < 0) {
            ::_exit(kNoNamespace);
        }
        ::close(range);
        // These sockets are not closed. They must stay bound until the client's bind has failed,
        // and the child's exit releases them.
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
            // Activation is where the client binds, so this is the call that must throw.
            client.SetActive(true);
        } catch (const EIdCouldNotBindSocket& error) {
            const bool right =
                std::string(error.what()) == "Could not bind socket. Address already in use" &&
                error.ErrorNumber() == EADDRINUSE && !client.Active();
            ::_exit(right ? kPassed : kWrongOutcome);
        } catch (...) {
        }
        ::_exit(kWrongOutcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so the test fails here rather than reading a
    // meaningless code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no network namespace of our own here";
    }
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

// The system's sockets, but the IPv4 one is bound where the case says, by
// the real call, so that the client meets a real refusal in the system's
// own words.
class TBindingAt : public IDatagramSocket {
public:
    // Only the pointer is kept, so the address string must outlive this object; the test rows pass
    // string literals.
    TBindingAt(const char* address, std::uint16_t port) : address_(address), port_(port) {}

    TSystemResult<TSocketHandle> Open(TAddressFamily family) override {
        return system_.Open(family);
    }
    TSystemResult<void> BindToAnyPort(TSocketHandle socket, TAddressFamily family) override {
        // Only IPv4 is bound at the chosen place. Other families bind exactly as the system layer
        // would.
        if (family != TAddressFamily::IPv4) {
            return system_.BindToAnyPort(socket, family);
        }
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port_);
        ::inet_pton(AF_INET, address_, &at.sin_addr);
        if (::bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&at), sizeof at) !=
            0) {
            // errno is copied at once, before SocketErrorText or any other call can overwrite it.
            const int number = errno;
            // The client turns this error into the EIdCouldNotBindSocket whose number and text the
            // test checks.
            return TSystemError{number, SocketErrorText(number)};
        }
        return {};
    }
    void Close(TSocketHandle socket) override { system_.Close(socket); }
    TSystemResult<void> SetBroadcast(TSocketHandle socket, bool enabled) override {
        return system_.SetBroadcast(socket, enabled);
    }
    TSystemResult<std::size_t> SendTo(TSocketHandle socket, const TIPAddress& address,
                                      std::uint16_t port,
                                      std::span<const std::uint8_t> buffer) override {
        return system_.SendTo(socket, address, port, buffer);
    }
    TSystemResult<TReceivedDatagram> ReceiveFrom(std::span<const TSocketHandle> sockets,
                                                 std::span<std::uint8_t> buffer,
                                                 int timeoutMs) override {
        return system_.ReceiveFrom(sockets, buffer, timeoutMs);
    }

private:
    // This default member initialiser runs before the constructor body. Every call not overridden
    // above is forwarded to it.
    IDatagramSocket& system_ = test::SystemDatagramSocket();
    const char* address_;
    std::uint16_t port_;
};

// A loopback port that a socket of the test holds for as long as it lives.
class THeldPort {
public:
    // Port zero asks the system for a free loopback port, and getsockname reads back which one it
    // gave. If socket, bind or getsockname fails, port_ stays 0, which the test asserts against.
    THeldPort() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) == 0) {
            port_ = ntohs(at.sin_port);
        }
    }
    ~THeldPort() { ::close(fd_); }
    THeldPort(const THeldPort&) = delete;
    THeldPort& operator=(const THeldPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    // Initialised before the constructor body runs, so the body can test it. SOCK_CLOEXEC keeps
    // the descriptor out of any process started with exec.
    int fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint16_t port_ = 0;
};

struct TBindFailureCase {
    const char* name;
    const char* address;
    // At the port a socket of the test holds, or at one the system picks.
    bool heldPort;
    int errorNumber;
};

void PrintTo(const TBindFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class UdpClientBindFailureTest : public ::testing::TestWithParam<TBindFailureCase> {};

TEST_P(UdpClientBindFailureTest, SaysWhatTheSystemSaid) {
    const THeldPort held;
    ASSERT_NE(held.Port(), 0);
    TBindingAt sockets(GetParam().address, GetParam().heldPort ? held.Port() : 0);
    TFakeResolver resolver;
    TIdUDPClient client(resolver, sockets);
    try {
        client.SetActive(true);
        FAIL() << "the bind was taken";
    } catch (const EIdCouldNotBindSocket& error) {
        EXPECT_EQ(error.ErrorNumber(), GetParam().errorNumber);
        // The text is the fixed prefix followed by strerror of the same number the error carries.
        EXPECT_EQ(error.what(),
                  std::string("Could not bind socket. ") + std::strerror(GetParam().errorNumber));
    }
    // A refused bind must not leave the client marked active.
    EXPECT_FALSE(client.Active());
}

// 192.0.2.1 is for documentation only (RFC 5737): no machine has it.
INSTANTIATE_TEST_SUITE_P(
    RealRefusals, UdpClientBindFailureTest,
    ::testing::Values(TBindFailureCase{"PortInUse", "127.0.0.1", true, EADDRINUSE},
                      TBindFailureCase{"AddressNotOnTheMachine", "192.0.2.1", false,
                                       EADDRNOTAVAIL}),
    [](const ::testing::TestParamInfo<TBindFailureCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
