#include "services/images/image_cache.h"

#include "core/errors/exceptions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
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

NetworkImageCache::NetworkImageCache(QString folder, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _memory(kMemoryKilobytes) {}

QString NetworkImageCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

NetworkImageCache& NetworkImageCache::instance() {
    // Lives with the application object, so its network access ends before Qt does.
    static NetworkImageCache* cache = new NetworkImageCache(defaultFolder(), QCoreApplication::instance());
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

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(co_await _network.get(request),
                                                                         [](QNetworkReply* r) { r->deleteLater(); });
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

CachedImageProvider::CachedImageProvider(const NetworkImageCache& cache)
    : QQuickImageProvider(QQuickImageProvider::Image), _cache(cache) {}

QImage CachedImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image = _cache.cached(QUrl::fromPercentEncoding(id.toUtf8())).value_or(QImage());
    if (!image.isNull() && requestedSize.isValid()) image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size) *size = image.size();
    return image;
}

}  // namespace quenla
