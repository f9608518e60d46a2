#pragma once

#include "app/TimedateProperties.h"
#include "platform/SystemClockSync.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>

namespace quorvel {

// The kernel's word on its clock, told by what the time service says where
// it is there: synchronisation switched on but not yet done is a state of
// its own, since the service then takes no manual setting; once the kernel
// says its clock is synchronised, that is the better word.
std::optional<TSystemClockSync>
WithTimedateProperties(std::optional<TSystemClockSync> kernel,
                       const std::optional<TTimedateSyncProperties>& timedate);

// The kernel's reading with the time service's properties. Those come over
// the system bus, which may take a while or hang, so they are heard on a
// thread of this reader's own, from the first reading on: they are asked for
// on each reading and whenever the service starts (it ends itself when
// idle), and followed through its PropertiesChanged signal meanwhile; a
// change heard is counted, and the reader reads again. A reading gives the
// kernel's word at once with the properties last heard. While
// synchronisation is on and not yet done, the kernel is looked at each
// second, since nothing announces when it is. Nothing is asked before the
// first reading: the service answers one request at a time, and a program
// that never reads (the command line) must not queue one before its own.
class TTimedateClockSync final : public ISystemClockSync {
public:
    explicit TTimedateClockSync(ISystemClockSync& kernel);
    ~TTimedateClockSync() override;
    TTimedateClockSync(const TTimedateClockSync&) = delete;
    TTimedateClockSync& operator=(const TTimedateClockSync&) = delete;

    std::optional<TSystemClockSync> Read() override;
    std::uint64_t ChangesHeard() const override { return changes_.load(); }
    // What the service said of itself last; never blocks.
    std::optional<TTimedateSyncProperties> LastHeard() const;

private:
    class TListener;
    // On the listener's thread: what the service said, or nothing.
    void Heard(const std::optional<TTimedateSyncProperties>& properties);
    // Counts a change of the state the hint tells; true while it waits for
    // the kernel's synchronisation.
    bool Recount();

    ISystemClockSync& kernel_;
    mutable std::mutex mutex_;
    std::optional<TTimedateSyncProperties> lastHeard_;
    std::optional<TSystemClockSyncState> lastState_;
    std::atomic<std::uint64_t> changes_{0};
    std::once_flag listening_;
    QThread thread_;
    TListener* listener_ = nullptr;
};

} // namespace quorvel
