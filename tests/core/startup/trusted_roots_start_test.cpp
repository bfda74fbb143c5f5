#include "app.h"
#include "core/network/trust_roots.h"

#include <QQuickView>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

bool trusted(const QSslCertificate& certificate) {
    return QSslConfiguration::defaultConfiguration().caCertificates().contains(certificate);
}

// The carried roots are merged into the trust store once the root view is on screen, so
// the start-up does not wait for Qt to parse every system root.
TEST(StartUpTrust, TheCarriedRootsAreTrustedOnceTheFirstFrameIsOut) {
    const QList<TrustRoot> roots = builtInRoots();
    ASSERT_EQ(roots.size(), 2);
    const QList<QSslCertificate> x1 = QSslCertificate::fromData(roots[0].pem);
    const QList<QSslCertificate> x2 = QSslCertificate::fromData(roots[1].pem);
    ASSERT_EQ(x1.size(), 1);
    ASSERT_EQ(x2.size(), 1);

    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    EXPECT_FALSE(trusted(x1.first()));  // not yet: nothing has been drawn

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trusted(x1.first()); }, 20000));
    EXPECT_TRUE(trusted(x2.first()));
    // The system's own roots stay trusted beside them.
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates().mid(0, 5))
        EXPECT_TRUE(trusted(system));
}

}  // namespace
}  // namespace quenla
