// A shared object that shows what the NTS module shows, or part of it, as
// the version the build names: what a module of another version, or a
// stranger's library under the module's name, looks like to the program.
#include "nts/NtsModule.h"

extern "C" {

__attribute__((visibility("default"))) const char* QuorvelNtsModuleVersion() {
    return STAND_IN_VERSION;
}

#ifdef STAND_IN_FACTORY
// Never called: the version is refused first.
__attribute__((visibility("default"))) quorvel::TMakeNtsAuthenticators QuorvelNtsModuleFactory() {
    return nullptr;
}
#endif
}
