#include "app.h"

#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    QQuickView window;
    window.setTitle(QStringLiteral("Quenla POS"));
    window.setGeometry(10, 10, 1280, 720);
    if (!quenla::startApp(window, application.arguments())) return 1;
    window.show();
    return application.exec();
}
