// Prints what the resources of Windows programs say, read back from the
// files: the version information (the fixed numbers and the strings of each
// language block), the icon groups with their frames' sizes, and the
// application manifest. For the end-to-end tests and the docs.
// Usage: exe-resources FILE...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two passes: the first call measures the UTF-8 size, the second fills the string.
// With the default length of -1 the text must end in a null, which is then counted in the size and
// has to be dropped again. A failed measurement gives an empty string.
std::string narrow(const wchar_t* text, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty()) {
        out.pop_back();  // the terminator
    }
    return out;
}

void version_of(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> data(size);
    // The size is tested first, so a file without version information never reaches the read.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        std::printf("version: none\n");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer handed back lies inside `data`, as do those of the later queries, so the buffer
    // has to live until the last print.
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
        // Each 32-bit half packs two 16-bit numbers: 0x00010002 prints as 1.2.
        std::printf("FILEVERSION %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
        std::printf("PRODUCTVERSION %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
    }
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* blocks = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&blocks), &length)) {
        // `length` may still hold the size of the fixed block from the query above; zero keeps the
        // loop from running over a null `blocks`.
        length = 0;
    }
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        wchar_t block[64];
        // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\, and the closing
        // backslash lets a key be appended directly.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", blocks[i].language,
                 blocks[i].code_page);
        std::printf("block %s\n", narrow(block).c_str());
        for (const wchar_t* key :
             {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
              L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
            wchar_t* value = nullptr;
            UINT chars = 0;
            const std::wstring name = std::wstring(block) + key;
            // A key the block lacks is left out of the output without a message.
            if (VerQueryValueW(data.data(), name.c_str(), reinterpret_cast<void**>(&value),
                               &chars) &&
                value != nullptr) {
                std::printf("%s: %s\n", narrow(key).c_str(), narrow(value).c_str());
            }
        }
    }
}

// Called by EnumResourceNamesW once for each icon group; returning TRUE keeps the enumeration
// going.
BOOL CALLBACK icon_group(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR) {
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    const auto* dir =
        found != nullptr
            ? static_cast<const unsigned char*>(LockResource(LoadResource(module, found)))
            : nullptr;
    std::string sizes;
    if (dir != nullptr) {
        // The count is a little-endian word at bytes 4 and 5. Entries of 14 bytes follow from byte
        // 6, so the second one's width is at byte 20.
        const int count = dir[4] | (dir[5] << 8);
        for (int i = 0; i < count; ++i) {
            // A width of 256 does not fit in one byte and is stored as 0.
            const int width = dir[6 + 14 * i] == 0 ? 256 : dir[6 + 14 * i];
            sizes.append(" ").append(std::to_string(width));
        }
    }
    // A resource name is either a number carried in the pointer itself or a real string; reading a
    // number as text would follow an invalid address.
    const std::string id =
        IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : narrow(name);
    std::printf("icon group %s:%s\n", id.c_str(), sizes.c_str());
    return TRUE;
}

void resources_of(const std::wstring& path) {
    // Mapped as data, so none of the program's own code runs.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::printf("cannot load: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return;
    }
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), icon_group, 0);
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (manifest != nullptr) {
        const DWORD size = SizeofResource(module, manifest);
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        // The resource has no terminator of its own, so the precision bounds the print.
        std::printf("manifest:\n%.*s\n", static_cast<int>(size), text);
    } else {
        std::printf("manifest: none\n");
    }
    // The resource pointers are valid only while the module is loaded, so this comes after the
    // last print.
    FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("== %s\n", narrow(argv[i]).c_str());
        version_of(argv[i]);
        resources_of(argv[i]);
        std::printf("== end\n");
    }
    std::fflush(stdout);
    // A file that cannot be read still ends in 0; only a call without files gives 2.
    return argc > 1 ? 0 : 2;
}
