#pragma once

#include "platform/SystemClockSync.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

// What the system's time service (org.freedesktop.timedate1) says of its
// automatic synchronisation: its properties NTP and NTPSynchronized.
struct TTimedateSyncProperties {
    bool ntp = false;
    bool ntpSynchronized = false;
    friend bool operator==(const TTimedateSyncProperties&,
                           const TTimedateSyncProperties&) = default;
};

// The kernel's word on its clock, told by what the time service says where
// it is there: synchronisation switched on but not yet done is a state of
// its own, since the service then takes no manual setting.
std::optional<TSystemClockSync>
WithTimedateProperties(std::optional<TSystemClockSync> kernel,
                       const std::optional<TTimedateSyncProperties>& timedate);

// The kernel's reading with the time service's properties. Those come over
// the system bus, which may take a while or hang, so they are asked for on
// a thread of this reader's own: a reading gives the kernel's word at once
// with the properties last heard, and asks for them again. The first ask is
// made on construction, long before the first query's hint needs it.
class TTimedateClockSync final : public ISystemClockSync {
public:
    explicit TTimedateClockSync(ISystemClockSync& kernel);
    ~TTimedateClockSync() override;
    TTimedateClockSync(const TTimedateClockSync&) = delete;
    TTimedateClockSync& operator=(const TTimedateClockSync&) = delete;

    std::optional<TSystemClockSync> Read() override;

private:
    void AskService();

    ISystemClockSync& kernel_;
    std::mutex mutex_;
    std::condition_variable asked_;
    bool askPending_ = true;
    bool stopping_ = false;
    std::optional<TTimedateSyncProperties> lastHeard_;
    std::thread asker_;
};

} // namespace quorvel
