#pragma once

#include <QStringList>
#include <QUrl>

class QQuickView;

namespace quenla {

// Where the root view lives inside the application's resources.
QUrl rootViewUrl();

// Start-up of the application code inside a window made by the host; the arguments
// are the program's own, passed unchanged. Returns false when the root view failed.
__attribute__((visibility("default"))) bool startApp(QQuickView& view, const QStringList& arguments);

}  // namespace quenla
