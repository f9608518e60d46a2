#pragma once

#include "platform/DateTimeFormatSource.h"

#include <string>

namespace quorvel {

// The C library's LC_TIME settings: those of the environment, or of the named locale.
class TLangInfoFormatSource final : public IDateTimeFormatSource {
public:
    TLangInfoFormatSource() = default;
    explicit TLangInfoFormatSource(std::string localeName) : localeName_(std::move(localeName)) {}

    TDateTimeFormatSettings Read() override;

private:
    std::string localeName_; // empty: from LC_ALL, LC_TIME or LANG
};

} // namespace quorvel
