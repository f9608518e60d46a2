/*
 * Maps each reason a server's reply was refused to a short phrase for the readout's hint.
 */
#include "sntp/UnusableReply.h"

namespace quorvel {

const char* UnusableReplyText(TUnusableReply reason) {
    switch (reason) {
    case TUnusableReply::None:
        break;
    case TUnusableReply::NotFromAServer:
        return "not a server's answer";
    case TUnusableReply::UnknownVersion:
        return "an unknown NTP version";
    case TUnusableReply::Unsynchronised:
        return "the server's clock is not synchronised";
    case TUnusableReply::NoTransmitTime:
        return "no transmit time";
    case TUnusableReply::NoReceiveTime:
        return "no receive time";
    case TUnusableReply::TransmitBeforeReceive:
        return "sent before it was received";
    case TUnusableReply::StratumOutOfRange:
        return "a stratum outside 1 to 15";
    case TUnusableReply::NegativeRoundTrip:
        return "its times give a negative round trip";
    }
    // None breaks out of the switch to this empty string, and so does any value outside the
    // enumeration.
    return "";
}

} // namespace quorvel
