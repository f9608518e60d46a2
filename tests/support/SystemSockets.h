#pragma once

#include "platform/DatagramSocket.h"
#include "platform/Resolver.h"
#include "platform/StreamConnector.h"

namespace quorvel::test {

// This system's own sockets and name lookup, for the tests that talk to a
// server on loopback.
IDatagramSocket& SystemDatagramSocket();
IResolver& SystemResolver();
IStreamConnector& SystemStreamConnector();

} // namespace quorvel::test
