/*
 * Checks two resources linked into the program: the application manifest and the version record.
 * Manifest reads resource ID 1 of type RT_MANIFEST from this module, and WithoutBlanks strips
 * white space so the text can be matched whatever its layout. The tests look for the execution
 * level, the Common Controls 6 dependency and the single supported-OS entry, and one test checks
 * that comctl32 really loads from the side-by-side store. TVersionRecord loads this executable's
 * version data once and answers queries for the fixed numbers and for named strings.
 */
#include "ProgramVersion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <winver.h>

#include <cwctype>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The program's resource script is linked into this test program too; what
// the loader reads at start-up is the manifest resource of ID 1.
std::string Manifest() {
    // A null module means this executable's own resources.
    HRSRC found = FindResourceW(nullptr, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // Resource data has no terminator, so SizeofResource gives the length. A null lock yields an
    // empty string, which the tests treat as no manifest.
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(nullptr, found));
}

// This also removes spaces inside attribute lists, which is why the patterns below run words
// together, as in requestedExecutionLevellevel.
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
    EXPECT_EQ(
        manifest.find("requestedExecutionLevel", manifest.find("requestedExecutionLevel") + 1),
        std::string::npos);
}

TEST(ManifestTest, NamesWindows10And11Only) {
    const std::string manifest = WithoutBlanks(Manifest());
    // One Id stands for both; the program needs calls that older systems lack.
    const std::string windows10 = R"(<supportedOSId="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)";
    const std::size_t at = manifest.find(windows10);
    EXPECT_NE(at, std::string::npos);
    // The entry must be the first supportedOS, and no other may follow it.
    EXPECT_EQ(manifest.find("<supportedOS"), at);
    EXPECT_EQ(manifest.find("<supportedOS", at + windows10.size()), std::string::npos);
}

TEST(ManifestTest, TheLoaderBindsVersion6OfTheCommonControls) {
    // The manifest's dependency makes the loader take comctl32 from the
    // side-by-side store, not the old version 5 from the system folder.
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(controls, path, MAX_PATH), 0U);
    // The path is lower-cased because Windows paths compare without regard to case.
    std::wstring lower(path);
    for (wchar_t& c : lower) {
        c = static_cast<wchar_t>(towlower(c));
    }
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << lower;
    // The folder name of a version 6.0 common-controls assembly in the side-by-side store.
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
              std::wstring::npos)
        << lower;
    FreeLibrary(controls);
}

// The version record as Explorer's Details page reads it: from the file.
class TVersionRecord {
public:
    // On any failure data_ stays empty, and Fixed and Text then report nothing.
    TVersionRecord() {
        wchar_t path[MAX_PATH];
        if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
            return;
        }
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        data_.resize(size);
        if (size == 0 || !GetFileVersionInfoW(path, 0, size, data_.data())) {
            data_.clear();
        }
    }

    // The root path "\\" yields the fixed-size record, and an answer shorter than that record is
    // treated as none.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* fixed = nullptr;
        UINT length = 0;
        if (data_.empty() || !VerQueryValueW(data_.data(), L"\\", &fixed, &length) ||
            length < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(fixed);
    }

    std::wstring Text(const wchar_t* key) const {
        // Strings are looked up in one fixed string table block, so a key missing there reads as
        // empty.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        void* text = nullptr;
        UINT length = 0;
        if (data_.empty() || !VerQueryValueW(data_.data(), path.c_str(), &text, &length) ||
            length == 0) {
            return {};
        }
        // Relies on the stored string ending with a null character.
        return std::wstring(static_cast<const wchar_t*>(text));
    }

private:
    std::vector<unsigned char> data_;
};

// Widens byte by byte, which is enough for ASCII text such as the version macro.
std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

TEST(VersionRecordTest, StatesOneVersionAndEveryField) {
    const TVersionRecord record;
    const VS_FIXEDFILEINFO* fixed = record.Fixed();
    ASSERT_NE(fixed, nullptr) << "no version record";
    const std::wstring version = Wide(QUORVEL_VERSION_TEXT);
    EXPECT_EQ(record.Text(L"FileVersion"), version);
    EXPECT_EQ(record.Text(L"ProductVersion"), version);
    // The numbers that sort versions say the same: 1.0.0 is 1,0,0,0.
    const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    // The version text has three parts, so the fourth number must be zero, and the product numbers
    // must match the file numbers.
    EXPECT_EQ(numbers, version);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(record.Text(L"CompanyName"), L"Quorvel Labs");
    EXPECT_EQ(record.Text(L"ProductName"), L"Quorvel");
    EXPECT_EQ(record.Text(L"OriginalFilename"), L"quorvel.exe");
    EXPECT_NE(record.Text(L"FileDescription"), L"");
    EXPECT_NE(record.Text(L"LegalCopyright").find(L"Quorvel Labs"), std::wstring::npos)
        << "no copyright";
}

} // namespace
