/*
 * Writes and reads the record of how each time server may be asked. The record holds a version
 * header, a boot line that tells whether it belongs to this start of the system, the time it was
 * written, and the last request overall and per server. Then comes one block of fixed lines per
 * host, closed by "end". Decoding reads every version from 1 to the current one, checks each field
 * against its range and the time written, and refuses the whole record on any fault. The
 * TClockRecord methods keep hosts and per-server request times within kMaxClockRecordHosts, the
 * limit decoding enforces.
 */
#include "sntp/ClockRecord.h"

#include "sntp/RecordNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace quorvel {
namespace {

constexpr std::string_view kMagic = "quorvel internet clock record ";
// A boot identity is a few dozen letters, digits and dashes (a UUID on Linux).
constexpr std::size_t kMaxBootIdentityLength = 64;
// Host names of the DNS, nothing that could break a line or a field.
constexpr std::size_t kMaxHostLength = 253;
// Reading the wall clock and the tick count one after the other, and the
// clock's slewing since, move the boot time this much at most.
constexpr std::int64_t kBootTimeToleranceMs = 5 * kMsPerSecond;
// 1 January of the year 1, and 1 January of the year 10000, as date-time values.
constexpr double kFirstDay = -693'593.0;
constexpr double kDayAfterLast = 2'958'466.0;
// About 73 000 years of milliseconds: no time of a record is larger.
constexpr std::int64_t kMaxMs = std::int64_t{1} << 51;

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

std::string Number(double value) {
    char text[32];
    // std::to_chars with no format writes the shortest text that round-trips to the same double.
    // 32 characters hold any such text.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// The record's lines, one at a time; each ends with a line feed.
class TLines {
public:
    explicit TLines(std::string_view text) : rest_(text) {}
    // A last piece with no line feed is never returned, so a record cut short mid-line fails.
    std::optional<std::string_view> Next() {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// "key value": the value, when the line has that key and one space.
std::optional<std::string_view> Field(std::optional<std::string_view> line, std::string_view key) {
    // The value must be non-empty: "reply " alone is refused. "hostname x" is no "host" field,
    // since its key is not followed by a space.
    if (!line || line->size() <= key.size() + 1 || line->substr(0, key.size()) != key ||
        (*line)[key.size()] != ' ') {
        return std::nullopt;
    }
    return line->substr(key.size() + 1);
}

// A missing text passes through as none, so a missing line and a bad number fail alike. The value
// must lie in min to kMaxMs.
std::optional<std::int64_t> Ms(std::optional<std::string_view> text, std::int64_t min = 0) {
    if (!text) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = ParseRecordNumber<std::int64_t>(*text);
    if (!value || *value < min || *value > kMaxMs) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> Flag(std::optional<std::string_view> text) {
    // Only "0" and "1" are read; a missing field compares unequal to both.
    if (text == "0") {
        return false;
    }
    if (text == "1") {
        return true;
    }
    return std::nullopt;
}

// A date-time value: days since 1899-12-30, within the years 1 to 9999.
std::optional<TDateTime> DateTime(std::string_view text) {
    const std::optional<double> value = ParseRecordNumber<double>(text);
    // Before the epoch the fraction still counts forward into the day, so
    // the first day's last moment lies just above -693 594.
    if (!value || !std::isfinite(*value) || *value <= kFirstDay - 1.0 || *value >= kDayAfterLast) {
        return std::nullopt;
    }
    return value;
}

bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostLength) {
        return false;
    }
    for (const char c : host) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// The file keeps a failure the server asked for as a failure with a flag.
std::string_view ResultName(TLastResult result) {
    switch (result) {
    case TLastResult::Usable:
        return "usable";
    case TLastResult::Failed:
    case TLastResult::RateLimited:
    case TLastResult::Refused:
        return "failed";
    case TLastResult::None:
        break;
    }
    return "none";
}

TLastResult WithFlags(TLastResult latest, bool rateLimited, bool refused) {
    if (latest != TLastResult::Failed) {
        return latest;
    }
    // Flags count only on a failure, and refused wins over rate-limited: "failed" with both flags
    // set reads back as Refused.
    return refused ? TLastResult::Refused : rateLimited ? TLastResult::RateLimited : latest;
}

std::optional<TLastResult> ParseResult(std::optional<std::string_view> text) {
    // Only the three names the writer uses are read; rate-limited and refused come back through
    // WithFlags.
    for (const TLastResult result : {TLastResult::None, TLastResult::Usable, TLastResult::Failed}) {
        if (text == ResultName(result)) {
            return result;
        }
    }
    return std::nullopt;
}

bool IsBootIdentity(std::string_view text) {
    if (text.empty() || text.size() > kMaxBootIdentityLength) {
        return false;
    }
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-') {
            return false;
        }
    }
    return true;
}

// "SERVER_TIME SERVER_TIME RECEIVED_MS", or "-" for none. The second field
// was once the clock value, always the server's time; it is written still,
// so that version 2 stays one format, and not read.
std::optional<std::optional<THeldReply>>
ParseReply(std::optional<std::string_view> text, std::int64_t writtenMs, TDateTime earliestReply) {
    // An empty outer optional means malformed and fails the record. An empty inner one means no
    // reply is held: either "-", or a reply older than earliestReply, which is dropped without
    // failing anything.
    if (!text) {
        return std::nullopt;
    }
    if (*text == "-") {
        return std::optional<THeldReply>{};
    }
    const std::size_t first = text->find(' ');
    const std::size_t second = first == std::string_view::npos ? first : text->find(' ', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<TDateTime> serverTime = DateTime(text->substr(0, first));
    const std::optional<TDateTime> clockValue =
        DateTime(text->substr(first + 1, second - first - 1));
    const std::optional<std::int64_t> receivedMs = Ms(text->substr(second + 1));
    // The middle field must still be a valid date-time though it is unused. A reply received after
    // the record was written is refused.
    if (!serverTime || !clockValue || !receivedMs || *receivedMs > writtenMs) {
        return std::nullopt;
    }
    if (*serverTime < earliestReply) {
        return std::optional<THeldReply>{};
    }
    return std::optional<THeldReply>{THeldReply{*serverTime, *receivedMs}};
}

std::optional<THostTerms> ParseHost(TLines& lines, std::string_view hostLine,
                                    std::int64_t writtenMs, int version, TDateTime earliestReply) {
    const std::optional<std::string_view> host = Field(hostLine, "host");
    if (!host || !IsHostName(*host)) {
        return std::nullopt;
    }
    THostTerms entry{std::string(*host), {}};
    TZoneTerms& t = entry.terms;
    // The block's lines are read in the fixed order EncodeClockRecord writes them, each with its
    // key. All are checked only after every one has been read.
    const std::optional<std::int64_t> changed = Ms(Field(lines.Next(), "changed"));
    const std::optional<TLastResult> latest = ParseResult(Field(lines.Next(), "latest"));
    const std::optional<std::optional<THeldReply>> reply =
        ParseReply(Field(lines.Next(), "reply"), writtenMs, earliestReply);
    const std::optional<bool> rateLimited = Flag(Field(lines.Next(), "rate-limited"));
    const std::optional<bool> refused = Flag(Field(lines.Next(), "refused"));
    // Spacing and back-off must be at least 1 ms. Due is not held to the time written and may lie
    // ahead of it.
    const std::optional<std::int64_t> spacing = Ms(Field(lines.Next(), "spacing"), 1);
    const std::optional<std::int64_t> backOff = Ms(Field(lines.Next(), "back-off"), 1);
    const std::optional<std::int64_t> due = Ms(Field(lines.Next(), "due"));
    const std::optional<std::string_view> asking =
        version >= 2 ? Field(lines.Next(), "asking") : std::optional<std::string_view>{"-"};
    if (!changed || *changed > writtenMs || !latest || !reply || !rateLimited || !refused ||
        !spacing || !backOff || !due || !asking) {
        return std::nullopt;
    }
    if (*asking != "-") {
        t.askingSinceMs = Ms(*asking);
        if (!t.askingSinceMs || *t.askingSinceMs > writtenMs) {
            return std::nullopt;
        }
    }
    t.changedMs = *changed;
    t.latest = WithFlags(*latest, *rateLimited, *refused);
    t.reply = *reply;
    t.regularSpacingMs = *spacing;
    t.backOffMs = *backOff;
    t.nextDueMs = *due;
    return entry;
}

// "HOST MS", a server's own floor, once each and for no more servers than
// a record holds hosts.
bool ParseOwnLastRequest(std::string_view text, TClockRecord& record) {
    // The text splits at the first space, and the rest must be a time no later than the record's
    // writing.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    const std::string host(text.substr(0, space));
    const std::optional<std::int64_t> ms = Ms(text.substr(space + 1));
    if (!IsHostName(host) || !ms || *ms > record.writtenMs ||
        record.ownLastRequestMs.contains(host) ||
        record.ownLastRequestMs.size() == kMaxClockRecordHosts) {
        return false;
    }
    record.ownLastRequestMs.emplace(host, *ms);
    return true;
}

} // namespace

std::optional<std::int64_t> TClockRecord::LastRequestOf(const std::string& floor) const {
    if (floor.empty()) {
        // An empty floor stands for the last request shared by all servers.
        return lastRequestMs;
    }
    const auto found = ownLastRequestMs.find(floor);
    return found == ownLastRequestMs.end() ? std::nullopt : std::optional(found->second);
}

void TClockRecord::NoteLastRequest(const std::string& floor, std::int64_t ms) {
    if (floor.empty()) {
        // The time only moves forward, and a first note takes ms as it is.
        lastRequestMs = std::max(lastRequestMs.value_or(ms), ms);
        return;
    }
    // Room for as many as there are hosts; a new one takes the oldest's place.
    if (!ownLastRequestMs.contains(floor) && ownLastRequestMs.size() >= kMaxClockRecordHosts) {
        ownLastRequestMs.erase(
            std::min_element(ownLastRequestMs.begin(), ownLastRequestMs.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    // An existing entry keeps the larger of its time and ms.
    const auto [at, added] = ownLastRequestMs.try_emplace(floor, ms);
    if (!added) {
        at->second = std::max(at->second, ms);
    }
}

// The pointer stays valid only until hosts next changes, since Put may erase from the vector or
// grow it.
const TZoneTerms* TClockRecord::Find(const std::string& host) const {
    for (const THostTerms& entry : hosts) {
        if (entry.host == host) {
            return &entry.terms;
        }
    }
    return nullptr;
}

void TClockRecord::Put(const std::string& host, const TZoneTerms& terms) {
    for (THostTerms& entry : hosts) {
        if (entry.host == host) {
            entry.terms = terms;
            return;
        }
    }
    // A record of more could not be read back: the host least lately heard
    // of makes room.
    if (hosts.size() >= kMaxClockRecordHosts) {
        // Ties on changedMs go to the earliest in the list, because min_element keeps the first
        // smallest.
        hosts.erase(std::min_element(hosts.begin(), hosts.end(),
                                     [](const THostTerms& a, const THostTerms& b) {
                                         return a.terms.changedMs < b.terms.changedMs;
                                     }));
    }
    hosts.push_back({host, terms});
}

std::string EncodeClockRecord(const TClockRecord& record) {
    std::string text = std::string(kMagic) + Number(std::int64_t{kClockRecordVersion});
    // A boot identity, when there is one, is written instead of the wall-less-tick time; only one
    // of the two goes in.
    text += record.boot.identity.empty() ? "\nboot " + Number(record.boot.wallLessTickMs)
                                         : "\nboot-id " + record.boot.identity;
    text += "\nwritten " + Number(record.writtenMs);
    text += "\nlast-request " + (record.lastRequestMs ? Number(*record.lastRequestMs) : "-");
    // These are written before the host blocks, though the reader also accepts them between
    // blocks.
    for (const auto& [floor, ms] : record.ownLastRequestMs) {
        text += "\nown-last-request " + floor + " " + Number(ms);
    }
    for (const THostTerms& entry : record.hosts) {
        const TZoneTerms& t = entry.terms;
        text += "\nhost " + entry.host;
        text += "\nchanged " + Number(t.changedMs);
        text += "\nlatest " + std::string(ResultName(t.latest));
        // The server time is written twice; the second copy fills the field that ParseReply checks
        // and discards.
        text += "\nreply " +
                (t.reply ? Number(t.reply->serverTime) + " " + Number(t.reply->serverTime) + " " +
                               Number(t.reply->receivedMs)
                         : std::string("-"));
        // The flags are worked out from latest, and WithFlags turns them back into it.
        text += "\nrate-limited " + Number(std::int64_t{t.latest == TLastResult::RateLimited});
        text += "\nrefused " + Number(std::int64_t{t.latest == TLastResult::Refused});
        text += "\nspacing " + Number(t.regularSpacingMs);
        text += "\nback-off " + Number(t.backOffMs);
        text += "\ndue " + Number(t.nextDueMs);
        text += "\nasking " + (t.askingSinceMs ? Number(*t.askingSinceMs) : "-");
    }
    // The last line tells a whole record from one cut short.
    text += "\nend\n";
    return text;
}

std::optional<int> ClockRecordVersion(std::string_view text) {
    // The first line must end with a line feed, and its text after the magic is the version.
    const std::optional<std::string_view> first = TLines(text).Next();
    if (!first || first->substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const std::optional<int> version = ParseRecordNumber<int>(first->substr(kMagic.size()));
    if (!version || *version < 1) {
        return std::nullopt;
    }
    return version;
}

std::optional<TClockRecord> DecodeClockRecord(std::string_view text, TDateTime earliestReply) {
    const std::optional<int> version = ClockRecordVersion(text);
    // Older versions are read too, but a newer one is refused.
    if (!version || *version > kClockRecordVersion) {
        return std::nullopt;
    }
    TLines lines(text);
    lines.Next();
    TClockRecord record;
    const std::optional<std::string_view> bootLine = lines.Next();
    // Version 1 has no boot-id, and a record of version 2 or later may still carry a "boot" line
    // instead.
    const std::optional<std::string_view> identity =
        *version >= 2 ? Field(bootLine, "boot-id") : std::nullopt;
    if (identity) {
        if (!IsBootIdentity(*identity)) {
            return std::nullopt;
        }
        record.boot.identity = std::string(*identity);
    } else {
        // An empty field parses as none, as a missing one must.
        const std::optional<std::int64_t> bootTime =
            ParseRecordNumber<std::int64_t>(Field(bootLine, "boot").value_or(std::string_view{}));
        // The wall-less-tick time may be negative, but not beyond kMaxMs either way.
        if (!bootTime || std::llabs(*bootTime) > kMaxMs) {
            return std::nullopt;
        }
        record.boot.wallLessTickMs = *bootTime;
    }
    const std::optional<std::int64_t> written = Ms(Field(lines.Next(), "written"));
    const std::optional<std::string_view> last = Field(lines.Next(), "last-request");
    if (!written || !last) {
        return std::nullopt;
    }
    record.writtenMs = *written;
    if (*last != "-") {
        record.lastRequestMs = Ms(*last);
        if (!record.lastRequestMs || *record.lastRequestMs > record.writtenMs) {
            return std::nullopt;
        }
    }
    for (;;) {
        const std::optional<std::string_view> line = lines.Next();
        if (!line) {
            return std::nullopt;
        }
        if (*line == "end") {
            break;
        }
        // Before version 3 such a line is not taken here, and ParseHost rejects it as no host
        // line.
        if (const std::optional<std::string_view> own = Field(line, "own-last-request");
            own && *version >= 3) {
            if (!ParseOwnLastRequest(*own, record)) {
                return std::nullopt;
            }
            continue;
        }
        std::optional<THostTerms> entry =
            ParseHost(lines, *line, record.writtenMs, *version, earliestReply);
        // A duplicate host, or one more than kMaxClockRecordHosts, fails the record.
        if (!entry || record.hosts.size() == kMaxClockRecordHosts || record.Find(entry->host)) {
            return std::nullopt;
        }
        record.hosts.push_back(std::move(*entry));
    }
    // Nothing may follow "end".
    if (!lines.AtEnd()) {
        return std::nullopt;
    }
    return record;
}

bool WrittenThisBoot(const TClockRecord& record, const TBootMark& boot, std::int64_t nowMs) {
    // A record stamped later than now is never taken as this boot's.
    if (record.writtenMs > nowMs) {
        return false;
    }
    if (!record.boot.identity.empty()) {
        // A record with an identity matches only the same identity, so it never matches a current
        // boot that has none.
        return record.boot.identity == boot.identity;
    }
    // Without an identity, the two boots' wall-clock time less tick count must agree within
    // kBootTimeToleranceMs either way. A step of the clock since writing moves this difference
    // too.
    return std::llabs(record.boot.wallLessTickMs - boot.wallLessTickMs) <= kBootTimeToleranceMs;
}

} // namespace quorvel
