#pragma once

namespace quenla::host {

// A window's origin and size.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// Where the main window opens, in device-independent (96 dpi) pixels.
inline constexpr WindowRect kMainWindow{10, 10, 1280, 720};

// The rectangle in pixels of a monitor of `dpi` dots per inch: each value times dpi / 96,
// truncated toward zero.
constexpr WindowRect scaledWindowRect(const WindowRect& rect, int dpi) {
    const double scale = dpi / 96.0;
    return {int(rect.x * scale), int(rect.y * scale), int(rect.width * scale), int(rect.height * scale)};
}

}  // namespace quenla::host
