// Reads back the text that a readout shows in a screenshot, dot by dot, with
// the readout's own font: the end-to-end tests see what a user sees.
// Usage: readout_reader IMAGE LEFT TOP   (the readout's top-left in the image)
#include "ReadoutDecoder.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE LEFT TOP\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const quorvel::test::TReadoutDecoder decoder;
    const QPoint origin(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("%s\n", decoder.Read(image, origin).c_str());
    return 0;
}
