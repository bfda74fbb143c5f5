#include "services/images/image_cache.h"

#include "core/errors/exceptions.h"
#include "core/network/address_rule.h"
#include "core/network/answer_limit.h"
#include "core/utils/detached_task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QCoroNetworkReply>

#include <memory>

namespace quenla {

namespace {
constexpr int kTimeoutMs = 30000;
constexpr int kMemoryKilobytes = 64 * 1024;

int costOf(const QImage& image) { return qMax<qsizetype>(1, image.sizeInBytes() / 1024); }
}  // namespace

NetworkImageCache::NetworkImageCache(QString folder, qint64 maxAnswerBytes, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _maxAnswerBytes(maxAnswerBytes), _memory(kMemoryKilobytes) {}

QString NetworkImageCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

NetworkImageCache& NetworkImageCache::instance() {
    // Lives with the application object, so its network access ends before Qt does.
    static NetworkImageCache* cache = new NetworkImageCache(defaultFolder(), config::kMaxAnswerBytes, QCoreApplication::instance());
    return *cache;
}

QString NetworkImageCache::fileOf(const QString& address) const {
    // Named by a digest: the address never becomes part of a path.
    return _folder + u'/' +
           QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void NetworkImageCache::keep(const QString& address, const QImage& image) const {
    QMutexLocker lock(&_mutex);
    _memory.insert(address, new QImage(image), costOf(image));
}

std::optional<QImage> NetworkImageCache::cached(const QString& address) const {
    {
        QMutexLocker lock(&_mutex);
        if (const QImage* image = _memory.object(address)) return *image;
    }
    QImage image;
    if (!image.load(fileOf(address))) return std::nullopt;
    keep(address, image);
    return image;
}

QCoro::Task<void> NetworkImageCache::cacheImage(QString address) {
    if (cached(address)) co_return;
    const QUrl url(address);
    // Only web addresses: a picture address from outside never reads local files.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw FormatException(QStringLiteral("not a web address"));
    // The address rule of every transport, here and wherever a redirect leads.
    const auto refused = [](const QUrl& where) {
        return NetworkException(QStringLiteral("Refused picture address ") + where.toDisplayString(QUrl::RemoveUserInfo));
    };
    if (!isAllowedServerAddress(url)) throw refused(url);

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QPointer<QNetworkReply> reply = _network.get(request);
    // Not disconnected: an abort resumes this coroutine before Qt tells its network thread.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.get(), [](QNetworkReply* r) { r->deleteLater(); });
    // Why the till stopped the answer; shared with the handlers, which may outlive this frame.
    struct Stop {
        std::optional<QUrl> refusedRedirect;
        bool tooLarge = false;
    };
    const auto stop = std::make_shared<Stop>();
    const qint64 maxBytes = _maxAnswerBytes;
    QNetworkReply* const r = reply.get();
    QObject::connect(r, &QNetworkReply::redirected, r, [stop, r](const QUrl& target) {
        if (isAllowedServerAddress(target)) {
            emit r->redirectAllowed();
            return;
        }
        stop->refusedRedirect = target;
        r->abort();
    });
    // The answer stays unread until it is whole: what is buffered is what has come.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [stop, r, maxBytes] {
        if (!declaresAboveAnswerLimit(*r, maxBytes)) return;
        stop->tooLarge = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [stop, r, maxBytes] {
        if (!aboveAnswerLimit(r->bytesAvailable(), maxBytes)) return;
        stop->tooLarge = true;
        r->abort();
    });
    if (!reply->isFinished()) co_await reply.get();
    if (!reply) throw NetworkException(QStringLiteral("the picture request was cancelled"));
    if (stop->refusedRedirect) throw refused(*stop->refusedRedirect);
    if (stop->tooLarge) throw ServerException(QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw TimeoutException(reply->errorString());
    if (reply->error() != QNetworkReply::NoError) throw NetworkException(reply->errorString());
    const QByteArray bytes = reply->readAll();
    QImage image;
    if (!image.loadFromData(bytes)) throw FormatException(QStringLiteral("the answer is not a picture"));

    keep(address, image);
    QDir().mkpath(_folder);
    QSaveFile file(fileOf(address));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw CacheException(QStringLiteral("could not keep the picture: ") + file.errorString());
}

namespace {

// The outcome of one picture request, written on the cache's thread and read on the loader's;
// the loader may drop its response before the outcome is there.
struct PictureOutcome {
    QMutex mutex;
    QQuickImageResponse* response = nullptr;  // none once the loader has dropped it
    QImage image;
    QString error;
};

class CachedImageResponse final : public QQuickImageResponse {
public:
    explicit CachedImageResponse(std::shared_ptr<PictureOutcome> outcome) : _outcome(std::move(outcome)) {
        QMutexLocker lock(&_outcome->mutex);
        _outcome->response = this;
    }
    ~CachedImageResponse() override {
        QMutexLocker lock(&_outcome->mutex);
        _outcome->response = nullptr;
    }
    QQuickTextureFactory* textureFactory() const override {
        QMutexLocker lock(&_outcome->mutex);
        return QQuickTextureFactory::textureFactoryForImage(_outcome->image);
    }
    QString errorString() const override {
        QMutexLocker lock(&_outcome->mutex);
        return _outcome->error;
    }

private:
    std::shared_ptr<PictureOutcome> _outcome;
};

QImage sized(const QImage& image, const QSize& requestedSize) {
    return requestedSize.isValid() ? image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation) : image;
}

// Hands the picture, or why there is none, to the response. It is told on its own thread, so
// never before the loader listens; a response dropped meanwhile never hears of it.
void settle(PictureOutcome& outcome, const QImage& image, const QString& error) {
    QMutexLocker lock(&outcome.mutex);
    outcome.image = image;
    outcome.error = error;
    if (outcome.response)
        QMetaObject::invokeMethod(outcome.response, &QQuickImageResponse::finished, Qt::QueuedConnection);
}

// Fetches a picture not kept yet into the cache, then settles the response.
QCoro::Task<void> fetchFor(NetworkImageCache& cache, QString address, QSize requestedSize,
                           std::shared_ptr<PictureOutcome> outcome) {
    QString error;
    try {
        co_await cache.cacheImage(address);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    const QImage image = error.isEmpty() ? cache.cached(address).value_or(QImage()) : QImage();
    if (image.isNull() && error.isEmpty()) error = QStringLiteral("the picture was not kept");
    settle(*outcome, image.isNull() ? image : sized(image, requestedSize), error);
}

}  // namespace

CachedImageProvider::CachedImageProvider(NetworkImageCache& cache) : _cache(cache) {}

QQuickImageResponse* CachedImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto outcome = std::make_shared<PictureOutcome>();
    auto* response = new CachedImageResponse(outcome);
    const QString address = QUrl::fromPercentEncoding(id.toUtf8());
    if (const std::optional<QImage> kept = _cache.cached(address)) {
        settle(*outcome, sized(*kept, requestedSize), QString());
        return response;
    }
    // The network belongs to the cache's thread.
    NetworkImageCache* cache = &_cache;
    QMetaObject::invokeMethod(
        cache, [cache, address, requestedSize, outcome] {
            startDetached(fetchFor(*cache, address, requestedSize, outcome), QStringLiteral("fetch a picture"));
        },
        Qt::QueuedConnection);
    return response;
}

}  // namespace quenla
