/*
 * Returns this platform's real datagram socket, resolver and stream connector, with the Winsock or
 * POSIX versions chosen at compile time. Each object is a function-local static: it is built on
 * the first call, thread-safely as the language guarantees, and the same instance is shared by
 * every later caller until the process ends.
 */
#include "tests/support/SystemSockets.h"

#ifdef _WIN32
#include "platform/win32/GetAddrInfoResolver.h"
#include "platform/win32/WinsockDatagramSocket.h"
#include "platform/win32/WinsockStreamConnector.h"
#else
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixStreamConnector.h"
#endif

namespace quorvel::test {
namespace {

#ifdef _WIN32
using TSystemDatagramSocket = TWinsockDatagramSocket;
using TSystemStreamConnector = TWinsockStreamConnector;
#else
using TSystemDatagramSocket = TPosixDatagramSocket;
using TSystemStreamConnector = TPosixStreamConnector;
#endif

} // namespace

IDatagramSocket& SystemDatagramSocket() {
    static TSystemDatagramSocket sockets;
    return sockets;
}

IResolver& SystemResolver() {
    static TGetAddrInfoResolver resolver;
    return resolver;
}

IStreamConnector& SystemStreamConnector() {
    static TSystemStreamConnector connector;
    return connector;
}

} // namespace quorvel::test
