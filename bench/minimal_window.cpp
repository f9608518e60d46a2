// The yardstick for the window's footprint: a plain Qt window with the same
// controls in the same fixed 447 x 485 window (seven bold titles over seven
// labels set once a second, a framed panel holding a seven-item combo box, a
// check box and a push button, an underlined link label), on Fusion with a
// dark palette. It is what any Qt program showing this window costs at the
// least: no icon, no font substitutes, no style file, no readout of its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <array>

namespace {

QPalette DarkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x53, 0x53, 0x53));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Base, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Button, QColor(0x53, 0x53, 0x53));
    palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Highlight, QColor(0xb0, 0x8d, 0x2a));
    palette.setColor(QPalette::Link, QColor(0xff, 0xd7, 0x5e));
    return palette;
}

QLabel* Title(QWidget* parent, const char* text, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setGeometry(3, top, 441, 13);
    return label;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.setFixedSize(447, 485);

    constexpr std::array<const char*, 7> kTitles = {
        "CPU - Idle Time",       "CPU - Kernel Time",          "CPU - User Time",
        "System Up Time",        "System Last Boot Date Time", "Internet Date Time Clock",
        "System Date Time Clock"};
    // The panel sits between the fifth and sixth readouts, as in the real window.
    constexpr std::array<int, 7> kTops = {3, 65, 127, 189, 251, 347, 409};
    std::array<QLabel*, 7> labels{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Title(&window, kTitles[i], kTops[i]);
        labels[i] = new QLabel(&window);
        labels[i]->setAlignment(Qt::AlignCenter);
        labels[i]->setGeometry(5, kTops[i] + 19, 437, 30);
    }

    auto* panel = new QFrame(&window);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(5, 306, 437, 28);
    auto* zones = new QComboBox(panel);
    for (int i = 1; i <= 7; ++i) {
        zones->addItem(QStringLiteral("Zone %1 NTP pool").arg(i));
    }
    zones->setCurrentIndex(6);
    zones->setGeometry(4, 4, 159, 21);
    auto* check = new QCheckBox(QStringLiteral("Enable internet clock"), panel);
    check->setGeometry(169, 4, 124, 20);
    auto* button = new QPushButton(QStringLiteral("Sync pc with internet"), panel);
    button->setGeometry(303, 4, 130, 20);
    button->setEnabled(false);

    auto* link = new QLabel(QStringLiteral("Visit the maker's page"), &window);
    link->setAlignment(Qt::AlignCenter);
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->setGeometry(3, 469, 441, 13);

    QTimer timer;
    const auto refresh = [&labels] {
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        for (QLabel* label : labels) {
            label->setText(now);
        }
    };
    QObject::connect(&timer, &QTimer::timeout, refresh);
    refresh();
    timer.start(1000);
    window.show();
    return application.exec();
}
