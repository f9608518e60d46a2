#pragma once

#include "platform/TimeServiceSettings.h"
#include "platform/win32/WindowsTimeCalls.h"

#include <functional>

namespace quorvel {

// What Windows Time goes by, from its registry values: the servers of its
// list without their flags, and its SpecialPollInterval where a server's
// flags (0x1) say the interval is used.
TTimeServiceSettings TimeServiceSettingsOf(const TW32TimeValues& values);

// Reads them through the call it is given (the registry, without any right).
class TW32TimeSettingsReading final : public ITimeServiceSettings {
public:
    explicit TW32TimeSettingsReading(std::function<std::uint32_t(TW32TimeValues&)> readValues);
    std::optional<TTimeServiceSettings> Read() override;

private:
    std::function<std::uint32_t(TW32TimeValues&)> readValues_;
};

} // namespace quorvel
