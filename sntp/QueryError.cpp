/*
 * Turns the exceptions that end a query into a typed TQueryError, and turns that error back into
 * the words the user reads. CurrentQueryError rethrows the exception being handled and maps each
 * network-layer exception type to one TQueryFailure. Where the exception carries them, it keeps
 * the system's number and words. QueryErrorText then chooses the message by reason, so it must be
 * given an error built this way or filled to match its reason.
 */
#include "sntp/QueryError.h"

#include "net/IdException.h"

#include <exception>

namespace quorvel {

// When the system part is empty, the default TSystemError's number and text go into the message.
// AuthenticationFailed with no authentication part gives an empty string.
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
        return error.authentication ? error.authentication->text : std::string();
    case TQueryFailure::Unexpected:
        break;
    }
    // Only Unexpected reaches this line, and detail is returned exactly as it was stored. It is
    // empty when the thrown object was not a std::exception.
    return error.detail;
}

TQueryError CurrentQueryError() {
    try {
        // A bare throw rethrows the exception in flight so that the handlers below can sort it by
        // type. Outside a catch handler it calls std::terminate.
        throw;
    } catch (const EIdSocketError& error) {
        // The number Winsock gives a name without an address, which the
        // POSIX lookup reports alike.
        const TQueryFailure reason = error.ErrorNumber() == EIdSocketError::kHostNotFound
                                         ? TQueryFailure::HostNotFound
                                         : TQueryFailure::SocketError;
        return {reason, TSystemError{error.ErrorNumber(), error.Text()}, {}, {}};
    } catch (const EIdPackageSizeTooBig&) {
        return {TQueryFailure::DatagramTooLong, std::nullopt, {}, {}};
    } catch (const EIdNotAllBytesSent&) {
        return {TQueryFailure::NotAllBytesSent, std::nullopt, {}, {}};
    } catch (const EIdCouldNotBindSocket& error) {
        return {
            TQueryFailure::CouldNotBind, TSystemError{error.ErrorNumber(), error.Text()}, {}, {}};
    } catch (const EIdFailedToRetreiveTimeZoneInfo&) {
        return {TQueryFailure::NoTimeZone, std::nullopt, {}, {}};
    } catch (const std::exception& error) {
        // The network layer raises only the errors above; an authenticator
        // gives its reasons as values.
        return {TQueryFailure::Unexpected, std::nullopt, std::nullopt, error.what()};
    } catch (...) {
        // An object that is not a std::exception has no what() to keep, so detail stays empty.
        return {TQueryFailure::Unexpected, std::nullopt, std::nullopt, {}};
    }
}

} // namespace quorvel
