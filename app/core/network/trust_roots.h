#pragma once

#include <QList>
#include <QString>

namespace quenla {

// One trusted root certificate: its name and its PEM text.
struct TrustRoot {
    QString name;
    QByteArray pem;
};

// The roots the program carries, in order: "ISRG Root X1", "ISRG Root X2".
QList<TrustRoot> builtInRoots();

// Adds each root to the default TLS configuration of the process, beside the system's
// roots; a root that does not parse is skipped. Returns how many were added.
int addRoots(const QList<TrustRoot>& roots);

// Adds the carried roots; called once at start.
int trustBuiltInRoots();

}  // namespace quenla
