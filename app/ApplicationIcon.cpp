#include "app/ApplicationIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

// Smallest first, as the pictures are looked up.
const QList<int>& PaintedSizes() {
    static const QList<int> sizes = [] {
        QList<int> sorted(std::begin(kApplicationIconSizes), std::end(kApplicationIconSizes));
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    return sizes;
}

class TApplicationIconEngine final : public QIconEngine {
public:
    explicit TApplicationIconEngine(QList<int> offered) : offered_(std::move(offered)) {
        std::sort(offered_.begin(), offered_.end());
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({size.width(), size.height(), PaintedSizes().back()});
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : offered_) {
            sizes << QSize(side, side);
        }
        return sizes;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize wanted = actualSize(size, mode, state);
        if (wanted.isEmpty()) {
            return {};
        }
        // The smallest picture that is not smaller than asked for, so that a
        // scaled picture only ever loses detail it could not show.
        // Drawn from every painted size, not only the offered ones: a window
        // at twice the pixel density asks for twice the sizes it was offered.
        const QList<int>& painted = PaintedSizes();
        const auto next = std::lower_bound(painted.begin(), painted.end(), wanted.width());
        const int side = next == painted.end() ? painted.back() : *next;
        QImage image = Picture(side);
        if (!image.isNull() && image.size() != wanted) {
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QPixmap picture = QPixmap::fromImage(std::move(image));
        if (mode != QIcon::Normal && !picture.isNull() && qobject_cast<QApplication*>(qApp)) {
            QStyleOption option;
            option.palette = QApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        const QSize shown = picture.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            picture);
    }

    // The bare pixels the build painted, used where they lie in the program;
    // a picture of the wrong length is no picture.
    static QImage Picture(int side) {
        const QResource pixels(QStringLiteral(":/icons/quorvel-%1.rgba").arg(side));
        const qsizetype rowBytes = static_cast<qsizetype>(side) * 4;
        if (!pixels.isValid() || pixels.compressionAlgorithm() != QResource::NoCompression ||
            pixels.size() != rowBytes * side) {
            return {};
        }
        return QImage(pixels.data(), side, side, rowBytes, QImage::Format_RGBA8888_Premultiplied);
    }

    QString key() const override { return QStringLiteral("quorvel-application"); }
    QIconEngine* clone() const override { return new TApplicationIconEngine(*this); }
    bool isNull() override { return offered_.isEmpty(); }

private:
    QList<int> offered_;
};

} // namespace

QIcon ApplicationIcon(const QList<int>& offered) {
    return QIcon(new TApplicationIconEngine(offered));
}

QIcon WindowIcon() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        return ApplicationIcon({64, 48, 32, 24, 16});
    }
    return ApplicationIcon(PaintedSizes());
}

} // namespace quorvel
