#pragma once

#include <QStringList>
#include <QUrl>

#include <memory>

class QLockFile;
class QQuickView;

namespace quenla::channel {
class Messenger;
}

namespace quenla {

// Where the root view lives inside the application's resources.
QUrl rootViewUrl();
// The page shown in its place when the start fails.
QUrl startFailedViewUrl();

// Start-up of the application code inside a window made by the host; the arguments
// are the program's own, passed unchanged. A failed start shows its reason on an error page;
// false when not even that could be shown.
__attribute__((visibility("default"))) bool startApp(QQuickView& view, const QStringList& arguments);

// One till per profile: takes the lock file of the app-data folder (kept while the result
// lives), then removes the temp files that a killed till left there. Null when another till
// holds the lock; a lock that fails for another reason is reported on stderr and the start
// goes on without it.
__attribute__((visibility("default"))) std::unique_ptr<QLockFile> lockProfile();

// The host program's side of the process's one link to the application, where its channel
// handlers go (the application's clients call on the other side).
__attribute__((visibility("default"))) channel::Messenger& hostMessenger();

}  // namespace quenla
