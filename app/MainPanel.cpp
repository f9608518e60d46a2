/*
 * Turns platform readings and internet clock state into the texts the main window shows. These
 * include the local readouts, the zone list and its hosts, the internet readout's hint, and sync
 * messages. The system's clock-sync state is read after each query, and again only when the
 * platform's change counter moves. The history's words are rebuilt when the history changes.
 * Clients for queries come from a factory that captures the settings, so it can run on the query's
 * thread.
 */
#include "app/MainPanel.h"

#include "app/ZoneAuthenticators.h"
#include "datetime/DateTimeText.h"
#include "datetime/DurationText.h"
#include "platform/MachineReading.h"
#include "sntp/HistoryHint.h"
#include "sntp/IdSNTP.h"
#include "sntp/QueryHint.h"
#include "sntp/SyncReport.h"
#include "sntp/SystemClockSyncLine.h"
#include "sntp/TimeServiceSettingsLine.h"

#include <utility>

namespace quorvel {
namespace {

// The order here must match settings_.zoneHosts, which HostOfZone indexes by the same position.
// kInitialZone 6 is the global pool and kFallbackZone 2 is Europe.
const char* const kZoneTexts[kZoneCount] = {
    "Africa NTP pool",  "Asia NTP pool",           "Europe NTP pool", "North America NTP pool ",
    "Oceania NTP pool", "South America NTP pool ", "Global NTP Pool",
};

// Two's-complement subtraction: a kernel time below the idle time shows as negative.
std::int64_t KernelOutsideIdle100ns(const TProcessorTimes& times) {
    // For example, a kernel time of 50,000,000 and an idle time of 30,000,000 give 20,000,000,
    // which is 2 s in 100 ns units.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(times.kernel100ns) -
                                     static_cast<std::uint64_t>(times.idle100ns));
}

} // namespace

// The format settings are read once here, and again only through ReadFormatSettings.
TMainPanel::TMainPanel(TPlatform& platform, TWindowSettings settings)
    : platform_(platform), settings_(std::move(settings)),
      formatSettings_(platform.dateTimeFormat.Read()) {}

std::vector<std::string> TMainPanel::ZoneChoices() const {
    // The pool zones come first, so an NTS entry's index minus the pool count gives its place in
    // ntsHosts.
    std::vector<std::string> choices(std::begin(kZoneTexts), std::end(kZoneTexts));
    // The pool offers no NTS: the servers that do come after it, by name.
    for (const std::string& host : settings_.ntsHosts) {
        choices.push_back(host + " (NTS)");
    }
    return choices;
}

std::string TMainPanel::HostOfZone(int zone) const {
    // With 7 pool hosts, zone 8 gives ntsHosts[1] and -1 gives zoneHosts[2]. An index beyond both
    // lists makes at() throw std::out_of_range.
    const auto index = static_cast<std::size_t>(zone < 0 ? kFallbackZone : zone);
    const std::size_t poolZones = settings_.zoneHosts.size();
    return index < poolZones ? settings_.zoneHosts[index]
                             : settings_.ntsHosts.at(index - poolZones);
}

std::string TMainPanel::FloorOfZone(int zone) const {
    const auto index = static_cast<std::size_t>(zone < 0 ? kFallbackZone : zone);
    // Pool zones share the empty floor, while each NTS entry's floor is its own host.
    return index < settings_.zoneHosts.size() ? std::string() : HostOfZone(zone);
}

std::optional<TLocalReadouts> TMainPanel::ReadLocal() {
    const std::optional<TMachineReading> reading = ReadMachine(
        platform_.processorTimes, platform_.tickCount, platform_.localClock, platform_.timeZone);
    // Nothing is shown partly: if the machine cannot be read, no readout is returned.
    if (!reading) {
        return std::nullopt;
    }
    const TProcessorTimes& times = reading->processorTimes;
    return TLocalReadouts{.idle = CpuTimeToStr(times.idle100ns),
                          .kernel = CpuTimeToStr(KernelOutsideIdle100ns(times)),
                          .user = CpuTimeToStr(times.user100ns),
                          .upTime = UpTimeText(reading->tickCountMs),
                          .lastStartUp = DateTimeText(reading->lastStartUp),
                          .localNow = DateTimeText(reading->localNow)};
}

std::string TMainPanel::DateTimeText(TDateTime value) const {
    return DateTimeToText(value, formatSettings_);
}

std::int64_t TMainPanel::BootTimeMs() {
    const std::uint64_t tickCountMs = platform_.tickCount.TickCount64();
    // The boot instant is worked out from the tick count and the current local time in the
    // platform's time zone.
    return BootInstantUtcMs(tickCountMs, platform_.localClock.Now(), platform_.timeZone);
}

void TMainPanel::ReadFormatSettings() {
    formatSettings_ = platform_.dateTimeFormat.Read();
}

void TMainPanel::QueryEnded(const TInternetClock& clock) {
    // Without a query summary, the hint and the system's state are left as they were.
    if (const std::optional<TQuerySummary>& latest = clock.LastQuery()) {
        queryHint_ = QueryHintText(*latest, formatSettings_);
        ReadSystemClockSync();
    }
}

void TMainPanel::FollowSystemClockSync() {
    // Nothing is read before the first query hint exists, or while the change counter is
    // unchanged.
    if (!queryHint_.empty() && platform_.systemClockSync.ChangesHeard() != systemChangesSeen_) {
        ReadSystemClockSync();
    }
}

void TMainPanel::ReadSystemClockSync() {
    // The count first: a change heard while reading is read again next time.
    systemChangesSeen_ = platform_.systemClockSync.ChangesHeard();
    systemClockSync_ = platform_.systemClockSync.Read();
    timeServiceSettings_ = platform_.systemClockSync.ServiceSettings();
}

std::string TMainPanel::Hint(const TInternetClock& clock) const {
    std::string text;
    // A waiting hint comes before the last query's words, and those come before a held-back hint.
    // The history and the last clock setting are added after whichever applies, each on its own
    // line.
    if (const std::optional<TWaiting> waiting = clock.Waiting()) {
        text = WaitingHintText(*waiting, formatSettings_);
    } else if (clock.LastQuery()) {
        text = WithTimeServiceSettingsLine(WithSystemClockSyncLine(queryHint_, systemClockSync_),
                                           timeServiceSettings_);
    } else if (const std::optional<THeldBack> held = clock.HeldBack()) {
        text = HeldBackHintText(*held, formatSettings_);
    }
    if (!historyWords_.empty()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += historyWords_;
    }
    if (const std::optional<TLastClockSet>& set = clock.LastClockSet()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += LastClockSetLine(*set, formatSettings_);
    }
    return WithStateFolderLine(std::move(text), clock.StateFileNote());
}

std::string TMainPanel::SyncMessage(const TSyncReport& report, const TKeepingOffer& keeping) const {
    std::string message = SyncMessageText(report);
    const std::optional<TSystemClockSync> sync = platform_.systemClockSync.Read();
    // The pointer to Keep is added only when the clock was set, keeping is offered and the system
    // reports Off. An unreadable state adds nothing.
    if (report.outcome && report.outcome->result == TClockSetResult::Set && keeping.offered &&
        sync && sync->state == TSystemClockSyncState::Off) {
        message += ". Nothing keeps this clock synchronised: \"Keep synchronised\", in the "
                   "window's context menu (Shift+F10), has the system do so";
    }
    return message;
}

void TMainPanel::HistoryChanged(const TInternetClock& clock) {
    const TClockHistory& history = clock.History();
    historyWords_ = HistoryHintText(
        RangeOf(history), DriftOf(history),
        [this](std::int64_t utcMs) {
            // An unknown offset counts as UTC. An offset of 60 adds 3,600,000 ms before the
            // conversion to days.
            const int offsetMinutes = platform_.timeZone.OffsetMinutesAt(utcMs).value_or(0);
            return MsToDays(utcMs + offsetMinutes * kMsPerMinute);
        },
        formatSettings_);
    // The reason the history was not kept goes on its own line after any history words.
    if (const std::optional<std::string>& why = clock.HistoryNotKept()) {
        if (!historyWords_.empty()) {
            historyWords_ += '\n';
        }
        historyWords_ += "The history was not kept: " + *why;
    }
}

std::int64_t TMainPanel::UtcNowMs() {
    // The boot instant plus the ticks since then, so the result moves with the tick count.
    return BootTimeMs() + static_cast<std::int64_t>(platform_.tickCount.TickCount64());
}

TQueryWorker::TClientFactory TMainPanel::ClientFactory(std::shared_ptr<void> platformOwner) const {
    // Only the pointer is captured; platformOwner keeps the platform alive for as long as the
    // factory lives.
    TPlatform* platform = &platform_;
    return [platformOwner = std::move(platformOwner), platform, port = settings_.ntpPort,
            authenticatorFor = MakeZoneAuthenticators(
                platform_, settings_.ntsHosts, settings_.ntsKeyExchangePort, settings_.ntsModule),
            answered = std::make_shared<TAnsweredAddresses>()](const std::string& host) {
        auto client = std::make_unique<TIdSNTP>(*platform);
        client->SetBroadcastEnabled(true);
        client->SetPort(port);
        // A reply is waited for no longer than kReplyWaitMs.
        client->SetReceiveTimeout(kReplyWaitMs);
        // The authenticator is chosen per host at each call, so a pool host and an NTS host get
        // their own.
        client->SetAuthenticator(authenticatorFor(host));
        client->SetAnsweredAddresses(answered);
        return client;
    };
}

} // namespace quorvel
