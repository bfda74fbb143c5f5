/*
 * Widens the set of certificate authorities that TLS connections of the process accept, using PEM
 * files from the Qt resources. The files are read into name and text pairs, parsed, and appended
 * to a copy of the default configuration, which is then installed again. Connections that need
 * these roots have to be set up after that.
 */
#include "core/network/trust_roots.h"

#include "core/utils/logger.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace quenla {

namespace {

const Logger kTrustRootsLog(QStringLiteral("KorenDoveriya"));

QByteArray readResource(const QString& file) {
    QFile pem(QStringLiteral(":/qt/qml/Quenla/assets/certs/") + file);
    // An unreadable file gives empty text, which parses to no certificate, so addRoots logs it and
    // moves on.
    if (!pem.open(QIODevice::ReadOnly)) return {};
    return pem.readAll();
}

}  // namespace

QList<TrustRoot> builtInRoots() {
    return {
        {QStringLiteral("ISRG Root X1"), readResource(QStringLiteral("isrg_root_x1.pem"))},
        {QStringLiteral("ISRG Root X2"), readResource(QStringLiteral("isrg_root_x2.pem"))},
    };
}

int addRoots(const QList<TrustRoot>& roots) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    // Setting the list stops the system roots from loading on demand, so keep them in it.
    if (trusted.isEmpty()) trusted = QSslConfiguration::systemCaCertificates();
    int added = 0;
    for (const TrustRoot& root : roots) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(root.pem, QSsl::Pem);
        if (certificates.isEmpty() || certificates.first().isNull()) {
            kTrustRootsLog.warning(QStringLiteral("root certificate skipped: ") + root.name);
            continue;
        }
        trusted += certificates;
        // Counts roots, not certificates: a PEM text holding two certificates adds both but counts
        // once.
        ++added;
    }
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return added;
}

int trustBuiltInRoots() { return addRoots(builtInRoots()); }

}  // namespace quenla
