#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>

#include <string>
#include <string_view>

namespace {

// The program's resource script is linked into this test program too; what
// the loader reads at start-up is the manifest resource of ID 1.
std::string Manifest() {
    HRSRC found = FindResourceW(nullptr, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(nullptr, found));
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

TEST(ManifestTest, AsksForTheUsersOwnRightsAndCommonControls6) {
    const std::string manifest = WithoutBlanks(Manifest());
    ASSERT_FALSE(manifest.empty()) << "no manifest resource of ID 1";
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevellevel="asInvoker"uiAccess="false"/>)"),
              std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls"version="6.0.0.0")"),
              std::string::npos);
    // Exactly one: a second (the tool chain's default) would be a conflict for the loader.
    EXPECT_EQ(manifest.find("requestedExecutionLevel", manifest.find("requestedExecutionLevel") + 1),
              std::string::npos);
}

TEST(ManifestTest, TheLoaderBindsVersion6OfTheCommonControls) {
    // The manifest's dependency makes the loader take comctl32 from the
    // side-by-side store, not the old version 5 from the system folder.
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(controls, path, MAX_PATH), 0U);
    std::wstring lower(path);
    for (wchar_t& c : lower) {
        c = static_cast<wchar_t>(towlower(c));
    }
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << lower;
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
              std::wstring::npos)
        << lower;
    FreeLibrary(controls);
}

} // namespace
