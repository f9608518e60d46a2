// Prints what Windows reads from a program's resources, as Explorer's
// Details page and the loader see them: the version record
// (GetFileVersionInfoW) and the manifest of ID 1. One NAME=VALUE a line.
// Usage: resource_reader.exe FILE
#include <windows.h>

#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two passes: the first call, with no buffer, returns the byte count, and the second
// fills a string of exactly that size. An empty input gives a size of 0 and an empty string.
std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

void PrintVersionRecord(const wchar_t* file) {
    DWORD ignored = 0;
    // A file without a version record gives a size of 0. That is tested before
    // GetFileVersionInfoW, so the empty vector's data is never filled.
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<unsigned char> data(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, data.data())) {
        std::printf("VersionRecord=none\n");
        return;
    }
    void* found = nullptr;
    UINT length = 0;
    // The root path yields the fixed-size block, and the length check skips a short one. Each
    // 32-bit field holds two parts, high word first, so a dwFileVersionMS of 0x00020005 with an LS
    // of 0x00010000 prints 2.5.1.0.
    if (VerQueryValueW(data.data(), L"\\", &found, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
        std::printf("FixedFileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
        std::printf("FixedProductVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
    }
    // The texts of the record's first language, as Explorer takes them.
    struct TTranslation {
        WORD language;
        WORD codePage;
    };
    // Translation is an array of language and code-page pairs. Only the first pair is read, and a
    // record without one prints no texts.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
        length < sizeof(TTranslation)) {
        return;
    }
    const auto* translation = static_cast<const TTranslation*>(found);
    wchar_t block[64];
    // Both words go in as four hex digits, so language 0x0409 with code page 0x04b0 gives
    // \StringFileInfo\040904b0\.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->codePage);
    for (const wchar_t* key :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring path = std::wstring(block) + key;
        // A key that is missing or has an empty value prints no line.
        if (VerQueryValueW(data.data(), path.c_str(), &found, &length) && length > 0) {
            std::printf("%s=%s\n", Utf8(key).c_str(),
                        Utf8(static_cast<const wchar_t*>(found)).c_str());
        }
    }
}

void PrintManifest(const wchar_t* file) {
    // Loaded as a data file, the module's resources can be found without running its code.
    const HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC found =
        module == nullptr ? nullptr : FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (found == nullptr) {
        std::printf("Manifest=none\n");
        return;
    }
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // On one line, blanks collapsed, so that a test can look for a part of it.
    std::string text;
    // CR, LF and tab become spaces. A space is kept only after a non-space, so runs shrink to one
    // and the text never starts with one. For example, "<a>\r\n  <b/>" becomes "<a> <b/>". A
    // trailing space may remain.
    for (DWORD i = 0; bytes != nullptr && i < SizeofResource(module, found); ++i) {
        const char c = bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t' ? ' ' : bytes[i];
        if (c != ' ' || (!text.empty() && text.back() != ' ')) {
            text += c;
        }
    }
    std::printf("Manifest=%s\n", text.c_str());
    FreeLibrary(module);
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_reader.exe FILE\n");
        return 2;
    }
    // The version lines always come before the single manifest line.
    PrintVersionRecord(argv[1]);
    PrintManifest(argv[1]);
    return 0;
}
