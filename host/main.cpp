#include "app.h"

#include <QGuiApplication>
#include <QLockFile>
#include <QQuickView>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    const std::unique_ptr<QLockFile> lock = quenla::lockProfile();
    if (!lock) {
        std::fprintf(stderr, "Quenla POS is already running for this profile\n");
        return 0;
    }

    QQuickView window;
    window.setTitle(QStringLiteral("Quenla POS"));
    window.setGeometry(10, 10, 1280, 720);
    if (!quenla::startApp(window, application.arguments())) return 1;
    window.show();
    return application.exec();
}
