// The floor of start-up: a Qt Quick window with one text, made the way the host makes the
// till's window; it reports its first frame and ends.
#include "support/marks.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

int main(int argc, char* argv[]) {
    quenla::bench::printMark("main", quenla::bench::monotonicNs());
    QGuiApplication application(argc, argv);
    QQuickView window;
    window.setTitle(QStringLiteral("Minimal"));
    window.setGeometry(10, 10, 1280, 720);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/BenchMinimal/startup/Minimal.qml")));
    if (window.status() != QQuickView::Ready) return 1;
    bool reported = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&reported] {
        if (reported) return;
        reported = true;
        quenla::bench::printMark("frame", quenla::bench::monotonicNs());
        QCoreApplication::exit(0);
    }, Qt::DirectConnection);
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(3); });
    window.show();
    return application.exec();
}
