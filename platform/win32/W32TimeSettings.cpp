/*
 * Turns the Windows Time values into service settings: the type picks the source, and the server
 * list gives the hosts and whether the special poll interval applies. The reading class only
 * fetches the values through the call it is given.
 */
#include "platform/win32/W32TimeSettings.h"

#include <charconv>
#include <sstream>
#include <utility>

namespace quorvel {
namespace {

constexpr unsigned kUseSpecialPollInterval = 0x1;

// "host,0x9": the host, and the flags after the comma (hexadecimal).
std::pair<std::string, unsigned> HostAndFlags(const std::string& entry) {
    const std::size_t comma = entry.find(',');
    if (comma == std::string::npos) {
        return {entry, 0};
    }
    std::string_view flags = std::string_view(entry).substr(comma + 1);
    if (flags.starts_with("0x") || flags.starts_with("0X")) {
        flags.remove_prefix(2);
    }
    unsigned value = 0;
    // Flags that are not hexadecimal leave value at 0, since from_chars writes nothing on failure;
    // "host,0x9" gives 9, which carries bit 0x1.
    std::from_chars(flags.data(), flags.data() + flags.size(), value, 16);
    return {entry.substr(0, comma), value};
}

TTimeServiceSettings::TSource SourceOf(const std::optional<std::string>& type) {
    // Compared as Windows Time reads them: without regard to case.
    std::string upper = type.value_or("NTP");
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper == "NT5DS") {
        return TTimeServiceSettings::TSource::Domain;
    }
    if (upper == "ALLSYNC") {
        return TTimeServiceSettings::TSource::DomainAndServers;
    }
    if (upper == "NOSYNC") {
        return TTimeServiceSettings::TSource::None;
    }
    return TTimeServiceSettings::TSource::Servers;
}

} // namespace

TTimeServiceSettings TimeServiceSettingsOf(const TW32TimeValues& values) {
    TTimeServiceSettings settings;
    settings.service = "Windows Time";
    settings.source = SourceOf(values.type);
    bool specialInterval = false;
    std::istringstream list(values.ntpServer.value_or(""));
    // Entries are split on whitespace; one with an empty host, such as ",0x1", is skipped and its
    // flags count for nothing.
    for (std::string entry; list >> entry;) {
        auto [host, flags] = HostAndFlags(entry);
        if (!host.empty()) {
            settings.servers.push_back(std::move(host));
            specialInterval = specialInterval || (flags & kUseSpecialPollInterval) != 0;
        }
    }
    // The interval is used only if a kept server asks for it and the value is positive.
    if (specialInterval && values.specialPollIntervalS && *values.specialPollIntervalS > 0) {
        settings.pollIntervalS = *values.specialPollIntervalS;
    }
    return settings;
}

TW32TimeSettingsReading::TW32TimeSettingsReading(
    std::function<std::uint32_t(TW32TimeValues&)> readValues)
    : readValues_(std::move(readValues)) {}

std::optional<TTimeServiceSettings> TW32TimeSettingsReading::Read() {
    TW32TimeValues values;
    // A nonzero status means the values could not be read, so there are no settings.
    if (readValues_(values) != 0) {
        return std::nullopt;
    }
    return TimeServiceSettingsOf(values);
}

} // namespace quorvel
