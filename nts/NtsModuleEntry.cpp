// The two symbols the NTS module shows the program; its version script
// keeps every other one inside, so that nothing of the module's copies of
// the lower layers binds to the program's, or the other way round.
#include "ProgramVersion.h"
#include "nts/NtsModule.h"

#include <type_traits>

extern "C" {

// The version is asked first and alone, so that its shape is all that a
// module of another version must share with this one.
__attribute__((visibility("default"))) const char* QuorvelNtsModuleVersion() {
    return QUORVEL_VERSION_TEXT;
}

__attribute__((visibility("default"))) quorvel::TMakeNtsAuthenticators QuorvelNtsModuleFactory() {
    return &quorvel::MakeNtsAuthenticators;
}
}

static_assert(std::is_same_v<decltype(&QuorvelNtsModuleVersion), quorvel::TNtsModuleVersion>);
static_assert(std::is_same_v<decltype(&QuorvelNtsModuleFactory), quorvel::TNtsModuleFactory>);
