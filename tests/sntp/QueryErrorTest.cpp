/*
 * Checks that CurrentQueryError, called inside a catch block, turns whatever a query's code threw
 * into a TQueryError with a failure reason and an optional system error, and that QueryErrorText
 * renders it as the expected words. Each TFailureCase pairs a thrower with those three expected
 * values. One plain test checks that an authentication failure's own message becomes the whole
 * text.
 */
#include "sntp/QueryError.h"

#include "net/IdException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quorvel {
namespace {

// What a query's thread may meet, the reason it becomes and the words the
// error report shows for it: those the design's errors have always had.
struct TFailureCase {
    const char* name;
    std::function<void()> raise;
    TQueryFailure reason;
    // Empty for failures that carry no system code and message.
    std::optional<TSystemError> system;
    std::string words;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class QueryErrorTest : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(QueryErrorTest, EachErrorHasItsReasonAndItsWords) {
    TQueryError error;
    try {
        GetParam().raise();
        FAIL() << "nothing raised";
    } catch (...) {
        // Called inside the catch block, where the thrown exception is still the current one; the
        // catch-all is needed because cases also throw an int and exceptions outside the design's
        // hierarchy.
        error = CurrentQueryError();
    }
    EXPECT_EQ(error.reason, GetParam().reason);
    EXPECT_EQ(error.system, GetParam().system);
    // A socket error's text is its number and message joined by CRLF; a bind error without words
    // falls back to the socket error number, and a thrown int yields empty words.
    EXPECT_EQ(QueryErrorText(error), GetParam().words);
}

TEST(QueryErrorTextTest, AnAuthenticatorsReasonIsToldInItsOwnWords) {
    // The third member is the authenticator's failure; its message, not the reason's words,
    // becomes the whole text.
    const TQueryError error{
        TQueryFailure::AuthenticationFailed,
        std::nullopt,
        TAuthenticationFailure{TAuthenticationProblem::KeyExchangeFailed,
                               "NTS key exchange with nts.test failed: refused"},
        {}};
    EXPECT_EQ(QueryErrorText(error), "NTS key exchange with nts.test failed: refused");
}

// Each case's name also becomes its test name, so names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, QueryErrorTest,
    ::testing::Values(
        TFailureCase{"HostNotFound", [] { throw EIdSocketError::HostNotFound(); },
                     TQueryFailure::HostNotFound, TSystemError{11001, "Host not found."},
                     "Socket Error # 11001\r\nHost not found."},
        TFailureCase{"SocketError", [] { throw EIdSocketError(101, "Network is unreachable"); },
                     TQueryFailure::SocketError, TSystemError{101, "Network is unreachable"},
                     "Socket Error # 101\r\nNetwork is unreachable"},
        // The system may have no words for its error.
        TFailureCase{"SocketErrorWithoutWords", [] { throw EIdSocketError(5, ""); },
                     TQueryFailure::SocketError, TSystemError{5, ""}, "Socket Error # 5\r\n"},
        TFailureCase{"DatagramTooLong", [] { throw EIdPackageSizeTooBig(); },
                     TQueryFailure::DatagramTooLong, std::nullopt, "Package Size Too Big."},
        TFailureCase{"NotAllBytesSent", [] { throw EIdNotAllBytesSent(); },
                     TQueryFailure::NotAllBytesSent, std::nullopt, "Not all bytes sent."},
        TFailureCase{"CouldNotBind",
                     [] { throw EIdCouldNotBindSocket(99, "Cannot assign requested address"); },
                     TQueryFailure::CouldNotBind,
                     TSystemError{99, "Cannot assign requested address"},
                     "Could not bind socket. Cannot assign requested address"},
        TFailureCase{"CouldNotBindWithoutWords", [] { throw EIdCouldNotBindSocket(10048, ""); },
                     TQueryFailure::CouldNotBind, TSystemError{10048, ""},
                     "Could not bind socket. Socket Error # 10048"},
        TFailureCase{"NoTimeZone", [] { throw EIdFailedToRetreiveTimeZoneInfo(); },
                     TQueryFailure::NoTimeZone, std::nullopt,
                     "Failed attempting to retrieve time zone information."},
        // No layer raises a design's error of its own kind: it is no reason
        // this program knows, and its words are all it has.
        TFailureCase{"OtherDesignError", [] { throw EIdException("something else"); },
                     TQueryFailure::Unexpected, std::nullopt, "something else"},
        TFailureCase{"Unexpected", [] { throw std::runtime_error("no random bytes"); },
                     TQueryFailure::Unexpected, std::nullopt, "no random bytes"},
        TFailureCase{"NotAnException", [] { throw 7; }, TQueryFailure::Unexpected, std::nullopt,
                     ""}),
    [](const ::testing::TestParamInfo<TFailureCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
