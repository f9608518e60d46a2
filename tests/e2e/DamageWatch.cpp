// Dates the changes of a window's readouts from the X server's damage
// reports, which come as the server takes a paint in, with no picture taken
// and no sampling interval: each report is stamped with CLOCK_REALTIME as it
// is read, and its rectangle is matched to the named areas it touches.
// Prints one line per report and area:
//   T NAME
// T in seconds since 1970. A report outside every area is not printed.
// Usage: damage_watch WINDOW_ID SECONDS NAME X Y W H [NAME X Y W H ...]
//
// The DAMAGE extension is spoken directly through libxcb's request interface:
// two requests and one event are all this needs, and no development package
// of the extension's own library is wanted for them.
#include <X11/extensions/damagewire.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct TArea {
    std::string name;
    int x, y, w, h;
};

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "damage_watch: %s\n", what);
    std::exit(1);
}

// Sends one request of the extension, of `words` 32-bit words with its
// header, and returns its sequence number.
unsigned Send(xcb_connection_t* c, std::uint8_t major, std::vector<std::uint32_t>& words,
              bool hasReply) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(words.data()), &major, 1);
    iovec parts[3];
    parts[2].iov_base = words.data();
    parts[2].iov_len = words.size() * 4;
    xcb_protocol_request_t request{1, nullptr, major, hasReply ? std::uint8_t{0} : std::uint8_t{1}};
    return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
}

std::uint32_t Header(std::uint8_t minor, std::uint16_t words) {
    std::uint32_t header = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&header);
    bytes[1] = minor;
    std::memcpy(bytes + 2, &words, 2);
    return header;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 8 || (argc - 3) % 5 != 0) {
        std::fprintf(stderr, "usage: %s WINDOW_ID SECONDS NAME X Y W H [NAME X Y W H ...]\n",
                     argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::atof(argv[2]);
    std::vector<TArea> areas;
    for (int i = 3; i + 4 < argc; i += 5) {
        areas.push_back({argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                         std::atoi(argv[i + 3]), std::atoi(argv[i + 4])});
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        Fail("no display");
    }
    xcb_query_extension_reply_t* extension =
        xcb_query_extension_reply(c, xcb_query_extension(c, 6, "DAMAGE"), nullptr);
    if (extension == nullptr || extension->present == 0) {
        Fail("the display has no DAMAGE extension");
    }
    const std::uint8_t major = extension->major_opcode;
    const std::uint8_t firstEvent = extension->first_event;
    std::free(extension);

    // The version must be agreed before any other request of the extension.
    std::vector<std::uint32_t> version{Header(X_DamageQueryVersion, 3), 1, 1};
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_wait_for_reply(c, Send(c, major, version, true), &error));
    if (error != nullptr) {
        Fail("DAMAGE version refused");
    }
    const std::uint32_t damage = xcb_generate_id(c);
    std::vector<std::uint32_t> create{Header(X_DamageCreate, 4), damage, window,
                                      XDamageReportRawRectangles};
    if (xcb_generic_error_t* refused =
            xcb_request_check(c, xcb_void_cookie_t{Send(c, major, create, false)})) {
        std::free(refused);
        Fail("cannot watch that window");
    }
    std::printf("%.6f start\n", WallSeconds());
    std::fflush(stdout);

    const double end = WallSeconds() + seconds;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (WallSeconds() < end) {
        ::poll(&fd, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const double at = WallSeconds();
            if ((event->response_type & 0x7f) == firstEvent + XDamageNotify) {
                // type, level, sequence, drawable, damage, timestamp, then the area.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
                std::int16_t x = 0, y = 0;
                std::uint16_t w = 0, h = 0;
                std::memcpy(&x, bytes + 16, 2);
                std::memcpy(&y, bytes + 18, 2);
                std::memcpy(&w, bytes + 20, 2);
                std::memcpy(&h, bytes + 22, 2);
                for (const TArea& a : areas) {
                    if (x < a.x + a.w && a.x < x + w && y < a.y + a.h && a.y < y + h) {
                        std::printf("%.6f %s\n", at, a.name.c_str());
                    }
                }
                std::fflush(stdout);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) {
            break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
