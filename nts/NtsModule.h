#pragma once

// What the program and the NTS layer's module (Linux) know of each other.
// The module is loaded only when an NTS server is first asked, so that a
// window that never asks one maps no TLS or cipher library. Both are built
// from one tree: what crosses between them is C++ of this version alone,
// which the program checks before it calls anything else.

#include "nts/NtsAuthenticators.h"

namespace quorvel {

// const char* (): the project version the module was built as.
inline constexpr const char* kNtsModuleVersionSymbol = "QuorvelNtsModuleVersion";
using TNtsModuleVersion = const char* (*)();

// TMakeNtsAuthenticators (): MakeNtsAuthenticators, as the module has it.
inline constexpr const char* kNtsModuleFactorySymbol = "QuorvelNtsModuleFactory";
using TMakeNtsAuthenticators = TNtsAuthenticatorFor (*)(TPlatform&, const std::vector<std::string>&,
                                                        std::uint16_t);
using TNtsModuleFactory = TMakeNtsAuthenticators (*)();

} // namespace quorvel
