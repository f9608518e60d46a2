#include "app/NtsModule.h"

#include "ProgramVersion.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using TKind = TNtsModuleError::TKind;

std::string LoaderWords() {
    const char* words = ::dlerror();
    return words != nullptr ? words : "the loader gave no reason";
}

// Both canonical: no "..", no symbolic link left to lead elsewhere.
bool LiesWithin(const fs::path& file, const fs::path& root) {
    const auto [rootEnd, fileAt] =
        std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

// The symbol the module shows by that name, as the type the program gives it.
template <typename T> T Symbol(void* handle, const char* name) {
    return reinterpret_cast<T>(::dlsym(handle, name));
}

TNtsModuleLoad Refused(void* handle, TNtsModuleError error) {
    ::dlclose(handle);
    return error;
}

} // namespace

std::string NtsModuleErrorText(const TNtsModuleError& error) {
    const std::string prefix = "NTS is not available: ";
    switch (error.kind) {
    case TKind::NoProgramFolder:
        return prefix + "the program's own folder is not known (" + error.words + ")";
    case TKind::CannotLoad:
        return prefix + "its module " + error.module + " could not be loaded: " + error.words;
    case TKind::OutsideInstall:
        return prefix + "its module " + error.module + " leads outside the program's install, to " +
               error.words;
    case TKind::NotOurs:
        return prefix + error.module + " is not the NTS module of this program: " + error.words;
    case TKind::OtherVersion:
        return prefix + "its module " + error.module + " is of version " + error.words +
               ", not of this program's " + QUORVEL_VERSION_TEXT;
    }
    return prefix + error.words;
}

TNtsModulePlace NtsModulePlace(const fs::path& programFolder, const fs::path& fromProgram) {
    const fs::path from = fromProgram.lexically_normal();
    fs::path root = programFolder.lexically_normal();
    if (!root.has_filename()) {
        // A folder named with its trailing slash: its parent is one up.
        root = root.parent_path();
    }
    for (const fs::path& part : from) {
        if (part != "..") {
            break;
        }
        root = root.parent_path();
    }
    return {(programFolder / from).lexically_normal(), root};
}

TNtsModuleLoad LoadNtsModule(const TNtsModulePlace& place) {
    const std::string shown = place.module.string();
    std::error_code failed;
    const fs::path root = fs::canonical(place.installRoot, failed);
    if (failed) {
        return TNtsModuleError{TKind::CannotLoad, shown, failed.message()};
    }
    // Resolved before it is mapped: the loader runs a module's constructors
    // as it maps it, so a link that leads elsewhere must be refused first.
    const fs::path file = fs::canonical(place.module, failed);
    if (failed) {
        return TNtsModuleError{TKind::CannotLoad, shown, failed.message()};
    }
    if (!LiesWithin(file, root)) {
        return TNtsModuleError{TKind::OutsideInstall, shown, file.string()};
    }
    // Its own symbols first, and none of them for anything loaded later.
    void* const handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return TNtsModuleError{TKind::CannotLoad, shown, LoaderWords()};
    }
    // What the loader itself took: it hands back an object it mapped
    // before, by its file's identity, under that object's own name.
    link_map* mapped = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &mapped) != 0 || mapped == nullptr) {
        return Refused(handle, {TKind::CannotLoad, shown, LoaderWords()});
    }
    const fs::path loaded = fs::canonical(mapped->l_name, failed);
    if (failed || !LiesWithin(loaded, root)) {
        return Refused(handle, {TKind::OutsideInstall, shown, mapped->l_name});
    }
    const auto version = Symbol<TNtsModuleVersion>(handle, kNtsModuleVersionSymbol);
    if (version == nullptr) {
        return Refused(handle, {TKind::NotOurs, shown, LoaderWords()});
    }
    if (const char* built = version(); std::strcmp(built, QUORVEL_VERSION_TEXT) != 0) {
        return Refused(handle, {TKind::OtherVersion, shown, built});
    }
    const auto factory = Symbol<TNtsModuleFactory>(handle, kNtsModuleFactorySymbol);
    if (factory == nullptr) {
        return Refused(handle, {TKind::NotOurs, shown, LoaderWords()});
    }
    // The handle is never closed: the sessions and authenticators the
    // module makes run its code for as long as the program has them.
    return factory();
}

TNtsModuleLoad LoadNtsModuleOfProgram(const fs::path& fromProgram) {
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) {
        return TNtsModuleError{TKind::NoProgramFolder, fromProgram.string(), failed.message()};
    }
    return LoadNtsModule(NtsModulePlace(program.parent_path(), fromProgram));
}

} // namespace quorvel
