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

// `wanted` within a screen's available area: where it fits, as it is; else moved in, and
// shrunk to the area where it is larger.
constexpr WindowRect fittedWindowRect(const WindowRect& wanted, const WindowRect& area) {
    const int width = wanted.width < area.width ? wanted.width : area.width;
    const int height = wanted.height < area.height ? wanted.height : area.height;
    const auto within = [](int at, int from, int room) { return at < from ? from : at > from + room ? from + room : at; };
    return {within(wanted.x, area.x, area.width - width), within(wanted.y, area.y, area.height - height), width, height};
}

// The rectangle in pixels of a monitor of `dpi` dots per inch: each value times dpi / 96,
// truncated toward zero.
constexpr WindowRect scaledWindowRect(const WindowRect& rect, int dpi) {
    const double scale = dpi / 96.0;
    return {int(rect.x * scale), int(rect.y * scale), int(rect.width * scale), int(rect.height * scale)};
}

}  // namespace quenla::host
