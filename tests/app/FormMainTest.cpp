/*
 * Drives the main window through a fake platform and checks what its controls show, starting with
 * the layout and text of every control and the start-up state. Further tests cover how each
 * refresh fills the readouts and schedules itself, and how it paints and reports errors. Each slot
 * builds a fresh fake and window through MakeForm, refreshes by calling TimerTimer directly or
 * starting the timer, and reads captions, paints and open message boxes. cleanup destroys the
 * window and closes any error box after every slot. A few slots test free helpers: error message
 * wording, nested exception messages, window centring and style lookup.
 */
#include "tests/support/FakePlatform.h"

#include "tests/app/WindowTestSetup.h"

#include "app/HistoryWindow.h"
#include "app/LinkLabel.h"
#include "app/QuorvelApplication.h"
#include "app/StyleManager.h"
#include "app/WindowPlacement.h"
#include "app/frmMain.h"
#include "led/RzLEDDisplay.h"
#include "sntp/ClockHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quorvel {
namespace {

using test::TFakePlatform;

using test::App;

TWindowSettings TestSettings() {
    return test::WindowTestSettings();
}

// Counts the paints a readout gets, without a hook in the readout itself.
class TPaintCounter : public QObject {
public:
    int paints = 0;
    // Returns false so the paint still reaches the readout; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// What a function of the window says at each repaint request that reaches
// the window; the last one is kept.
class TRepaintRequestWatch : public QObject {
public:
    // look is called at every UpdateRequest the window receives, so a test sees the state at the
    // last repaint request, before the painting that follows it.
    explicit TRepaintRequestWatch(std::function<std::pair<QString, int>()> look)
        : look_(std::move(look)) {}
    std::optional<std::pair<QString, int>> last;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            last = look_();
        }
        return false;
    }

private:
    std::function<std::pair<QString, int>()> look_;
};

class TThrowingProcessorTimes final : public IProcessorTimes {
public:
    int calls = 0;
    // With no exception being handled, throw_with_nested wraps nothing, so the only message is
    // "outer".
    std::optional<TProcessorTimes> Read() override {
        ++calls;
        std::throw_with_nested(std::runtime_error("outer"));
    }
};

} // namespace

class FormMainTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakePlatform> fake_;
    std::unique_ptr<TFormMain> form_;

    // Replaces the fake before the window. cleanup has already destroyed the previous window by
    // then, so no window is left referring to the fake being replaced.
    TFormMain& MakeForm() {
        fake_ = std::make_unique<TFakePlatform>();
        form_ = std::make_unique<TFormMain>(fake_->platform, App()->ErrorReport(), TestSettings());
        return *form_;
    }

private slots:
    void theHistoryOpensFromTheContextMenuOrItsShortcutAndTellsTheDriftThere() {
        fake_ = std::make_unique<TFakePlatform>();
        // Two days of a clock that loses 20 ppm, 1.7 s a day.
        const std::string boot = fake_->bootIdentity.identity.value_or("");
        // Up to now: what is older than a month is forgotten.
        const std::int64_t wallLessTickMs =
            TMainPanel(fake_->platform, TestSettings()).UtcNowMs() - 48 * kMsPerHour;
        TClockHistory history;
        // The offset grows 72,000 a measurement. 20 ppm of an hour is 72 ms, and 24 of those make
        // 1.728 s, which the window words as 1.7 s a day.
        for (std::int64_t hour = 1; hour <= 48; ++hour) {
            const std::int64_t tickMs = hour * kMsPerHour;
            history.measurements.push_back({{wallLessTickMs + tickMs, tickMs, boot},
                                            "a.invalid",
                                            hour * 72'000,
                                            3'000,
                                            false});
        }
        // Written before the window is built, so the window finds this history when it is
        // constructed.
        fake_->historyFile.Content() = EncodeClockHistory(history, IStateFile::kMaxBytes);
        form_ = std::make_unique<TFormMain>(fake_->platform, App()->ErrorReport(), TestSettings());
        TFormMain& form = *form_;
        // One of the window's commands, which its context menu lists.
        QVERIFY(form.actions().contains(form.actHistory));
        QCOMPARE(form.actHistory->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
        // Closed, there is no picture at all.
        QCOMPARE(form.findChild<THistoryWindow*>(), nullptr);

        form.actHistory->trigger();
        QPointer<THistoryWindow> window = form.findChild<THistoryWindow*>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // The words may be filled after the window opens, so QTRY polls for them.
        QTRY_VERIFY(
            window->Words()->text().contains("this clock loses 1.7 s a day (20 \u00B1 0.1 ppm)"));
        QCOMPARE(window->Chart()->accessibleDescription(), window->Words()->text());
        // The same words in the readout's hint, and so for a screen reader.
        QVERIFY(
            form.rzldsply6->toolTip().contains("this clock loses 1.7 s a day (20 \u00B1 0.1 ppm)"));
        QCOMPARE(form.rzldsply6->accessibleDescription(), form.rzldsply6->toolTip());
        QCOMPARE(window->SpanChoice()->count(), 3);
        window->SpanChoice()->setCurrentIndex(1);
        QCOMPARE(window->Chart()->Span(), TChartSpan::Week);

        // Closed, it is gone; opened again, it is made anew.
        window->close();
        // The QPointer becomes null only once the closed window has been deleted, which may come
        // later in the event loop.
        QTRY_VERIFY(!window);
        form.actHistory->trigger();
        QTRY_VERIFY(form.findChild<THistoryWindow*>());
    }

    // Runs after every slot. It destroys the window first, and any error box left open would stay
    // across tests.
    void cleanup() {
        form_.reset();
        if (QMessageBox* box = App()->ErrorReport().OpenBox()) {
            box->close();
        }
    }

    void geometryOfEveryControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, QRect r, const char* text) {
            QTest::newRow(name) << QString(name) << r << QString::fromUtf8(text);
        };
        // Each row names a control, its geometry, and its text, which is empty for readouts and
        // the panel.
        row("LabelIdleTitle", {3, 3, 441, 13}, "CPU - Idle Time");
        row("rzldsply1", {5, 22, 437, 30}, "");
        row("LabelKernelTitle", {3, 65, 441, 13}, "CPU - Kernel Time");
        row("rzldsply2", {5, 84, 437, 30}, "");
        row("LabelUserTitle", {3, 127, 441, 13}, "CPU - User Time");
        row("rzldsply3", {5, 146, 437, 30}, "");
        row("lbl1", {3, 189, 441, 13}, "System Up Time");
        row("rzldsply4", {5, 208, 437, 30}, "");
        row("lbl2", {3, 251, 441, 13}, "System Last Boot Date Time");
        row("rzldsply5", {5, 270, 437, 30}, "");
        row("pnl1", {5, 306, 437, 28}, "");
        row("lbl3", {3, 347, 441, 13}, "Internet Date Time Clock");
        row("rzldsply6", {5, 366, 437, 30}, "");
        row("lbl4", {3, 409, 441, 13}, "System Date Time Clock");
        row("rzldsply7", {5, 428, 437, 30}, "");
        row("lbl5", {3, 469, 441, 13}, "Made by the makers - https://maker.invalid");
        row("cbb1", {4, 4, 159, 21}, "Global NTP Pool");
        row("chk1", {169, 4, 124, 20}, "Enable internet clock");
        row("btn1", {303, 4, 130, 20}, "Sync pc with internet");
    }

    void geometryOfEveryControl() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        TFormMain& form = MakeForm();
        const std::map<QString, QWidget*> controls = {{"LabelIdleTitle", form.LabelIdleTitle},
                                                      {"rzldsply1", form.rzldsply1},
                                                      {"LabelKernelTitle", form.LabelKernelTitle},
                                                      {"rzldsply2", form.rzldsply2},
                                                      {"LabelUserTitle", form.LabelUserTitle},
                                                      {"rzldsply3", form.rzldsply3},
                                                      {"lbl1", form.lbl1},
                                                      {"rzldsply4", form.rzldsply4},
                                                      {"lbl2", form.lbl2},
                                                      {"rzldsply5", form.rzldsply5},
                                                      {"pnl1", form.pnl1},
                                                      {"lbl3", form.lbl3},
                                                      {"rzldsply6", form.rzldsply6},
                                                      {"lbl4", form.lbl4},
                                                      {"rzldsply7", form.rzldsply7},
                                                      {"lbl5", form.lbl5},
                                                      {"cbb1", form.cbb1},
                                                      {"chk1", form.chk1},
                                                      {"btn1", form.btn1}};
        // at() throws for a name missing from the map, so a misspelt row fails loudly.
        QWidget* control = controls.at(name);
        QCOMPARE(control->geometry(), geometry);
        // Titles are centred and bold; only the link label is underlined and not bold.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            QCOMPARE(label->font().bold(), name != "lbl5");
            QCOMPARE(label->font().underline(), name == "lbl5");
        } else if (auto* box = qobject_cast<QComboBox*>(control)) {
            QCOMPARE(box->currentText(), text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->text(), text);
        }
        // Checked separately, so a readout's display settings are tested whatever branch above it
        // took; only the uptime readout scrolls with a delay of 25.
        if (auto* display = qobject_cast<TRzLEDDisplay*>(control)) {
            QCOMPARE(display->Alignment(), TAlignment::taCenter);
            QCOMPARE(display->SegOnColor(), QColor(Qt::yellow));
            QCOMPARE(display->SegOffColor(), QColor(0, 51, 0));
            QCOMPARE(display->BackColor(), QColor(Qt::black));
            QCOMPARE(display->CellCount(), 24);
            QCOMPARE(display->ScrollDelay(), name == "rzldsply4" ? 25 : 100);
            QVERIFY(!display->Scrolling());
        }
    }

    void windowAndPanelStartAsDesigned() {
        TFormMain& form = MakeForm();
        QCOMPARE(form.windowTitle(), QString("Quorvel 1.0"));
        QCOMPARE(form.size(), QSize(447, 485));
        // Equal minimum and maximum fix the window's size, matching the missing maximise button.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QCOMPARE(form.font().pixelSize(), 11);

        QVERIFY(!form.chk1->isChecked());
        QVERIFY(form.cbb1->isEnabled());
        QVERIFY(!form.btn1->isEnabled());
        QVERIFY(!form.cbb1->isEditable());
        QCOMPARE(form.cbb1->count(), 7);
        QCOMPARE(form.cbb1->itemText(3), QString("North America NTP pool "));
        QCOMPARE(form.cbb1->itemText(5), QString("South America NTP pool "));
        QCOMPARE(form.cbb1->currentIndex(), 6);
        QCOMPARE(form.cbb1->toolTip(), QString("Select network time protocol pool"));
        QCOMPARE(form.chk1->toolTip(), QString("Display official internet time"));
        QCOMPARE(form.btn1->toolTip(), QString("Sync system clock with internet clock"));
        QCOMPARE(form.pnl1->frameShadow(), QFrame::Raised);
        QCOMPARE(form.pnl1->lineWidth(), 1);
        QVERIFY(form.Timer->isActive());
        QVERIFY(form.Timer->isSingleShot());
        QCOMPARE(form.Timer->timerType(), Qt::PreciseTimer);
        // The fake clock stands on a whole second: the next refresh is due at the next one.
        QCOMPARE(form.Timer->interval(), 1002);

        // The first refresh ran before the window is shown; the internet readout is empty.
        QCOMPARE(form.rzldsply1->Caption(), QString("00:00:10"));
        QCOMPARE(form.rzldsply7->Caption(), QString("21.10.2016 14:00:00"));
        QCOMPARE(form.rzldsply6->Caption(), QString());
    }

    void theTimerWaitsForTheNextTurnOfTheSecond_data() {
        QTest::addColumn<int>("millisecond");
        QTest::addColumn<int>("waitMs");
        // 250 ms in gives 1000 − 250 + 2 = 752, and 999 ms gives 3.
        QTest::newRow("on the turn") << 0 << 1002;
        QTest::newRow("a quarter in") << 250 << 752;
        QTest::newRow("just before the turn") << 999 << 3;
    }
    void theTimerWaitsForTheNextTurnOfTheSecond() {
        QFETCH(int, millisecond);
        QFETCH(int, waitMs);
        const TDateTime now = DateTimeFromFields({2016, 10, 21}, 23, 59, 59, millisecond);
        // Each tick arms the next from the clock as it reads then, so a clock
        // that was set in between moves the refreshes with it.
        TFormMain& form = MakeForm();
        fake_->localClock.now = now;
        // A zero interval fires at once; the tick then re-arms the timer from the fake clock set
        // above.
        form.Timer->start(0);
        QTRY_COMPARE(form.Timer->interval(), waitMs);
        QVERIFY(form.Timer->isActive());
    }

    void focusMovesThroughThePanelInDesignedOrder() {
        TFormMain& form = MakeForm();
        // Checking the box enables the sync button, so all three focusable controls are in the
        // chain.
        form.chk1->click(); // the button takes the focus only while it is enabled
        QCOMPARE(form.chk1->nextInFocusChain(), form.cbb1);
        QCOMPARE(form.cbb1->nextInFocusChain(), form.btn1);
        int focusable = 0;
        for (QWidget* child : form.findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                ++focusable;
                // Each focusable control needs a tooltip; the count below allows exactly three.
                QVERIFY2(!child->toolTip().isEmpty(), qPrintable(child->objectName()));
            }
        }
        QCOMPARE(focusable, 3);
    }

    void refreshFillsTheLocalReadouts() {
        TFormMain& form = MakeForm();
        // The user time of 36,610,000,000 × 100 ns is 3,661 s, shown as 01:01:01; the kernel
        // readout's 00:00:05 matches 15 s less the 10 s idle.
        fake_->processorTimes.reading = TProcessorTimes{100'000'000, 150'000'000, 36'610'000'000};
        // 90,061,001 ms is 1 day, 1 h, 1 min, 1 s and 1 ms. Subtracted from 14:00:00, the last
        // boot is 20.10.2016 12:58:58.999, shown without milliseconds.
        fake_->tickCount.ms = 90'061'001;
        fake_->localClock.now = DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0);
        form.TimerTimer(nullptr);
        QCOMPARE(form.rzldsply1->Caption(), QString("00:00:10"));
        QCOMPARE(form.rzldsply2->Caption(), QString("00:00:05"));
        QCOMPARE(form.rzldsply3->Caption(), QString("01:01:01"));
        QCOMPARE(form.rzldsply4->Caption(), QString("1d 1h 1m 1s"));
        QCOMPARE(form.rzldsply5->Caption(), QString("20.10.2016 12:58:58"));

        fake_->tickCount.ms = 3'600'000;
        form.TimerTimer(nullptr);
        QCOMPARE(form.rzldsply5->Caption(), QString("21.10.2016 13:00:00"));
        // Midnight to the millisecond shows the date alone.
        fake_->localClock.now = DateTimeFromFields({2016, 10, 22}, 0, 0, 0, 0);
        // Exactly one day since boot puts the boot at midnight of the 21st, so that readout, like
        // the clock's, shows the date alone.
        fake_->tickCount.ms = 86'400'000;
        form.TimerTimer(nullptr);
        QCOMPARE(form.rzldsply5->Caption(), QString("21.10.2016"));
        QCOMPARE(form.rzldsply7->Caption(), QString("22.10.2016"));
    }

    void lastStartUpIsShownAsTheClockReadThenAcrossASummerTimeChange() {
        TFormMain& form = MakeForm();
        // Started on 28 March at 14:05:11 winter time (13:05:11 UTC); summer
        // time began the next night, and now is 2 April, 09:00 summer time.
        fake_->timeZone.Set(60);
        // The fake zone is one hour ahead until 01:00 on 29 March and two hours after; the change
        // time is given in milliseconds of the day count.
        fake_->timeZone.ChangeAt(
            std::llround(DateTimeFromFields({2026, 3, 29}, 1, 0, 0, 0) * 86'400'000.0), 120);
        fake_->localClock.now = DateTimeFromFields({2026, 4, 2}, 9, 0, 0, 0);
        // 4 days 17 h 54 min 49 s back from 07:00 UTC on 2 April is 13:05:11 UTC on 28 March,
        // which is 14:05:11 at the winter offset.
        fake_->tickCount.ms = ((4 * 24 + 17) * 60 + 54) * 60'000 + 49'000;
        int clockReads = 0;
        fake_->localClock.onRead = [&clockReads] { ++clockReads; };
        form.TimerTimer(nullptr);
        fake_->localClock.onRead = nullptr;
        QCOMPARE(form.rzldsply5->Caption(), QString("28.03.2026 14:05:11"));
        QCOMPARE(form.rzldsply7->Caption(), QString("02.04.2026 09:00:00"));
        // One reading of the machine a refresh, whatever it fills.
        QCOMPARE(clockReads, 1);
    }

    void failedProcessorTimesChangeNothing() {
        TFormMain& form = MakeForm();
        const QString before = form.rzldsply7->Caption();
        // A failed reading makes the refresh change nothing, even the clock readout, though the
        // clock moved on a whole day.
        fake_->processorTimes.reading.reset();
        fake_->localClock.now += 1.0;
        form.TimerTimer(nullptr);
        QCOMPARE(form.rzldsply7->Caption(), before);
        QCOMPARE(form.rzldsply1->Caption(), QString("00:00:10"));
    }

    void localeChangeIsFollowed() {
        TFormMain& form = MakeForm();
        fake_->dateTimeFormat.settings = {"M/d/yyyy", ":", false, true, "AM", "PM", false};
        // The window is expected to reread the format settings on this event, which the next
        // refresh then uses.
        QEvent change(QEvent::LocaleChange);
        QApplication::sendEvent(&form, &change);
        form.TimerTimer(nullptr);
        QCOMPARE(form.rzldsply7->Caption(), QString("10/21/2016 2:00:00 PM"));
    }

    void aRefreshPaintsItsChangedReadoutsTogetherWhenItEnds() {
        TFormMain& form = MakeForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPaintCounter idle;
        TPaintCounter kernel;
        TPaintCounter clock;
        form.rzldsply1->installEventFilter(&idle);
        form.rzldsply2->installEventFilter(&kernel);
        form.rzldsply7->installEventFilter(&clock);
        // Idle and kernel both grow by 1 s, so kernel less idle stays 5 s and that readout is not
        // repainted; idle and the clock do change.
        fake_->processorTimes.reading->idle100ns += 10'000'000;
        fake_->processorTimes.reading->kernel100ns += 10'000'000;
        fake_->localClock.now += 1.0 / 86'400.0;
        // Each readout asks to be repainted at once as its text is set: at the
        // last such request the first readout's text is set and not painted.
        TRepaintRequestWatch midway([&] {
            return std::pair{form.rzldsply1->Caption(), idle.paints};
        });
        // Installed on the window: a readout's repaint request reaches the top-level window as its
        // UpdateRequest.
        form.installEventFilter(&midway);
        form.TimerTimer(nullptr);
        form.removeEventFilter(&midway);
        QVERIFY(midway.last.has_value());
        QCOMPARE(midway.last->first, QString("00:00:11"));
        // At that request the first readout already holds its new text but has not painted it yet.
        QCOMPARE(midway.last->second, 0);
        // Each changed readout once, before the refresh returned; the rest not at all.
        QCOMPARE(idle.paints, 1);
        QCOMPARE(clock.paints, 1);
        QCOMPARE(kernel.paints, 0);
    }

    void aRefreshEndedByAnErrorStillPaintsWhatItSet() {
        TFormMain& form = MakeForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPaintCounter idle;
        form.rzldsply1->installEventFilter(&idle);
        fake_->processorTimes.reading->idle100ns += 10'000'000;
        // The refresh reads the clock once before it sets the readouts; the
        // internet step, switched on, reads it again when it starts a query.
        form.chk1->click();
        int reads = 0;
        fake_->localClock.onRead = [&reads] {
            if (++reads > 1) {
                throw std::runtime_error("no clock");
            }
        };
        // Called directly, the exception leaves TimerTimer, yet what the refresh set before it is
        // still painted.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, form.TimerTimer(nullptr));
        fake_->localClock.onRead = nullptr;
        QCOMPARE(idle.paints, 1);
        // Painted outside any refresh, a readout again repaints at once.
        form.rzldsply1->SetCaption(QStringLiteral("00:00:12"));
        QCOMPARE(idle.paints, 2);
    }

    void linkOpensTheMakersPageWithTheHandPointer() {
        TFormMain& form = MakeForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The click must give the shell the maker's address, with a trailing slash.
        QTest::mouseClick(form.lbl5, Qt::LeftButton);
        QCOMPARE(fake_->shell.opened, std::vector<std::string>{"https://maker.invalid/"});
        QCOMPARE(form.lbl5->cursor().shape(), Qt::ArrowCursor);
        form.lbl5MouseEnter(nullptr);
        QCOMPARE(form.lbl5->cursor().shape(), Qt::PointingHandCursor);
        form.lbl5MouseLeave(nullptr);
        // Leaving clears the label's own cursor instead of setting the arrow back.
        QVERIFY(!form.lbl5->testAttribute(Qt::WA_SetCursor));
    }

    void anErrorInARefreshIsReportedInOneBoxAndTheTimerGoesOn() {
        TFormMain& form = MakeForm();
        TThrowingProcessorTimes throwing;
        TFakePlatform& fake = *fake_;
        // The same fakes as the first window except for the processor times; fake_ must outlive
        // failing, which is destroyed first.
        TPlatform platform{throwing,
                           fake.tickCount,
                           fake.localClock,
                           fake.dateTimeFormat,
                           fake.shell,
                           fake.timeZone,
                           fake.resolver,
                           fake.clockSetter,
                           fake.clockKeeping,
                           fake.settingMark,
                           fake.platform.datagramSocket,
                           fake.monotonicClock,
                           fake.systemClockSync,
                           fake.stateFile,
                           fake.historyFile,
                           fake.bootIdentity,
                           fake.platform.streamConnector};
        // Construction runs the first refresh, which throws; the window must survive and report
        // it.
        TFormMain failing(platform, App()->ErrorReport(), TestSettings());
        // The first refresh in creation failed already, and the window still exists.
        QMessageBox* box = App()->ErrorReport().OpenBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QString("Quorvel 1.0"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        // Just before each turn of the second, so that the refreshes come quickly.
        fake.localClock.now = DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 999);
        failing.Timer->start(0);
        QTRY_VERIFY(throwing.calls >= 4);
        QVERIFY(failing.Timer->isActive());
        // Repeated failures reuse the one open box instead of opening more, and a full stop is
        // added to "outer".
        QCOMPARE(App()->ErrorReport().OpenBox(), box);
        QCOMPARE(box->text(), QString("outer."));
        int boxes = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            boxes += qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
        }
        QCOMPARE(boxes, 1);
        (void)form;
    }

    void errorMessageRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A full stop is added after a letter, a question mark or a slash. It is not added after a
        // full stop, a bang or a comma, and empty text stays empty. Text of several lines is
        // judged by its last character.
        QTest::newRow("letter") << "Host not found"
                                << "Host not found.";
        QTest::newRow("stop") << "Done."
                              << "Done.";
        QTest::newRow("bang") << "Oops!"
                              << "Oops!";
        QTest::newRow("question") << "Why?"
                                  << "Why?.";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lines") << "Socket Error # 11001\r\nHost not found."
                               << "Socket Error # 11001\r\nHost not found.";
    }

    void errorMessageRules() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TErrorReport::WithFullStop(text), shown);
    }

    void innermostNonEmptyMessageIsShown() {
        std::exception_ptr wrapped;
        try {
            try {
                try {
                    throw std::runtime_error("inner");
                } catch (...) {
                    // The middle exception has an empty message, which MessageOf passes over on
                    // the way to "inner".
                    std::throw_with_nested(std::runtime_error(""));
                }
            } catch (...) {
                std::throw_with_nested(std::runtime_error("outer"));
            }
        } catch (...) {
            wrapped = std::current_exception();
        }
        QCOMPARE(TErrorReport::MessageOf(wrapped), QString("inner"));
        // An exception that is not a std::exception gives an empty message.
        QCOMPARE(TErrorReport::MessageOf(std::make_exception_ptr(42)), QString());
    }

    void closingAlwaysSucceeds() {
        TFormMain& form = MakeForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }

    void placementCentresOnTheWholeDesktop_data() {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("position");
        // Each half is truncated before subtracting. 1920/2 − 453/2 = 960 − 226 = 734, and 1080/2
        // − 514/2 = 540 − 257 = 283.
        QTest::newRow("one screen")
            << QRect(0, 0, 1920, 1080) << QSize(453, 514) << QPoint(734, 283);
        QTest::newRow("odd halves truncate")
            << QRect(0, 0, 1001, 801) << QSize(447, 485) << QPoint(277, 158);
        // The desktop's left edge counts: −1280 + 1600 − 223 = 97.
        QTest::newRow("two screens span")
            << QRect(-1280, 0, 3200, 1200) << QSize(447, 485) << QPoint(97, 358);
        // A desktop smaller than the window gives a negative offset, so the position is held at
        // the desktop's top-left corner.
        QTest::newRow("clamped to the desktop")
            << QRect(10, 20, 300, 300) << QSize(447, 485) << QPoint(10, 20);
    }

    void placementCentresOnTheWholeDesktop() {
        QFETCH(QRect, desktop);
        QFETCH(QSize, outer);
        QFETCH(QPoint, position);
        QCOMPARE(CentredWindowPosition(desktop, outer), position);
    }

    void styleIsFoundIgnoringCase() {
        // Called with false here; the dialog test below calls without that argument.
        QVERIFY(TStyleManager::TrySetStyle("oBsIdIaN", false));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(83, 83, 83));
        QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(83, 83, 83));
        QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
        QVERIFY(!TStyleManager::TrySetStyle("Carbon", false));
    }

    void missingStyleSaysSoInItsDialog() {
        // Queued before the call; it runs inside the dialog's modal loop, checks it, and closes it
        // so TrySetStyle can return.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), QString("Error"));
            QCOMPARE(box->text(), QString("Style 'Carbon' not found"));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().front()->text(), QString("&Close"));
            box->buttons().front()->click();
        });
        QVERIFY(!TStyleManager::TrySetStyle("Carbon"));
    }
};

} // namespace quorvel

int main(int argc, char* argv[]) {
    // The application object must exist before any widget, and App() is used by the tests for the
    // error report.
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::FormMainTest test;
    // Runs the private slots in declaration order, with cleanup after each.
    return QTest::qExec(&test, argc, argv);
}

#include "FormMainTest.moc"
