#pragma once

#include "app/WindowSettings.h"
#include "datetime/DateTimeFormatSettings.h"
#include "platform/Platform.h"
#include "sntp/InternetClock.h"
#include "sntp/QueryWorker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The six local readouts of one refresh, as they are shown.
struct TLocalReadouts {
    std::string idle;
    // The kernel's time without the idle time, which the system counts in it.
    std::string kernel;
    std::string user;
    std::string upTime;
    std::string lastStartUp;
    std::string localNow;
    bool operator==(const TLocalReadouts&) const = default;
};

// What the main window shows, worked out below it: the readouts' texts, the
// zones and their hosts, the internet readout's hint and the clients of the
// queries. It reads the machine through the platform alone and knows no
// widget, so that all of it can be tested without a screen; the window lays
// out the controls and wires them to it.
class TMainPanel {
public:
    // How long a query waits for its reply: one refresh period, time enough
    // for a server across the world, and short enough that the window's next
    // query is never held up by a reply that is not coming.
    static constexpr int kReplyWaitMs = 1'000;
    // The zone selected at the start, and the one used when none is selected.
    static constexpr int kInitialZone = 6;
    static constexpr int kFallbackZone = 2;

    TMainPanel(TPlatform& platform, TWindowSettings settings);

    // The zone list's entries: the pool's zones, then the NTS servers by name.
    std::vector<std::string> ZoneChoices() const;
    // The host a zone list's entry names; no entry (-1) is the fallback zone's.
    std::string HostOfZone(int zone) const;
    // Whose servers the entry's are, for the floor between requests: the
    // pool's zones share one (empty); each NTS server is its own.
    std::string FloorOfZone(int zone) const;

    // One reading of the machine, in texts; empty, with nothing else read,
    // when the processor times cannot be read.
    std::optional<TLocalReadouts> ReadLocal();
    std::string DateTimeText(TDateTime value) const;
    // When the system started, in milliseconds of UTC since 30 December
    // 1899: so that a change of daylight-saving time does not move it.
    std::int64_t BootTimeMs();
    // The user's date and time format, read again (after a change of locale).
    void ReadFormatSettings();

    // After a query ended: what it found is put in words once, with the
    // system's word on its own clock, which is read here and not in the refresh.
    void QueryEnded(const TInternetClock& clock);
    // Each refresh: the system's word is read again only where the system
    // announced a change since, so that the hint follows it without
    // changing with every reading of an estimate.
    void FollowSystemClockSync();
    // The internet readout's hint as the clock stands now.
    std::string Hint(const TInternetClock& clock) const;
    // What a sync came to, in words. After a setting, where nothing keeps
    // the clock synchronised and the system could, they point to the
    // command that has it do so.
    std::string SyncMessage(const TSyncReport& report, const TKeepingOffer& keeping) const;
    // After the history changed: what it tells of the clock is put in words
    // once, for the hint and the history's window.
    void HistoryChanged(const TInternetClock& clock);
    const std::string& HistoryWords() const { return historyWords_; }
    // The wall clock in UTC milliseconds since 30 December 1899, as the
    // history keeps it.
    std::int64_t UtcNowMs();

    // Makes each query's client with the stored settings, on the query's
    // thread; the thread may run on after the window, so the factory holds
    // the platform through platformOwner.
    TQueryWorker::TClientFactory ClientFactory(std::shared_ptr<void> platformOwner) const;

private:
    TPlatform& platform_;
    const TWindowSettings settings_;
    TDateTimeFormatSettings formatSettings_;
    void ReadSystemClockSync();

    // What the latest query found, and the system's word on its clock.
    std::string queryHint_;
    std::optional<TSystemClockSync> systemClockSync_;
    std::optional<TTimeServiceSettings> timeServiceSettings_;
    std::uint64_t systemChangesSeen_ = 0;
    std::string historyWords_;
};

} // namespace quorvel
