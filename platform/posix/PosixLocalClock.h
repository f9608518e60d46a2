#pragma once

#include "platform/LocalClock.h"

namespace quorvel {

class TPosixLocalClock final : public ILocalClock {
public:
    TDateTime Now() override;
};

} // namespace quorvel
