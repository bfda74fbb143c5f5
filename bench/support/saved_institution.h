#pragma once

#include <QString>
#include <QUrl>

namespace quenla::bench {

// The demo back office's institution, register PIN and the login made with them.
struct SavedInstitution {
    QString institutionToken;
    QString pin;
    qint64 cashRegisterId = 0;
};

// Binds the stores in `folder` to the demo institution the way the till does it against the
// back office at `backofficeUrl`: privacy accepted, institution check, PIN login on the first
// register (which also keeps the admission list) and a saved session. Runs the event loop;
// throws std::runtime_error when a step fails.
SavedInstitution prepareSavedInstitution(const QString& folder, const QUrl& backofficeUrl);

}  // namespace quenla::bench
