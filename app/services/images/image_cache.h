#pragma once

#include "core/config/config.h"

#include <QCache>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <optional>

class QIODevice;

namespace quenla {

// Where pictures fetched ahead of display are kept.
class ImageCache {
public:
    virtual ~ImageCache() = default;
    // Fetches the picture at `address` and keeps it; throws when it cannot.
    virtual QCoro::Task<void> cacheImage(QString address) = 0;
};

// Pictures fetched over HTTP(S) and kept as files in a folder, so that they show at once and
// while the till is offline. Pictures come only from the till's picture origins (the picture
// base and the back office's own origin). Nothing of a picture is read on the thread that draws
// the screens: the pre-cache checks a picture's header and writes its file on a worker, and a
// picture is decoded on a worker, once for each size it is drawn at, scaled while it is read
// (never above kLargestSide), checked again once decoded (a picture larger than its header said
// is refused, and not read again while the till runs), and then kept in memory at that size.
class NetworkImageCache final : public QObject, public ImageCache {
    Q_OBJECT
public:
    // The longest side a picture is read at when no size is asked for: no screen draws one larger.
    static constexpr int kLargestSide = 1024;
    // A picture whose header claims more pixels is refused unread: an owner's photo has far fewer.
    static constexpr qint64 kMostPixels = 50'000'000;

    // An answer above `maxAnswerBytes` is refused (0: no limit); an address under none of
    // `origins` is refused unasked.
    explicit NetworkImageCache(QString folder = defaultFolder(), qint64 maxAnswerBytes = config::kMaxAnswerBytes,
                               QList<QUrl> origins = tillOrigins(), QObject* parent = nullptr);
    ~NetworkImageCache() override;

    // "images" in the application's cache folder.
    static QString defaultFolder();
    // The published picture route of the back office, under its REST base ("/pos-api").
    static constexpr const char* kPictureRoute = "/pos-api/images/catalogue/";
    // Where this till's pictures come from: the picture base (when one is set) and the back
    // office's picture route, never another route of the back office.
    static QList<QUrl> tillOrigins();
    // The same for a given back office (scheme, host and port) and picture base (may be empty).
    static QList<QUrl> pictureOrigins(const QUrl& backOffice, const QUrl& pictureBase);
    // The process's own cache, which the QML image provider serves.
    static NetworkImageCache& instance();

    // Fetches the picture unless its file is kept, checks its header and keeps its file. Throws
    // NetworkException for an address under none of the origins, FormatException for an answer
    // that is no picture or whose header claims more than kMostPixels, or a picture refused once
    // decoded.
    QCoro::Task<void> cacheImage(QString address) override;
    // Whether the picture's file is kept; reads nothing of it. Any thread.
    bool isKept(const QString& address) const;
    // The kept picture as drawn at `drawn`: scaled to cover that size (no size: to fit
    // kLargestSide), never enlarged; read on a worker the first time, from memory after. A null
    // picture when none is kept or it cannot be read. On the cache's thread.
    [[nodiscard]] QCoro::Task<QImage> picture(QString address, QSize drawn);
    // The same from memory only; nothing when it was not read at that size yet. Any thread.
    std::optional<QImage> inMemory(const QString& address, QSize drawn) const;

    // The size a picture of `size` pixels is read at to be drawn at `drawn`.
    static QSize readSize(QSize size, QSize drawn);
    // The picture in `device`, read at readSize; a null picture when it is none, its header
    // claims more than kMostPixels, or it decodes larger than its header said (a header that
    // lies: an icon whose directory says 16 x 16 holding a photo). Any thread.
    static QImage read(QIODevice& device, QSize drawn);

    // One decoding of a picture: the size it was read at, whether it ran on the thread that
    // draws the screens, and whether it was refused (for tests).
    struct Decode {
        QSize size;
        bool onUiThread = false;
        bool refused = false;
    };
    QList<Decode> decodes() const;

private:
    QString fileOf(const QString& address) const;
    bool isRefused(const QString& address) const;
    void keep(const QString& address, QSize drawn, const QImage& image) const;

    QString _folder;
    qint64 _maxAnswerBytes;
    QList<QUrl> _origins;
    // Pictures refused once decoded, by address: neither read nor fetched again while this runs.
    QSet<QString> _refused;
    QNetworkAccessManager _network;
    mutable QMutex _mutex;
    mutable QCache<QString, QImage> _memory;
    QList<Decode> _decodes;
    // The readings under way, by picture and size; on the cache's thread.
    QHash<QString, QFuture<QImage>> _reading;
    // Two workers: at most two pictures are read at once, whatever the pre-cache or the screens ask.
    // Last, so that it waits for its work before the rest goes.
    QThreadPool _workers;
};

// Serves pictures to QML as "image://cached/<percent-encoded address>", at the size the item
// asks for (its sourceSize). A picture not kept yet is fetched into the cache first, so a tile
// drawn before the pictures were fetched ahead shows its picture once it arrives; one that
// cannot be had ends the load with an error.
class CachedImageProvider final : public QQuickAsyncImageProvider {
public:
    explicit CachedImageProvider(NetworkImageCache& cache);
    // Called on the image loader's thread; a picture read before at that size is answered at
    // once, any other is read (and fetched) by the cache on its own thread and workers.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    NetworkImageCache& _cache;
};

}  // namespace quenla
