#pragma once

#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace quorvel {

// What the system's time service (org.freedesktop.timedate1) says of its
// automatic synchronisation: its properties NTP, NTPSynchronized and CanNTP.
struct TTimedateSyncProperties {
    bool ntp = false;
    bool ntpSynchronized = false;
    // Whether a unit is installed that it could switch on.
    bool canNtp = true;
    friend bool operator==(const TTimedateSyncProperties&,
                           const TTimedateSyncProperties&) = default;
};

// From the answer to GetAll: empty unless NTP and NTPSynchronized are there
// as booleans; a CanNTP that is missing counts as true, so that a service
// that does not tell is still asked.
std::optional<TTimedateSyncProperties> TimedatePropertiesFrom(const QVariantMap& all);

// The properties as a PropertiesChanged signal leaves them: each that it
// carries with a boolean value replaces what was heard.
TTimedateSyncProperties WithChangedProperties(TTimedateSyncProperties heard,
                                              const QVariantMap& changed);

// Whether a signal's list of invalidated properties names one of ours, whose
// new value must then be asked for.
bool InvalidatesSyncProperties(const QStringList& invalidated);

} // namespace quorvel
