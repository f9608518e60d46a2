/*
 * Gives the window's tests one object that fakes every platform service and can be changed between
 * refreshes. Each nested type answers with a public field and some count their reads or record
 * their arguments, so a test can set the processor times, tick count, local clock, format settings
 * and clock-setting result and then inspect what was asked. TPlatform is built last from
 * references to the members above it, and member order guarantees those fakes exist first.
 */
#pragma once

#include "platform/DateTimeValue.h"
#include "platform/Platform.h"
#include "tests/sntp/SntpFakes.h"

#include <string>
#include <vector>

namespace quorvel::testing {

// Fixed readings for the window's logic; each can be changed between refreshes.
struct TFakePlatform {
    struct ProcessorTimes final : IProcessorTimes {
        // Idle 100,000,000 and kernel 150,000,000 in units of 100 ns are 10 s and 15 s, which the
        // window shows as idle 00:00:10 and kernel 00:00:05.
        std::optional<TProcessorTimes> reading = TProcessorTimes{100'000'000, 150'000'000, 0};
        int reads = 0;
        std::optional<TProcessorTimes> Read() override {
            ++reads;
            return reading;
        }
    } processorTimes;
    struct TickCount final : ITickCount {
        // One hour since boot, so with the clock below the last boot is 21.10.2016 13:00:00.
        std::uint64_t ms = 3'600'000;
        std::uint64_t TickCount64() override { return ms; }
    } tickCount;
    struct LocalClock final : ILocalClock {
        TDateTime now = DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0);
        TDateTime Now() override { return now; }
    } localClock;
    struct DateTimeFormat final : IDateTimeFormatSource {
        // German-style settings, so captions in the window tests read like 21.10.2016 14:00:00.
        TDateTimeFormatSettings settings{"dd.MM.yyyy", ":", true, false, "", "", false};
        int reads = 0;
        TDateTimeFormatSettings Read() override {
            ++reads;
            return settings;
        }
    } dateTimeFormat;
    struct Shell final : IShell {
        std::vector<std::string> opened;
        void OpenUrl(const std::string& address) override { opened.push_back(address); }
    } shell;
    quorvel::test::TFixedTimeZone timeZone{0};
    // Every zone host of the tests' window settings is a name only this resolver knows.
    quorvel::test::TFakeResolver resolver;
    struct ClockSetter final : IClockSetter {
        // What every clock-setting call reports; false by default, while each requested time is
        // still kept in calls.
        bool result = false;
        std::vector<TSystemTime> calls;
        bool SetLocalClock(const TSystemTime& localTime) override {
            calls.push_back(localTime);
            return result;
        }
    } clockSetter;

    // Holds references to the members above; declared last, so those members are already
    // constructed when it is built.
    TPlatform platform{processorTimes, tickCount, localClock, dateTimeFormat,
                       shell,          timeZone,  resolver,   clockSetter};
};

} // namespace quorvel::testing
