#include "tests/support/FakePlatform.h"

#include "app/QuorvelApplication.h"
#include "app/frmMain.h"
#include "led/RzLEDDisplay.h"
#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {
namespace {

using quorvel::test::TFakeNtpServer;
using quorvel::test::TReceivedRequest;
using quorvel::test::TReplyContent;

constexpr std::uint64_t kSecondMs = 1000;

enum class TServerMood { kAnswers, kSilent, kKissOfDeath };

TQuorvelApplication* App() {
    return static_cast<TQuorvelApplication*>(qApp);
}

// A server that answers every request with 21.10.2016 14:00:05.020 UTC, or
// stays silent, or refuses with stratum 0, as the test says.
struct TPanelServer {
    TFakeNtpServer server;
    std::atomic<TServerMood> mood{TServerMood::kAnswers};

    TPanelServer() {
        server.Serve([this](const TReceivedRequest& request, TFakeNtpServer& s) {
            TReplyContent content;
            content.receive = test::NtpTimestampAt({{2016, 10, 21}, 14, 0, 5, 10}, 0);
            content.transmit = test::NtpTimestampAt({{2016, 10, 21}, 14, 0, 5, 20}, 0);
            switch (mood.load()) {
            case TServerMood::kSilent:
                return;
            case TServerMood::kKissOfDeath:
                content.stratum = 0;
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
            Fake().tickCount.ms += kSecondMs;
            QMetaObject::invokeMethod(
                form_.get(), [this] { Form().TimerTimer(nullptr); }, Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(form_.get(), QEvent::MetaCall);
        }
    }
    QString Internet() { return Form().rzldsply6->Caption(); }
    QMessageBox* OpenBox() { return App()->ErrorReport().OpenBox(); }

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
        form_.reset();
        server_.reset();
        if (QMessageBox* box = OpenBox()) {
            box->close();
        }
    }

    void startsOffWithTheEuropeServer() {
        QCOMPARE(Internet(), QString());
        QVERIFY(!Form().btn1->isEnabled());
        QVERIFY(Form().cbb1->isEnabled());
        QCOMPARE(Form().cbb1->currentText(), QString("Global NTP Pool"));
        QVERIFY(!Form().idsntp2->Active());
        QCOMPARE(Form().idsntp2->Host(), std::string("europe.test"));
        QVERIFY(Form().idsntp2->BroadcastEnabled());
        QCOMPARE(Form().idsntp2->ReceiveTimeout(), -6);
        QCOMPARE(Form().idsntp2->Port(), server_->server.Port());
    }

    void checkingChangesTheControlsAndTheReadoutOnlyAtTheNextRefresh() {
        Form().chk1->click();
        QVERIFY(Form().btn1->isEnabled());
        QVERIFY(!Form().cbb1->isEnabled());
        QVERIFY(!Form().idsntp2->Active());
        QCOMPARE(Internet(), QString());
        QCOMPARE(server_->Requests(), 0U);

        Refresh();
        QVERIFY(Form().idsntp2->Active());
        QCOMPARE(Form().idsntp2->Host(), std::string("global.test"));
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));

        Form().chk1->click();
        QVERIFY(!Form().btn1->isEnabled());
        QVERIFY(Form().cbb1->isEnabled());
        QVERIFY(Form().idsntp2->Active());
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));
        Refresh();
        QVERIFY(!Form().idsntp2->Active());
        QCOMPARE(Internet(), QString());
    }

    void queriesAtSwitchOnThenEverySixtyFourSecondsCarryingTheTimeForward() {
        Form().chk1->click();
        Refresh();
        QCOMPARE(server_->Requests(), 1U);
        Refresh(10);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:15"));
        Refresh(53);
        QCOMPARE(server_->Requests(), 1U); // none for the 63 refreshes after the first
        QCOMPARE(Internet(), QString("21.10.2016 14:01:08"));
        Refresh();
        QCOMPARE(server_->Requests(), 2U);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05")); // the server's word again
    }

    void noUsableReplyShowsTheZeroDateAndBacksOff() {
        server_->mood = TServerMood::kKissOfDeath;
        Form().chk1->click();
        Refresh();
        QCOMPARE(Internet(), QString("30.12.1899"));
        Refresh(64);
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Internet(), QString("30.12.1899"));
        server_->mood = TServerMood::kSilent; // each silent query waits its second
        Refresh(64);
        QCOMPARE(server_->Requests(), 2U);
        server_->mood = TServerMood::kAnswers;
        Refresh(255);
        QCOMPARE(server_->Requests(), 2U);
        Refresh();
        QCOMPARE(server_->Requests(), 3U); // 256 s after a second failure
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));
        Refresh(64);
        QCOMPARE(server_->Requests(), 4U); // a usable reply brings the spacing back to 64 s
    }

    void anErrorIsReportedOnceAndTheProgramGoesOn() {
        Form().chk1->click();
        Refresh(64);
        const QString shown = Internet();
        Fake().resolver = {};
        Refresh();
        QMessageBox* box = OpenBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString("Socket Error # 11001\r\nHost not found."));
        QCOMPARE(box->windowTitle(), QString("Quorvel 1.0"));
        QVERIFY(Form().idsntp2->Active());
        QCOMPARE(Internet(), shown); // kept from the refresh that failed
        box->close();
        Refresh(127); // the failure doubled the spacing
        QVERIFY(OpenBox() == nullptr);
        Refresh();
        QVERIFY(OpenBox() != nullptr);
    }

    // A reply that reaches the socket once it has been taken or given up on
    // (a copy, or one that came after the wait) waits there for the next
    // query, which must read past it to the reply to its own request.
    void aReplyLeftInTheSocketIsNeverTakenByTheNextQuery_data() {
        QTest::addColumn<bool>("late");
        QTest::addColumn<int>("nextQueryAfter");
        QTest::addColumn<QString>("shownBefore");
        QTest::newRow("a copy of a taken reply") << false << 64 << QString("21.10.2016 14:01:08");
        QTest::newRow("a reply after the wait") << true << 128 << QString("30.12.1899");
    }
    void aReplyLeftInTheSocketIsNeverTakenByTheNextQuery() {
        QFETCH(bool, late);
        QFETCH(int, nextQueryAfter);
        QFETCH(QString, shownBefore);
        // Shared with the server's thread, which the fixture ends before it goes.
        auto answered = std::make_shared<std::atomic<int>>(0);
        server_->server.Serve([answered, late](const TReceivedRequest& request, TFakeNtpServer& s) {
            TReplyContent content;
            const bool first = (*answered)++ == 0;
            const int minute = first ? 0 : 30;
            content.receive = test::NtpTimestampAt({{2016, 10, 21}, 14, minute, 5, 10}, 0);
            content.transmit = test::NtpTimestampAt({{2016, 10, 21}, 14, minute, 5, 20}, 0);
            const std::vector<std::uint8_t> reply = test::MakeReply(request.Transmit(), content);
            if (first && late) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            }
            s.Send(reply, request.clientPort);
            if (first && !late) {
                s.Send(reply, request.clientPort);
            }
        });
        Form().chk1->click();
        Refresh();
        // What the first query left behind is in the socket before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(late ? 600 : 100));
        Refresh(nextQueryAfter - 1);
        QCOMPARE(server_->Requests(), 1U);
        QCOMPARE(Internet(), shownBefore);
        // The next request carries a later clock reading, which its reply must echo.
        Fake().localClock.now += nextQueryAfter / 86'400.0;
        Refresh();
        server_->server.Stop();
        QCOMPARE(server_->Requests(), 2U);
        QCOMPARE(Form().idsntp2->RejectedDatagrams(TReplyRejection::WrongOriginate), 1U);
        QCOMPARE(Internet(), QString("21.10.2016 14:30:05"));
    }

    void aSyncBeforeTheFirstRefreshAsksTheServerTheClientHeld() {
        Fake().resolver = {};
        Fake().resolver.Add("europe.test", MakeIPv4Address(127, 0, 0, 1));
        Form().chk1->click();
        QTest::mouseClick(Form().btn1, Qt::LeftButton);
        QVERIFY(OpenBox() == nullptr); // the unresolvable global zone was not asked
        QCOMPARE(server_->Requests(), 1U);
        QVERIFY(!Form().idsntp2->Active());
        QCOMPARE(Internet(), QString());
    }

    void aSyncSetsTheClockFromTheReplyAndShowsNothing() {
        Form().chk1->click();
        Refresh();
        Fake().clockSetter.result = false; // no right to set the clock
        Form().btn1->click();
        QCOMPARE(Fake().clockSetter.calls.size(), 1U);
        const TSystemTime set = Fake().clockSetter.calls.front();
        // T1 + offset + delay = 0 + 5.015 s - 0.010 s, not the server's transmit time.
        QCOMPARE(set.hour, 14);
        QCOMPARE(set.minute, 0);
        QCOMPARE(set.second, 5);
        QCOMPARE(set.millisecond, 5);
        QVERIFY(!Form().idsntp2->Active());
        QVERIFY(OpenBox() == nullptr);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));
        // The sync was the latest query: the next is 64 s after it.
        const std::size_t afterSync = server_->Requests();
        Refresh(63);
        QCOMPARE(server_->Requests(), afterSync);
        QVERIFY(Form().idsntp2->Active());

        server_->mood = TServerMood::kKissOfDeath;
        Form().btn1->click();
        QCOMPARE(Fake().clockSetter.calls.size(),
                 1U); // no usable reply: nothing asked of the setter
    }

    void noSelectedZoneSelectsEurope() {
        Form().cbb1->setCurrentIndex(-1);
        Form().chk1->click();
        Refresh();
        QCOMPARE(Form().cbb1->currentIndex(), 2);
        QCOMPARE(Form().idsntp2->Host(), std::string("europe.test"));
    }

    void switchingOffAndOnWithinARefreshKeepsTheClientActive() {
        Form().chk1->click();
        Refresh();
        QVERIFY(Form().idsntp2->Active());
        Form().chk1->click();
        Form().chk1->click();
        Refresh();
        QVERIFY(Form().idsntp2->Active());
        QCOMPARE(server_->Requests(), 1U);
    }

    void aZoneChosenWhileOffIsAskedAtTheNextSwitchOn() {
        Form().chk1->click();
        Refresh();
        Form().chk1->click();
        Refresh();
        Form().cbb1->setCurrentIndex(1);
        Form().chk1->click();
        Refresh();
        QCOMPARE(Form().idsntp2->Host(), std::string("asia.test"));
        QCOMPARE(server_->Requests(), 2U);
    }

    void aFailedReadingLeavesThePanelAlone() {
        Form().chk1->click();
        Fake().processorTimes.reading.reset();
        Refresh();
        QVERIFY(!Form().idsntp2->Active());
        QCOMPARE(server_->Requests(), 0U);
        QCOMPARE(Internet(), QString());
    }

    void theDisconnectNotificationIsWiredButNeverComes() {
        int notifications = 0;
        const std::function<void()> handler = Form().idsntp2->OnDisconnected;
        Form().idsntp2->OnDisconnected = [&] { ++notifications; };
        Form().chk1->click();
        Refresh();
        Form().idsntp2->SetHost("asia.test");
        Form().chk1->click();
        Refresh(); // deactivates
        Form().chk1->click();
        Refresh(); // activates again
        QCOMPARE(notifications, 0);
        handler(); // were it ever to come, the readout would say so
        QCOMPARE(Internet(), QString("Disconnected"));
    }

    void switchingOnAgainAsksAgainAfterFifteenSeconds() {
        Form().chk1->click();
        Refresh();
        Form().chk1->click();
        Refresh(5);
        Form().chk1->click();
        Refresh();
        QCOMPARE(server_->Requests(), 1U); // 6 s after the last: carried forward
        QCOMPARE(Internet(), QString("21.10.2016 14:00:11"));
        Form().chk1->click();
        Refresh(20);
        Form().chk1->click();
        Refresh();
        QCOMPARE(server_->Requests(), 2U);
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));
    }

    void aSyncThatFailsIsReportedAndLeavesTheClientActive() {
        Form().chk1->click();
        Refresh();
        Fake().resolver = {};
        QTest::mouseClick(Form().btn1, Qt::LeftButton);
        QMessageBox* box = OpenBox();
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString("Socket Error # 11001\r\nHost not found."));
        QVERIFY(Form().idsntp2->Active());
        QVERIFY(Fake().clockSetter.calls.empty());
        QCOMPARE(Internet(), QString("21.10.2016 14:00:05"));
    }

    void closingDeactivatesTheClient() {
        Form().chk1->click();
        Refresh();
        QVERIFY(Form().idsntp2->Active());
        bool canClose = false;
        Form().FormCloseQuery(nullptr, canClose);
        QVERIFY(canClose);
        QVERIFY(!Form().idsntp2->Active());
    }
};

} // namespace quorvel

int main(int argc, char* argv[]) {
    quorvel::TQuorvelApplication application(argc, argv);
    quorvel::InternetPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InternetPanelTest.moc"
