/*
 * Turns a keeping outcome into one line: fixed words for three results, otherwise the system's
 * words quoted after "Not changed".
 */
#include "sntp/KeepingReport.h"

namespace quorvel {

std::string KeepingMessageText(const TKeepingReport& report) {
    const TKeepingOutcome& outcome = report.outcome;
    switch (outcome.result) {
    case TKeepingResult::Done:
        return "Done";
    case TKeepingResult::AlreadySo:
        return "Nothing to change: it was so already";
    case TKeepingResult::AnotherSettingUnderWay:
        return "Not changed: another setting of this clock by Quorvel is still under way; "
               "nothing more was changed";
    default:
        break;
    }
    // The system's message wins; its name stands in when the message is empty, and bare "Not
    // changed" is left when both are empty.
    const std::string& words =
        outcome.system.message.empty() ? outcome.system.name : outcome.system.message;
    return words.empty() ? std::string("Not changed") : "Not changed: \"" + words + "\"";
}

} // namespace quorvel
