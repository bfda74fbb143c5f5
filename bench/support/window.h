/*
 * Shows a piece of QML in a window and blocks until a frame of it is out. Callers build a Window,
 * check that its root is not null, and then call nextFrame(), which turns a local event loop until
 * the frame arrives or the time is up.
 */
#pragma once

#include "core/localization/localization.h"

#include <QEventLoop>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace quenla::bench {

// Waits for the window's next drawn frame; false after 5 s without one.
inline bool nextFrame(QQuickView& view) {
    QEventLoop loop;
    bool drawn = false;
    const QMetaObject::Connection swapped = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    // Tied to `loop`, so a timer left over after an early frame dies with it.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // An idle window draws nothing, so a frame is asked for.
    view.update();
    loop.exec();
    QObject::disconnect(swapped);
    return drawn;
}

// A window of 1280 x 720 whose root is made from `qml`, shown.
struct Window {
    explicit Window(const QByteArray& qml) {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(1280, 720);
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench_window.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        // Faulty QML or a root that is no QQuickItem leaves `root` null and the window unshown.
        if (!root) return;
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(1280, 720));
        view.show();
    }
    // Declared before `root`, so the item is destroyed while its engine still lives.
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace quenla::bench
