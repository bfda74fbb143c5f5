/*
 * Wraps the few Win32 calls the program needs around its window, passing handles as void pointers
 * so that callers need no Windows headers. The functions share no state; COM is started and ended
 * by calls on the same thread.
 */
#include "windows/windows_shell.h"

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace quenla::host {

namespace {

// Not in every SDK's headers.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr int kIconId = 101;

void openDebugConsole() {
    if (!AllocConsole()) return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace

void openConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) openDebugConsole();
}

void startCom() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void endCom() { CoUninitialize(); }

void applyTitleBarTheme(void* window) {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    // Both values are applied, so a return to the light theme clears the dark bar: 0 gives TRUE, 1
    // gives FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), kUseImmersiveDarkMode, &dark, sizeof dark);
}

void* themeChangeWindow(const void* message) {
    const MSG* msg = static_cast<const MSG*>(message);
    return msg && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ? static_cast<void*>(msg->hwnd) : nullptr;
}

void* programIcon() {
    // Loaded without LR_SHARED, so each call makes a new icon, which is the caller's to destroy.
    return LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 256, 256, LR_DEFAULTCOLOR);
}

}  // namespace quenla::host
