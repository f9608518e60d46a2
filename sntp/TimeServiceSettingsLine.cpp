/*
 * Renders the system time service's settings as one line of the hint. The line gives the service's
 * name, where it takes its time from, its servers joined as English prose and its poll interval in
 * the largest unit that divides it evenly.
 */
#include "sntp/TimeServiceSettingsLine.h"

namespace quorvel {
namespace {

struct TUnit {
    std::int64_t seconds;
    const char* one;
    const char* many;
};

// Listed largest first, so the first unit that divides the interval wins: 7200 s fails week and
// day and becomes "every 2 hours".
constexpr TUnit kUnits[] = {
    {7 * 86'400, "week", "weeks"},
    {86'400, "day", "days"},
    {3'600, "hour", "hours"},
    {60, "minute", "minutes"},
};

std::string ServerList(const std::vector<std::string>& servers) {
    std::string list;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (i > 0) {
            // Commas go between the names except before the last, which takes "and", as in "a, b
            // and c"; a single server stands alone.
            list += i + 1 == servers.size() ? " and " : ", ";
        }
        list += servers[i];
    }
    return list;
}

} // namespace

std::string PollIntervalText(std::int64_t intervalS) {
    for (const TUnit& unit : kUnits) {
        if (intervalS >= unit.seconds && intervalS % unit.seconds == 0) {
            const std::int64_t count = intervalS / unit.seconds;
            return count == 1 ? std::string("every ") + unit.one
                              : "every " + std::to_string(count) + " " + unit.many;
        }
    }
    // Intervals that no unit divides, or that are under a minute, fall back to seconds: 90 fails
    // minute (remainder 30) and gives "every 90 s".
    return "every " + std::to_string(intervalS) + " s";
}

std::string TimeServiceSettingsLine(const TTimeServiceSettings& settings) {
    std::string line = settings.service + ": ";
    using TSource = TTimeServiceSettings::TSource;
    switch (settings.source) {
    case TSource::None:
        return line + "set not to synchronise";
    case TSource::Domain:
        return line + "the domain's time source";
    case TSource::DomainAndServers:
        line += "the domain's time source, else ";
        break;
    case TSource::Servers:
        break;
    }
    line += settings.servers.empty() ? "no server set" : ServerList(settings.servers);
    if (settings.pollIntervalS) {
        line += ", " + PollIntervalText(*settings.pollIntervalS);
    }
    return line;
}

std::string WithTimeServiceSettingsLine(std::string hint,
                                        const std::optional<TTimeServiceSettings>& settings) {
    if (settings) {
        hint += '\n';
        hint += TimeServiceSettingsLine(*settings);
    }
    return hint;
}

} // namespace quorvel
