#pragma once

#include <QList>
#include <QQmlNetworkAccessManagerFactory>
#include <QUrl>

#include <atomic>
#include <memory>

class QQmlEngine;

namespace quenla {

// The network of a QML engine: it refuses every load except those under the allowed addresses.
// The screens show pictures through the picture cache and load nothing else from the network,
// so a load the engine makes (a picture named in rich text, a stray address, a script's request)
// was not asked for by the till; it fails at once and is logged by its origin. Made for several
// threads at once (the engine's picture loader has its own).
class QmlNetworkGuard final : public QQmlNetworkAccessManagerFactory {
public:
    explicit QmlNetworkGuard(QList<QUrl> allowed = {});
    QNetworkAccessManager* create(QObject* parent) override;

    // The guard of this till: the picture base address is allowed when one is set (and meets
    // the address rule).
    static QmlNetworkGuard& ofThisTill();

    // How many loads were refused so far; for tests.
    int refusals() const { return _refusals->load(); }

private:
    const QList<QUrl> _allowed;
    const std::shared_ptr<std::atomic<int>> _refusals = std::make_shared<std::atomic<int>>(0);
};

// Prepares an engine the way the till shows its screens: its network is `network`, and the tool
// tip that the controls share draws its text as plain text. Before the engine loads anything.
void guardQmlEngine(QQmlEngine& engine, QmlNetworkGuard& network = QmlNetworkGuard::ofThisTill());

}  // namespace quenla
