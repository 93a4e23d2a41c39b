/*
 * Makes the tray icon at a wanted pixel size, either from an .ico file or by painting a badge with
 * GDI. A file is read into memory, its directory is checked, one frame is picked from the
 * directory entries alone, and only that frame's bytes are handed to Windows. A refusal returns
 * nullptr with a text in `reason`, so that a caller can turn to the badge, which needs no file.
 */
#include "agent/tray/win32/tray_image.hpp"

#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace vorlo::agent::tray {

namespace {

// An .ico file is read whole; larger ones are refused.
constexpr std::uintmax_t kIcoLimit = 4 * 1024 * 1024;

// Little-endian: bytes 34 12 (hex) give 0x1234. Neither reader checks bounds, so callers must have
// checked the length first.
std::uint16_t u16(const std::vector<unsigned char>& d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::uint32_t u32(const std::vector<unsigned char>& d, std::size_t at) {
    return static_cast<std::uint32_t>(u16(d, at)) |
           (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}

}  // namespace

// For size 20 and widths 16, 32, 48: 16 is taken first, 32 replaces it because it fits, and 48
// loses as the larger fit. For size 64 none fits, so 48 wins. Among full equals the first stays.
int choose_ico_frame(const IcoFrame* frames, int count, int size) {
    int best = -1;
    auto width = [&](int i) { return frames[i].width == 0 ? 256 : frames[i].width; };
    for (int i = 0; i < count; ++i) {
        if (best < 0) {
            best = i;
            continue;
        }
        const int w = width(i);
        const int b = width(best);
        const bool fits = w >= size;
        const bool best_fits = b >= size;
        if (fits != best_fits) {
            if (fits) {
                best = i;
            }
        } else if (w != b) {
            // Both large enough: the smaller; both too small: the larger.
            if ((fits && w < b) || (!fits && w > b)) {
                best = i;
            }
        } else if (frames[i].bits > frames[best].bits) {
            best = i;
        }
    }
    return best;
}

HICON load_tray_image(const std::string& path, std::string& reason, int size) {
    if (size <= 0) {
        size = GetSystemMetrics(SM_CXSMICON);
    }
    const std::wstring wide = platform::windows_os::widen(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = platform::windows_os::error_text(GetLastError());
        return nullptr;
    }
    LARGE_INTEGER length{};
    std::vector<unsigned char> data;
    // At least the 6-byte header must be there. On a failed test or a short read `data` stays or
    // becomes empty, which makes the count 0 and ends in the refusal below.
    if (GetFileSizeEx(file, &length) != 0 && length.QuadPart >= 6 &&
        static_cast<std::uintmax_t>(length.QuadPart) <= kIcoLimit) {
        data.resize(static_cast<std::size_t>(length.QuadPart));
        DWORD got = 0;
        if (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) == 0 ||
            got != data.size()) {
            data.clear();
        }
    }
    CloseHandle(file);
    // ICONDIR: reserved 0, type 1, count; then 16 bytes per frame.
    const int count = data.size() >= 6 && u16(data, 0) == 0 && u16(data, 2) == 1 ? u16(data, 4) : 0;
    // Three frames need 6 + 48 = 54 bytes. This check keeps the directory reads below within the
    // data.
    if (count == 0 || data.size() < 6 + 16 * static_cast<std::size_t>(count)) {
        reason = "not an icon file (or larger than 4 MiB)";
        return nullptr;
    }
    std::vector<IcoFrame> frames;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
        frames.push_back({data[at], u16(data, at + 6)});
    }
    const int chosen = choose_ico_frame(frames.data(), count, size);
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(chosen);
    const std::uint32_t bytes = u32(data, at + 8);
    const std::uint32_t offset = u32(data, at + 12);
    // Compared by subtraction, since offset + bytes could wrap in 32 bits; the first test keeps
    // the subtraction from wrapping.
    if (offset > data.size() || bytes > data.size() - offset || bytes == 0) {
        reason = "a frame of the icon file lies outside it";
        return nullptr;
    }
    // The frame (a bitmap or a PNG image) drawn at the size asked for.
    HICON icon = CreateIconFromResourceEx(data.data() + offset, bytes, TRUE, 0x00030000, size, size,
                                          LR_DEFAULTCOLOR);
    if (icon == nullptr) {
        reason = platform::windows_os::error_text(GetLastError());
    }
    return icon;
}

HICON builtin_tray_image(int size) {
    const int kSize = size > 0 ? size : 32;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = -kSize;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) {
        return LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, color);
    const RECT all{0, 0, kSize, kSize};
    HBRUSH blue = CreateSolidBrush(RGB(0x20, 0x60, 0xa0));
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    // The V as a filled shape, so no font is needed; drawn on a 32-pixel grid.
    POINT v[] = {{6, 5}, {12, 5}, {16, 19}, {20, 5}, {26, 5}, {19, 27}, {13, 27}};
    for (POINT& p : v) {
        // Adding 16 rounds to the nearest pixel: at size 16, x = 5 becomes (80 + 16) / 32 = 3.
        p.x = (p.x * kSize + 16) / 32;
        p.y = (p.y * kSize + 16) / 32;
    }
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Polygon(dc, v, static_cast<int>(std::size(v)));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    // GDI may batch drawing calls; the flush completes them before the pixels are touched
    // directly.
    GdiFlush();
    // GDI leaves the alpha bytes at 0: make every pixel opaque.
    auto* pixel = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < kSize * kSize; ++i) {
        pixel[i] |= 0xff000000u;
    }
    // The bitmap must leave the device context before it is used for the icon and deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);

    // An all-clear mask: the colour bitmap's alpha decides. Rows of a
    // monochrome bitmap are whole 16-bit words.
    const std::vector<std::uint8_t> clear(static_cast<std::size_t>((kSize + 15) / 16 * 2 * kSize),
                                          0);
    // At 20 pixels a row takes (20 + 15) / 16 = 2 words, so the mask has 4 * 20 = 80 bytes.
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, clear.data());
    ICONINFO icon_info{};
    icon_info.fIcon = TRUE;
    icon_info.hbmColor = color;
    icon_info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&icon_info);
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(mask);
    DeleteObject(color);
    return icon != nullptr ? icon : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

}  // namespace vorlo::agent::tray
