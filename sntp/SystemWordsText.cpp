/*
 * Builds the wording that setting reports and keeping reports share: it quotes the system's own
 * words when it gave any, and it states the time service's waits in whole seconds.
 */
#include "sntp/SystemWordsText.h"

namespace quorvel {

std::string InTheSystemsWords(std::string text, const TSystemWords& system) {
    // The message wins over the error name, and only when both are empty does the text stand
    // alone, with no colon.
    const std::string& words = system.message.empty() ? system.name : system.message;
    return words.empty() ? text : text + ": \"" + words + "\"";
}

std::string NoServiceManagerText(const TSystemWords& system) {
    return InTheSystemsWords("the time service could not reach the system's service manager",
                             system) +
           "; this is how the system was started (without systemd), not a network fault";
}

std::string ServiceManagerNoAnswerText() {
    return "the system's service manager did not answer the time service within the " +
           std::to_string(kSystemPermissionWaitMs / 1'000) +
           " s it waits; the fault lies with the service manager, not the network";
}

std::string NoAnswerText() {
    return "the time service did not answer within " +
           std::to_string(kTimeServiceAnswerWaitMs / 1'000) + " s";
}

} // namespace quorvel
