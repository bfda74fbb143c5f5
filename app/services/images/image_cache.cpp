#include "services/images/image_cache.h"

#include "core/errors/exceptions.h"
#include "core/network/address_rule.h"
#include "core/network/answer_limit.h"
#include "core/network/api_transport.h"
#include "core/network/reply_owner.h"
#include "core/utils/detached_task.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace quenla {

namespace {

// A picture's failures in the transport's own words.
const FailureTexts& pictureFailureTexts() {
    static const FailureTexts texts = [] {
        FailureTexts t;
        t.timeout = t.offline = t.lost = t.cancelled = t.certificate = QStringLiteral("%1");
        t.server = QStringLiteral("The picture was not given: %1");
        return t;
    }();
    return texts;
}
constexpr int kTimeoutMs = 30000;
constexpr int kMemoryKilobytes = 64 * 1024;

int costOf(const QImage& image) { return qMax<qsizetype>(1, image.sizeInBytes() / 1024); }

// A size to draw at, or none (invalid) when the item asked for none.
QSize pictureDrawnSize(QSize drawn) { return drawn.isValid() && !drawn.isEmpty() ? drawn : QSize(); }

QString pictureMemoryKey(const QString& address, QSize drawn) {
    return QString::number(drawn.width()) + u'x' + QString::number(drawn.height()) + u' ' + address;
}

bool onScreensThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// What the pre-cache learnt of an answer, on a worker.
struct PictureCheck {
    enum class Kind { kept, notPicture, tooLarge, notWritten } kind = Kind::notPicture;
    QSize size;
    QString writeError;
};

// Reads the answer's header and, for a picture of an allowed size, keeps the answer as `file`.
PictureCheck checkPictureAndKeep(const QByteArray& bytes, const QString& folder, const QString& file) {
    PictureCheck checked;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    checked.size = reader.canRead() ? reader.size() : QSize();
    if (!checked.size.isValid() || checked.size.isEmpty()) return checked;
    if (qint64(checked.size.width()) * checked.size.height() > NetworkImageCache::kMostPixels) {
        checked.kind = PictureCheck::Kind::tooLarge;
        return checked;
    }
    QDir().mkpath(folder);
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(bytes) != bytes.size() || !saved.commit()) {
        checked.kind = PictureCheck::Kind::notWritten;
        checked.writeError = saved.errorString();
        return checked;
    }
    checked.kind = PictureCheck::Kind::kept;
    return checked;
}

}  // namespace

NetworkImageCache::NetworkImageCache(QString folder, qint64 maxAnswerBytes, QList<QUrl> origins, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _maxAnswerBytes(maxAnswerBytes), _origins(std::move(origins)),
      _memory(kMemoryKilobytes) {
    _workers.setMaxThreadCount(2);
}

NetworkImageCache::~NetworkImageCache() { _workers.waitForDone(); }

QString NetworkImageCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

QList<QUrl> NetworkImageCache::tillOrigins() {
    return pictureOrigins(QUrl(QString::fromUtf8(config::kBackofficeUrl).trimmed()),
                          QUrl(QString::fromUtf8(config::kImageBaseUrl).trimmed()));
}

QList<QUrl> NetworkImageCache::pictureOrigins(const QUrl& backOffice, const QUrl& pictureBase) {
    QList<QUrl> origins;
    if (pictureBase.isValid() && !pictureBase.host().isEmpty()) origins << pictureBase;
    // The picture route only: the back office's other routes (a shift's close) are no pictures.
    QUrl route;
    route.setScheme(backOffice.scheme());
    route.setHost(backOffice.host());
    route.setPort(backOffice.port());
    QString path = backOffice.path();
    while (path.endsWith(u'/')) path.chop(1);
    route.setPath(path + QString::fromLatin1(kPictureRoute));
    origins << route;
    return origins;
}

NetworkImageCache& NetworkImageCache::instance() {
    // Lives with the application object, so its network access ends before Qt does.
    static NetworkImageCache* cache =
        new NetworkImageCache(defaultFolder(), config::kMaxAnswerBytes, tillOrigins(), QCoreApplication::instance());
    return *cache;
}

QString NetworkImageCache::fileOf(const QString& address) const {
    // Named by a digest: the address never becomes part of a path.
    return _folder + u'/' +
           QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void NetworkImageCache::keep(const QString& address, QSize drawn, const QImage& image) const {
    QMutexLocker lock(&_mutex);
    _memory.insert(pictureMemoryKey(address, pictureDrawnSize(drawn)), new QImage(image), costOf(image));
}

bool NetworkImageCache::isKept(const QString& address) const { return QFile::exists(fileOf(address)); }

std::optional<QImage> NetworkImageCache::inMemory(const QString& address, QSize drawn) const {
    QMutexLocker lock(&_mutex);
    if (const QImage* image = _memory.object(pictureMemoryKey(address, pictureDrawnSize(drawn)))) return *image;
    return std::nullopt;
}

QList<NetworkImageCache::Decode> NetworkImageCache::decodes() const {
    QMutexLocker lock(&_mutex);
    return _decodes;
}

QSize NetworkImageCache::readSize(QSize size, QSize drawn) {
    if (!size.isValid() || size.isEmpty()) return size;
    const qint64 w = size.width();
    const qint64 h = size.height();
    qint64 width = 0;
    qint64 height = 0;
    drawn = pictureDrawnSize(drawn);
    if (drawn.isValid()) {
        // Covers the drawn size: the side that needs the larger scale leads, the other is rounded up.
        const qint64 dw = drawn.width();
        const qint64 dh = drawn.height();
        if (dw * h >= dh * w) {
            width = dw;
            height = (h * dw + w - 1) / w;
        } else {
            height = dh;
            width = (w * dh + h - 1) / h;
        }
    } else {
        if (std::max(w, h) <= kLargestSide) return size;
        if (w >= h) {
            width = kLargestSide;
            height = (h * kLargestSide + w - 1) / w;
        } else {
            height = kLargestSide;
            width = (w * kLargestSide + h - 1) / h;
        }
    }
    if (width >= w || height >= h) return size;  // never enlarged
    return QSize(int(std::max<qint64>(1, width)), int(std::max<qint64>(1, height)));
}

QImage NetworkImageCache::read(QIODevice& device, QSize drawn) {
    QImageReader reader(&device);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMostPixels) return {};
    const QSize target = readSize(size, drawn);
    if (target != size) reader.setScaledSize(target);
    QImage image = reader.read();
    // The header is not taken at its word: a picture that decoded larger than it said is refused
    // (either way round: a photo may be turned as it is read).
    const QSize decoded = image.size();
    const bool asSaid = (decoded.width() <= target.width() && decoded.height() <= target.height()) ||
                        (decoded.width() <= target.height() && decoded.height() <= target.width());
    return asSaid ? image : QImage();
}

bool NetworkImageCache::isRefused(const QString& address) const {
    QMutexLocker lock(&_mutex);
    return _refused.contains(address);
}

QCoro::Task<QImage> NetworkImageCache::picture(QString address, QSize drawn) {
    drawn = pictureDrawnSize(drawn);
    if (std::optional<QImage> kept = inMemory(address, drawn)) co_return *kept;
    if (isRefused(address)) co_return QImage();
    // One reading of a picture at a size: a second asker waits for the first.
    const QString key = pictureMemoryKey(address, drawn);
    QFuture<QImage> reading = _reading.value(key);
    if (!_reading.contains(key)) {
        // The workers end before this cache goes (the pool is its last member).
        reading = QtConcurrent::run(&_workers, [this, address, drawn, file = fileOf(address)] {
            QFile kept(file);
            if (!kept.open(QIODevice::ReadOnly)) return QImage();
            const QImage image = read(kept, drawn);
            {
                QMutexLocker lock(&_mutex);
                _decodes.append({image.size(), onScreensThread(), image.isNull()});
                // A kept picture that cannot be read is refused: neither read nor fetched again.
                if (image.isNull()) _refused.insert(address);
            }
            if (image.isNull()) {
                kept.close();
                QFile::remove(file);
                return image;
            }
            keep(address, drawn, image);
            return image;
        });
        _reading.insert(key, reading);
    }
    QPointer<NetworkImageCache> self(this);
    QImage image = co_await reading;
    if (self) _reading.remove(key);
    co_return image;
}

QCoro::Task<void> NetworkImageCache::cacheImage(QString address) {
    if (isRefused(address)) throw FormatException(QStringLiteral("the picture was refused once read"));
    if (isKept(address)) co_return;
    const QUrl url(address);
    // Only web addresses: a picture address from outside never reads local files.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw FormatException(QStringLiteral("not a web address"));
    const auto refused = [](const QUrl& where) {
        return NetworkException(QStringLiteral("Refused picture address ") + where.toDisplayString(QUrl::RemoveUserInfo));
    };
    // The address rule of every transport, and only the till's picture origins; a redirect keeps
    // to the origin asked and to the picture origins.
    if (!isAllowedPictureAddress(url, _origins)) throw refused(url);

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QPointer<QNetworkReply> reply = _network.get(request);
    // Not disconnected: an abort resumes this coroutine before Qt tells its network thread.
    const ReplyOwner owner(reply.get());
    // Why the till stopped the answer; shared with the handlers, which may outlive this frame.
    struct Stop {
        std::optional<QUrl> refusedRedirect;
        bool tooLarge = false;
    };
    const auto stop = std::make_shared<Stop>();
    const qint64 maxBytes = _maxAnswerBytes;
    QNetworkReply* const r = reply.get();
    QObject::connect(r, &QNetworkReply::redirected, r, [stop, r, url, origins = _origins](const QUrl& target) {
        if (isAllowedRedirect(url, target) && isAllowedPictureAddress(target, origins)) {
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
    // What an answer other than a picture means is read as every request's: by the one map.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() < 200 || status.toInt() > 299) {
        ApiRequest asked;
        asked.path = url.toDisplayString(QUrl::RemoveUserInfo);
        std::rethrow_exception(transportFailure(replyFailure(*reply, asked), pictureFailureTexts()));
    }

    // The header is read and the file written on a worker: nothing of the picture is decoded.
    QPointer<NetworkImageCache> self(this);
    const PictureCheck checked =
        co_await QtConcurrent::run(&_workers, checkPictureAndKeep, reply->readAll(), _folder, fileOf(address));
    if (!self) throw NetworkException(QStringLiteral("the picture request was cancelled"));
    switch (checked.kind) {
    case PictureCheck::Kind::kept: co_return;
    case PictureCheck::Kind::notPicture: throw FormatException(QStringLiteral("the answer is not a picture"));
    case PictureCheck::Kind::tooLarge:
        throw FormatException(QStringLiteral("the picture is larger than %1 pixels (%2 x %3)")
                                  .arg(kMostPixels)
                                  .arg(checked.size.width())
                                  .arg(checked.size.height()));
    case PictureCheck::Kind::notWritten:
        throw CacheException(QStringLiteral("could not keep the picture: ") + checked.writeError);
    }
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

// Hands the picture, or why there is none, to the response. It is told on its own thread, so
// never before the loader listens; a response dropped meanwhile never hears of it.
void settle(PictureOutcome& outcome, const QImage& image, const QString& error) {
    QMutexLocker lock(&outcome.mutex);
    outcome.image = image;
    outcome.error = error;
    if (outcome.response)
        QMetaObject::invokeMethod(outcome.response, &QQuickImageResponse::finished, Qt::QueuedConnection);
}

// Fetches a picture not kept yet into the cache, reads it at the size drawn, then settles the
// response.
QCoro::Task<void> deliverPicture(NetworkImageCache& cache, QString address, QSize drawn, std::shared_ptr<PictureOutcome> outcome) {
    QString error;
    try {
        if (!cache.isKept(address)) co_await cache.cacheImage(address);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    QImage image;
    if (error.isEmpty()) {
        image = co_await cache.picture(address, drawn);
        if (image.isNull()) error = QStringLiteral("the picture could not be read");
    }
    settle(*outcome, image, error);
}

}  // namespace

CachedImageProvider::CachedImageProvider(NetworkImageCache& cache) : _cache(cache) {}

QQuickImageResponse* CachedImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto outcome = std::make_shared<PictureOutcome>();
    auto* response = new CachedImageResponse(outcome);
    const QString address = QUrl::fromPercentEncoding(id.toUtf8());
    if (const std::optional<QImage> kept = _cache.inMemory(address, requestedSize)) {
        settle(*outcome, *kept, QString());
        return response;
    }
    // The network and the reading belong to the cache's thread and its workers.
    NetworkImageCache* cache = &_cache;
    QMetaObject::invokeMethod(
        cache, [cache, address, requestedSize, outcome] {
            startDetached(deliverPicture(*cache, address, requestedSize, outcome), QStringLiteral("read a picture"));
        },
        Qt::QueuedConnection);
    return response;
}

}  // namespace quenla
