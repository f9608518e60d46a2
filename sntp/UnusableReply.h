#pragma once

namespace quorvel {

// Why a reply that answered this query gives no time.
enum class TUnusableReply {
    None,
    NotFromAServer,        // its mode is not 4 (server)
    UnknownVersion,        // a version other than 1 to 4
    Unsynchronised,        // leap indicator 3: the server's clock is not set
    NoTransmitTime,        // a transmit timestamp of zero
    NoReceiveTime,         // a receive timestamp of zero
    TransmitBeforeReceive, // sent before the request came, by its own stamps
    StratumOutOfRange,     // with the stratum test: 0 (a kiss) or above 15
    NegativeRoundTrip,     // the stamps leave the exchange less than no time
};

// The reason in a few words, for the readout's hint; empty for None.
const char* UnusableReplyText(TUnusableReply reason);

} // namespace quorvel
