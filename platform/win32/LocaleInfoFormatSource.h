#pragma once

#include "platform/DateTimeFormatSource.h"

#include <string>

namespace quorvel {

// The user's regional settings as GetLocaleInfoEx gives them, or those of a
// named locale ("de-DE"). A setting the system cannot give keeps the default
// of TDateTimeFormatSettings, so a readout always has a format.
class TLocaleInfoFormatSource final : public IDateTimeFormatSource {
public:
    TLocaleInfoFormatSource() = default;
    explicit TLocaleInfoFormatSource(std::wstring localeName)
        : localeName_(std::move(localeName)) {}

    TDateTimeFormatSettings Read() override;

private:
    std::wstring localeName_; // empty: the user's own settings
};

} // namespace quorvel
