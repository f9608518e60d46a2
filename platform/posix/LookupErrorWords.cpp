/*
 * Maps each getaddrinfo failure code to a fixed Winsock number and its message text, so that a
 * failed lookup reports the same error on either system. A code with no mapping of its own falls
 * to the non-recoverable one.
 */
#include "platform/posix/LookupErrorWords.h"

#include <netdb.h>

namespace quorvel {
namespace {

// Winsock's numbers for these causes (WSATRY_AGAIN and its kin).
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidArgument = 10022;
constexpr int kSocketTypeNotSupported = 10044;
constexpr int kAddressFamilyNotSupported = 10047;
constexpr int kTypeNotFound = 10109;

} // namespace

// The TSystemError returned always has the kind Other, since the braces set only its number and
// text.
TSystemError LookupErrorWords(int eaiCode) {
    switch (eaiCode) {
    case EAI_AGAIN:
        return {kTryAgain, "Non-authoritative host not found. This is usually a temporary error; "
                           "the name server did not answer in time."};
    case EAI_MEMORY:
        return {kNotEnoughMemory,
                "Not enough memory resources are available to process this command."};
    case EAI_BADFLAGS:
        return {kInvalidArgument, "An invalid argument was supplied."};
    case EAI_FAMILY:
        return {kAddressFamilyNotSupported,
                "An address incompatible with the requested protocol was used."};
    case EAI_SOCKTYPE:
        return {kSocketTypeNotSupported,
                "The support for the specified socket type does not exist in this address "
                "family."};
    case EAI_SERVICE:
        return {kTypeNotFound, "The specified class was not found."};
    // EAI_FAIL and every code not listed above give the no-recovery error, including EAI_NONAME or
    // EAI_SYSTEM if either is ever passed in.
    case EAI_FAIL:
    default:
        // Whatever else the C library may add is no answer either.
        return {kNoRecovery, "A non-recoverable error occurred during a database lookup."};
    }
}

} // namespace quorvel
