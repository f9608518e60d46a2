/*
 * Keeps the history of clock measurements and inferred steps, and converts it to and from a
 * line-based text. The text holds a version header, tables of boot identities and host names,
 * measurement lines, step lines, and "end". AddMeasurement infers steps by anyone from how the
 * wall clock moved against the tick count within one boot, and AddSetting records this program's
 * own. Encoding drops the oldest entries until the text fits. Decoding accepts only a whole text
 * whose lines come in the order the encoder writes them.
 */
#include "sntp/ClockHistory.h"

#include "sntp/RecordNumber.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "quorvel clock history ";
constexpr std::size_t kMaxBootIdentityLength = 64;
constexpr std::size_t kMaxHostLength = 253;
// About 73 000 years of milliseconds: no time of the history is larger.
constexpr std::int64_t kMaxMs = std::int64_t{1} << 51;
// Ten years of microseconds: the setter refuses to move the clock further,
// and no reply believed is further off.
constexpr std::int64_t kMaxOffsetUs = std::int64_t{10} * 366 * 86'400 * 1'000'000;

std::optional<std::int64_t> InRange(std::string_view text, std::int64_t min, std::int64_t max) {
    const std::optional<std::int64_t> value = ParseRecordNumber<std::int64_t>(text);
    if (!value || *value < min || *value > max) {
        return std::nullopt;
    }
    return value;
}

// Allows only letters, digits and the given punctuation, so no name can hold the space or line
// feed that separate fields and lines.
bool IsName(std::string_view text, std::size_t maxLength, std::string_view punctuation) {
    if (text.empty() || text.size() > maxLength) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [&](char c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        return letter || digit || punctuation.find(c) != std::string_view::npos;
    });
}

// Splits at every single space and keeps empty words: "a  b" gives "a", "", "b". An empty line
// gives one empty word, so words[0] always exists.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The names that lines refer to by number, so that a month of measurements
// fits the file: a host or a boot identity is written once.
class TNameTable {
public:
    // Names are numbered in the order first seen, and a repeated name keeps its old number. An
    // empty name is written as "-" and takes no number.
    std::string Index(const std::string& name) {
        if (name.empty()) {
            return "-";
        }
        const auto [found, added] = numbers_.try_emplace(name, names_.size());
        if (added) {
            names_.push_back(name);
        }
        return std::to_string(found->second);
    }
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::map<std::string, std::size_t> numbers_;
    std::vector<std::string> names_;
};

std::string MomentText(const THistoryMoment& at, TNameTable& boots) {
    return std::to_string(at.utcMs) + " " + std::to_string(at.tickMs) + " " + boots.Index(at.boot);
}

// Entry lines are built first because building them fills the tables, which must be written whole
// and above them. Measurements go before steps, and boots before hosts, as DecodeClockHistory
// demands.
std::string EncodeAll(const TClockHistory& history) {
    TNameTable boots;
    TNameTable hosts;
    std::string lines;
    for (const THistoryMeasurement& m : history.measurements) {
        lines += "m " + MomentText(m.at, boots) + " " + hosts.Index(m.host) + " " +
                 std::to_string(m.offsetUs) + " " + std::to_string(m.boundUs) + " " +
                 (m.authenticated ? "1" : "0") + "\n";
    }
    for (const THistoryStep& s : history.steps) {
        lines += "s " + MomentText(s.at, boots) + " " +
                 (s.by == THistoryStep::TBy::Quorvel ? "q" : "a") + " " +
                 std::to_string(s.amountUs) + "\n";
    }
    std::string text = std::string(kMagic) + std::to_string(kClockHistoryVersion) + "\n";
    for (std::size_t i = 0; i < boots.Names().size(); ++i) {
        text += "boot " + std::to_string(i) + " " + boots.Names()[i] + "\n";
    }
    for (std::size_t i = 0; i < hosts.Names().size(); ++i) {
        text += "host " + std::to_string(i) + " " + hosts.Names()[i] + "\n";
    }
    // The last line tells a whole history from one cut short.
    return text + lines + "end\n";
}

// The oldest first, by the wall clock: what the history is kept by.
void DropOldest(TClockHistory& history, std::size_t count) {
    auto& m = history.measurements;
    auto& s = history.steps;
    std::size_t dropM = 0;
    std::size_t dropS = 0;
    // Walks both fronts as in a merge, each pass dropping whichever entry is older; on equal times
    // the measurement goes first. Each vector is taken to be oldest first.
    for (; count > 0 && (dropM < m.size() || dropS < s.size()); --count) {
        const bool stepOlder =
            dropS < s.size() && (dropM == m.size() || s[dropS].at.utcMs < m[dropM].at.utcMs);
        (stepOlder ? dropS : dropM) += 1;
    }
    m.erase(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(dropM));
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(dropS));
}

std::optional<THistoryMoment> ParseMoment(const std::vector<std::string_view>& words,
                                          const std::vector<std::string>& boots) {
    // The wall clock may lie before its epoch, but the tick count never goes below zero.
    const std::optional<std::int64_t> utcMs = InRange(words[1], -kMaxMs, kMaxMs);
    const std::optional<std::int64_t> tickMs = InRange(words[2], 0, kMaxMs);
    if (!utcMs || !tickMs) {
        return std::nullopt;
    }
    THistoryMoment at{*utcMs, *tickMs, {}};
    if (words[3] != "-") {
        // With an empty boot table the upper bound is -1, so any boot number is refused.
        const std::optional<std::int64_t> boot =
            InRange(words[3], 0, static_cast<std::int64_t>(boots.size()) - 1);
        if (!boot) {
            return std::nullopt;
        }
        at.boot = boots[static_cast<std::size_t>(*boot)];
    }
    return at;
}

// "boot N ID" or "host N NAME", numbered in order from 0.
bool ParseName(const std::vector<std::string_view>& words, std::vector<std::string>& names,
               std::size_t maxLength, std::string_view punctuation) {
    // The number must equal how many names came before, so each table is numbered 0, 1, 2 … with
    // no gap or repeat.
    if (words.size() != 3 ||
        InRange(words[1], 0, kMaxMs) != static_cast<std::int64_t>(names.size()) ||
        !IsName(words[2], maxLength, punctuation)) {
        return false;
    }
    names.emplace_back(words[2]);
    return true;
}

} // namespace

void AddMeasurement(TClockHistory& history, THistoryMeasurement measurement) {
    // Finds the latest-added measurement of the same boot. A measurement without a boot identity
    // matches none, so no step is inferred for it.
    const auto previous =
        std::find_if(history.measurements.rbegin(), history.measurements.rend(),
                     [&](const THistoryMeasurement& m) { return m.at.SameBootAs(measurement.at); });
    if (previous != history.measurements.rend() && previous->at.tickMs <= measurement.at.tickMs) {
        const THistoryMoment& from = previous->at;
        const THistoryMoment& to = measurement.at;
        // This is how far the wall clock moved beyond the tick count, less every recorded step
        // between the two. From utc 1 000 000, tick 500, to utc 1 062 000, tick 60 500, with no
        // steps, it is 2 000 ms, or 2 000 000 µs.
        std::int64_t movedUs = ((to.utcMs - from.utcMs) - (to.tickMs - from.tickMs)) * 1'000;
        for (const THistoryStep& step : history.steps) {
            if (step.at.SameBootAs(to) && step.at.tickMs >= from.tickMs &&
                step.at.tickMs <= to.tickMs) {
                movedUs -= step.amountUs;
            }
        }
        // With bounds of 1 000 µs each, the doubt is 7 000 µs. So the 2 000 000 µs above becomes a
        // step at tick 30 500 and wall time 1 032 000.
        const std::int64_t doubtUs = previous->boundUs + measurement.boundUs + kStepReadToleranceUs;
        if (std::llabs(movedUs) > doubtUs) {
            // When between the two it came is not known: it is put halfway,
            // on the wall clock as it read after it.
            const std::int64_t tickMs = from.tickMs + (to.tickMs - from.tickMs) / 2;
            history.steps.push_back({{to.utcMs - (to.tickMs - tickMs), tickMs, to.boot},
                                     THistoryStep::TBy::Anyone,
                                     movedUs});
        }
    }
    history.measurements.push_back(std::move(measurement));
}

// Records this program's own setting, so a later AddMeasurement subtracts it from what it counts
// as moved.
void AddSetting(TClockHistory& history, const THistoryMoment& at, std::int64_t amountUs) {
    history.steps.push_back({at, THistoryStep::TBy::Quorvel, amountUs});
}

void ForgetOld(TClockHistory& history, std::int64_t nowUtcMs) {
    const auto old = [nowUtcMs](const THistoryMoment& at) {
        // The distance is absolute, so entries far in the future of nowUtcMs go as well as the old
        // ones.
        return std::llabs(nowUtcMs - at.utcMs) > kHistoryKeptMs;
    };
    std::erase_if(history.measurements, [&](const THistoryMeasurement& m) { return old(m.at); });
    std::erase_if(history.steps, [&](const THistoryStep& s) { return old(s.at); });
}

std::optional<int> ClockHistoryVersion(std::string_view text) {
    const std::size_t end = text.find('\n');
    // The first line must start with the magic text; the rest of that line is read as the version.
    if (end == std::string_view::npos || text.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const std::optional<int> version =
        ParseRecordNumber<int>(text.substr(kMagic.size(), end - kMagic.size()));
    if (!version || *version < 1) {
        return std::nullopt;
    }
    return version;
}

std::string EncodeClockHistory(const TClockHistory& history, std::size_t maxBytes) {
    TClockHistory kept = history;
    for (;;) {
        std::string text = EncodeAll(kept);
        const std::size_t entries = kept.measurements.size() + kept.steps.size();
        // With no entries left, the header line alone is returned even above maxBytes. Otherwise
        // each pass drops at least one entry, so the loop ends.
        if (text.size() <= maxBytes || entries == 0) {
            return text;
        }
        // Lines are about alike, but not quite: each pass drops a little
        // less than the average says is too much, so that what is left is
        // no fewer than fits, and the few that the last pass leaves over go
        // in the next.
        const std::size_t perEntry = (text.size() + entries - 1) / entries;
        DropOldest(kept, (text.size() - maxBytes) * 9 / 10 / perEntry + 1);
    }
}

std::optional<TClockHistory> DecodeClockHistory(std::string_view text) {
    // Only this exact version is read. The text must end with a line feed, so every line below
    // finds its own.
    if (ClockHistoryVersion(text) != kClockHistoryVersion || text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    std::vector<std::string> boots;
    std::vector<std::string> hosts;
    TClockHistory history;
    std::string_view rest = text.substr(text.find('\n') + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::vector<std::string_view> words = Words(line);
        if (line == "end") {
            // "end" must be the last line; text after it is refused, as is a text that runs out
            // without it.
            return rest.empty() ? std::optional<TClockHistory>(std::move(history)) : std::nullopt;
        }
        // The tables come before the lines that refer to them.
        const bool tablesOver = !history.measurements.empty() || !history.steps.empty();
        // A boot line may not follow a host line.
        if (words[0] == "boot" && !tablesOver && hosts.empty()) {
            if (!ParseName(words, boots, kMaxBootIdentityLength, "-")) {
                return std::nullopt;
            }
        } else if (words[0] == "host" && !tablesOver) {
            if (!ParseName(words, hosts, kMaxHostLength, ".-_")) {
                return std::nullopt;
            }
        } else if (words[0] == "m" && words.size() == 8 && history.steps.empty()) {
            const std::optional<THistoryMoment> at = ParseMoment(words, boots);
            const std::optional<std::int64_t> host =
                InRange(words[4], 0, static_cast<std::int64_t>(hosts.size()) - 1);
            const std::optional<std::int64_t> offsetUs =
                InRange(words[5], -kMaxOffsetUs, kMaxOffsetUs);
            // A bound of zero is refused, since a bound is at least one.
            const std::optional<std::int64_t> boundUs = InRange(words[6], 1, kMaxOffsetUs);
            if (!at || !host || !offsetUs || !boundUs || (words[7] != "0" && words[7] != "1")) {
                return std::nullopt;
            }
            history.measurements.push_back({*at, hosts[static_cast<std::size_t>(*host)], *offsetUs,
                                            *boundUs, words[7] == "1"});
        } else if (words[0] == "s" && words.size() == 6) {
            const std::optional<THistoryMoment> at = ParseMoment(words, boots);
            const std::optional<std::int64_t> amountUs =
                InRange(words[5], -kMaxOffsetUs, kMaxOffsetUs);
            if (!at || !amountUs || (words[4] != "q" && words[4] != "a")) {
                return std::nullopt;
            }
            history.steps.push_back(
                {*at, words[4] == "q" ? THistoryStep::TBy::Quorvel : THistoryStep::TBy::Anyone,
                 *amountUs});
        } else {
            // An empty line, an unknown key, a wrong word count or a line out of order refuses the
            // whole text.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
