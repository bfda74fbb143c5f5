#pragma once

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>

namespace quenla::test {

// Saves a picture of the window as <name>.png where QUENLA_SCREENSHOT_DIR is set.
inline void saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
}

}  // namespace quenla::test
