#include "agent/tray/win32/tray_image.hpp"

#include <cstdint>
#include <iterator>

#include "platform/windows/win_text.hpp"

namespace vorlo::agent::tray {

HICON load_tray_image(const std::string& path, std::string& reason) {
    const std::wstring wide = platform::windows_os::widen(path);
    auto* icon = static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    if (icon == nullptr) {
        reason = platform::windows_os::error_text(GetLastError());
    }
    return icon;
}

HICON builtin_tray_image() {
    constexpr int kSize = 32;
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
    // The V as a filled shape, so no font is needed.
    const POINT v[] = {{6, 5}, {12, 5}, {16, 19}, {20, 5}, {26, 5}, {19, 27}, {13, 27}};
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Polygon(dc, v, static_cast<int>(std::size(v)));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    GdiFlush();
    // GDI leaves the alpha bytes at 0: make every pixel opaque.
    auto* pixel = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < kSize * kSize; ++i) {
        pixel[i] |= 0xff000000u;
    }
    SelectObject(dc, previous);
    DeleteDC(dc);

    // An all-clear mask: the colour bitmap's alpha decides.
    static const std::uint8_t kClear[kSize * kSize / 8] = {};
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, kClear);
    ICONINFO icon_info{};
    icon_info.fIcon = TRUE;
    icon_info.hbmColor = color;
    icon_info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&icon_info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon != nullptr ? icon : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

}  // namespace vorlo::agent::tray
