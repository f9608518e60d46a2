#pragma once

#include "app/TimedateOutcome.h"

#include <QDBusMessage>

#include <functional>
#include <optional>

class QDBusConnection;

namespace quorvel {

// One call of the system's time service (org.freedesktop.timedate1) on a
// system bus connection of its own, made and closed around the call, so that
// a bus started or stopped meanwhile is seen as it is. The call blocks for
// as long as the service may take to ask the user, and a margin: a worker
// thread's call only.
struct TTimedateReply {
    // Empty name: it answered; else the error's name and words.
    TSystemWords words;
    TRepliedBy repliedBy = TRepliedBy::Service;
    QDBusMessage message;
};
TTimedateReply CallTimedate(const QString& interface, const QString& method,
                            const QVariantList& arguments, bool interactive);

} // namespace quorvel
