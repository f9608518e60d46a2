#pragma once

#include "datetime/DateTimeFormatSettings.h"

namespace quorvel {

class IDateTimeFormatSource {
public:
    virtual ~IDateTimeFormatSource() = default;
    // Read anew on every call, so a caller that re-reads after a change
    // announcement gets the new settings.
    virtual TDateTimeFormatSettings Read() = 0;
};

} // namespace quorvel
