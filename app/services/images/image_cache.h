#pragma once

#include "core/config/config.h"

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>

#include <optional>

namespace quenla {

// Where pictures fetched ahead of display are kept.
class ImageCache {
public:
    virtual ~ImageCache() = default;
    // Fetches and decodes the picture at `address` and keeps it; throws when it cannot.
    virtual QCoro::Task<void> cacheImage(QString address) = 0;
};

// Pictures fetched over HTTP(S), decoded, kept in memory and as files in a folder, so that
// they show at once and while the till is offline.
class NetworkImageCache final : public QObject, public ImageCache {
    Q_OBJECT
public:
    // An answer above `maxAnswerBytes` is refused (0: no limit).
    explicit NetworkImageCache(QString folder = defaultFolder(), qint64 maxAnswerBytes = config::kMaxAnswerBytes,
                               QObject* parent = nullptr);

    // "images" in the application's cache folder.
    static QString defaultFolder();
    // The process's own cache, which the QML image provider serves.
    static NetworkImageCache& instance();

    QCoro::Task<void> cacheImage(QString address) override;
    // The picture kept for `address`, from memory or from its file; any thread.
    std::optional<QImage> cached(const QString& address) const;

private:
    QString fileOf(const QString& address) const;
    void keep(const QString& address, const QImage& image) const;

    QString _folder;
    qint64 _maxAnswerBytes;
    QNetworkAccessManager _network;
    mutable QMutex _mutex;
    mutable QCache<QString, QImage> _memory;
};

// Serves pictures to QML as "image://cached/<percent-encoded address>". A picture not kept yet
// is fetched into the cache first, so a tile drawn before the pictures were fetched ahead shows
// its picture once it arrives; one that cannot be had ends the load with an error.
class CachedImageProvider final : public QQuickAsyncImageProvider {
public:
    explicit CachedImageProvider(NetworkImageCache& cache);
    // Called on the image loader's thread; the cache is read and filled on its own thread.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    NetworkImageCache& _cache;
};

}  // namespace quenla
