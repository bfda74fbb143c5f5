// bench_pictures: the longest stall of the event loop (the thread that draws the screens) while
// the pre-cache takes 100 large pictures (5000 x 5000 PNGs, the size of an owner's photo) from a
// loopback picture host, and while those pictures are then drawn as 160 x 120 tiles through the
// image provider; then the same for 20 pictures of a hostile host (icons whose header says
// 16 x 16 and which hold the photo); each against the longest stall while a bare
// QNetworkAccessManager fetches the same answers, five at a time, and drops them. Prints rows for
// scripts/bench; --quick takes 10 pictures and 5 lying ones once.
#include "services/images/image_cache.h"
#include "services/images/image_precache_service.h"
#include "support/rows.h"
#include "support/stall_watch.h"
#include "support/task_result.h"
#include "support/program_end.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace quenla;
using bench::StallWatch;
using bench::runUntil;

// A photo-sized PNG: shapes on a gradient, so that it is not one colour.
QByteArray largePicture() {
    QImage image(5000, 5000, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 5000, 5000);
    gradient.setColorAt(0, QColor(240, 220, 190));
    gradient.setColorAt(1, QColor(120, 60, 30));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 200, 220));
        painter.drawEllipse(QPoint(250 + (i * 613) % 4500, 250 + (i * 389) % 4500), 300 + i * 7, 200 + i * 5);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every GET on loopback with the picture, one request per connection.
class PictureHost {
public:
    explicit PictureHost(QByteArray picture) : _picture(std::move(picture)) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    *head += socket->readAll();
                    if (!head->contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(_picture.size()) + "\r\n\r\n");
                    socket->write(_picture);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address(int n) const { return QStringLiteral("http://127.0.0.1:%1/p/%2.png").arg(_server.serverPort()).arg(n); }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort())); }
    qsizetype size() const { return _picture.size(); }

private:
    QByteArray _picture;
    QTcpServer _server;
};

// The bare floor: every answer fetched five at a time, its bytes dropped.
double floorStall(const PictureHost& host, int count) {
    QNetworkAccessManager network;
    const StallWatch watch;
    int next = 0;
    int done = 0;
    std::function<void()> start = [&] {
        if (next >= count) return;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(host.address(next++))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            reply->readAll();
            reply->deleteLater();
            ++done;
            start();
        });
    };
    for (int i = 0; i < 5; ++i) start();
    runUntil([&] { return done == count; });
    return watch.longestMs();
}

// The pre-cache of `count` pictures; false when one was not kept.
double precacheStall(NetworkImageCache& cache, const PictureHost& host, int count, bool& allKept) {
    QStringList addresses;
    for (int i = 0; i < count; ++i) addresses << host.address(i);
    const StallWatch watch;
    const std::exception_ptr failed = test::runVoid(ImagePrecacheService::precacheAll(cache, addresses, {}));
    const double longest = watch.longestMs();
    allKept = !failed && ImagePrecacheService::doneCount() == count;
    return longest;
}

// An icon whose directory says 16 x 16 and whose one entry is `png` (the photo): a hostile picture
// host's, whose header passes every check made before it is decoded.
QByteArray lyingIcon(const QByteArray& png) {
    const auto le32 = [](quint32 value) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = char((value >> (8 * i)) & 0xFF);
        return out;
    };
    return QByteArray::fromHex("000001000100") + QByteArray::fromHex("1010000001002000") + le32(quint32(png.size())) + le32(22) + png;
}

// The pictures drawn as tiles through the provider, as the grid asks for them; `shown` counts
// those that came with a picture.
double drawnStall(NetworkImageCache& cache, const PictureHost& host, int count, int& shown) {
    CachedImageProvider provider(cache);
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    int finished = 0;
    const StallWatch watch;
    for (int i = 0; i < count; ++i) {
        responses.emplace_back(provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(host.address(i))),
                                                             QSize(160, 120)));
        QObject::connect(responses.back().get(), &QQuickImageResponse::finished, [&finished] { ++finished; });
    }
    runUntil([&] { return finished == count; });
    const double longest = watch.longestMs();
    shown = int(std::count_if(responses.begin(), responses.end(), [](const auto& r) { return r->errorString().isEmpty(); }));
    return longest;
}

// One host's pictures: the floor, then pre-cached and drawn as tiles by a cache of their own.
struct Run {
    double floor = 0;
    double precache = 0;
    double drawn = 0;
    bool kept = false;
    int shown = 0;
};

Run measure(const PictureHost& host, int count) {
    QTemporaryDir folder;
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, {host.origin()});
    Run run;
    run.floor = floorStall(host, count);
    run.precache = precacheStall(cache, host, count, run.kept);
    run.drawn = drawnStall(cache, host, count, run.shown);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int count = quick ? 10 : 100;

    const QByteArray photo = largePicture();
    const PictureHost host(photo);
    std::fprintf(stderr, "bench_pictures: %d pictures of 5000 x 5000, %lld bytes each\n", count, qlonglong(host.size()));
    const Run honest = measure(host, count);
    if (!honest.kept || honest.shown != count) {
        std::fprintf(stderr, "bench_pictures: a picture was %s\n", honest.kept ? "not shown" : "not kept");
        return quenla::bench::endProgram("bench_pictures", 1);
    }
    quenla::bench::printRow(quick ? "longest UI stall, pre-cache of 10 large pictures" : "longest UI stall, pre-cache of 100 large pictures",
                    honest.precache, honest.floor, "ms");
    quenla::bench::printRow(quick ? "longest UI stall, 10 large pictures drawn as tiles" : "longest UI stall, 100 large pictures drawn as tiles",
                    honest.drawn, honest.floor, "ms");

    // A hostile picture host: icons whose header says 16 x 16 and which hold the photo, pre-cached
    // (their header passes) and drawn as tiles (each refused once decoded).
    const int lies = quick ? 5 : 20;
    const Run lying = measure(PictureHost(lyingIcon(photo)), lies);
    if (!lying.kept || lying.shown != 0) {
        std::fprintf(stderr, "bench_pictures: a lying picture was %s\n", lying.kept ? "shown" : "not kept");
        return quenla::bench::endProgram("bench_pictures", 1);
    }
    quenla::bench::printRow(quick ? "longest UI stall, 5 lying pictures (hostile host) pre-cached and drawn"
                                  : "longest UI stall, 20 lying pictures (hostile host) pre-cached and drawn",
                            std::max(lying.precache, lying.drawn), lying.floor, "ms");
    return quenla::bench::endProgram("bench_pictures", 0);
}
