/*
 * Puts a QML engine behind a network that lets through only loads under a list of allowed
 * addresses. guardQmlEngine installs a QmlNetworkGuard as the engine's factory; each manager it
 * creates checks requests in createRequest and either passes them to Qt or answers with a reply
 * that has already failed. The managers of one guard share one atomic refusal count, because they
 * may work on different threads.
 */
#include "presentation/widgets/common/qml_engine_guard.h"

#include "core/config/config.h"
#include "core/network/address_rule.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace quenla {

namespace {

const Logger kQmlEngineLog(QStringLiteral("QmlEngine"));

// A reply that fails at once, without a connection.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QIODevice::open(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("The screens load nothing from the network"));
        setFinished(true);
        // Queued, because the caller gets the reply only after this constructor returns; signals
        // emitted here directly would come before it could connect to them.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class GuardedNetwork final : public QNetworkAccessManager {
public:
    GuardedNetwork(QList<QUrl> allowed, std::shared_ptr<std::atomic<int>> refusals, QObject* parent)
        : QNetworkAccessManager(parent), _allowed(std::move(allowed)), _refusals(std::move(refusals)) {}

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoing) override {
        const QUrl url = request.url();
        for (const QUrl& base : _allowed)
            if (isUnder(url, base)) return QNetworkAccessManager::createRequest(operation, request, outgoing);
        ++*_refusals;
        // Told on the main thread: the picture loader asks from its own.
        const QString origin = url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
        // Only the scheme, host and port reach the log, so credentials and query values stay out
        // of it. The text is captured by value because the call runs after this function has
        // returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [origin] { kQmlEngineLog.warning(QStringLiteral("refused a load from ") + origin); }, Qt::QueuedConnection);
        return new RefusedReply(operation, request, this);
    }

private:
    const QList<QUrl> _allowed;
    const std::shared_ptr<std::atomic<int>> _refusals;
};

}  // namespace

QmlNetworkGuard::QmlNetworkGuard(QList<QUrl> allowed) : _allowed(std::move(allowed)) {}

QNetworkAccessManager* QmlNetworkGuard::create(QObject* parent) { return new GuardedNetwork(_allowed, _refusals, parent); }

QmlNetworkGuard& QmlNetworkGuard::ofThisTill() {
    // Built once, on the first call, so the base address is judged a single time per process. One
    // that fails the address rule leaves the list empty, and then every load is refused.
    static QmlNetworkGuard guard = [] {
        const QUrl base(QString::fromUtf8(config::kImageBaseUrl).trimmed());
        return QmlNetworkGuard(isAllowedServerAddress(base) ? QList<QUrl>{base} : QList<QUrl>{});
    }();
    return guard;
}

void guardQmlEngine(QQmlEngine& engine, QmlNetworkGuard& network) {
    // The engine does not own the factory, so `network` must outlive it. Set this before the
    // engine makes its first manager, which would otherwise be unguarded.
    engine.setNetworkAccessManagerFactory(&network);
    // The tool tip the controls share draws the text it is given: a name from a device, a
    // version from the update server.
    QQmlComponent plain(&engine);
    plain.setData("import QtQuick\nimport QtQuick.Controls\n"
                  "Item { Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText }\n",
                  QUrl(QStringLiteral("qrc:/quenla/plain_tool_tip.qml")));
    // Creating the item runs its onCompleted, which changes the engine's shared tool tip; the item
    // itself is then no longer needed.
    const std::unique_ptr<QObject> once(plain.create());
    if (!once) kQmlEngineLog.error(QStringLiteral("The shared tool tip is not plain: ") + plain.errorString());
}

}  // namespace quenla
