#pragma once

// The socket calls that the BSD sockets and Winsock make alike, written once.
// Like SocketAddressConversion.h, this includes no system header of its own:
// each backend includes its system's socket headers first, and hands these
// functions a description of its system:
//
//   struct TSystem {
//       using TNative = ...;                        // int, or SOCKET
//       using TLength = ...;                        // socklen_t, or int
//       static TNative Native(TSocketHandle socket);
//       static int LastErrorNumber();               // errno, or WSAGetLastError()
//       static TSystemError Error(int errorNumber); // the number with the system's words
//       static constexpr int kMessageTooLong, kFamilyNotSupported, kTimedOut;
//   };

#include "platform/DatagramSocket.h"
#include "platform/SocketAddressConversion.h"
#include "platform/SystemResult.h"

#include <optional>

namespace quorvel {

// What a caller above the seam tells apart, by the system's own numbers.
template <typename TSystem> TSystemError::TKind SocketErrorKind(int errorNumber) {
    if (errorNumber == TSystem::kMessageTooLong) {
        return TSystemError::TKind::MessageTooLong;
    }
    if (errorNumber == TSystem::kFamilyNotSupported) {
        return TSystemError::TKind::FamilyNotSupported;
    }
    if (errorNumber == TSystem::kTimedOut) {
        return TSystemError::TKind::TimedOut;
    }
    return TSystemError::TKind::Other;
}

template <typename TSystem> TSystemError SocketError(int errorNumber) {
    TSystemError error = TSystem::Error(errorNumber);
    error.kind = SocketErrorKind<TSystem>(errorNumber);
    return error;
}

template <typename TSystem> TSystemError LastSocketError() {
    return SocketError<TSystem>(TSystem::LastErrorNumber());
}

// Both systems take an int where an option is a flag (BOOL and DWORD alike).
template <typename TSystem>
TSystemResult<void> SetFlagOption(typename TSystem::TNative native, int level, int name, bool on) {
    const int value = on ? 1 : 0;
    if (::setsockopt(native, level, name, reinterpret_cast<const char*>(&value), sizeof value) !=
        0) {
        return LastSocketError<TSystem>();
    }
    return {};
}

// An IPv6 socket takes IPv6 alone, so that what comes from an IPv4 sender
// arrives on the IPv4 socket alone, on every system alike (Windows' default,
// said aloud so that no policy changes it).
template <typename TSystem>
TSystemResult<void> TakeOwnFamilyOnly(typename TSystem::TNative native, TAddressFamily family) {
    if (family != TAddressFamily::IPv6) {
        return {};
    }
    return SetFlagOption<TSystem>(native, IPPROTO_IPV6, IPV6_V6ONLY, true);
}

template <typename TSystem>
TSystemResult<void> BindToAnyPort(TSocketHandle socket, TAddressFamily family) {
    const TSocketAddress any = AnySocketAddress(family);
    if (::bind(TSystem::Native(socket), any.Pointer(),
               static_cast<typename TSystem::TLength>(any.length)) != 0) {
        return LastSocketError<TSystem>();
    }
    return {};
}

template <typename TSystem> TSystemResult<void> SetBroadcast(TSocketHandle socket, bool enabled) {
    return SetFlagOption<TSystem>(TSystem::Native(socket), SOL_SOCKET, SO_BROADCAST, enabled);
}

template <typename TSystem> TSystemError NothingInTime() {
    return SocketError<TSystem>(TSystem::kTimedOut);
}

// Empty for a sender of neither family, which is no datagram of ours.
inline std::optional<TReceivedDatagram> DatagramFrom(std::size_t size,
                                                     const sockaddr_storage& from) {
    const std::optional<TAddressAndPort> sender = FromSocketAddress(from);
    if (!sender) {
        return std::nullopt;
    }
    return TReceivedDatagram{.size = size, .sender = sender->address, .senderPort = sender->port};
}

} // namespace quorvel
