#pragma once

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QThreadPool>

namespace quenla::test {

// The pool that writes pictures, so a view test does not wait for PNG encoding.
inline QThreadPool& picturePool() {
    static QThreadPool pool;
    return pool;
}

// Saves the image as <name>.png where QUENLA_SCREENSHOT_DIR is set; the file is written on
// the picture pool (waitForPictures() ends the program's writing).
inline void savePicture(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
    if (dir.isEmpty() || image.isNull()) return;
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    picturePool().start([image, path] { image.save(path); });
}

// Saves a picture of the window as <name>.png where QUENLA_SCREENSHOT_DIR is set.
inline void saveScreenshot(QQuickWindow& window, const QString& name) {
    if (qEnvironmentVariable("QUENLA_SCREENSHOT_DIR").isEmpty()) return;
    savePicture(window.grabWindow(), name);
}

inline void waitForPictures() { picturePool().waitForDone(); }

}  // namespace quenla::test
