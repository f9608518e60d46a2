#pragma once

#include "net/UdpClient.h"
#include "platform/ClockSetter.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/Platform.h"
#include "platform/TimeZone.h"
#include "sntp/NtpMessage.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace quorvel {

// Why a datagram that came during a query was not taken as its reply.
enum class TReplyRejection : std::size_t {
    WrongSender,    // not from the address and port the request went to
    TooShort,       // fewer than 48 bytes
    WrongOriginate, // answers some other request than this one
    Count
};

// Why a reply that answered this query gives no time.
enum class TUnusableReply {
    None,
    NotFromAServer,    // its mode is not 4 (server)
    Unsynchronised,    // leap indicator 3: the server's clock is not set
    NoTransmitTime,    // a transmit timestamp of zero
    StratumOutOfRange, // with the stratum test: 0 (a kiss) or above 15
};

// The SNTP client: each read of DateTime asks the server once.
class TIdSNTP : public TIdUDPClient {
public:
    static constexpr std::uint16_t kNtpPort = 123;

    // waitClock measures how much of the wait for a reply is left.
    TIdSNTP(ILocalClock& localClock, ITimeZone& timeZone, IResolver& resolver,
            IDatagramSocket& sockets, IMonotonicClock& waitClock);
    explicit TIdSNTP(const TPlatform& platform);

    // One query: the server's transmit time as a local date-time value, or
    // 0 when no usable reply came within the wait. Socket and time-zone
    // errors pass out as they are.
    TDateTime DateTime();
    // One query of its own, then the local clock moved by its offset: empty
    // at once when no usable reply came, with no right asked for; otherwise
    // what the setter made of it.
    std::optional<TClockSetOutcome> SyncTime(IClockSetter& setter);
    // Whether the latest query that came to an end gave a usable reply.
    bool LastQueryUsable() const { return FLastQueryUsable; }
    // Whether the latest query got a reply at all, usable or not: a stratum-0
    // reply is no time, but it is the server's word, unlike silence.
    bool LastQueryAnswered() const { return FLastQueryAnswered; }
    // Where the latest query's request went; empty when it sent none.
    std::optional<TIPv4Address> ServerAddress() const { return FServerAddress; }
    // The last reply's stratum and reference identifier, kept like its
    // timestamps when a later query gets no reply.
    std::uint8_t Stratum() const { return FStratum; }
    std::uint32_t ReferenceId() const { return FReferenceId; }
    // The last reply's kiss code when it was a kiss-o'-death (stratum 0):
    // "RATE", "DENY", "RSTR" and the like; empty for any other stratum.
    std::string KissCode() const;
    // What SyncTime sets the clock to for the last reply, as of the moment it
    // came. T1 + offset + delay, in that order: the local time the reply was
    // taken at, corrected by the offset, less the time the server held the request.
    TDateTime ClockValue() const {
        return FOriginateTimestamp + FLocalClockOffset + FRoundTripDelay;
    }
    // The local clock's offset from the server's, in days.
    double AdjustmentTime() const { return FLocalClockOffset; }
    // The time the exchange spent on the network, in days.
    double RoundTripDelay() const { return FRoundTripDelay; }
    // The server's own distance from true time as its last reply gave it, in
    // days: its round trip to its reference, and how far it may have drifted.
    double RootDelay() const { return FRootDelay; }
    double RootDispersion() const { return FRootDispersion; }
    TDateTime OriginateTimestamp() const { return FOriginateTimestamp; }
    TDateTime ReceiveTimestamp() const { return FReceiveTimestamp; }
    TDateTime TransmitTimestamp() const { return FTransmitTimestamp; }
    TDateTime DestinationTimestamp() const { return FDestinationTimestamp; }
    bool CheckStratum() const { return FCheckStratum; }
    void SetCheckStratum(bool check) { FCheckStratum = check; }

    // A reply that is not a server's (mode 4), from a server that says its
    // clock is unsynchronised (leap indicator 3), with no time, or (with
    // CheckStratum) with a stratum outside 1..15; the first that applies.
    TUnusableReply UnusableReason(const TNtpReply& reply) const;
    bool IsUnusableReply(const TNtpReply& reply) const {
        return UnusableReason(reply) != TUnusableReply::None;
    }

    // How many datagrams the last query discarded for the given reason.
    std::size_t RejectedDatagrams(TReplyRejection reason) const {
        return FRejections[static_cast<std::size_t>(reason)];
    }

protected:
    // What this query's reply must match.
    struct TSentRequest {
        TIPv4Address address;
        std::uint16_t port = 0;
        TNtpTimestamp transmit;
    };

    // Takes one received datagram: empty when it is not the reply to sent
    // (the reason counted, no field changed); otherwise the fields hold the
    // reply's values and the result is the query's.
    std::optional<TDateTime> TakeDatagram(std::span<const std::uint8_t> datagram,
                                          TIPv4Address sender, std::uint16_t senderPort,
                                          const TSentRequest& sent);

private:
    TDateTime Query();
    std::nullopt_t Reject(TReplyRejection reason);

    ILocalClock& FLocalClock;
    ITimeZone& FTimeZone;
    IMonotonicClock& FWaitClock;

    TDateTime FDestinationTimestamp = 0;
    double FLocalClockOffset = 0;
    TDateTime FOriginateTimestamp = 0;
    TDateTime FReceiveTimestamp = 0;
    double FRoundTripDelay = 0;
    TDateTime FTransmitTimestamp = 0;
    double FRootDelay = 0;
    double FRootDispersion = 0;
    bool FCheckStratum = true;
    bool FLastQueryUsable = false;
    bool FLastQueryAnswered = false;
    std::optional<TIPv4Address> FServerAddress;
    std::uint8_t FStratum = 0;
    std::uint32_t FReferenceId = 0;

    std::array<std::size_t, static_cast<std::size_t>(TReplyRejection::Count)> FRejections{};
};

} // namespace quorvel
