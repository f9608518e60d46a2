// A UDP relay on loopback that stands between the program and a time server
// and makes the network worse on purpose: it drops, delays, duplicates and
// reorders datagrams by a seeded schedule, and logs each thing it did, so a
// test can tell afterwards what the program was shown and when.
//
//   impairment_relay --listen ADDR[,ADDR...] --port PORT --upstream PORT
//                    [--seed N] [--loss P] [--min-delay-ms MS] [--max-delay-ms MS]
//                    [--duplicate P] [--reorder P] [--shift-ms MS] [--gain-ppm PPM]
//                    [--log FILE] [--flip-byte N] [--replay-first] [--drop-first N] [--forge-nak]
//
// It listens on PORT of every ADDR (aliases of the loopback net such as
// 127.0.0.2 need no set-up on Linux) and relays to 127.0.0.1:UPSTREAM. Each
// datagram, request or reply, is lost with probability P; a kept one waits a
// uniform MIN..MS (at most 3000; MIN 0 unless given, equal for a fixed delay
// each way) before it goes on; it may be sent twice, the copy 5..50 ms after
// the original; and a reply may be overtaken by the reply
// of an earlier exchange, held back until then (reordering across exchanges).
// With --shift-ms it moves the server's clock: MS (negative for behind) is
// added to each reply's reference, receive and transmit timestamps, so a
// program sees a server that far ahead of the machine's clock; the originate
// timestamp, the program's own, is left as it is. With --gain-ppm the shift
// grows from the relay's start by PPM millionths of the time since (negative
// for a server that loses), to the millisecond: a server whose clock runs at
// another rate than the machine's.
// The last three forge as an attacker on the path would: --flip-byte N
// flips the low bit of byte N of every reply that long (N < 0 counts from
// the end); --replay-first answers every request after the first with the
// first reply, its originate timestamp set to the new request's; and
// --drop-first N drops the first N replies and passes the rest; and
// --forge-nak answers each request at once with an NTS NAK of its own (kiss
// NTSN, the request's transmit time and unique identifier, which anyone on
// the path can read), ahead of the server's genuine reply, which it passes.
// With all rates 0 it only relays and counts. It runs until SIGTERM or SIGINT
// and then prints its totals.
//
// Log lines, one per event, times in seconds since 1970 (CLOCK_REALTIME):
//   T request  host=ADDR client=PORT xmt=HEX action=drop|pass delay_ms=N copy=0|1
//   T send     request host=ADDR client=PORT xmt=HEX copy=0|1
//   T reply    host=ADDR client=PORT org=HEX t2=S t3=S action=drop|pass delay_ms=N copy=0|1
//   T deliver  host=ADDR client=PORT org=HEX t2=S t3=S copy=0|1|stale
// S in seconds since 1970; xmt is a request's transmit timestamp and org a reply's originate
// timestamp (equal when the reply answers that request); t2 and t3 are the server's receive and
// transmit times, shifted as the program sees them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The largest payload a UDP datagram can carry: an NTS reply with long
// cookies runs to several kilobytes, and a relay that cut it would make a
// forgery of an authentic reply.
constexpr std::size_t kMaxDatagram = 65'535;
constexpr int kMaxDelayLimitMs = 3000;
constexpr std::int64_t kMsPerDay = 86'400'000;
// Far enough for a server beyond the ten years a program may set its clock by.
constexpr std::int64_t kLargestShiftMs = 40 * 366 * kMsPerDay;
constexpr std::uint32_t kNtpToUnixSeconds = 2'208'988'800U;

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "impairment_relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int UdpSocket(in_addr_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Fail("socket");
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    at.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        Fail("bind");
    }
    return fd;
}

std::string Hex8(const std::vector<std::uint8_t>& d, std::size_t offset) {
    if (d.size() < offset + 8) {
        return "none";
    }
    char text[17];
    for (std::size_t i = 0; i < 8; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", d[offset + i]);
    }
    return text;
}

double UnixSecondsAt(const std::vector<std::uint8_t>& d, std::size_t offset) {
    if (d.size() < offset + 8) {
        return 0;
    }
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        seconds = (seconds << 8) | d[offset + i];
        fraction = (fraction << 8) | d[offset + 4 + i];
    }
    return static_cast<double>(seconds - kNtpToUnixSeconds) + fraction / 4294967296.0;
}

// Adds ms to the 64-bit timestamp at offset, carrying into the seconds.
void ShiftTimestamp(std::vector<std::uint8_t>& d, std::size_t offset, std::int64_t ms) {
    if (d.size() < offset + 8) {
        return;
    }
    std::uint64_t stamp = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        stamp = (stamp << 8) | d[offset + i];
    }
    // Whole seconds move the seconds field; one millisecond is 2^32 / 1000
    // units of the fraction, rounded. Within the forty years allowed, both
    // products fit.
    const std::int64_t seconds = ms / 1000;
    const std::int64_t restMs = ms % 1000;
    const auto units = static_cast<std::uint64_t>(
        seconds * (std::int64_t{1} << 32) +
        (restMs * (std::int64_t{1} << 32) + (restMs >= 0 ? 500 : -500)) / 1000);
    stamp += units;
    for (std::size_t i = 0; i < 8; ++i) {
        d[offset + 7 - i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    }
}

struct TSession {
    std::size_t listener = 0;
    sockaddr_in client{};
    int upstream = -1;
};

struct TPending {
    std::int64_t dueMs = 0;
    std::uint64_t order = 0;
    bool toServer = false;
    std::size_t session = 0;
    std::vector<std::uint8_t> bytes;
    std::string copy;
};

struct TOptions {
    std::vector<std::string> listen;
    std::uint16_t port = 0;
    std::uint16_t upstream = 0;
    std::uint64_t seed = 1;
    double loss = 0;
    int minDelayMs = 0;
    int maxDelayMs = 0;
    double duplicate = 0;
    double reorder = 0;
    std::int64_t shiftMs = 0;
    double gainPpm = 0;
    std::string log;
    std::optional<long> flipByte;
    bool replayFirst = false;
    std::size_t dropFirst = 0;
    bool forgeNak = false;
};

TOptions ParseOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--replay-first" || name == "--forge-nak") {
            (name == "--replay-first" ? o.replayFirst : o.forgeNak) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        const char* value = argv[i + 1];
        if (name == "--flip-byte") {
            o.flipByte = std::strtol(value, nullptr, 10);
        } else if (name == "--drop-first") {
            o.dropFirst = std::strtoull(value, nullptr, 10);
        } else if (name == "--listen") {
            std::string all = value;
            for (std::size_t start = 0; start <= all.size();) {
                const std::size_t comma = std::min(all.find(',', start), all.size());
                o.listen.push_back(all.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (name == "--port") {
            o.port = static_cast<std::uint16_t>(std::atoi(value));
        } else if (name == "--upstream") {
            o.upstream = static_cast<std::uint16_t>(std::atoi(value));
        } else if (name == "--seed") {
            o.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--loss") {
            o.loss = std::atof(value);
        } else if (name == "--min-delay-ms") {
            o.minDelayMs = std::clamp(std::atoi(value), 0, kMaxDelayLimitMs);
        } else if (name == "--max-delay-ms") {
            o.maxDelayMs = std::clamp(std::atoi(value), 0, kMaxDelayLimitMs);
        } else if (name == "--duplicate") {
            o.duplicate = std::atof(value);
        } else if (name == "--reorder") {
            o.reorder = std::atof(value);
        } else if (name == "--shift-ms") {
            o.shiftMs = std::clamp<std::int64_t>(std::strtoll(value, nullptr, 10), -kLargestShiftMs,
                                                 kLargestShiftMs);
        } else if (name == "--gain-ppm") {
            o.gainPpm = std::clamp(std::atof(value), -1e5, 1e5);
        } else if (name == "--log") {
            o.log = value;
        } else {
            std::fprintf(stderr, "impairment_relay: unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    if (o.listen.empty() || o.port == 0 || o.upstream == 0) {
        std::fprintf(
            stderr, "usage: impairment_relay --listen ADDR[,ADDR] --port PORT "
                    "--upstream PORT [--seed N] [--loss P] [--min-delay-ms MS] [--max-delay-ms MS] "
                    "[--duplicate P] [--reorder P] [--shift-ms MS] [--gain-ppm PPM] [--log FILE] "
                    "[--flip-byte N] [--replay-first] [--drop-first N] [--forge-nak]\n");
        std::exit(2);
    }
    return o;
}

class TRelay {
public:
    explicit TRelay(TOptions options)
        : o_(std::move(options)), random_(o_.seed),
          log_(o_.log.empty() ? stdout : std::fopen(o_.log.c_str(), "w")) {
        if (log_ == nullptr) {
            Fail("log");
        }
        for (const std::string& address : o_.listen) {
            in_addr a{};
            if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
                std::fprintf(stderr, "impairment_relay: not an IPv4 address: %s\n",
                             address.c_str());
                std::exit(2);
            }
            listeners_.push_back(UdpSocket(a.s_addr, o_.port));
        }
    }

    void Run() {
        while (g_stop == 0) {
            std::vector<pollfd> fds;
            for (const int fd : listeners_) {
                fds.push_back({fd, POLLIN, 0});
            }
            for (const TSession& s : sessions_) {
                fds.push_back({s.upstream, POLLIN, 0});
            }
            int waitMs = 200;
            if (!pending_.empty()) {
                const auto next = std::min_element(pending_.begin(), pending_.end(), Earlier);
                waitMs =
                    static_cast<int>(std::clamp<std::int64_t>(next->dueMs - SteadyMs(), 0, 200));
            }
            if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) {
                Fail("poll");
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0) {
                    continue;
                }
                if (i < listeners_.size()) {
                    FromClients(i);
                } else {
                    FromServer(i - listeners_.size());
                }
            }
            SendDue();
        }
        std::fprintf(stderr,
                     "impairment_relay: %zu requests, %zu replies; dropped %zu requests and %zu "
                     "replies, %zu copies, %zu replies overtaken\n",
                     requests_, replies_, droppedRequests_, droppedReplies_, copies_, overtaken_);
        std::fflush(log_);
    }

private:
    static bool Earlier(const TPending& a, const TPending& b) {
        return std::tie(a.dueMs, a.order) < std::tie(b.dueMs, b.order);
    }

    bool Chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
    }
    int Delay() {
        const int maxMs = std::max(o_.minDelayMs, o_.maxDelayMs);
        return maxMs == 0 ? 0 : std::uniform_int_distribution<int>(o_.minDelayMs, maxMs)(random_);
    }
    int CopyGap() { return std::uniform_int_distribution<int>(5, 50)(random_); }

    std::string Host(const TSession& s) const { return o_.listen[s.listener]; }

    std::size_t SessionFor(std::size_t listener, const sockaddr_in& client) {
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            const TSession& s = sessions_[i];
            if (s.listener == listener && s.client.sin_port == client.sin_port &&
                s.client.sin_addr.s_addr == client.sin_addr.s_addr) {
                return i;
            }
        }
        TSession s;
        s.listener = listener;
        s.client = client;
        s.upstream = UdpSocket(htonl(INADDR_LOOPBACK), 0);
        sessions_.push_back(s);
        return sessions_.size() - 1;
    }

    std::optional<std::vector<std::uint8_t>> Receive(int fd, sockaddr_in& from) {
        std::vector<std::uint8_t> bytes(kMaxDatagram);
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, bytes.data(), bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
    }

    void Schedule(bool toServer, std::size_t session, const std::vector<std::uint8_t>& bytes,
                  std::int64_t dueMs, std::string copy) {
        pending_.push_back({dueMs, order_++, toServer, session, bytes, std::move(copy)});
    }

    void FromClients(std::size_t listener) {
        sockaddr_in from{};
        while (const auto bytes = Receive(listeners_[listener], from)) {
            ++requests_;
            const std::size_t id = SessionFor(listener, from);
            const TSession& s = sessions_[id];
            const std::string head = Stamp() + " request  host=" + Host(s) +
                                     " client=" + std::to_string(ntohs(s.client.sin_port)) +
                                     " xmt=" + Hex8(*bytes, 40);
            if (Chance(o_.loss)) {
                ++droppedRequests_;
                Log(head + " action=drop delay_ms=0 copy=0");
                continue;
            }
            if (o_.forgeNak) {
                ForgeNak(listener, s, *bytes);
            }
            const int delay = Delay();
            Log(head + " action=pass delay_ms=" + std::to_string(delay) + " copy=0");
            Schedule(true, id, *bytes, SteadyMs() + delay, "0");
            if (Chance(o_.duplicate)) {
                ++copies_;
                const int gap = CopyGap();
                Log(head + " action=pass delay_ms=" + std::to_string(delay + gap) + " copy=1");
                Schedule(true, id, *bytes, SteadyMs() + delay + gap, "1");
            }
        }
    }

    void FromServer(std::size_t id) {
        sockaddr_in from{};
        while (auto bytes = Receive(sessions_[id].upstream, from)) {
            ++replies_;
            if (o_.shiftMs != 0 || o_.gainPpm != 0) {
                const std::int64_t shiftMs =
                    o_.shiftMs +
                    std::llround(static_cast<double>(SteadyMs() - startMs_) * o_.gainPpm * 1e-6);
                for (const std::size_t offset :
                     {std::size_t{16}, std::size_t{32}, std::size_t{40}}) {
                    ShiftTimestamp(*bytes, offset, shiftMs);
                }
            }
            Forge(*bytes);
            const TSession& s = sessions_[id];
            const std::string head = Stamp() + " reply    host=" + Host(s) +
                                     " client=" + std::to_string(ntohs(s.client.sin_port)) +
                                     " org=" + Hex8(*bytes, 24) + " t2=" + Stamp(*bytes, 32) +
                                     " t3=" + Stamp(*bytes, 40);
            if (replies_ <= o_.dropFirst) {
                ++droppedReplies_;
                Log(head + " action=drop delay_ms=0 copy=0");
                continue;
            }
            if (Chance(o_.loss)) {
                ++droppedReplies_;
                Log(head + " action=drop delay_ms=0 copy=0");
                continue;
            }
            const int delay = Delay();
            const std::int64_t due = SteadyMs() + delay;
            // The reply of an earlier exchange, held back, arrives first.
            if (held_ && Chance(o_.reorder)) {
                ++overtaken_;
                Schedule(false, id, *held_, due, "stale");
            }
            Log(head + " action=pass delay_ms=" + std::to_string(delay) + " copy=0");
            Schedule(false, id, *bytes, due + 1, "0");
            if (Chance(o_.duplicate)) {
                ++copies_;
                const int gap = CopyGap();
                Log(head + " action=pass delay_ms=" + std::to_string(delay + gap) + " copy=1");
                Schedule(false, id, *bytes, due + gap, "1");
            }
            held_ = *bytes;
        }
    }

    void Forge(std::vector<std::uint8_t>& bytes) {
        if (o_.flipByte) {
            const long at =
                *o_.flipByte < 0 ? static_cast<long>(bytes.size()) + *o_.flipByte : *o_.flipByte;
            if (at >= 0 && static_cast<std::size_t>(at) < bytes.size()) {
                bytes[static_cast<std::size_t>(at)] ^= 0x01;
            }
        }
        if (o_.replayFirst && bytes.size() >= 32) {
            if (!first_) {
                first_ = bytes;
                return;
            }
            std::vector<std::uint8_t> replayed = *first_;
            std::copy(bytes.begin() + 24, bytes.begin() + 32, replayed.begin() + 24);
            bytes = std::move(replayed);
        }
    }

    // What the server's NAK looks like, made of what the request shows: the
    // server's mode and version, stratum 0, the kiss NTSN, the request's
    // transmit time as originate, and its first field, the unique identifier.
    void ForgeNak(std::size_t listener, const TSession& s,
                  const std::vector<std::uint8_t>& request) {
        constexpr std::size_t kHeader = 48;
        constexpr std::size_t kIdentifierField = 4 + 32;
        if (request.size() < kHeader + kIdentifierField) {
            return;
        }
        std::vector<std::uint8_t> nak(kHeader, 0);
        nak[0] = 0x24;
        const std::uint8_t kiss[] = {'N', 'T', 'S', 'N'};
        std::copy(std::begin(kiss), std::end(kiss), nak.begin() + 12);
        std::copy(request.begin() + 40, request.begin() + 48, nak.begin() + 24);
        nak.insert(nak.end(), request.begin() + kHeader,
                   request.begin() + kHeader + kIdentifierField);
        ::sendto(listeners_[listener], nak.data(), nak.size(), 0,
                 reinterpret_cast<const sockaddr*>(&s.client), sizeof s.client);
        Log(Stamp() + " forged   nak host=" + Host(s) +
            " client=" + std::to_string(ntohs(s.client.sin_port)) + " org=" + Hex8(nak, 24));
    }

    void SendDue() {
        std::sort(pending_.begin(), pending_.end(), Earlier);
        const std::int64_t now = SteadyMs();
        std::size_t sent = 0;
        for (; sent < pending_.size() && pending_[sent].dueMs <= now; ++sent) {
            const TPending& p = pending_[sent];
            const TSession& s = sessions_[p.session];
            if (p.toServer) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(o_.upstream);
                ::sendto(s.upstream, p.bytes.data(), p.bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
                Log(Stamp() + " send     request host=" + Host(s) +
                    " client=" + std::to_string(ntohs(s.client.sin_port)) +
                    " xmt=" + Hex8(p.bytes, 40) + " copy=" + p.copy);
            } else {
                ::sendto(listeners_[s.listener], p.bytes.data(), p.bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&s.client), sizeof s.client);
                Log(Stamp() + " deliver  host=" + Host(s) + " client=" +
                    std::to_string(ntohs(s.client.sin_port)) + " org=" + Hex8(p.bytes, 24) +
                    " t2=" + Stamp(p.bytes, 32) + " t3=" + Stamp(p.bytes, 40) + " copy=" + p.copy);
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
    }

    static std::string Stamp() {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", WallSeconds());
        return text;
    }
    // The timestamp at offset in the datagram, in seconds since 1970.
    static std::string Stamp(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", UnixSecondsAt(bytes, offset));
        return text;
    }
    void Log(const std::string& line) {
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
    }

    TOptions o_;
    // When the server's gain began.
    std::int64_t startMs_ = SteadyMs();
    std::mt19937_64 random_;
    std::FILE* log_;
    std::vector<int> listeners_;
    std::vector<TSession> sessions_;
    std::vector<TPending> pending_;
    std::uint64_t order_ = 0;
    std::optional<std::vector<std::uint8_t>> held_;
    std::optional<std::vector<std::uint8_t>> first_;
    std::size_t requests_ = 0, replies_ = 0, droppedRequests_ = 0, droppedReplies_ = 0;
    std::size_t copies_ = 0, overtaken_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    TRelay relay(ParseOptions(argc, argv));
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    relay.Run();
    return 0;
}
