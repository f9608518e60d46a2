// Watches the internet and local clock readouts of a running window on its X
// display, some fifty times a second, and prints a line each time what they
// show changes:
//   LO HI LOCAL INTERNET
// LO and HI (seconds since 1970, CLOCK_REALTIME) bracket the moment of the
// change: LO is when the last picture with the old texts was begun, HI when
// the first picture with the new ones was finished. LOCAL and INTERNET are the
// texts read back as seconds since 1970 (the window runs with TZ=UTC and the C
// locale), "zero" for the date of no reply, "-" for an empty readout and
// "?TEXT" for anything else.
// Usage: readout_watch WINDOW_ID SECONDS
#include "ReadoutDecoder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

namespace {

// Top-left corners of rzldsply6 and rzldsply7 in the window.
const QPoint kInternetReadout(5, 366);
const QPoint kLocalReadout(5, 428);

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string AsSeconds(const std::string& text) {
    if (text.empty()) {
        return "-";
    }
    static const std::regex dateTime(R"(^(\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)$)");
    std::smatch m;
    if (std::regex_match(text, m, dateTime)) {
        std::tm fields{};
        fields.tm_year = 100 + std::stoi(m[3]);
        fields.tm_mon = std::stoi(m[1]) - 1;
        fields.tm_mday = std::stoi(m[2]);
        fields.tm_hour = std::stoi(m[4]);
        fields.tm_min = std::stoi(m[5]);
        fields.tm_sec = std::stoi(m[6]);
        return std::to_string(timegm(&fields));
    }
    if (text == "12/30/99") {
        return "zero";
    }
    std::string unknown = "?" + text;
    for (char& c : unknown) {
        if (c == ' ') {
            c = '_';
        }
    }
    return unknown;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID SECONDS\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const auto window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    const double end = WallSeconds() + std::atof(argv[2]);
    const quorvel::test::TReadoutDecoder decoder;
    QScreen* screen = QGuiApplication::primaryScreen();

    std::string shown;
    double lastOldBegin = 0;
    while (WallSeconds() < end) {
        const double begin = WallSeconds();
        const QImage image = screen->grabWindow(window).toImage();
        const double finish = WallSeconds();
        if (image.isNull() || image.width() < 447) {
            std::fprintf(stderr, "the window is gone\n");
            return 1;
        }
        const std::string now = AsSeconds(decoder.Read(image, kLocalReadout)) + " " +
                                AsSeconds(decoder.Read(image, kInternetReadout));
        if (now != shown) {
            std::printf("%.6f %.6f %s\n", lastOldBegin, finish, now.c_str());
            std::fflush(stdout);
            shown = now;
        }
        lastOldBegin = begin;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return 0;
}
