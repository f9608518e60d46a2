#include "sntp/IdSNTP.h"

#include "sntp/AdjustLocalClock.h"

namespace quorvel {
namespace {

constexpr TDateTime kNoTime = 0;
constexpr std::uint8_t kLowestStratum = 1;
constexpr std::uint8_t kHighestStratum = 15;
constexpr int kLowestVersion = 1;
constexpr int kHighestVersion = 4;
// A round trip can come out below zero only by as much as the stamps cannot
// tell apart: the local clock's microsecond, and what storing four stamps as
// date-time values rounds away (a third of a microsecond each), with room to
// spare. Anything further below says the server's stamps are not true.
constexpr double kLeastRoundTripDays = -5e-6 / static_cast<double>(kSecondsPerDay);

bool IsZero(const TNtpTimestamp& t) {
    return t.seconds == 0 && t.fraction == 0;
}

// Stamps of one server lie within an era of each other: their difference
// taken modulo 2^64 and read as signed is the true one across a wrap.
bool IsBefore(const TNtpTimestamp& a, const TNtpTimestamp& b) {
    const auto value = [](const TNtpTimestamp& t) {
        return (static_cast<std::uint64_t>(t.seconds) << 32) | t.fraction;
    };
    return static_cast<std::int64_t>(value(a) - value(b)) < 0;
}

} // namespace

TIdSNTP::TIdSNTP(ILocalClock& localClock, ITimeZone& timeZone, IResolver& resolver,
                 IDatagramSocket& sockets, IMonotonicClock& waitClock)
    : TIdUDPClient(resolver, sockets), FLocalClock(localClock), FTimeZone(timeZone),
      FWaitClock(waitClock) {
    SetPort(kNtpPort);
}

TIdSNTP::TIdSNTP(const TPlatform& platform)
    : TIdSNTP(platform.localClock, platform.timeZone, platform.resolver, platform.datagramSocket,
              platform.monotonicClock) {}

TUnusableReply TIdSNTP::UnusableReason(const TNtpReply& reply) const {
    // RFC 4330 section 5: a client takes only a server's answer. A symmetric
    // peer, a broadcast or another client's request is no reply to ours.
    if (reply.Mode() != kNtpModeServer) {
        return TUnusableReply::NotFromAServer;
    }
    if (reply.Version() < kLowestVersion || reply.Version() > kHighestVersion) {
        return TUnusableReply::UnknownVersion;
    }
    if (reply.LeapIndicator() == kNtpLeapAlarm) {
        return TUnusableReply::Unsynchronised;
    }
    if (IsZero(reply.transmit)) {
        return TUnusableReply::NoTransmitTime;
    }
    if (IsZero(reply.receive)) {
        return TUnusableReply::NoReceiveTime;
    }
    if (IsBefore(reply.transmit, reply.receive)) {
        return TUnusableReply::TransmitBeforeReceive;
    }
    if (FCheckStratum && (reply.stratum < kLowestStratum || reply.stratum > kHighestStratum)) {
        return TUnusableReply::StratumOutOfRange;
    }
    return TUnusableReply::None;
}

TDateTime TIdSNTP::DateTime() {
    const TDateTime result = Query();
    FLastQueryUsable = result != kNoTime;
    return result;
}

std::string TIdSNTP::KissCode() const {
    if (FStratum != 0) {
        return {};
    }
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        code += static_cast<char>((FReferenceId >> shift) & 0xFF);
    }
    // A code shorter than four letters is padded; and as the code is outside
    // text that ends up in the window, only printable ASCII stands.
    while (!code.empty() && (code.back() == '\0' || code.back() == ' ')) {
        code.pop_back();
    }
    for (char& c : code) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return code;
}

TDateTime TIdSNTP::Query() {
    FRejections = {};
    FLastQueryAnswered = false;
    FLastUnusable = TUnusableReply::None;
    FServerAddress.reset();
    // The name is looked up, and the socket opened, before the clock is read:
    // the transmit stamp is the moment the request leaves, and a slow lookup
    // after it would count in the round trip, and half of it in the offset.
    const TIPv4Address address = PrepareSend();
    // Encoded before anything is sent, so a failing time zone sends nothing.
    const TNtpTimestamp transmit = EncodeNtpTimestamp(FLocalClock.PreciseNow(), FTimeZone);
    TNtpMessage buffer = BuildNtpRequest(transmit);
    SendBufferTo(address, buffer);
    const TSentRequest sent{address, Port(), transmit};
    FServerAddress = sent.address;

    // Datagrams that are not our reply must not stretch the wait, or anyone
    // sending us junk could hold the window: what is left of it is passed on.
    const int totalWaitMs =
        ReadinessTimeoutMs(ReceiveInterval(kUseReceiveTimeout, ReceiveTimeout()));
    const std::int64_t startMs = FWaitClock.NowMs();
    int waitMs = kUseReceiveTimeout;
    for (;;) {
        TIPv4Address sender;
        std::uint16_t senderPort = 0;
        const std::optional<std::size_t> received =
            ReceiveBuffer(buffer, sender, senderPort, waitMs);
        if (!received) {
            return kNoTime;
        }
        if (const std::optional<TDateTime> result =
                TakeDatagram(std::span(buffer.data(), *received), sender, senderPort, sent)) {
            return *result;
        }
        if (totalWaitMs == kReadinessNoLimitMs) {
            continue;
        }
        const std::int64_t leftMs = totalWaitMs - (FWaitClock.NowMs() - startMs);
        if (leftMs <= 0) {
            return kNoTime;
        }
        waitMs = static_cast<int>(leftMs);
    }
}

std::optional<TDateTime> TIdSNTP::TakeDatagram(std::span<const std::uint8_t> datagram,
                                               TIPv4Address sender, std::uint16_t senderPort,
                                               const TSentRequest& sent) {
    if (sender != sent.address || senderPort != sent.port) {
        return Reject(TReplyRejection::WrongSender);
    }
    if (datagram.size() < kNtpMessageSize) {
        return Reject(TReplyRejection::TooShort);
    }
    const TNtpReply reply = ReadNtpReply(datagram.first<kNtpMessageSize>());
    // A server echoes our transmit timestamp as its originate timestamp; any
    // other value is a late answer to an earlier request, or a forgery.
    if (reply.originate != sent.transmit) {
        return Reject(TReplyRejection::WrongOriginate);
    }

    FLastQueryAnswered = true;
    FStratum = reply.stratum;
    FReferenceId = reply.referenceId;
    FDestinationTimestamp = FLocalClock.PreciseNow();
    FOriginateTimestamp = DecodeNtpTimestamp(reply.originate, FTimeZone);
    FReceiveTimestamp = DecodeNtpTimestamp(reply.receive, FTimeZone);
    FTransmitTimestamp = DecodeNtpTimestamp(reply.transmit, FTimeZone);
    FRootDelay = NtpShortSeconds(reply.rootDelay) / static_cast<double>(kSecondsPerDay);
    FRootDispersion = NtpShortSeconds(reply.rootDispersion) / static_cast<double>(kSecondsPerDay);
    FRoundTripDelay =
        (FDestinationTimestamp - FOriginateTimestamp) - (FTransmitTimestamp - FReceiveTimestamp);
    FLocalClockOffset =
        ((FReceiveTimestamp - FOriginateTimestamp) + (FTransmitTimestamp - FDestinationTimestamp)) /
        2;
    FLastUnusable = UnusableReason(reply);
    if (FLastUnusable == TUnusableReply::None && FRoundTripDelay < kLeastRoundTripDays) {
        FLastUnusable = TUnusableReply::NegativeRoundTrip;
    }
    // The values stay even for an unusable reply: only the result says so.
    return FLastUnusable != TUnusableReply::None ? kNoTime : ServerTimeAtArrival();
}

std::nullopt_t TIdSNTP::Reject(TReplyRejection reason) {
    ++FRejections[static_cast<std::size_t>(reason)];
    return std::nullopt;
}

std::optional<TClockSetOutcome> TIdSNTP::SyncTime(IClockSetter& setter) {
    if (DateTime() == 0) {
        return std::nullopt;
    }
    return AdjustLocalClock(AdjustmentTime(), setter);
}

} // namespace quorvel
