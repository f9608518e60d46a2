// The yardstick for a second wake a second: a plain Qt window of seven
// labels that sets five of them on the turn of the local second, as the
// window does its local readouts. With --ahead-ms N it also wakes on the turn
// of a second N ms ahead and sets the sixth label alone, as the window does
// its internet readout for a server that far ahead; without, the sixth stays
// empty, as the internet readout does while the clock is off. Both wakes use
// a precise single-shot timer armed for 2 ms after their turn.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::int64_t kAfterTurnMs = 2;

std::int64_t WaitForTurn(std::int64_t nowMs, std::int64_t aheadMs) {
    const std::int64_t into = ((nowMs + aheadMs) % 1000 + 1000) % 1000;
    return into < kAfterTurnMs ? kAfterTurnMs - into : 1000 - into + kAfterTurnMs;
}

QString SecondText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    std::int64_t aheadMs = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--ahead-ms") == 0) {
            aheadMs = std::stoll(argv[i + 1]);
        }
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Second wake window"));
    window.setFixedSize(447, 485);
    constexpr std::array<int, 7> kTops = {22, 84, 146, 208, 270, 366, 428};
    std::array<QLabel*, 7> labels{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i] = new QLabel(&window);
        labels[i]->setAlignment(Qt::AlignCenter);
        labels[i]->setGeometry(5, kTops[i], 437, 30);
    }
    QLabel* const local[] = {labels[0], labels[1], labels[2], labels[3], labels[6]};
    QLabel* const ahead = labels[5];

    QTimer localTimer;
    QTimer aheadTimer;
    for (QTimer* timer : {&localTimer, &aheadTimer}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
    }
    QObject::connect(&localTimer, &QTimer::timeout, [&] {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        const QString text = SecondText(now);
        for (QLabel* label : local) {
            label->setText(text);
        }
        localTimer.start(static_cast<int>(WaitForTurn(now, 0)));
    });
    QObject::connect(&aheadTimer, &QTimer::timeout, [&] {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        ahead->setText(SecondText(now + aheadMs));
        aheadTimer.start(static_cast<int>(WaitForTurn(now, aheadMs)));
    });
    localTimer.start(0);
    if (aheadMs % 1000 != 0) {
        aheadTimer.start(0);
    }
    window.show();
    return application.exec();
}
