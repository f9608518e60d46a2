#include "sntp/ClockRecord.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel {
namespace {

constexpr std::int64_t kBootMs = 1'765'000'000'000;
constexpr std::int64_t kWrittenMs = 7'200'000;

TClockRecord Sample() {
    TClockRecord record;
    record.bootTimeMs = kBootMs;
    record.writtenMs = kWrittenMs;
    record.lastRequestMs = kWrittenMs - 1'000;
    TZoneTerms answered;
    answered.changedMs = kWrittenMs - 1'000;
    // A value with no short decimal form: it must come back to the last bit.
    answered.reply = THeldReply{46'000.123456789012345, 46'000.1234572, kWrittenMs - 1'000};
    answered.latest = TLastResult::Usable;
    answered.regularSpacingMs = 1'800'000;
    answered.backOffMs = 64'000;
    answered.nextDueMs = kWrittenMs + 1'830'000;
    answered.askingSinceMs = kWrittenMs - 10;
    TZoneTerms refused;
    refused.changedMs = 10;
    refused.latest = TLastResult::Refused;
    refused.regularSpacingMs = 3'600'000;
    refused.backOffMs = 128'000;
    refused.nextDueMs = 0;
    record.hosts = {{"europe.pool.test", answered}, {"127.0.0.7", refused}};
    return record;
}

TEST(ClockRecordTest, WhatIsWrittenIsReadBackExactly) {
    const TClockRecord record = Sample();
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record)), record);
    TClockRecord empty;
    EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(empty)), empty);
}

TEST(ClockRecordTest, ARecordCutShortAnywhereIsNone) {
    const std::string text = EncodeClockRecord(Sample());
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_EQ(DecodeClockRecord(text.substr(0, length)), std::nullopt) << length;
    }
}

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

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecordTest,
    ::testing::Values(
        TDamageCase{"Foreign", "quorvel internet clock record 2", "[Settings]"},
        TDamageCase{"EarlierVersion", "record 2\n", "record 1\n"},
        TDamageCase{"LaterVersion", "record 2\n", "record 3\n"},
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
        TDamageCase{"ClockValueAfterTheYear9999", " 46000.1234572 ", " 2958466.5 "},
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

TEST(ClockRecordTest, TheFirstAndLastMomentsOfTheYears1To9999AreDates) {
    for (const double day : {-693'593.0, -693'593.999, 2'958'465.999}) {
        TClockRecord record = Sample();
        record.hosts[0].terms.reply->serverTime = day;
        EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(record)), record) << day;
    }
}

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

TEST(ClockRecordTest, RandomDamageNeverThrowsAndWhatDecodesIsWhole) {
    const std::string text = EncodeClockRecord(Sample());
    std::mt19937 random(18);
    for (int round = 0; round < 5'000; ++round) {
        std::string damaged = text;
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        }
        std::optional<TClockRecord> record;
        ASSERT_NO_THROW(record = DecodeClockRecord(damaged));
        if (record) {
            EXPECT_EQ(DecodeClockRecord(EncodeClockRecord(*record)), record);
        }
    }
}

struct TBootCase {
    const char* name;
    std::int64_t bootTimeMs;
    std::int64_t nowMs;
    bool thisBoot;
};

class BootTest : public ::testing::TestWithParam<TBootCase> {};

TEST_P(BootTest, OnlyARecordOfThisBootHasTimesThatAreOurs) {
    EXPECT_EQ(WrittenThisBoot(Sample(), GetParam().bootTimeMs, GetParam().nowMs),
              GetParam().thisBoot);
}

INSTANTIATE_TEST_SUITE_P(
    Boots, BootTest,
    ::testing::Values(TBootCase{"Same", kBootMs, kWrittenMs + 60'000, true},
                      TBootCase{"JustWritten", kBootMs, kWrittenMs, true},
                      // The wall clock and the tick count are read one after the other.
                      TBootCase{"ReadingsApart", kBootMs + 40, kWrittenMs + 1, true},
                      TBootCase{"SlewedSince", kBootMs - 3'000, kWrittenMs + 86'400'000, true},
                      // The system started again since: its tick count began anew.
                      TBootCase{"EarlierBootLongerUp", kBootMs + 60'000, kWrittenMs / 4, false},
                      TBootCase{"EarlierBootShorterUp", kBootMs + 3 * kWrittenMs,
                                kWrittenMs + 60'000, false},
                      // Set since: the record is taken as none rather than misread.
                      TBootCase{"ClockSetAnHour", kBootMs + 3'600'000, kWrittenMs + 1, false}),
    [](const ::testing::TestParamInfo<TBootCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace quorvel
