#pragma once

// What the Windows program does around its window, free of Qt: the console, COM and the title
// bar's light or dark look. Declared everywhere, defined only on Windows.
namespace quenla::host {

// Attaches to the parent's console; without one, under a debugger, opens a console of its own.
void openConsole();
// COM for this thread, single-threaded apartment; the result is not examined.
void startCom();
void endCom();
// Dark title bar when the user's apps use the dark theme (AppsUseLightTheme = 0); a missing
// value keeps the system's default.
void applyTitleBarTheme(void* window);
// The window a message of the desktop window manager's colour change is for, or null.
void* themeChangeWindow(const void* message);
// The executable's icon 101, as a handle (HICON); null when it is missing.
void* programIcon();

}  // namespace quenla::host
