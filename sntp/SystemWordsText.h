#pragma once

#include "platform/ClockSetter.h"

#include <string>

namespace quorvel {

// Words that the reports of a sync and of keeping the clock synchronised
// share.

// The text with the system's own words after it, quoted as it gave them:
// its message, else the name of its error; the text alone where it said
// nothing.
std::string InTheSystemsWords(std::string text, const TSystemWords& system);

// What a setting and a switch of synchronisation may both meet, as the time
// service passes it on, in lower case to follow "Not set: " and the like.
// The service manager unreachable, or silent: the system's set-up, which
// must not read as the network's fault.
std::string NoServiceManagerText(const TSystemWords& system);
std::string ServiceManagerNoAnswerText();
// The time service's own wait for an answer ran out.
std::string NoAnswerText();

} // namespace quorvel
