#pragma once

#include "nts/NtsModule.h"

#include <filesystem>
#include <string>
#include <variant>

namespace quorvel {

// Why the NTS module could not be had. An NTS server's queries then fail in
// these words; none falls back to plain NTP.
struct TNtsModuleError {
    enum class TKind {
        // The kernel did not say where the program's own file is.
        NoProgramFolder,
        // Not there, not readable, or no module the loader can map; the
        // system's or the loader's own words.
        CannotLoad,
        // It resolves to a file outside the program's install; words: where.
        OutsideInstall,
        // It maps, but lacks what the NTS module shows; the loader's words.
        NotOurs,
        // Built as another version; words: that version.
        OtherVersion,
    };
    TKind kind = TKind::CannotLoad;
    // The module as the program looked for it.
    std::string module;
    std::string words;
    bool operator==(const TNtsModuleError&) const = default;
};

std::string NtsModuleErrorText(const TNtsModuleError& error);

// Where the module is looked for, and the install it must lie in: the
// leading ".." of its path from the program's folder climb to the install's
// root, as bin/../lib/quorvel climbs to the prefix.
struct TNtsModulePlace {
    std::filesystem::path module;
    std::filesystem::path installRoot;
    bool operator==(const TNtsModulePlace&) const = default;
};
TNtsModulePlace NtsModulePlace(const std::filesystem::path& programFolder,
                               const std::filesystem::path& fromProgram);

// The module's factory, or why there is none. A module that loads stays
// loaded for the run: what it makes runs its code.
using TNtsModuleLoad = std::variant<TMakeNtsAuthenticators, TNtsModuleError>;
TNtsModuleLoad LoadNtsModule(const TNtsModulePlace& place);

// The same, from the folder of the running program's own file: never from a
// search path, the environment or the current folder.
TNtsModuleLoad LoadNtsModuleOfProgram(const std::filesystem::path& fromProgram);

} // namespace quorvel
