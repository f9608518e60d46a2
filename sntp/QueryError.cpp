#include "sntp/QueryError.h"

#include "net/IdException.h"

#include <exception>

namespace quorvel {

std::string QueryErrorText(const TQueryError& error) {
    switch (error.reason) {
    case TQueryFailure::HostNotFound:
    case TQueryFailure::SocketError: {
        const TSystemError system = error.system.value_or(TSystemError{});
        return EIdSocketError::MessageText(system.number, system.text);
    }
    case TQueryFailure::DatagramTooLong:
        return kPackageSizeTooBigText;
    case TQueryFailure::NotAllBytesSent:
        return kNotAllBytesSentText;
    case TQueryFailure::CouldNotBind: {
        const TSystemError system = error.system.value_or(TSystemError{});
        return EIdCouldNotBindSocket::MessageText(system.number, system.text);
    }
    case TQueryFailure::NoTimeZone:
        return kTimeZoneInfoFailedText;
    case TQueryFailure::AuthenticationFailed:
    case TQueryFailure::Unexpected:
        break;
    }
    return error.detail;
}

TQueryError CurrentQueryError() {
    try {
        throw;
    } catch (const EIdSocketError& error) {
        // The number Winsock gives a name without an address, which the
        // POSIX lookup reports alike.
        const TQueryFailure reason = error.ErrorNumber() == EIdSocketError::kHostNotFound
                                         ? TQueryFailure::HostNotFound
                                         : TQueryFailure::SocketError;
        return {reason, TSystemError{error.ErrorNumber(), error.Text()}, {}};
    } catch (const EIdPackageSizeTooBig&) {
        return {TQueryFailure::DatagramTooLong, std::nullopt, {}};
    } catch (const EIdNotAllBytesSent&) {
        return {TQueryFailure::NotAllBytesSent, std::nullopt, {}};
    } catch (const EIdCouldNotBindSocket& error) {
        return {TQueryFailure::CouldNotBind, TSystemError{error.ErrorNumber(), error.Text()}, {}};
    } catch (const EIdFailedToRetreiveTimeZoneInfo&) {
        return {TQueryFailure::NoTimeZone, std::nullopt, {}};
    } catch (const EIdException& error) {
        // The network layer raises only the errors above: any other of the
        // design's errors is an authenticator's, which cannot get its keys.
        return {TQueryFailure::AuthenticationFailed, std::nullopt, error.what()};
    } catch (const std::exception& error) {
        return {TQueryFailure::Unexpected, std::nullopt, error.what()};
    } catch (...) {
        return {TQueryFailure::Unexpected, std::nullopt, {}};
    }
}

} // namespace quorvel
