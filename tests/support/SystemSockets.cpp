#include "tests/support/SystemSockets.h"

#ifdef _WIN32
#include "platform/win32/GetAddrInfoResolver.h"
#include "platform/win32/WinsockDatagramSocket.h"
#else
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/PosixDatagramSocket.h"
#endif

namespace quorvel::test {
namespace {

#ifdef _WIN32
using TSystemDatagramSocket = TWinsockDatagramSocket;
#else
using TSystemDatagramSocket = TPosixDatagramSocket;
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

} // namespace quorvel::test
