/*
 * Holds Windows Time in memory for the keeping step: the registry values, the policy, the saved
 * earlier state, the service and w32tm. `Calls` gives lambdas that capture this object, so the
 * object must outlive them. Each successful change appends a text to `changes` in call order,
 * which lets a test compare the whole sequence. An entry in `failing` makes the named call return
 * that error.
 */
#pragma once

#include "platform/win32/WindowsTimeCalls.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// Windows Time as the keeping step sees it: the registry's values, the
// service and w32tm, held in memory. Every call that changes something is
// written down; failing names a call that fails with that error.
struct TFakeWindowsTime {
    // These values are what `readValues` returns until a `writeValues` replaces them.
    TW32TimeValues values{"time.windows.com,0x9", "NTP", 604'800};
    TW32TimePolicy policy;
    std::optional<TW32TimeBefore> before;
    // Empty: the service is not registered.
    std::optional<TServiceState> service = TServiceState{kServiceDemandStart, false};
    bool toolPresent = true;
    // w32tm's exit code for each command line; 0 for any other.
    std::map<std::string, std::uint32_t> toolExitCodes;
    // Maps a call name to the error it returns. `Fails` gives 0 for any unlisted name, which the
    // calls return as success.
    std::map<std::string, std::uint32_t> failing;
    std::vector<std::string> changes;

    std::uint32_t Fails(const std::string& call) const {
        const auto found = failing.find(call);
        return found == failing.end() ? 0 : found->second;
    }

    TWindowsTimeCalls Calls() {
        TWindowsTimeCalls calls;
        // The read fills its output even when it is set to fail, so a caller sees the data along
        // with the error.
        calls.readValues = [this](TW32TimeValues& read) {
            read = values;
            return Fails("readValues");
        };
        calls.writeValues = [this](const TW32TimeValues& written) {
            // A failing write leaves both the values and the record unchanged.
            if (const std::uint32_t error = Fails("writeValues")) {
                return error;
            }
            // A server value that is not set is recorded as "-".
            changes.push_back("writeValues " + written.ntpServer.value_or("-"));
            values = written;
            return 0U;
        };
        calls.readPolicy = [this](TW32TimePolicy& read) {
            read = policy;
            return Fails("readPolicy");
        };
        calls.readBefore = [this](std::optional<TW32TimeBefore>& read) {
            read = before;
            return Fails("readBefore");
        };
        calls.writeBefore = [this](const TW32TimeBefore& written) {
            if (const std::uint32_t error = Fails("writeBefore")) {
                return error;
            }
            changes.push_back("writeBefore");
            before = written;
            return 0U;
        };
        // `deleteBefore`, `setStartType` and `stopService` never consult `failing`, so they always
        // return 0.
        calls.deleteBefore = [this] {
            changes.push_back("deleteBefore");
            before.reset();
            return 0U;
        };
        calls.queryService = [this](TServiceState& state) {
            // An unregistered service is reported with `kErrorServiceDoesNotExist`, not through
            // `failing`.
            if (!service) {
                return kErrorServiceDoesNotExist;
            }
            state = *service;
            return 0U;
        };
        calls.setStartType = [this](std::uint32_t startType) {
            changes.push_back("setStartType " + std::to_string(startType));
            service->startType = startType;
            return 0U;
        };
        calls.startService = [this] {
            if (const std::uint32_t error = Fails("startService")) {
                return error;
            }
            changes.push_back("startService");
            service->running = true;
            return 0U;
        };
        calls.stopService = [this] {
            changes.push_back("stopService");
            service->running = false;
            return 0U;
        };
        calls.toolPresent = [this] { return toolPresent; };
        // Every command line is recorded. Its exit code comes from `toolExitCodes`, or 0 if it is
        // not listed there. The call itself always returns 0, so only the exit code can report
        // failure.
        calls.runTool = [this](const std::string& arguments, std::uint32_t& exitCode) {
            changes.push_back("w32tm " + arguments);
            const auto found = toolExitCodes.find(arguments);
            exitCode = found == toolExitCodes.end() ? 0 : found->second;
            return 0U;
        };
        return calls;
    }
};

} // namespace quorvel::test
