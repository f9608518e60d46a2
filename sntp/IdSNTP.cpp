#include "sntp/IdSNTP.h"

#include "net/IdException.h"

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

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

// With no limit to the wait, how long each address but the last is given
// before the next is asked: one refresh period.
constexpr int kNoLimitAddressWaitMs = 1'000;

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

TQueryOutcome TIdSNTP::Ask() {
    TQueryOutcome result;
    FSentAny = false;
    FAskedFirst.reset();
    try {
        Query(result);
    } catch (...) {
        result.reply.reset();
        result.error = CurrentQueryError();
    }
    if (FAnswered && !FAuthenticator && FAskedFirst) {
        if (result.reply && result.server) {
            FAnswered->Answered(FQueryHost, *result.server);
        } else {
            FAnswered->Silent(FQueryHost, *FAskedFirst);
        }
    }
    const bool keysHad =
        !result.error || result.error->reason != TQueryFailure::AuthenticationFailed;
    if (FAuthenticator && keysHad && !(result.reply && result.reply->authenticatedBy)) {
        result.authentication = FAuthenticator->Unanswered(FSentAny);
    }
    return result;
}

std::vector<TIPAddress> TIdSNTP::AskingOrder(std::vector<TIPAddress> addresses,
                                             const std::optional<TIPAddress>& answered) const {
    const auto found =
        answered ? std::find(addresses.begin(), addresses.end(), *answered) : addresses.end();
    if (found == addresses.end()) {
        return addresses;
    }
    if (FAuthenticator) {
        return {*found};
    }
    std::rotate(addresses.begin(), found, found + 1);
    return addresses;
}

namespace {

// A stratum-0 reply's reference identifier is its kiss code: "RATE",
// "DENY", "RSTR" and the like; empty for any other stratum.
std::string KissCodeOf(std::uint8_t stratum, std::uint32_t referenceId) {
    if (stratum != 0) {
        return {};
    }
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        code += static_cast<char>((referenceId >> shift) & 0xFF);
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

} // namespace

void TIdSNTP::Query(TQueryOutcome& result) {
    // The name is looked up, and the sockets opened, before the clock is read:
    // the transmit stamp is the moment the request leaves, and a slow lookup
    // after it would count in the round trip, and half of it in the offset.
    // So is an authenticated query's key exchange, which may name another server.
    std::optional<TNtpTarget> target;
    if (FAuthenticator) {
        TAuthenticationTarget prepared = FAuthenticator->Prepare();
        if (TAuthenticationFailure* failure = std::get_if<TAuthenticationFailure>(&prepared)) {
            result.error = TQueryError{
                TQueryFailure::AuthenticationFailed, std::nullopt, std::move(*failure), {}};
            return;
        }
        target = std::move(std::get<TNtpTarget>(prepared));
    }
    FQueryPort = target ? target->port : Port();
    const std::string host = target ? target->host : Host();
    const std::optional<TIPAddress> answered =
        target ? target->answered : (FAnswered ? FAnswered->For(host) : std::nullopt);
    const std::vector<TIPAddress> addresses = AskingOrder(PrepareSend(host), answered);
    FQueryHost = host;
    FAskedFirst = addresses.empty() ? std::nullopt : std::optional(addresses.front());

    // One query's wait, shared by the server's addresses in the resolver's
    // order: each but the last is given an even part of what is left, and
    // the next is asked once that part passed without a reply, or at once
    // when its send failed; the rest is for them all. An earlier address that
    // answers late is still heard, so a slow first server costs nothing but
    // the request to the next.
    const int totalWaitMs =
        ReadinessTimeoutMs(ReceiveInterval(kUseReceiveTimeout, ReceiveTimeout()));
    const bool shared = addresses.size() > 1;
    const std::int64_t startMs = shared ? FWaitClock.NowMs() : 0;
    const auto leftMs = [&] { return totalWaitMs - (FWaitClock.NowMs() - startMs); };
    std::vector<TSentRequest> sent;
    std::exception_ptr sendError;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const TSend send = SendRequest(addresses[i], sent, sendError, result);
        if (send == TSend::NothingToSeal) {
            // The cookies are spent: those sent wait on, and the next query
            // gets new keys.
            break;
        }
        if (send == TSend::Failed || i + 1 == addresses.size()) {
            continue;
        }
        int partMs = kNoLimitAddressWaitMs;
        if (totalWaitMs != kReadinessNoLimitMs) {
            const std::int64_t left = leftMs();
            if (left <= 0) {
                return;
            }
            // At least 1 ms: a wait of 0 would be no limit at all.
            partMs = static_cast<int>(
                std::max<std::int64_t>(left / static_cast<std::int64_t>(addresses.size() - i), 1));
        }
        if (AwaitReply(sent, partMs, result)) {
            return;
        }
    }
    if (sent.empty()) {
        std::rethrow_exception(sendError);
    }
    int restMs = kUseReceiveTimeout;
    if (shared && totalWaitMs != kReadinessNoLimitMs) {
        const std::int64_t left = leftMs();
        if (left <= 0) {
            return;
        }
        restMs = static_cast<int>(left);
    }
    AwaitReply(sent, restMs, result);
}

TIdSNTP::TSend TIdSNTP::SendRequest(const TIPAddress& address, std::vector<TSentRequest>& sent,
                                    std::exception_ptr& sendError, TQueryOutcome& result) {
    // Encoded before anything is sent, so a failing time zone sends nothing.
    const TNtpTimestamp transmit = EncodeNtpTimestamp(FLocalClock.PreciseNow(), FTimeZone);
    TNtpMessage request = BuildNtpRequest(transmit);
    // A plain request lives in its 48 bytes on the stack; an authenticated
    // one is longer.
    std::vector<std::uint8_t> sealed;
    if (FAuthenticator) {
        request[kNtpModeVersionLeapOffset] = kNtpV4RequestByte0;
        std::optional<std::vector<std::uint8_t>> made = FAuthenticator->Seal(request);
        if (!made) {
            return TSend::NothingToSeal;
        }
        sealed = std::move(*made);
    }
    try {
        SendBufferTo(address, FQueryPort,
                     FAuthenticator ? std::span<const std::uint8_t>(sealed)
                                    : std::span<const std::uint8_t>(request));
    } catch (const EIdException&) {
        sendError = std::current_exception();
        // Silence from where the requests went is what the query ends in, or
        // else this error, which then is the address's.
        result.server = sent.empty() ? address : sent.back().address;
        return TSend::Failed;
    }
    sent.push_back(TSentRequest{.address = address, .port = FQueryPort, .transmit = transmit});
    result.server = address;
    FSentAny = true;
    return TSend::Sent;
}

bool TIdSNTP::AwaitReply(const std::vector<TSentRequest>& sent, int waitMs, TQueryOutcome& result) {
    // Datagrams that are not our reply must not stretch the wait, or anyone
    // sending us junk could hold the window: what is left of it is passed on.
    const int partMs = ReadinessTimeoutMs(ReceiveInterval(waitMs, ReceiveTimeout()));
    const std::int64_t startMs = FWaitClock.NowMs();
    TNtpMessage plain{};
    // An authenticated reply carries a cookie for each placeholder, and
    // cookies are as long as the server makes them. One byte more than the
    // longest reply there can be tells a datagram that the buffer cut.
    const std::size_t replyLimit = FAuthenticator ? FAuthenticator->ReplyLimit() : 0;
    std::vector<std::uint8_t> authenticated(FAuthenticator ? replyLimit + 1 : 0);
    const std::span<std::uint8_t> buffer =
        FAuthenticator ? std::span<std::uint8_t>(authenticated) : std::span<std::uint8_t>(plain);
    for (;;) {
        TIPAddress sender;
        std::uint16_t senderPort = 0;
        const std::optional<std::size_t> received =
            ReceiveBuffer(buffer, sender, senderPort, waitMs);
        if (!received) {
            return false;
        }
        // The family counts too: the same host's IPv6 address is another sender.
        const auto request = std::find_if(sent.begin(), sent.end(), [&](const TSentRequest& r) {
            return r.address == sender && r.port == senderPort;
        });
        TTaken taken = TReplyRejection::WrongSender;
        if (request != sent.end()) {
            taken = FAuthenticator && *received > replyLimit
                        ? TTaken(TReplyRejection::Oversized)
                        : TakeDatagram(std::span<const std::uint8_t>(buffer.data(), *received),
                                       *request);
        }
        if (const TNtpSample* reply = std::get_if<TNtpSample>(&taken)) {
            result.reply = *reply;
            result.server = sender;
            return true;
        }
        if (const TAuthenticity* found = std::get_if<TAuthenticity>(&taken)) {
            result.rejected.Count(*found);
        } else {
            result.rejected.Count(std::get<TReplyRejection>(taken));
        }
        if (partMs == kReadinessNoLimitMs) {
            continue;
        }
        const std::int64_t leftMs = partMs - (FWaitClock.NowMs() - startMs);
        if (leftMs <= 0) {
            return false;
        }
        waitMs = static_cast<int>(leftMs);
    }
}

TIdSNTP::TTaken TIdSNTP::TakeDatagram(std::span<const std::uint8_t> datagram,
                                      const TSentRequest& sent) {
    if (datagram.size() < kNtpMessageSize) {
        return TReplyRejection::TooShort;
    }
    const TNtpReply reply = ReadNtpReply(datagram.first<kNtpMessageSize>());
    // A server echoes our transmit timestamp as its originate timestamp; any
    // other value is a late answer to an earlier request, or a forgery.
    if (reply.originate != sent.transmit) {
        return TReplyRejection::WrongOriginate;
    }
    TNtpSample sample;
    sample.stratum = reply.stratum;
    sample.kissCode = KissCodeOf(reply.stratum, reply.referenceId);
    if (FAuthenticator) {
        // Anything that does not verify, a NAK included, is no reply: the
        // query waits on for the genuine one, which a forger cannot stop.
        if (const TAuthenticity found = FAuthenticator->Check(datagram, sent.address);
            found != TAuthenticity::Authentic) {
            return found;
        }
        // Only a reply that verified has anyone to vouch for it.
        sample.authenticatedBy = FAuthenticator->VerifiedName();
    }

    TNtpStamps& stamps = sample.stamps;
    stamps.destination = FLocalClock.PreciseNow();
    stamps.originate = DecodeNtpTimestamp(reply.originate, FTimeZone);
    stamps.receive = DecodeNtpTimestamp(reply.receive, FTimeZone);
    stamps.transmit = DecodeNtpTimestamp(reply.transmit, FTimeZone);
    sample.rootDelayDays = NtpShortSeconds(reply.rootDelay) / static_cast<double>(kSecondsPerDay);
    sample.rootDispersionDays =
        NtpShortSeconds(reply.rootDispersion) / static_cast<double>(kSecondsPerDay);
    sample.roundTripDays =
        (stamps.destination - stamps.originate) - (stamps.transmit - stamps.receive);
    sample.offsetDays =
        ((stamps.receive - stamps.originate) + (stamps.transmit - stamps.destination)) / 2;
    // The server's time at the moment the reply came: its arrival on the
    // local clock corrected by the offset. On a symmetric path that is its
    // transmit time plus half the round trip, not the transmit time, which
    // is as old as the reply's way back.
    sample.serverTime = stamps.destination + sample.offsetDays;
    sample.unusable = UnusableReason(reply);
    if (sample.unusable == TUnusableReply::None && sample.roundTripDays < kLeastRoundTripDays) {
        sample.unusable = TUnusableReply::NegativeRoundTrip;
    }
    // The values stay even for an unusable reply: only its reason says so.
    sample.usable = sample.unusable == TUnusableReply::None;
    return sample;
}

} // namespace quorvel
