/*
 * Tests the record of per-host query terms: what a host last answered, its spacing, back-off and
 * due time, a mark of a request under way, and the last request time for each floor.
 * EncodeClockRecord writes a record and DecodeClockRecord must read back exactly what was written;
 * it rejects truncation, damage, unknown keys, out-of-range times and newer versions, and it still
 * reads versions 1 and 2. Put and Find keep at most kMaxClockRecordHosts hosts. WrittenThisBoot
 * decides whether the record's tick-count times belong to the system start now running.
 */
#include "sntp/ClockRecord.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel {
namespace {

// Times in a record are tick counts of one system start, so none may come after writtenMs; several
// damage cases below depend on this.
constexpr std::int64_t kBootMs = 1'765'000'000'000;
constexpr std::int64_t kWrittenMs = 7'200'000;
constexpr const char* kBootId = "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21";

// Sample fills every field the format has: an answered host with a reply and an asking mark, a
// refused host with no reply, and two per-floor request times.
TClockRecord Sample() {
    TClockRecord record;
    record.boot = TBootMark{kBootId, 0};
    record.writtenMs = kWrittenMs;
    record.lastRequestMs = kWrittenMs - 1'000;
    record.ownLastRequestMs = {{"nts.test", kWrittenMs - 500}, {"time.nts.test", 20}};
    TZoneTerms answered;
    answered.changedMs = kWrittenMs - 1'000;
    // A value with no short decimal form: it must come back to the last bit.
    answered.reply = THeldReply{46'000.123456789012345, kWrittenMs - 1'000};
    answered.latest = TLastResult::Usable;
    answered.regularSpacingMs = 1'800'000;
    answered.backOffMs = 64'000;
    answered.nextDueMs = kWrittenMs + 1'830'000;
    answered.askingSinceMs = kWrittenMs - 10;
    // The refused host leaves reply and askingSinceMs unset, so the optional forms are written
    // too.
    TZoneTerms refused;
    refused.changedMs = 10;
    refused.latest = TLastResult::Refused;
    refused.regularSpacingMs = 3'600'000;
    refused.backOffMs = 128'000;
    refused.nextDueMs = 0;
    record.hosts = {{"europe.pool.test", answered}, {"127.0.0.7", refused}};
    return record;
}

// An empty record must round-trip as well, including its empty host list and unset boot.
TEST(ClockRecordTest, WhatIsWrittenIsReadBackExactly) {
    const TClockRecord record = Sample();
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record)), record);
    TClockRecord empty;
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(empty)), empty);
}

// A record of version 2 has the one floor of the pool, and no server of
// its own; one that names a server's floor twice is no record.
TEST(ClockRecordTest, OwnFloorsAreOfVersion3AndEachServerHasOne) {
    // Version 3 writes an own-last-request line for each floor, and a version-2 header is accepted
    // only when no such line is present.
    std::string text = EncodeClockRecord(Sample());
    ASSERT_NE(text.find("\nown-last-request nts.test 7199500\n"), std::string::npos);
    TClockRecord older = Sample();
    older.ownLastRequestMs.clear();
    std::string olderText = EncodeClockRecord(older);
    // The replace length 8 is the length of "record 3", so only the digit changes.
    olderText.replace(olderText.find("record 3"), 8, "record 2");
    EXPECT_EQ(DecodeClockRecord(olderText), older);
    std::string version2 = text;
    version2.replace(version2.find("record 3"), 8, "record 2");
    EXPECT_EQ(DecodeClockRecord(version2), std::nullopt);
    // Inserting before the existing line gives nts.test two floors, and a record that holds both
    // is rejected rather than keeping either one.
    const std::size_t at = text.find("\nown-last-request nts.test");
    text.insert(at, "\nown-last-request nts.test 10");
    EXPECT_EQ(DecodeClockRecord(text), std::nullopt);
}

// NoteLastRequest keeps the later time of each floor: 40 after 50 leaves 50 and 60 after 30 gives
// 60; a floor never noted has no time.
TEST(ClockRecordTest, EachFloorKeepsItsLatestRequest) {
    TClockRecord record;
    record.NoteLastRequest("", 50);
    record.NoteLastRequest("", 40);
    record.NoteLastRequest("nts.test", 30);
    record.NoteLastRequest("nts.test", 60);
    EXPECT_EQ(record.LastRequestOf(""), 50);
    EXPECT_EQ(record.LastRequestOf("nts.test"), 60);
    EXPECT_EQ(record.LastRequestOf("other.test"), std::nullopt);
}

// Every proper prefix, down to the empty text, must fail, so the decoder can never take a record
// cut short for a whole one.
TEST(ClockRecordTest, ARecordCutShortAnywhereIsNone) {
    const std::string text = EncodeClockRecord(Sample());
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_EQ(DecodeClockRecord(text.substr(0, length)), std::nullopt) << length;
    }
}

// Same method as in the history tests: from is replaced at its first occurrence and the text must
// then decode to nothing.
struct TDamageCase {
    const char* name;
    const char* from;
    const char* to;
};

class DamagedRecordTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedRecordTest, IsNone) {
    std::string text = EncodeClockRecord(Sample());
    const std::size_t at = text.find(GetParam().from);
    ASSERT_NE(at, std::string::npos) << GetParam().from;
    text.replace(at, std::string(GetParam().from).size(), GetParam().to);
    EXPECT_EQ(DecodeClockRecord(text), std::nullopt) << text;
}

// Each case breaks one rule. Numbers are plain decimal digits, with no sign, no letters and no
// overflow. A tick time after written 7200000 is rejected (7200001 for asking or last-request,
// 7300000 for changed). A reply must be finite and within the accepted dates. A boot identity is
// one non-empty word. Flags are 0 or 1, spacing is not 0, keys and results are known, lines end
// with a bare newline and nothing follows end.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecordTest,
    ::testing::Values(
        TDamageCase{"Foreign", "quorvel internet clock record 3", "[Settings]"},
        TDamageCase{"EarlierVersion", "record 3\n", "record 1\n"},
        TDamageCase{"LaterVersion", "record 3\n", "record 4\n"},
        TDamageCase{"AskingAfterWriting", "asking 7199990", "asking 7200001"},
        TDamageCase{"NotANumber", "written 7200000", "written 72OOOOO"},
        TDamageCase{"Negative", "written 7200000", "written -7200000"},
        TDamageCase{"PlusSign", "written 7200000", "written +7200000"},
        TDamageCase{"Overflow", "written 7200000", "written 99999999999999999999"},
        TDamageCase{"TimeAfterWriting", "last-request 7199000", "last-request 7200001"},
        TDamageCase{"ChangedAfterWriting", "changed 7199000", "changed 7300000"},
        TDamageCase{"ReplyNotFinite", "reply 46000.12345678901", "reply nan"},
        TDamageCase{"ReplyFarOff", "reply 46000.12345678901", "reply 1e300"},
        // 1 January 10000, and the last day of the year 0.
        TDamageCase{"ReplyAfterTheYear9999", "reply 46000.12345678901", "reply 2958466"},
        TDamageCase{"ReplyBeforeTheYear1", "reply 46000.12345678901", "reply -693594"},
        TDamageCase{"SecondTimeAfterTheYear9999", "46000.12345678901 46000.12345678901 ",
                    "46000.12345678901 2958466.5 "},
        TDamageCase{"BootIdWithSpace", "boot-id 6e1f", "boot-id 6e 1f"},
        TDamageCase{"BootIdEmpty", "boot-id 6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21", "boot-id "},
        TDamageCase{"NeitherBootNorBootId", "boot-id 6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21",
                    "booted 1765000000000"},
        TDamageCase{"ReplyShort", " 7199000\nrate", "\nrate"},
        TDamageCase{"ReplyAfterWriting", " 7199000\nrate", " 7200500\nrate"},
        TDamageCase{"FlagNotZeroOrOne", "refused 1", "refused 2"},
        TDamageCase{"NoSpacing", "spacing 3600000", "spacing 0"},
        TDamageCase{"UnknownResult", "latest failed", "latest maybe"},
        TDamageCase{"UnknownKey", "latest usable", "colour usable"},
        TDamageCase{"KeyWithoutValue", "refused 1", "refused"},
        TDamageCase{"HostWithSpace", "host 127.0.0.7", "host 127.0.0.7 x"},
        TDamageCase{"SameHostTwice", "host 127.0.0.7", "host europe.pool.test"},
        TDamageCase{"WindowsLineEnds", "\nboot", "\r\nboot"},
        TDamageCase{"MoreAfterTheEnd", "end\n", "end\nhost a\n"},
        TDamageCase{"NoEndLine", "end\n", ""}),
    [](const ::testing::TestParamInfo<TDamageCase>& testCase) { return testCase.param.name; });

// These lie just inside the values the damage cases reject (-693594 and 2958466), so the range
// check keeps its own end points.
TEST(ClockRecordTest, TheFirstAndLastMomentsOfTheYears1To9999AreDates) {
    for (const double day : {-693'593.0, -693'593.999, 2'958'465.999}) {
        TClockRecord record = Sample();
        record.hosts[0].terms.reply->serverTime = day;
        EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record)), record) << day;
    }
}

// Hosts host0 to host(cap−1) are put with changedMs 100 + i, except host2 with 5, so host2 is the
// least lately changed.
TEST(ClockRecordTest, AHostBeyondTheCapTakesThePlaceOfTheOneLeastLatelyChanged) {
    TClockRecord record;
    record.writtenMs = kWrittenMs;
    TZoneTerms terms;
    terms.regularSpacingMs = 1'800'000;
    terms.backOffMs = 64'000;
    for (std::size_t i = 0; i < kMaxClockRecordHosts; ++i) {
        // The third host is the one changed longest ago.
        terms.changedMs = i == 2 ? 5 : 100 + static_cast<std::int64_t>(i);
        record.Put("host" + std::to_string(i) + ".test", terms);
    }
    terms.changedMs = 1'000;
    // A host beyond the cap evicts host2, with changedMs 5, rather than host0, with 100: the test
    // checks the change time and not the order of insertion.
    record.Put("newest.test", terms);
    EXPECT_EQ(record.hosts.size(), kMaxClockRecordHosts);
    EXPECT_EQ(record.Find("host2.test"), nullptr);
    EXPECT_NE(record.Find("host0.test"), nullptr);
    EXPECT_NE(record.Find("newest.test"), nullptr);
    // What is written is read back whole.
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record)), record);
    // A host already there changes in place and pushes nothing out.
    record.Put("host0.test", terms);
    EXPECT_EQ(record.hosts.size(), kMaxClockRecordHosts);
    EXPECT_NE(record.Find("host1.test"), nullptr);
}

// The fixed seed makes these 5 000 rounds repeat exactly, so a failure can be reproduced.
TEST(ClockRecordTest, RandomDamageNeverThrowsAndWhatDecodesIsWhole) {
    const std::string text = EncodeClockRecord(Sample());
    std::mt19937 random(18);
    for (int round = 0; round < 5'000; ++round) {
        std::string damaged = text;
        // Rounds overwrite 1 to 4 random bytes, at random positions, with random values from 0 to
        // 255.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        }
        std::optional<TClockRecord> record;
        ASSERT_NO_THROW(record = DecodeClockRecord(damaged));
        if (record) {
            // Whatever is accepted must survive a second encode and decode unchanged, so damage
            // never yields a record the encoder would write differently.
            EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(*record)), record);
        }
    }
}

// thisBoot is what WrittenThisBoot must answer for a record with mark recorded, read with mark now
// at tick nowMs.
struct TBootCase {
    const char* name;
    // The record's mark: with the system's identity, or of version 1 without.
    TBootMark recorded;
    TBootMark now;
    std::int64_t nowMs;
    bool thisBoot;
};

class BootTest : public ::testing::TestWithParam<TBootCase> {};

TEST_P(BootTest, OnlyARecordOfThisBootHasTimesThatAreOurs) {
    TClockRecord record = Sample();
    record.boot = GetParam().recorded;
    EXPECT_EQ(WrittenThisBoot(record, GetParam().now, GetParam().nowMs), GetParam().thisBoot);
}

// An empty identity stands for a version-1 mark, which WrittenThisBoot can judge only by the wall
// clock less the tick count.
const TBootMark kIdentified{kBootId, kBootMs};
const TBootMark kLegacy{"", kBootMs};
// Shifting wallLessTickMs acts like a step of the wall clock while the ticks run on.
TBootMark Moved(TBootMark mark, std::int64_t byMs) {
    mark.wallLessTickMs += byMs;
    return mark;
}

// With identities, only the identity and the tick count matter: a tick of kWrittenMs − 1 is before
// the writing, so that start is a later one. Legacy marks go by the wall clock less the tick count
// instead: 40 ms and −3 000 ms count as the same start, 60 000 ms and an hour do not.
INSTANTIATE_TEST_SUITE_P(
    Boots, BootTest,
    ::testing::Values(
        TBootCase{"Same", kIdentified, kIdentified, kWrittenMs + 60'000, true},
        TBootCase{"JustWritten", kIdentified, kIdentified, kWrittenMs, true},
        // A step of the clock, a sync's say, keeps the start what it was.
        TBootCase{"ClockSetAnHourAhead", kIdentified, Moved(kIdentified, 3'600'000), kWrittenMs + 1,
                  true},
        TBootCase{"ClockSetADayBack", kIdentified, Moved(kIdentified, -86'400'000), kWrittenMs + 1,
                  true},
        // The system started again since: another identity, though the wall
        // clock less the tick count agrees.
        TBootCase{"AnotherStart", kIdentified,
                  TBootMark{"0d9b6c3e-7f1a-4e2d-8c5b-1a2b3c4d5e6f", kBootMs}, kWrittenMs + 1,
                  false},
        TBootCase{"TickCountBeforeTheWriting", kIdentified, kIdentified, kWrittenMs - 1, false},
        // A record of version 1 (or of a system without an identity) goes by
        // the wall clock less the tick count, read one after the other.
        TBootCase{"LegacyReadingsApart", kLegacy, Moved(kIdentified, 40), kWrittenMs + 1, true},
        TBootCase{"LegacySlewedSince", kLegacy, Moved(kLegacy, -3'000), kWrittenMs + 86'400'000,
                  true},
        TBootCase{"LegacyEarlierBootLongerUp", kLegacy, Moved(kLegacy, 60'000), kWrittenMs + 1,
                  false},
        TBootCase{"LegacyClockSetAnHour", kLegacy, Moved(kLegacy, 3'600'000), kWrittenMs + 1,
                  false}),
    [](const ::testing::TestParamInfo<TBootCase>& testCase) { return testCase.param.name; });

// What a program of version 1 wrote: no mark of a request under way, and
// its start told by the wall clock less the tick count.
constexpr std::string_view kVersion1 = "quorvel internet clock record 1\n"
                                       "boot 1765000000000\n"
                                       "written 7200000\n"
                                       "last-request 7199000\n"
                                       "host europe.pool.test\n"
                                       "changed 7199000\n"
                                       "latest usable\n"
                                       "reply 46000.5 46000.5 7199000\n"
                                       "rate-limited 0\n"
                                       "refused 0\n"
                                       "spacing 1800000\n"
                                       "back-off 64000\n"
                                       "due 9030000\n"
                                       "end\n";

// Version 1 has no identity and no asking mark, so it decodes to the legacy mark and an unset
// askingSinceMs, and is written back in the current version.
TEST(ClockRecordTest, ARecordOfVersion1IsReadAndWrittenAsVersion2) {
    EXPECT_EQ(ClockRecordVersion(kVersion1), 1);
    const std::optional<TClockRecord> record = DecodeClockRecord(kVersion1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->boot, kLegacy);
    ASSERT_NE(record->Find("europe.pool.test"), nullptr);
    const TZoneTerms& terms = *record->Find("europe.pool.test");
    EXPECT_EQ(terms.reply, (THeldReply{46'000.5, 7'199'000}));
    EXPECT_EQ(terms.nextDueMs, 9'030'000);
    EXPECT_EQ(terms.askingSinceMs, std::nullopt);
    // A legacy record is judged by its wall clock less the tick count alone, so a current mark 1 s
    // off still counts as this start.
    EXPECT_TRUE(WrittenThisBoot(*record, Moved(kIdentified, 1'000), kWrittenMs + 1));

    const std::string rewritten = EncodeClockRecord(*record);
    EXPECT_EQ(ClockRecordVersion(rewritten), kClockRecordVersion);
    EXPECT_EQ(DecodeClockRecord(rewritten), record);
}

// A newer version is identified by its header and then refused whole, not read in part.
TEST(ClockRecordTest, ARecordOfANewerVersionIsToldApartAndNotRead) {
    std::string text = EncodeClockRecord(Sample());
    text.replace(text.find("record 3"), 8, "record 4");
    EXPECT_EQ(ClockRecordVersion(text), 4);
    EXPECT_EQ(DecodeClockRecord(text), std::nullopt);
    // A missing header, a foreign header, an empty or non-numeric version, and version 0 all give
    // no version.
    for (const std::string_view notRecord :
         {"", "[General]\n", "quorvel internet clock record \n",
          "quorvel internet clock record 0\n", "quorvel internet clock record x\n"}) {
        EXPECT_EQ(ClockRecordVersion(notRecord), std::nullopt) << notRecord;
    }
}

TEST(ClockRecordTest, AReplyDatedBeforeTheProgramWasBuiltIsDroppedAndTheTermsKept) {
    TClockRecord record = Sample();
    // 1 January 1970 in the user's own file.
    record.hosts[0].terms.reply->serverTime = 25'569.0;
    // The second argument is a day value: a reply dated earlier is dropped, while the host's other
    // terms, such as nextDueMs, are kept.
    const std::optional<TClockRecord> read = DecodeClockRecord(EncodeClockRecord(record), 46'000.0);
    ASSERT_TRUE(read);
    ASSERT_NE(read->Find("europe.pool.test"), nullptr);
    EXPECT_EQ(read->Find("europe.pool.test")->reply, std::nullopt);
    EXPECT_EQ(read->Find("europe.pool.test")->nextDueMs, record.hosts[0].terms.nextDueMs);
    // A reply of the build's day or after is kept.
    record.hosts[0].terms.reply->serverTime = 46'000.0;
    // A reply dated exactly that day is kept, so the limit is inclusive.
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record), 46'000.0), record);
}

} // namespace
} // namespace quorvel
