#include "tests/support/FakePlatform.h"

#include "app/QuorvelApplication.h"
#include "app/ZoneAuthenticators.h"
#include "app/frmMain.h"
#include "led/RzLEDDisplay.h"
#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {
namespace {

using quorvel::test::TFakeNtpServer;
using quorvel::test::TReceivedRequest;
using quorvel::test::TReplyContent;

constexpr std::uint64_t kSecondMs = 1000;

enum class TServerMood { kAnswers, kSilent, kDenied };

TQuorvelApplication* App() {
    return static_cast<TQuorvelApplication*>(qApp);
}

// A server that answers every request with 21.10.2016 14:00:05.020 UTC, or
// stays silent, or refuses with stratum 0, as the test says. The fake local
// clock stands still during a query, so the server holds the request no
// time either: its stamps would otherwise make the round trip negative.
struct TPanelServer {
    TFakeNtpServer server;
    std::atomic<TServerMood> mood{TServerMood::kAnswers};

    TPanelServer() {
        server.Serve([this](const TReceivedRequest& request, TFakeNtpServer& s) {
            TReplyContent content;
            content.receive = test::NtpTimestampAt({{2016, 10, 21}, 14, 0, 5, 20}, 0);
            content.transmit = test::NtpTimestampAt({{2016, 10, 21}, 14, 0, 5, 20}, 0);
            switch (mood.load()) {
            case TServerMood::kSilent:
                return;
            case TServerMood::kDenied:
                content.stratum = 0;
                content.referenceId = 0x44454E59; // "DENY"
                break;
            case TServerMood::kAnswers:
                break;
            }
            s.Send(quorvel::test::MakeReply(request.Transmit(), content), request.clientPort);
        });
    }
    std::size_t Requests() const { return server.Requests().size(); }
};

TWindowSettings PanelSettings(std::uint16_t port) {
    TWindowSettings settings;
    settings.linkCaption = "link";
    settings.makerUrl = "https://maker.invalid";
    settings.zoneHosts = {"africa.test",  "asia.test",          "europe.test", "north-america.test",
                          "oceania.test", "south-america.test", "global.test"};
    settings.ntpPort = port;
    settings.ntsModule = QUORVEL_NTS_MODULE_FROM_PROGRAM;
    // No random part in the spacing, so that the tests can count refreshes.
    settings.internetClockTiming.maxJitterMs = 0;
    return settings;
}

} // namespace

class InternetPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPanelServer> server_;
    std::unique_ptr<test::TFakePlatform> fake_;
    std::unique_ptr<TFormMain> form_;

    TFormMain& Form() { return *form_; }
    test::TFakePlatform& Fake() { return *fake_; }

    // A refresh one second after the last, run through the event loop as the
    // timer would run it, so that what escapes it reaches the error report.
    void Refresh(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            Fake().Advance(kSecondMs);
            QMetaObject::invokeMethod(
                form_.get(), [this] { Form().TimerTimer(nullptr); }, Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(form_.get(), QEvent::MetaCall);
        }
    }
    // The query runs on a thread of its own; its end comes back through the
    // event loop. The guard only keeps a hang from lasting.
    bool QueryEnds() {
        return QTest::qWaitFor([this] { return !Form().InternetClockBusy(); }, 30'000);
    }
    QString Internet() { return Form().rzldsply6->Caption(); }
    QString Hint() { return Form().rzldsply6->toolTip(); }
    QMessageBox* OpenBox() { return App()->ErrorReport().OpenBox(); }
    // A window whose one NTS server, listed after the pool, is nts.test on loopback.
    void OpenWithNtsServer(TWindowSettings settings) {
        settings.ntsHosts = {"nts.test"};
        fake_->resolver.Add("nts.test", MakeIPv4Address(127, 0, 0, 1));
        form_ = std::make_unique<TFormMain>(fake_->platform, App()->ErrorReport(), settings);
        form_->Timer->stop();
    }
    // Chooses it, switches the clock on, and waits for the query's end.
    bool AskTheNtsServer() {
        Form().cbb1->setCurrentIndex(7);
        Form().chk1->click();
        Refresh();
        return QueryEnds();
    }

private slots:
    void init() {
        server_ = std::make_unique<TPanelServer>();
        fake_ = std::make_unique<test::TFakePlatform>();
        for (const char* host : {"africa.test", "asia.test", "europe.test", "north-america.test",
                                 "oceania.test", "south-america.test", "global.test"}) {
            fake_->resolver.Add(host, MakeIPv4Address(127, 0, 0, 1));
        }
        form_ = std::make_unique<TFormMain>(fake_->platform, App()->ErrorReport(),
                                            PanelSettings(server_->server.Port()));
        // The timer must not run refreshes of its own behind the test's back.
        form_->Timer->stop();
    }

    void cleanup() {
        // Every query has ended before the platform it used goes.
        QVERIFY(QueryEnds());
        form_.reset();
        server_.reset();
        if (QMessageBox* box = OpenBox()) {
            box->close();
        }
    }

    void anNtsServerIsListedAfterThePoolAndNeverAskedInPlainNtp() {
        if (!NtsBuiltIn()) {
            QSKIP("this build has no NTS");
        }
        // Nothing listens on port 1: the key exchange cannot be had.
        TWindowSettings settings = PanelSettings(server_->server.Port());
        settings.ntsKeyExchangePort = 1;
        OpenWithNtsServer(settings);
        QCOMPARE(Form().cbb1->count(), 8);
        QCOMPARE(Form().cbb1->itemText(7), QString("nts.test (NTS)"));
        QCOMPARE(Form().cbb1->currentText(), QString("Global NTP Pool"));

        QVERIFY(AskTheNtsServer());
        // The fake server would have answered a plain request at once.
        QCOMPARE(server_->Requests(), 0U);
        QCOMPARE(Form().InternetClock().Shown(), std::optional<TShownTime>(TShownTime{}));
        QVERIFY2(Hint().startsWith("nts.test: NTS key exchange with nts.test failed: no "
                                   "connection to its port 1"),
                 qPrintable(Hint()));
        QVERIFY(QTest::qWaitFor([this] { return OpenBox() != nullptr; }, 5'000));
        QVERIFY2(OpenBox()->text().startsWith("NTS key exchange with nts.test failed"),
                 qPrintable(OpenBox()->text()));
    }

    // Without its module a build that lists NTS servers still runs: each
    // of their queries fails in the loader's words, and none goes out plain.
    void anNtsServerWithoutItsModuleSaysSoWhereItIsChosen() {
        if (!NtsBuiltIn() || std::string(QUORVEL_NTS_MODULE_FROM_PROGRAM).empty()) {
            QSKIP("this build has no NTS module");
        }
        TWindowSettings settings = PanelSettings(server_->server.Port());
        settings.ntsModule = "../nowhere/quorvel-nts.so";
        OpenWithNtsServer(settings);

        QVERIFY(AskTheNtsServer());
        QCOMPARE(server_->Requests(), 0U);
        QCOMPARE(Form().InternetClock().Shown(), std::optional<TShownTime>(TShownTime{}));
        const QString missing = QString::fromStdString(
            (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
             "../nowhere/quorvel-nts.so")
                .lexically_normal()
                .string());
        QVERIFY2(Hint().startsWith("nts.test: NTS is not available: its module " + missing +
                                   " could not be loaded: No such file or directory"),
                 qPrintable(Hint()));
    }

    void aPlainReplySaysItIsNotAuthenticated() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QVERIFY2(Hint().contains(", not authenticated (plain NTP); asked "), qPrintable(Hint()));
    }

    void startsOff() {
        QCOMPARE(Internet(), QString());
        QVERIFY(!Form().btn1->isEnabled());
        QVERIFY(Form().cbb1->isEnabled());
        QCOMPARE(Form().cbb1->currentText(), QString("Global NTP Pool"));
        QCOMPARE(Form().InternetClock().Shown(), std::optional<TShownTime>(std::nullopt));
    }

    void checkingChangesTheControlsAndTheReadoutOnlyAtTheNextRefresh() {
        Form().chk1->click();
        QVERIFY(Form().btn1->isEnabled());
        QVERIFY(!Form().cbb1->isEnabled());
        QCOMPARE(Internet(), QString());
        QCOMPARE(server_->Requests(), 0U);

        // The refresh starts the query and goes on; the reply is shown from
        // the refresh after it came, and the hint tells what it said.
        Refresh();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 1U);
        QVERIFY(Form().InternetClock().Shown().value_or(TShownTime{}).serverTime);
        QVERIFY2(Hint().startsWith("global.test (127.0.0.1), stratum 2, round trip "),
                 qPrintable(Hint()));
        QVERIFY2(Hint().contains("local clock 5.0"), qPrintable(Hint()));
        QCOMPARE(Form().rzldsply6->accessibleDescription(), Hint());
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:00:06"));

        Form().chk1->click();
        QVERIFY(!Form().btn1->isEnabled());
        QVERIFY(Form().cbb1->isEnabled());
        QCOMPARE(Internet(), QString("21.10.2016 14:00:06"));
        Refresh();
        QCOMPARE(Internet(), QString());
    }

    void theServersSecondWakesTheWindowForTheInternetReadoutAlone() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:00:06"));
        // The local clock stands on its turn, the server's time 20 ms into its
        // second: the next wake is the server's, 2 ms after its turn.
        Form().Timer->start(0);
        QTRY_COMPARE(Form().Timer->interval(), 982);
        Form().Timer->stop();
        const int reads = Fake().processorTimes.reads;
        const QString localClock = Form().rzldsply7->Caption();
        Fake().processorTimes.reading->idle100ns += 10'000'000;
        Fake().Advance(kSecondMs);
        Form().Timer->start(0);
        QTRY_COMPARE(Internet(), QString("21.10.2016 14:00:07"));
        Form().Timer->stop();
        QCOMPARE(Fake().processorTimes.reads, reads);
        QCOMPARE(Form().rzldsply1->Caption(), QString("00:00:10"));
        QCOMPARE(Form().rzldsply7->Caption(), localClock);
        QCOMPARE(server_->Requests(), 1U);
    }

    void theHintTellsWhatTheSystemSaysOfItsClockAsEachQueryEnds() {
        Fake().systemClockSync.reading =
            TSystemClockSync{TSystemClockSyncState::Synchronised, 2'000};
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        const QStringList lines = Hint().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("global.test (127.0.0.1), stratum 2"), qPrintable(Hint()));
        QCOMPARE(lines[1],
                 QString("The system keeps this clock synchronised (estimated error 2 ms)"));
        QCOMPARE(Form().rzldsply6->accessibleDescription(), Hint());
        QCOMPARE(Fake().systemClockSync.reads, 1);
        // Never read by the refresh: only when a query's end makes the hint.
        Refresh(30 * 60 - 2);
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Fake().systemClockSync.reads, 1);

        // And what the system's time service goes by, where it can be read.
        Fake().systemClockSync.reading = TSystemClockSync{TSystemClockSyncState::Off, std::nullopt};
        Fake().systemClockSync.settings = TTimeServiceSettings{
            "Windows Time", TTimeServiceSettings::TSource::Servers, {"0.pool.ntp.org"}, 3600};
        Refresh(2);
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
        QVERIFY2(Hint().endsWith("\nThe system does not synchronise this clock\n"
                                 "Windows Time: 0.pool.ntp.org, every hour"),
                 qPrintable(Hint()));

        // Where the system cannot say, the hint is the query's line alone.
        Fake().systemClockSync.reading.reset();
        Fake().systemClockSync.settings.reset();
        Refresh(30 * 60);
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 3U);
        QVERIFY2(!Hint().contains('\n'), qPrintable(Hint()));
        QCOMPARE(Fake().systemClockSync.reads, 3);
    }

    void theHintFollowsWhatTheSystemAnnouncesBetweenQueries() {
        Fake().systemClockSync.reading = TSystemClockSync{TSystemClockSyncState::Off, std::nullopt};
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QVERIFY2(Hint().endsWith("\nThe system does not synchronise this clock"),
                 qPrintable(Hint()));
        // A change the system did not announce waits for the next query.
        Fake().systemClockSync.reading =
            TSystemClockSync{TSystemClockSyncState::OnNotYetSynchronised, std::nullopt};
        Refresh(2);
        QVERIFY2(Hint().endsWith("\nThe system does not synchronise this clock"),
                 qPrintable(Hint()));
        // Announced: the next refresh reads it, once, and tells it.
        ++Fake().systemClockSync.changes;
        Refresh(1);
        QVERIFY2(Hint().endsWith("\nThe system's automatic synchronisation is on, but has not "
                                 "synchronised this clock yet"),
                 qPrintable(Hint()));
        QCOMPARE(Form().rzldsply6->accessibleDescription(), Hint());
        QCOMPARE(Fake().systemClockSync.reads, 2);
        Refresh(2);
        QCOMPARE(Fake().systemClockSync.reads, 2);
        QCOMPARE(server_->Requests(), 1U);
    }

    void theReplyIsCarriedForwardUntilTheNextQueryHalfAnHourOn() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Refresh(10);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:15"));
        // A step of the local clock, as a sync makes, moves the local readout only.
        Fake().localClock.now += 2.0 / kSecondsPerDay;
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:00:16"));
        QCOMPARE(Form().rzldsply7->Caption(), QString("21.10.2016 14:00:02"));
        Refresh(30 * 60 - 13);
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Internet(), QString("21.10.2016 14:30:03"));
        Refresh(2);
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:00:06")); // the server's word again
    }

    void noUsableReplyShowsTheZeroDateAndBacksOff() {
        server_->mood = TServerMood::kSilent;
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds()); // after its wait of one second
        QCOMPARE(Form().InternetClock().Shown(), std::optional<TShownTime>(TShownTime{}));
        QVERIFY2(Hint().startsWith("No reply from global.test"), qPrintable(Hint()));
        Refresh();
        QCOMPARE(Internet(), QString("30.12.1899"));
        Refresh(62);
        QCOMPARE(server_->Requests(), 1U); // 64 s after the first
        server_->mood = TServerMood::kAnswers;
        // No refresh while the query runs: its thread dates the reply by the
        // fake tick count, which the next refresh would move meanwhile.
        Refresh();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:00:06"));
    }

    void aRefusingServerIsNotAskedAgainUntilSwitchedOffAndOn() {
        server_->mood = TServerMood::kDenied;
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QVERIFY2(Hint().contains("DENY"), qPrintable(Hint()));
        Refresh(3 * 60 * 60);
        QCOMPARE(server_->Requests(), 1U);
        Form().btn1->click();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 1U);
        QVERIFY(Fake().clockSetter.Calls().empty());

        server_->mood = TServerMood::kAnswers;
        Form().chk1->click();
        Refresh();
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
    }

    void anErrorIsReportedOnceAndTheReplyHeldIsStillShown() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Fake().resolver.FailWith(TSystemError{11002, "Non-authoritative host not found"});
        Refresh(30 * 60);
        QVERIFY(QueryEnds());
        QMessageBox* box = OpenBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString("Socket Error # 11002\r\nNon-authoritative host not found."));
        QCOMPARE(box->windowTitle(), QString("Quorvel 1.0"));
        QCOMPARE(Form().InternetClock().LastQuery()->result, TQueryResult::Error);
        QVERIFY2(Hint().contains("Non-authoritative host not found"), qPrintable(Hint()));
        // A reply under a day old is carried forward through the failure.
        Refresh();
        QCOMPARE(Internet(), QString("21.10.2016 14:30:06"));
        box->close();
        Refresh(62); // the failure backs off: 64 s to the next query
        QVERIFY(OpenBox() == nullptr);
        Refresh();
        QVERIFY(QueryEnds());
        QVERIFY(OpenBox() != nullptr);
    }

    void theRefreshNeverWaitsForAHangingLookup() {
        // It outlives the test: the thread in it ends at some time after its release.
        static test::TBlockingResolver hanging;
        TPlatform platform = Fake().platform;
        TPlatform withHangingLookup{platform.processorTimes,
                                    platform.tickCount,
                                    platform.localClock,
                                    platform.dateTimeFormat,
                                    platform.shell,
                                    platform.timeZone,
                                    hanging,
                                    platform.clockSetter,
                                    platform.clockKeeping,
                                    platform.settingMark,
                                    platform.datagramSocket,
                                    platform.monotonicClock,
                                    platform.systemClockSync,
                                    platform.stateFile,
                                    platform.historyFile,
                                    platform.bootIdentity,
                                    platform.streamConnector};
        auto form = std::make_unique<TFormMain>(withHangingLookup, App()->ErrorReport(),
                                                PanelSettings(server_->server.Port()));
        form->Timer->stop();
        form->chk1->click();
        form->TimerTimer(nullptr);
        // The state file's answer comes back through the event loop first.
        QVERIFY(QTest::qWaitFor(
            [] { return hanging.WaitUntilEntered(std::chrono::milliseconds(0)); }, 60'000));
        // The window goes on refreshing while the lookup hangs.
        Fake().processorTimes.reading->idle100ns += 10'000'000;
        form->TimerTimer(nullptr);
        QCOMPARE(form->rzldsply1->Caption(), QString("00:00:11"));
        QCOMPARE(form->InternetClock().Shown(), std::optional<TShownTime>(std::nullopt));
        // Closing does not wait for it either; what it brings later is dropped.
        bool canClose = false;
        form->FormCloseQuery(nullptr, canClose);
        QVERIFY(canClose);
        form.reset();
        hanging.Release();
        QTest::qWait(50);
        QVERIFY(OpenBox() == nullptr);
    }

    void aSyncSetsTheClockFromAFreshReplyOrAsksAgain() {
        Fake().clockSetter.AnswerWith({TClockSetResult::Set, ""});
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        // Under 15 s after a usable reply: set from it, carried forward, with no
        // request. The fake local clock stands still, so the server has gained
        // the 5 s on it too.
        Refresh(5);
        Form().btn1->click();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 1U);
        std::vector<std::int64_t> set = Fake().clockSetter.Calls();
        QCOMPARE(set.size(), 1U);
        QVERIFY2(std::llabs(set[0] - 10'020'000) <= 1, qPrintable(QString::number(set[0])));
        // Later: a query of its own, whose offset moves the clock.
        Refresh(20);
        Form().btn1->click();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
        set = Fake().clockSetter.Calls();
        QCOMPARE(set.size(), 2U);
        QCOMPARE(set[1], std::int64_t{5'020'000});
        // Said at the button, and in the readout's hint from then on.
        QCOMPARE(QToolTip::text(), QString("Clock set, unauthenticated: it was 5.020 s slow"));
        QCOMPARE(Form().btn1->accessibleDescription(),
                 QString("Clock set, unauthenticated: it was 5.020 s slow"));
        QVERIFY2(Hint().endsWith("\nClock last set 21.10.2016 14:00:00, it was 5.020 s slow"),
                 qPrintable(Hint()));
        QCOMPARE(Internet(), QString("21.10.2016 14:00:30")); // the readout is left as it was
    }

    void everyClickEndsInWordsAtTheButton() {
        // The fake answers as the kernel answers a user without the right.
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Form().btn1->click();
        QVERIFY(QueryEnds());
        QCOMPARE(QToolTip::text(), QString("Not set: permission refused"));
        QVERIFY(QToolTip::isVisible());
        QVERIFY2(!Hint().contains("Clock last set"), qPrintable(Hint()));
        QVERIFY(OpenBox() == nullptr);
        // Without a usable reply there is nothing to set from.
        server_->mood = TServerMood::kSilent;
        Refresh(20);
        Form().btn1->click();
        QVERIFY(QueryEnds());
        QCOMPARE(QToolTip::text(), QString("Not set: no usable reply from the server"));
        // A server that refused the zone is not asked: the click is answered at once.
        server_->mood = TServerMood::kDenied;
        Refresh(70);
        QVERIFY(QueryEnds());
        QToolTip::hideText();
        Form().btn1->click();
        QCOMPARE(QToolTip::text(), QString("Not set: no usable reply from the server"));
        QCOMPARE(Form().btn1->accessibleDescription(),
                 QString("Not set: no usable reply from the server"));
    }

    void aSyncAsksTheZoneThatIsSelected() {
        Form().cbb1->setCurrentIndex(1);
        Form().chk1->click();
        Form().btn1->click(); // before any refresh has applied the zone
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 1U);
        QVERIFY2(Hint().startsWith("asia.test"), qPrintable(Hint()));
    }

    void noSelectedZoneSelectsEurope() {
        Form().cbb1->setCurrentIndex(-1);
        Form().chk1->click();
        Refresh();
        QCOMPARE(Form().cbb1->currentIndex(), 2);
        QVERIFY(QueryEnds());
        QVERIFY2(Hint().startsWith("europe.test"), qPrintable(Hint()));
    }

    void switchingOnAgainWithinTheSpacingAsksNothing() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Form().chk1->click();
        Refresh(60);
        QCOMPARE(Internet(), QString());
        Form().chk1->click();
        Refresh();
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Internet(), QString("21.10.2016 14:01:06")); // the reply, carried forward
    }

    void aZoneChosenWhileOffIsAskedAtTheNextSwitchOn() {
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        Form().chk1->click();
        Refresh();
        Form().cbb1->setCurrentIndex(4);
        Refresh(20);
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QCOMPARE(server_->Requests(), 2U);
        QVERIFY2(Hint().startsWith("oceania.test"), qPrintable(Hint()));
    }

    void aResultThatComesAfterSwitchingOffIsDropped() {
        server_->mood = TServerMood::kSilent;
        Form().chk1->click();
        Refresh();
        Form().chk1->click();
        Refresh();
        QVERIFY(QueryEnds());
        QCOMPARE(Internet(), QString());
        QCOMPARE(Hint(), QString());
        QCOMPARE(Form().InternetClock().Shown(), std::optional<TShownTime>(std::nullopt));
    }

    void aFailedReadingLeavesThePanelAlone() {
        Form().chk1->click();
        Fake().processorTimes.reading.reset();
        Refresh(3);
        QCOMPARE(server_->Requests(), 0U);
        QCOMPARE(Internet(), QString());
    }
};

} // namespace quorvel

int main(int argc, char* argv[]) {
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::InternetPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InternetPanelTest.moc"
