/*
 * Tests finding and loading the NTS module. NtsModulePlace turns the program's folder and a path
 * relative to it into the module's path and the install root. LoadNtsModule then yields either a
 * factory or a TNtsModuleError, whose kind and words are checked here, and NtsModuleErrorText
 * turns that error into the shown message. Each fixture test builds a fresh install under /tmp,
 * copies a prebuilt module named by a build macro into lib/quorvel, and removes it all afterwards.
 * The cases cover a missing file, a file that is not ELF, a link leading out of the install,
 * another version and a library without the factory.
 */
#include "app/NtsModule.h"
#include "tests/support/FakePlatform.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace quorvel {

// Found beside the type it prints, for the test's messages.
void PrintTo(const TNtsModulePlace& place, std::ostream* out) {
    *out << place.module << " in " << place.installRoot;
}

namespace {

namespace fs = std::filesystem;
using TKind = TNtsModuleError::TKind;

// One leading climb from bin, so the install root is the folder above the program's.
constexpr const char* kFromProgram = "../lib/quorvel/quorvel-nts.so";

// programFolder and fromProgram are the inputs; module and installRoot are the place expected
// back.
struct TPlaceCase {
    const char* name;
    const char* programFolder;
    const char* fromProgram;
    const char* module;
    const char* installRoot;
};

void PrintTo(const TPlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class NtsModulePlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

// Worked: from /usr/bin, the single leading ".." reaches /usr, which becomes the root, and the
// rest of the path is appended beneath it to give /usr/lib/quorvel/quorvel-nts.so.
TEST_P(NtsModulePlaceTest, TheLeadingClimbsEndAtTheInstallsRoot) {
    EXPECT_EQ(NtsModulePlace(GetParam().programFolder, GetParam().fromProgram),
              (TNtsModulePlace{GetParam().module, GetParam().installRoot}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, NtsModulePlaceTest,
    ::testing::Values(
        TPlaceCase{"Installed", "/usr/bin", kFromProgram, "/usr/lib/quorvel/quorvel-nts.so",
                   "/usr"},
        TPlaceCase{"Multiarch", "/usr/bin", "../lib/x86_64-linux-gnu/quorvel/quorvel-nts.so",
                   "/usr/lib/x86_64-linux-gnu/quorvel/quorvel-nts.so", "/usr"},
        TPlaceCase{"TestProgramInTheBuild", "/b/tests/app", "../../lib/quorvel/quorvel-nts.so",
                   "/b/lib/quorvel/quorvel-nts.so", "/b"},
        TPlaceCase{"BesideTheProgram", "/opt/quorvel", "quorvel-nts.so",
                   "/opt/quorvel/quorvel-nts.so", "/opt/quorvel"},
        // A climb in the middle climbs out of nothing it entered.
        TPlaceCase{"ClimbInTheMiddle", "/usr/bin", "../lib/../lib/quorvel/quorvel-nts.so",
                   "/usr/lib/quorvel/quorvel-nts.so", "/usr"},
        TPlaceCase{"TrailingSlash", "/usr/bin/", kFromProgram, "/usr/lib/quorvel/quorvel-nts.so",
                   "/usr"}),
    [](const ::testing::TestParamInfo<TPlaceCase>& param) { return param.param.name; });

// An install of the test's own: bin/ for the program's folder and the module
// at ../lib/quorvel/quorvel-nts.so from it, in a folder removed after.
class NtsModuleTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place and creates the folder, so the pattern must be a
    // writable array; if it fails, the ASSERT ends the test with errno's text.
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-nts-module-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "lib/quorvel");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Module() const { return root_ / "lib/quorvel/quorvel-nts.so"; }
    // copy_file with default options throws if the target already exists, so each test installs at
    // most once.
    void Install(const fs::path& file) { fs::copy_file(file, Module()); }
    // Computes the place the same way the program does, starting from the test install's bin
    // folder.
    TNtsModuleLoad Load() const {
        return LoadNtsModule(NtsModulePlace(root_ / "bin", kFromProgram));
    }
    // Records a failure if the load succeeded, then returns an empty error so that the caller's
    // own comparisons run and fail as well.
    TNtsModuleError ErrorOf(const TNtsModuleLoad& load) const {
        const auto* error = std::get_if<TNtsModuleError>(&load);
        EXPECT_NE(error, nullptr) << "the module loaded";
        return error != nullptr ? *error : TNtsModuleError{};
    }

    fs::path root_;
};

TEST_F(NtsModuleTest, OursLoadsAndAuthenticatesOnlyItsHosts) {
    Install(QUORVEL_TEST_NTS_MODULE);
    const TNtsModuleLoad load = Load();
    ASSERT_TRUE(std::holds_alternative<TMakeNtsAuthenticators>(load))
        << NtsModuleErrorText(ErrorOf(load));
    test::TFakePlatform fake;
    const TNtsAuthenticatorFor authenticatorFor =
        std::get<TMakeNtsAuthenticators>(load)(fake.platform, {"nts.test"}, 1);
    EXPECT_NE(authenticatorFor("nts.test"), nullptr);
    EXPECT_EQ(authenticatorFor("pool.test"), nullptr);
}

// What the program shows for each: the reason, with the system's or the
// loader's own words, never a crash and never a module left half taken.
TEST_F(NtsModuleTest, AMissingFileIsTheSystemsWords) {
    // Nothing is installed, so the loader finds no file and the words are the system's text for
    // ENOENT.
    const TNtsModuleError error = ErrorOf(Load());
    EXPECT_EQ(error.kind, TKind::CannotLoad);
    EXPECT_EQ(error.module, Module().string());
    EXPECT_EQ(error.words, std::strerror(ENOENT));
    EXPECT_EQ(NtsModuleErrorText(error), "NTS is not available: its module " + Module().string() +
                                             " could not be loaded: No such file or directory");
}

TEST_F(NtsModuleTest, AFileThatIsNoModuleIsTheLoadersWords) {
    // Longer than an ELF header, so that the loader reads its start.
    std::ofstream(Module()) << std::string(4096, 'x');
    const TNtsModuleError error = ErrorOf(Load());
    EXPECT_EQ(error.kind, TKind::CannotLoad);
    // The text of the loader's error, which names the bad ELF header.
    EXPECT_NE(error.words.find("invalid ELF header"), std::string::npos) << error.words;
}

TEST_F(NtsModuleTest, ALinkOutOfTheInstallIsNotFollowed) {
    // The real module, but only reached through a link from inside.
    const fs::path elsewhere = root_ / "elsewhere.so";
    fs::copy_file(QUORVEL_TEST_NTS_MODULE, elsewhere);
    fs::create_directories(root_ / "install/bin");
    fs::create_directories(root_ / "install/lib/quorvel");
    fs::create_symlink(elsewhere, root_ / "install/lib/quorvel/quorvel-nts.so");
    const TNtsModuleError error =
        ErrorOf(LoadNtsModule(NtsModulePlace(root_ / "install/bin", kFromProgram)));
    EXPECT_EQ(error.kind, TKind::OutsideInstall);
    // The words name where the link resolves to.
    EXPECT_EQ(error.words, elsewhere.string());
}

TEST_F(NtsModuleTest, AModuleOfAnotherVersionIsNotCalled) {
    Install(QUORVEL_TEST_OTHER_VERSION_MODULE);
    const TNtsModuleError error = ErrorOf(Load());
    EXPECT_EQ(error.kind, TKind::OtherVersion);
    EXPECT_EQ(error.words, "0.9.0");
    EXPECT_NE(NtsModuleErrorText(error).find("is of version 0.9.0, not of this program's "),
              std::string::npos);
}

TEST_F(NtsModuleTest, ALibraryWithoutTheFactoryIsNotOurs) {
    Install(QUORVEL_TEST_NO_FACTORY_MODULE);
    const TNtsModuleError error = ErrorOf(Load());
    EXPECT_EQ(error.kind, TKind::NotOurs);
    // The words name the symbol that the library lacks.
    EXPECT_NE(error.words.find("QuorvelNtsModuleFactory"), std::string::npos) << error.words;
}

} // namespace
} // namespace quorvel
