/*
 * Reads the time service's synchronisation properties out of D-Bus property maps. A full GetAll
 * answer builds them afresh, the changed map of a PropertiesChanged signal updates what was heard,
 * and its invalidated list tells whether they must be asked for again.
 */
#include "app/TimedateProperties.h"

namespace quorvel {
namespace {

const QString kNtp = QStringLiteral("NTP");
const QString kNtpSynchronized = QStringLiteral("NTPSynchronized");
const QString kCanNtp = QStringLiteral("CanNTP");

// QVariantMap::value gives an invalid QVariant for a missing name, and its type id is not Bool, so
// a missing value and one of another type both come out empty, never as false.
std::optional<bool> BooleanOf(const QVariantMap& map, const QString& name) {
    const QVariant value = map.value(name);
    if (value.metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

std::optional<TTimedateSyncProperties> TimedatePropertiesFrom(const QVariantMap& all) {
    const std::optional<bool> ntp = BooleanOf(all, kNtp);
    const std::optional<bool> synchronized = BooleanOf(all, kNtpSynchronized);
    if (!ntp || !synchronized) {
        return std::nullopt;
    }
    return TTimedateSyncProperties{*ntp, *synchronized, BooleanOf(all, kCanNtp).value_or(true)};
}

TTimedateSyncProperties WithChangedProperties(TTimedateSyncProperties heard,
                                              const QVariantMap& changed) {
    heard.ntp = BooleanOf(changed, kNtp).value_or(heard.ntp);
    heard.ntpSynchronized = BooleanOf(changed, kNtpSynchronized).value_or(heard.ntpSynchronized);
    heard.canNtp = BooleanOf(changed, kCanNtp).value_or(heard.canNtp);
    return heard;
}

bool InvalidatesSyncProperties(const QStringList& invalidated) {
    return invalidated.contains(kNtp) || invalidated.contains(kNtpSynchronized) ||
           invalidated.contains(kCanNtp);
}

} // namespace quorvel
