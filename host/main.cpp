#include "app.h"
#include "thermal_printer_plugin.h"
#include "window_geometry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLockFile>
#include <QQuickView>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include "windows/windows_shell.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <windows.h>

namespace {

// A change of the user's light or dark setting reaches the title bar while the till runs.
class TitleBarTheme final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        if (void* window = quenla::host::themeChangeWindow(message)) quenla::host::applyTitleBarTheme(window);
        return false;
    }
};

}  // namespace
#endif

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    quenla::host::openConsole();
    quenla::host::startCom();
#endif
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    const std::unique_ptr<QLockFile> lock = quenla::lockProfile();
    if (!lock) {
        std::fprintf(stderr, "Quenla POS is already running for this profile\n");
        return 0;
    }

    // Registered once the radio has answered, long before the printers are set up.
    quenla::host::ThermalPrinterPlugin printer(quenla::hostMessenger());
    printer.start();

    QQuickView window;
    window.setTitle(QStringLiteral("Quenla POS"));
    const quenla::host::WindowRect rect = quenla::host::kMainWindow;
    // Whole on the screen: a screen too small for the window's place or size moves or shrinks it.
    const auto area = [&window] {
        const QRect r = window.screen() ? window.screen()->availableGeometry() : QRect();
        return r.isValid() ? std::optional(quenla::host::WindowRect{r.x(), r.y(), r.width(), r.height()}) : std::nullopt;
    };
    const quenla::host::WindowRect placed = area() ? quenla::host::fittedWindowRect(rect, *area()) : rect;
    window.setGeometry(placed.x, placed.y, placed.width, placed.height);
#ifdef Q_OS_WIN
    if (void* icon = quenla::host::programIcon())
        window.setIcon(QIcon(QPixmap::fromImage(QImage::fromHICON(static_cast<HICON>(icon)))));
    TitleBarTheme titleBarTheme;
    application.installNativeEventFilter(&titleBarTheme);
#endif
    // The program's arguments after its path.
    if (!quenla::startApp(window, application.arguments().mid(1))) return 1;
#ifdef Q_OS_WIN
    quenla::host::applyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
#endif
    // Shown once the root view has loaded: the first frame is the till's.
    window.show();
    // The frame is known once shown: the title bar and borders stay on the screen too.
    if (const QRect frame = window.frameGeometry(); area() && frame != window.geometry()) {
        const quenla::host::WindowRect outer{frame.x(), frame.y(), frame.width(), frame.height()};
        const quenla::host::WindowRect fitted = quenla::host::fittedWindowRect(outer, *area());
        if (fitted != outer) {
            window.resize(window.width() - (outer.width - fitted.width), window.height() - (outer.height - fitted.height));
            window.setFramePosition(QPoint(fitted.x, fitted.y));
        }
    }
    const QRect shown = window.geometry();
    const int dpi = int(std::lround(window.devicePixelRatio() * 96));
    const quenla::host::WindowRect pixels =
        quenla::host::scaledWindowRect({shown.x(), shown.y(), shown.width(), shown.height()}, dpi);
    qInfo().noquote() << QStringLiteral("QuenlaPos: Window \"%1\" at %2,%3 size %4x%5; %6,%7 size %8x%9 pixels at %10 dpi")
                             .arg(window.title())
                             .arg(shown.x())
                             .arg(shown.y())
                             .arg(shown.width())
                             .arg(shown.height())
                             .arg(pixels.x)
                             .arg(pixels.y)
                             .arg(pixels.width)
                             .arg(pixels.height)
                             .arg(dpi);
    const int code = application.exec();
#ifdef Q_OS_WIN
    quenla::host::endCom();
#endif
    return code;
}
