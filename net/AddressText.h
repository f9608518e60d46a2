#pragma once

#include "platform/IPAddress.h"

#include <string>

namespace quorvel {

// An address as people write it: dotted for IPv4 ("192.0.2.7"); for IPv6
// the short form of RFC 5952 ("2001:db8::1"), in lower case, with the
// scope's number after a "%" where it has one.
std::string AddressText(const TIPAddress& address);

// The same, with an IPv6 address in brackets ("[2001:db8::1]"), as it stands
// beside other text or a port, whose colons would otherwise run into its own.
std::string BracketedAddressText(const TIPAddress& address);

} // namespace quorvel
