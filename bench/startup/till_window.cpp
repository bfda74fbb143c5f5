// The till as the host starts it, reporting when the root view's first frame is out and
// when the lock screen's first frame is out (then it ends).
#include "app.h"
#include "core/routing/app_router.h"
#include "presentation/providers/app_container.h"
#include "support/marks.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

int main(int argc, char* argv[]) {
    using namespace quenla;
    bench::printMark("main", bench::monotonicNs());
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    QQuickView window;
    window.setTitle(QStringLiteral("Quenla POS"));
    window.setGeometry(10, 10, 1280, 720);
    if (!startApp(window, application.arguments())) return 1;

    router::Router& router = appContainer().read(routerProvider);
    bool firstFrame = true;
    bool lockFrame = false;
    bool lockSeen = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&] {
        const qint64 now = bench::monotonicNs();
        if (firstFrame) {
            firstFrame = false;
            bench::printMark("frame", now);
        }
        if (lockFrame) {
            lockFrame = false;
            bench::printMark("lock", now);
            QCoreApplication::exit(0);
        }
    }, Qt::DirectConnection);
    // The frame after the router reaches the lock screen shows it.
    const auto onLocation = [&] {
        if (router.path() == paths::lock && !lockSeen) lockFrame = lockSeen = true;
    };
    QObject::connect(&router, &router::Router::locationChanged, &application, onLocation);
    onLocation();
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(3); });

    window.show();
    return application.exec();
}
