// sntp_query_bench PORT [QUERIES]: against an NTP server on 127.0.0.1:PORT,
// the median time of one DateTime read next to the median round trip of a
// bare 48-byte UDP exchange, and the heap allocations of one query.
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixTimeZone.h"
#include "sntp/IdSNTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// --- Counting every allocation through operator new ------------------------

namespace {
// Counts every call to the replaced operator new, the nothrow and aligned forms included. main
// reads it just before and after each query, and the difference is that query's heap allocations.
// Relaxed ordering is used because only the running total is ever read.
std::atomic<long> gAllocations{0};

void* CountedAllocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // Zero-size requests go to malloc as one byte, because operator new must return a non-null
    // pointer even for zero bytes, and malloc(0) may return null.
    return std::malloc(size == 0 ? 1 : size);
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* memory = nullptr;
    // posix_memalign only accepts alignments that are a power of two and a multiple of
    // sizeof(void*). A smaller request is raised to that size, so an alignment of 4 on a 64-bit
    // target becomes 8.
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return ::posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

// Only the throwing forms pass through here, turning a null from malloc into std::bad_alloc. The
// nothrow forms return the null itself.
void* OrThrow(void* memory) {
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
} // namespace

void* operator new(std::size_t size) {
    return OrThrow(CountedAllocate(size));
}
void* operator new[](std::size_t size) {
    return OrThrow(CountedAllocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return OrThrow(CountedAllocateAligned(size, alignment));
}
// Every delete form, sized and aligned ones included, frees with std::free. This works because
// every new form above takes its memory from malloc or posix_memalign, and free releases both.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultQueries = 2'000;
constexpr int kWarmUpQueries = 50;
constexpr int kReplyWaitMs = 1'000;
// The seconds from the NTP epoch, 1900-01-01, to the Unix epoch, 1970-01-01.
constexpr std::uint32_t kUnixToNtpSeconds = 2'208'988'800u;

// The least an SNTP exchange can cost: one socket, a request stamped with
// the clock, one sendto and one recvfrom, no checks.
class TBareExchange {
public:
    // The socket is left unconnected, so each sendto names the loopback server at the given port.
    explicit TBareExchange(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        server_.sin_family = AF_INET;
        server_.sin_port = htons(port);
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~TBareExchange() { ::close(fd_); }
    TBareExchange(const TBareExchange&) = delete;
    TBareExchange& operator=(const TBareExchange&) = delete;

    // Returns true only when sendto wrote the whole request and a reply of exactly the message
    // size arrived within kReplyWaitMs. The reply overwrites the request buffer and is never
    // checked.
    bool Run() {
        std::array<std::uint8_t, kNtpMessageSize> message{};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // The nanoseconds become a 32-bit binary fraction of a second: shifted left 32 bits in
        // 64-bit arithmetic, then divided by 1e9. For example, 500,000,000 ns gives 0x80000000.
        const TNtpTimestamp transmit{
            static_cast<std::uint32_t>(now.tv_sec) + kUnixToNtpSeconds,
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(now.tv_nsec) << 32) /
                                       1'000'000'000u)};
        message = BuildNtpRequest(transmit);
        if (::sendto(fd_, message.data(), message.size(), 0,
                     reinterpret_cast<const sockaddr*>(&server_),
                     sizeof server_) != static_cast<ssize_t>(message.size())) {
            return false;
        }
        pollfd readable{fd_, POLLIN, 0};
        // poll returns 0 on timeout and -1 on error; both count as a failed exchange.
        if (::poll(&readable, 1, kReplyWaitMs) != 1) {
            return false;
        }
        return ::recv(fd_, message.data(), message.size(), 0) ==
               static_cast<ssize_t>(message.size());
    }

private:
    int fd_;
    sockaddr_in server_{};
};

double MedianMicroseconds(std::vector<double>& samples) {
    // nth_element puts the middle sample in place without a full sort, reordering the caller's
    // vector. With an even count it takes the upper middle, so 4 samples give index 2.
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [QUERIES]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int queries = argc > 2 ? std::atoi(argv[2]) : kDefaultQueries;

    TPosixLocalClock clock;
    TPosixTimeZone zone;
    TGetAddrInfoResolver resolver;
    TPosixDatagramSocket sockets;
    TSteadyMonotonicClock waitClock;
    TIdSNTP sntp(clock, zone, resolver, sockets, waitClock);
    sntp.SetHost("127.0.0.1");
    sntp.SetPort(port);
    sntp.SetReceiveTimeout(kReplyWaitMs);
    TBareExchange bare(port);

    // Both exchanges run 50 times untimed, so one-time costs of the first exchanges stay out of
    // the medians. A single failure here ends the run with 1 before any timing.
    for (int i = 0; i < kWarmUpQueries; ++i) {
        if (!sntp.Ask().ServerTime() || !bare.Run()) {
            std::fprintf(stderr, "no reply from 127.0.0.1:%u\n", port);
            return 1;
        }
    }

    std::vector<double> queryUs;
    std::vector<double> bareUs;
    // Reserving up front keeps the push_back inside the counted window below from allocating, so
    // the count holds only what Ask itself allocated.
    queryUs.reserve(static_cast<std::size_t>(queries));
    bareUs.reserve(static_cast<std::size_t>(queries));
    long queryAllocations = 0;
    int unanswered = 0;
    // Taken in turns, so that a change of load on the machine meets both alike.
    for (int i = 0; i < queries; ++i) {
        // The counted window spans the Ask call and the push_back of its time.
        const long allocationsBefore = gAllocations.load();
        const Clock::time_point queryStart = Clock::now();
        const bool answered = sntp.Ask().ServerTime().has_value();
        queryUs.push_back(MicrosecondsSince(queryStart));
        queryAllocations += gAllocations.load() - allocationsBefore;
        // Failures of both the query and the bare exchange add to the one count that decides the
        // exit code.
        unanswered += answered ? 0 : 1;

        const Clock::time_point bareStart = Clock::now();
        unanswered += bare.Run() ? 0 : 1;
        bareUs.push_back(MicrosecondsSince(bareStart));
    }

    const double queryMedian = MedianMicroseconds(queryUs);
    const double bareMedian = MedianMicroseconds(bareUs);
    std::printf("queries:                          %d (unanswered: %d)\n", queries, unanswered);
    std::printf("DateTime read, median:            %.1f us\n", queryMedian);
    std::printf("bare 48-byte exchange, median:    %.1f us\n", bareMedian);
    // The ratio is how much a full query costs over the bare round trip. For example, 60 us
    // against 50 us prints 1.200.
    std::printf("ratio:                            %.3f (aim: at most 1.2)\n",
                queryMedian / bareMedian);
    std::printf("heap allocations per query:       %.3f\n",
                static_cast<double>(queryAllocations) / queries);
    // The results are printed either way, but any unanswered timed exchange makes the exit code 1.
    return unanswered == 0 ? 0 : 1;
}
