// Feeds arbitrary datagrams, of any length, to the client's reply handling
// and checks what must hold whatever a peer sends.
#include "platform/posix/PosixDatagramSocket.h"
#include "sntp/IdSNTP.h"
#include "tests/support/Fakes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace quorvel;

constexpr int kZoneMinutes = 60;
constexpr TIPAddress kServer = MakeIPv4Address(127, 0, 0, 1);
constexpr std::uint16_t kServerPort = 123;
// The transmit timestamp of the request being answered; the seed corpus
// holds replies that echo it, so the fuzzer starts past the originate check.
constexpr TNtpTimestamp kRequestTransmit{0xE9A1'2B3Cu, 0x4D5E'6F70u};
constexpr TDateTime kArrival = 46'000.5;
// 1968-01-20 and 2104-02-26, the ends of what a seconds word can name, with
// a day to spare for the zone.
constexpr TDateTime kEarliestDecoded = 24'855;
constexpr TDateTime kLatestDecoded = 74'569;

class TReplyHandling final : public TIdSNTP {
public:
    using TIdSNTP::TakeDatagram;
    using TIdSNTP::TIdSNTP;
    using TIdSNTP::TSentRequest;
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Check(std::span<const std::uint8_t> datagram, bool checkStratum) {
    test::TFixedTimeZone zone(kZoneMinutes);
    test::TScriptedClock clock({kArrival});
    test::TFakeResolver resolver;
    TPosixDatagramSocket sockets;
    TSteadyMonotonicClock waitClock;
    TReplyHandling sntp(clock, zone, resolver, sockets, waitClock);
    sntp.SetCheckStratum(checkStratum);
    const TReplyHandling::TSentRequest sent{kServer, kServerPort, kRequestTransmit};

    const auto taken = sntp.TakeDatagram(datagram, sent);
    const TNtpSample* sample = std::get_if<TNtpSample>(&taken);
    if (sample == nullptr) {
        return;
    }
    Require(datagram.size() >= kNtpMessageSize);
    const TNtpReply reply = ReadNtpReply(datagram.first<kNtpMessageSize>());
    Require(reply.originate == kRequestTransmit);
    Require(sample->stamps.destination == kArrival);
    Require(sample->usable == (sample->unusable == TUnusableReply::None));
    Require(sample->serverTime == sample->stamps.destination + sample->offsetDays);
    // Every decoded time lies in 1968-2104, whatever the bytes.
    for (const TDateTime t :
         {sample->stamps.originate, sample->stamps.receive, sample->stamps.transmit}) {
        Require(t > kEarliestDecoded && t < kLatestDecoded);
    }
    Require(std::isfinite(sample->offsetDays) && std::isfinite(sample->roundTripDays));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    Check(datagram, true);
    Check(datagram, false);
    return 0;
}
