#include "auth_fixture.h"

#include "core/config/config.h"
#include "core/errors/exceptions.h"
#include "services/images/image_cache.h"
#include "services/images/image_precache_service.h"
#include "support/streaming_http_peer.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/waits.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;

struct Product {
    QString image;
};
struct Category {
    std::optional<QString> image;
};

// An image cache whose loads end 100 ms of the application clock after they start.
class SlowCache final : public ImageCache {
public:
    QCoro::Task<void> cacheImage(QString address) override {
        started << address;
        ++inFlight;
        maxInFlight = qMax(maxInFlight, inFlight);
        std::unique_ptr<AppTimer> timer = appClock().createTimer();
        timer->setSingleShot(true);
        timer->start(100);
        co_await qCoro(timer.get(), &AppTimer::timeout);
        --inFlight;
        if (failing.contains(address)) throw NetworkException("no route");
    }
    QStringList started;
    QStringList failing;
    int inFlight = 0;
    int maxInFlight = 0;
};

QStringList numbered(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QStringLiteral("https://img.test/%1.png").arg(i);
    return list;
}

// Moves the clock on and lets the resumed loads run.
void tick(test::FakeClock& clock, int ms = 100) {
    clock.advance(ms);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class PrecacheTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    SlowCache cache;
    test::LogCapture log;
};

TEST_F(PrecacheTest, TwelvePicturesGoInBatchesOfFiveFiveAndTwo) {
    QList<Product> products;
    for (const QString& address : numbered(12)) products << Product{address};
    cache.failing = {numbered(12)[1], numbered(12)[7]};
    auto run = ImagePrecacheService::precacheAllImages(cache, QList<Category>{}, products);

    QList<int> startedAfterEachStep;
    startedAfterEachStep << cache.started.size();
    for (int step = 0; step < 3; ++step) {
        EXPECT_TRUE(ImagePrecacheService::isRunning());
        tick(clock);
        startedAfterEachStep << cache.started.size();
    }
    EXPECT_EQ(startedAfterEachStep, (QList<int>{5, 10, 12, 12}));
    EXPECT_EQ(cache.maxInFlight, 5);
    EXPECT_EQ(cache.started, numbered(12));
    EXPECT_FALSE(ImagePrecacheService::isRunning());
    EXPECT_EQ(ImagePrecacheService::doneCount(), 12);
    EXPECT_TRUE(log.contains("ImagePrecacheService: Pre-caching 12 total images"));
    EXPECT_TRUE(log.contains("ImagePrecacheService: Completed caching 12/12 images"));
    EXPECT_TRUE(log.contains("ImagePrecacheService: Failed to cache image: https://img.test/7.png - NetworkException: no route"));
}

TEST_F(PrecacheTest, DistinctAddressesProductsFirstEmptyOnesLeftOut) {
    const QList<Product> products = {{"https://a"}, {"https://a"}, {""}, {"https://a"}, {"https://c"}};
    const QList<Category> categories = {{"https://b"}, {std::nullopt}, {"https://c"}, {QString()}};
    auto run = ImagePrecacheService::precacheAllImages(cache, categories, products);
    EXPECT_EQ(ImagePrecacheService::totalCount(), 3);
    tick(clock);
    EXPECT_EQ(cache.started, (QStringList{"https://a", "https://c", "https://b"}));
    EXPECT_FALSE(ImagePrecacheService::isRunning());

    // Three products with one picture and a category with another: 2 in all.
    auto second = ImagePrecacheService::precacheAllImages(cache, QList<Category>{{"https://y"}},
                                                          QList<Product>{{"https://x"}, {"https://x"}, {"https://x"}});
    EXPECT_EQ(ImagePrecacheService::totalCount(), 2);
    tick(clock);
}

TEST_F(PrecacheTest, ASecondRunWhileOneIsGoingReturnsAtOnce) {
    auto first = ImagePrecacheService::precacheAll(cache, numbered(3), {});
    ASSERT_TRUE(ImagePrecacheService::isRunning());
    auto second = ImagePrecacheService::precacheAll(cache, numbered(8), {});
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(cache.started.size(), 3);
    EXPECT_EQ(ImagePrecacheService::totalCount(), 3);
    EXPECT_TRUE(log.levels().contains(Logger::Level::Warning));
    tick(clock);
    EXPECT_FALSE(ImagePrecacheService::isRunning());

    auto third = ImagePrecacheService::precacheAll(cache, numbered(2), {});
    EXPECT_TRUE(ImagePrecacheService::isRunning());
    EXPECT_EQ(cache.started.size(), 5);
    tick(clock);
    EXPECT_FALSE(ImagePrecacheService::isRunning());
}

TEST_F(PrecacheTest, NothingToLoadEndsTheRunAtOnce) {
    auto run = ImagePrecacheService::precacheAll(cache, {"", ""}, {});
    EXPECT_TRUE(run.isReady());
    EXPECT_FALSE(ImagePrecacheService::isRunning());
    EXPECT_TRUE(log.contains("ImagePrecacheService: Pre-caching 0 total images"));
}

TEST_F(PrecacheTest, ProductAndCategoryListsLoadOneAfterTheOtherBesideAFullRun) {
    auto full = ImagePrecacheService::precacheAll(cache, {"https://full"}, {});
    cache.failing = {"https://p2"};
    auto products = ImagePrecacheService::precacheProductImages(
        cache, QList<Product>{{"https://p1"}, {"https://p2"}, {"https://p1"}, {"https://p3"}});
    // The full run's mark does not stop it, and it loads one at a time.
    EXPECT_EQ(cache.started, (QStringList{"https://full", "https://p1"}));
    for (int i = 0; i < 3; ++i) tick(clock);
    EXPECT_TRUE(products.isReady());
    EXPECT_EQ(cache.maxInFlight, 2);
    EXPECT_TRUE(log.contains("ImagePrecacheService: Pre-caching 3 product images"));
    EXPECT_TRUE(log.contains("ImagePrecacheService: Cached 2/3 products images (1 failed)"));

    auto categories = ImagePrecacheService::precacheCategoryImages(cache, QList<Category>{{"https://c1"}});
    tick(clock);
    EXPECT_TRUE(log.contains("ImagePrecacheService: Cached 1/1 categories images (0 failed)"));
}

QByteArray png(QColor colour) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A photo-sized picture: 4800 x 3600 with an alpha channel, which decodes to 66 MB, more than the
// memory cache holds.
const QByteArray& largePng() {
    static const QByteArray bytes = [] {
        QImage image(4800, 3600, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200, 250));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }();
    return bytes;
}

// An icon whose directory says 16 x 16 and whose one entry is a 5000 x 5000 PNG: its header passes
// every check, its picture does not.
const QByteArray& lyingIcon() {
    static const QByteArray bytes = [] {
        QImage image(5000, 5000, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 40));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const auto le32 = [](quint32 value) {
            QByteArray out(4, '\0');
            for (int i = 0; i < 4; ++i) out[i] = char((value >> (8 * i)) & 0xFF);
            return out;
        };
        // The directory (reserved, icon, one entry) and its entry: 16 x 16, 32 bits, where the PNG is.
        return QByteArray::fromHex("000001000100") + QByteArray::fromHex("1010000001002000") + le32(quint32(png.size())) +
               le32(22) + png;
    }();
    return bytes;
}

// A picture of a few bytes whose header claims 60 000 x 60 000 pixels: a PNG whose chunks carry
// their CRC-32, so that its header reads as any other.
QByteArray claimedHugePng() {
    const auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](quint32 value) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = char((value >> (8 * (3 - i))) & 0xFF);
        return out;
    };
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    const QByteArray header = be32(60000) + be32(60000) + QByteArray::fromHex("0806000000");
    return QByteArray::fromHex("89504E470D0A1A0A") + chunk("IHDR", header) + chunk("IDAT", QByteArray::fromHex("789C030000000001")) +
           chunk("IEND", {});
}

// The picture kept for `address` as drawn at `drawn`, read the way the provider reads it.
QImage pictureOf(NetworkImageCache& cache, const QString& address, QSize drawn = {}) {
    test::Got<QImage> got = test::run(cache.picture(address, drawn));
    return got.value.value_or(QImage());
}

// One picture asked of the provider the way the image loader asks: the picture, or why not.
struct Served {
    QImage image;
    QString error;
};
Served serve(CachedImageProvider& provider, const QString& address, QSize drawn = {}) {
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(address)), drawn));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    if (!finished.wait(20000)) return {QImage(), QStringLiteral("no answer")};
    Served served{QImage(), response->errorString()};
    if (served.error.isEmpty()) {
        const std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        if (texture) served.image = texture->image();
    }
    return served;
}

// The network cache against a loopback image server.
class NetworkImageCacheTest : public ::testing::Test {
protected:
    NetworkImageCacheTest() {
        elsewhere.setHandler([](const RecordedRequest& r) {
            ScriptedReply reply;
            if (r.path == "/pictures/away") {
                // Same origin, out of the picture base.
                reply.status = 302;
                reply.headers = {{"Location", "/local-admin/reset.png"}};
                return reply;
            }
            reply.body = png(Qt::blue);
            reply.headers = {{"Content-Type", "image/png"}};
            return reply;
        });
        server.setHandler([this](const RecordedRequest& r) {
            ScriptedReply reply;
            if (r.path.startsWith("/img/")) {
                reply.body = png(Qt::red);
                reply.headers = {{"Content-Type", "image/png"}};
            } else if (r.path == "/not-a-picture") {
                reply.body = "<html>hello</html>";
            } else if (r.path == "/moved") {
                reply.status = 302;
                reply.headers = {{"Location", "/img/moved.png"}};
            } else if (r.path == "/to-the-lan") {
                reply.status = 302;
                reply.headers = {{"Location", "http://10.99.0.7:8080/img/x.png"}};
            } else if (r.path == "/to-another-port") {
                reply.status = 302;
                reply.headers = {{"Location", elsewhere.baseUrl().toString().toUtf8() + "/img/x.png"}};
            } else if (r.path == "/to-localhost") {
                reply.status = 302;
                reply.headers = {{"Location", "http://localhost:" + QByteArray::number(server.port()) + "/img/x.png"}};
            } else if (r.path == "/long-tail.png") {
                // A picture with 24 MB after its image: keeping it on disk takes a while.
                reply.body = png(Qt::green) + QByteArray(24 * 1024 * 1024, '\0');
                reply.headers = {{"Content-Type", "image/png"}};
            } else if (r.path == "/large.png") {
                reply.body = largePng();
                reply.headers = {{"Content-Type", "image/png"}};
            } else if (r.path == "/lying.ico") {
                reply.body = lyingIcon();
                reply.headers = {{"Content-Type", "image/x-icon"}};
            } else if (r.path == "/claims-huge.png") {
                reply.body = claimedHugePng();
                reply.headers = {{"Content-Type", "image/png"}};
            } else {
                reply.status = 404;
            }
            return reply;
        });
    }
    QString at(const QString& path) const { return server.baseUrl().toString() + path; }
    // Where this till's pictures come from: the back office's own origin (the scripted server) and
    // the picture base, a folder of the other server.
    QList<QUrl> origins() const { return {server.baseUrl(), QUrl(elsewhere.baseUrl().toString() + QStringLiteral("/pictures/"))}; }
    std::exception_ptr load(NetworkImageCache& cache, const QString& address) {
        return test::runVoid(cache.cacheImage(address));
    }

    // Another origin on this machine, which a redirect may not reach.
    test::ScriptedHttpServer elsewhere;
    test::ScriptedHttpServer server;
    QTemporaryDir folder;
};

TEST_F(NetworkImageCacheTest, KeepsPicturesInMemoryAndOnDiskAndServesThem) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    const QString address = at("/img/a b.png?v=1");
    EXPECT_FALSE(cache.isKept(address));
    ASSERT_EQ(test::textOf(load(cache, address)), "none");
    ASSERT_EQ(server.requests().size(), 1);
    ASSERT_TRUE(cache.isKept(address));
    EXPECT_EQ(pictureOf(cache, address).size(), QSize(4, 3));
    ASSERT_EQ(test::textOf(load(cache, address)), "none");
    EXPECT_EQ(server.requests().size(), 1);  // already kept

    // A later run finds it on disk, offline.
    NetworkImageCache later(folder.path(), config::kMaxAnswerBytes, origins());
    ASSERT_TRUE(later.isKept(address));
    EXPECT_EQ(pictureOf(later, address).pixelColor(0, 0), QColor(Qt::red));
    ASSERT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files)[0].size(), 64);  // named by digest

    CachedImageProvider provider(later);
    const Served kept = serve(provider, address);
    EXPECT_EQ(kept.error, "");
    EXPECT_EQ(kept.image.size(), QSize(4, 3));
    EXPECT_EQ(server.requests().size(), 1);
}

// A picture asked for before anything was fetched ahead is fetched then and kept; what cannot
// be had ends in an error, and no address other than a web one is ever read.
TEST_F(NetworkImageCacheTest, TheProviderFetchesAPictureNotKeptYet) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    CachedImageProvider provider(cache);
    const QString address = at("/img/first.png");
    ASSERT_FALSE(cache.isKept(address));
    const Served first = serve(provider, address);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.image.size(), QSize(4, 3));
    EXPECT_EQ(first.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(cache.isKept(address));
    EXPECT_EQ(serve(provider, address).image.size(), QSize(4, 3));
    EXPECT_EQ(server.requests().size(), 1);  // the second from the cache

    const QList<std::pair<QString, QString>> failures = {
        {at("/missing.png"), "ServerException: The picture was not given: HTTP 404"},
        {at("/not-a-picture"), "FormatException: the answer is not a picture"},
        {"file:///etc/hostname", "FormatException: not a web address"},
    };
    for (const auto& [failing, text] : failures) {
        SCOPED_TRACE(failing.toStdString());
        const Served served = serve(provider, failing);
        EXPECT_TRUE(served.image.isNull());
        EXPECT_TRUE(served.error.startsWith(text)) << served.error.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(NetworkImageCacheTest, FailuresByKind) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    const QList<std::pair<QString, std::string>> cases = {
        {at("/not-a-picture"), "FormatException: the answer is not a picture"},
        {"file:///etc/hostname", "FormatException: not a web address"},
        {"/relative/path.png", "FormatException: not a web address"},
    };
    for (const auto& [address, text] : cases) EXPECT_EQ(test::textOf(load(cache, address)), text) << address.toStdString();
    // Answered with an error status: read by the one map, as every request's answer.
    EXPECT_TRUE(test::textOf(load(cache, at("/missing.png"))).starts_with("ServerException: The picture was not given: HTTP 404"));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(NetworkImageCacheTest, AFullRunAgainstTheImageServer) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    QStringList addresses;
    for (int i = 0; i < 7; ++i) addresses << at(QStringLiteral("/img/%1.png").arg(i));
    addresses << at("/missing.png");
    test::LogCapture log;
    ASSERT_EQ(test::textOf(test::runVoid(ImagePrecacheService::precacheAll(cache, addresses, {}))), "none");
    EXPECT_TRUE(log.contains("ImagePrecacheService: Completed caching 8/8 images"));
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(cache.isKept(addresses[i]));
    EXPECT_FALSE(cache.isKept(addresses[7]));
}

// A picture host is a peer like any other: plain http only to a loopback host; a redirect stays
// on the origin the picture was asked from (never another host, port or scheme, so never this
// machine or plain http from elsewhere); and an answer above the limit is refused as it comes (a
// declared length above it before its body), so a hostile host can neither make the till reach
// into the LAN or this machine nor fill its memory.
TEST_F(NetworkImageCacheTest, APictureHostIsHeldToTheAddressRuleAndTheAnswerLimit) {
    struct AddressCase {
        const char* name;
        QString address;
        std::string error;
    };
    const QList<AddressCase> addresses = {
        {"plain http to a LAN host", "http://10.99.0.7:8080/img/x.png",
         "NetworkException: Refused picture address http://10.99.0.7:8080/img/x.png"},
        {"a loopback host redirecting to a LAN host", at("/to-the-lan"),
         "NetworkException: Refused picture address http://10.99.0.7:8080/img/x.png"},
        {"a redirect to another port of this machine", at("/to-another-port"),
         "NetworkException: Refused picture address " + elsewhere.baseUrl().toString().toStdString() + "/img/x.png"},
        {"a redirect to this machine under another name", at("/to-localhost"),
         "NetworkException: Refused picture address http://localhost:" + std::to_string(server.port()) + "/img/x.png"},
    };
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    for (const AddressCase& c : addresses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::textOf(load(cache, c.address)), c.error);
        EXPECT_FALSE(cache.isKept(c.address));
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // A redirect that keeps to the origin is followed.
    EXPECT_EQ(test::textOf(load(cache, at("/moved"))), "none");
    EXPECT_TRUE(cache.isKept(at("/moved")));

    constexpr qint64 kLimit = 1024 * 1024;
    constexpr qint64 kBound = 64LL * 1024 * 1024;
    struct SizeCase {
        const char* name;
        std::optional<qint64> declaredLength;
    };
    for (const SizeCase& c : {SizeCase{"endless, no length", std::nullopt}, SizeCase{"length announced above the limit", kBound}}) {
        SCOPED_TRACE(c.name);
        test::StreamingHttpPeer peer(test::StreamingHttpPeer::Mode::flood, kBound, c.declaredLength);
        NetworkImageCache bounded(folder.path(), kLimit, {peer.baseUrl()});
        const QString address = peer.baseUrl().toString() + QStringLiteral("/img/huge.png");
        EXPECT_EQ(test::textOf(load(bounded, address)), "ServerException: The answer is larger than 1048576 bytes (Status: null)");
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.closed(); }, 20000));
        EXPECT_LT(peer.sent(), kBound / 2);  // the till hung up long before the peer's own bound
        EXPECT_EQ(peer.requests(), 1);
        EXPECT_FALSE(bounded.isKept(address));
    }
}

// The till's own picture origins: the back office's published picture route and nothing else of
// it. A catalogue that names any other route of the back office (a shift's close) as a picture
// has it refused unasked, however it is spelt; a redirect out of the route is refused too.
TEST(TillPictureOrigins, OnlyThePictureRouteOfTheBackOffice) {
    test::ScriptedHttpServer backOffice;
    backOffice.setHandler([](const RecordedRequest& r) {
        ScriptedReply reply;
        if (r.path == "/pos-api/images/catalogue/away.png") {
            reply.status = 302;
            reply.headers = {{"Location", "/pos-api/staffShifts/close-all"}};
        } else if (r.path.startsWith("/pos-api/images/catalogue/")) {
            reply.body = png(Qt::red);
            reply.headers = {{"Content-Type", "image/png"}};
        } else {
            reply.status = 404;
        }
        return reply;
    });
    QTemporaryDir folder;
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, NetworkImageCache::pictureOrigins(backOffice.baseUrl(), QUrl()));
    const QString at = backOffice.baseUrl().toString();
    const struct Row {
        const char* name;
        QString path;
        bool fetched;
    } rows[] = {
        {"a picture of the route", "/pos-api/images/catalogue/coffee.png", true},
        {"a shift's close-all", "/pos-api/staffShifts/close-all", false},
        {"the route climbed out of", "/pos-api/images/catalogue/../../staffShifts/close-all", false},
        {"the route climbed out of, encoded", "/pos-api/images/catalogue/%2e%2e/%2e%2e/staffShifts/close-all", false},
        {"beside the route", "/pos-api/images/catalogue-x/coffee.png", false},
        {"the route without the REST base", "/images/catalogue/coffee.png", false},
        {"the origin's root", "/", false},
        {"a redirect out of the route", "/pos-api/images/catalogue/away.png", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype heard = backOffice.requests().size();
        const std::string outcome = test::textOf(test::runVoid(cache.cacheImage(at + row.path)));
        if (row.fetched) {
            EXPECT_EQ(outcome, "none");
            EXPECT_TRUE(cache.isKept(at + row.path));
            continue;
        }
        EXPECT_TRUE(outcome.starts_with("NetworkException: Refused picture address")) << outcome;
        EXPECT_FALSE(cache.isKept(at + row.path));
        // Refused unasked; a redirect is asked once and its target never.
        EXPECT_EQ(backOffice.requests().size(), heard + (QString(row.path).endsWith("away.png") ? 1 : 0));
    }
    for (const RecordedRequest& r : backOffice.requests()) EXPECT_TRUE(r.path.startsWith("/pos-api/images/catalogue/")) << r.path.toStdString();
    // A picture base set beside it is an origin of its own.
    const QList<QUrl> withBase = NetworkImageCache::pictureOrigins(backOffice.baseUrl(), QUrl("https://pictures.example/menu/"));
    EXPECT_EQ(withBase, (QList<QUrl>{QUrl("https://pictures.example/menu/"), QUrl(at + "/pos-api/images/catalogue/")}));
}

// A photo the owner took (4800 x 3600, 66 MB once decoded) and a picture whose header claims
// 3.6 G pixels. The pre-cache keeps the first and decodes nothing on the screen's thread; the
// second is refused from its header. The provider decodes the photo once per size drawn, off the
// screen's thread, scaled to cover what is drawn (never above the largest side kept), and
// serves it again without decoding it anew.
TEST_F(NetworkImageCacheTest, APictureIsCheckedFromItsHeaderAndDecodedOnceOffTheUiThreadAtTheSizeDrawn) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    const QString large = at("/large.png");
    const QString claimsHuge = at("/claims-huge.png");
    ASSERT_EQ(test::textOf(test::runVoid(ImagePrecacheService::precacheAll(cache, {large, claimsHuge}, {}))), "none");
    EXPECT_TRUE(cache.isKept(large));
    EXPECT_FALSE(cache.isKept(claimsHuge));
    EXPECT_TRUE(test::textOf(load(cache, claimsHuge)).starts_with("FormatException: the picture is larger than"))
        << test::textOf(load(cache, claimsHuge));
    const auto onUiThread = [&] {
        int n = 0;
        for (const NetworkImageCache::Decode& d : cache.decodes()) n += d.onUiThread ? 1 : 0;
        return n;
    };
    EXPECT_EQ(onUiThread(), 0);
    const qsizetype afterPrecache = cache.decodes().size();

    CachedImageProvider provider(cache);
    struct Row {
        const char* name;
        QSize drawn;
        QSize expected;
        bool decoded;
    };
    const Row rows[] = {
        {"a card", QSize(120, 90), QSize(120, 90), true},
        {"the same card again", QSize(120, 90), QSize(120, 90), false},
        {"a wider tile covered", QSize(240, 90), QSize(240, 180), true},
        {"no size given: the largest side kept", QSize(), QSize(NetworkImageCache::kLargestSide, NetworkImageCache::kLargestSide * 3 / 4), true},
    };
    qsizetype decodes = afterPrecache;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Served served = serve(provider, large, row.drawn);
        EXPECT_EQ(served.error, "");
        EXPECT_EQ(served.image.size(), row.expected);
        decodes += row.decoded ? 1 : 0;
        EXPECT_EQ(cache.decodes().size(), decodes);
        if (!cache.decodes().isEmpty()) {
            EXPECT_EQ(cache.decodes().last().size, served.image.size());
        }
    }
    EXPECT_EQ(onUiThread(), 0);
    EXPECT_EQ(server.requests().size(), 3);  // the two pictures, and the bomb again
}

// Pictures come from the picture base or the back office's own origin only: an address the
// catalogue names anywhere else (another port of this machine, this machine under another name,
// any https host) is refused before anything is asked of it.
TEST_F(NetworkImageCacheTest, APictureComesOnlyFromThePictureBaseOrTheBackOffice) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    const QString otherPort = QStringLiteral("http://127.0.0.1:%1").arg(elsewhere.port());
    struct Row {
        const char* name;
        QString address;
        bool kept;
    };
    const Row rows[] = {
        {"the back office's own origin", at("/img/kept.png"), true},
        {"under the picture base", otherPort + QStringLiteral("/pictures/kept.png"), true},
        {"another port of this machine", otherPort + QStringLiteral("/local-admin/reset.png"), false},
        {"beside the picture base", otherPort + QStringLiteral("/picturesque/x.png"), false},
        {"out of the picture base by dots", otherPort + QStringLiteral("/pictures/../admin/x.png"), false},
        {"out of the picture base by a redirect", otherPort + QStringLiteral("/pictures/away"), false},
        {"this machine under another name", QStringLiteral("http://localhost:%1/admin/x.png").arg(server.port()), false},
        {"any https host", QStringLiteral("https://pictures.example/x.png"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string outcome = test::textOf(load(cache, row.address));
        if (row.kept) {
            EXPECT_EQ(outcome, "none");
        } else {
            EXPECT_TRUE(outcome.starts_with("NetworkException: Refused picture address")) << outcome;
        }
        EXPECT_EQ(cache.isKept(row.address), row.kept);
    }
    // Of the other server, only the picture base was asked.
    QStringList asked;
    for (const RecordedRequest& r : elsewhere.requests()) asked << r.path;
    EXPECT_EQ(asked, (QStringList{QStringLiteral("/pictures/kept.png"), QStringLiteral("/pictures/away")}));
}

// A picture whose header lies (an icon that says 16 x 16 and holds 5000 x 5000) passes the
// header's check; once decoded, its size is checked again, whatever the header said: it is
// refused, and not decoded again for every tile that shows it.
TEST_F(NetworkImageCacheTest, APictureThatDecodesLargerThanItsHeaderSaidIsRefusedOnce) {
    NetworkImageCache cache(folder.path(), config::kMaxAnswerBytes, origins());
    const QString lying = at("/lying.ico");
    ASSERT_EQ(test::textOf(load(cache, lying)), "none");
    CachedImageProvider provider(cache);
    for (int tile = 0; tile < 5; ++tile) {
        SCOPED_TRACE(tile);
        const Served served = serve(provider, lying, QSize(200, 200));
        EXPECT_TRUE(served.image.isNull()) << served.image.width() << "x" << served.image.height();
        EXPECT_FALSE(served.error.isEmpty());
    }
    EXPECT_TRUE(serve(provider, lying, QSize(120, 90)).image.isNull());
    ASSERT_EQ(cache.decodes().size(), 1);
    EXPECT_TRUE(cache.decodes().first().refused);
    EXPECT_FALSE(cache.decodes().first().onUiThread);
    // Nor is it fetched again while the till runs.
    EXPECT_TRUE(test::textOf(load(cache, lying)).starts_with("FormatException")) << test::textOf(load(cache, lying));
    EXPECT_EQ(server.requests().size(), 1);
}

// The cache goes while a picture asked of the provider is still on its way: its answer being
// checked and kept on a worker, or its file being read there (both long enough that they end
// while the test waits). The fetch ends all the same and its response is told, and nothing of it
// touches what went with the cache (the answer's reply, the cache itself) when it comes back
// from the worker.
TEST_F(NetworkImageCacheTest, APictureOnItsWayWhenTheCacheGoesEndsAndTouchesNothingOfIt) {
    struct Row {
        const char* name;
        QString asked;
        bool keptBefore;  // by an earlier run
        std::function<bool(const NetworkImageCache&, const QString&)> underWay;
    };
    const Row rows[] = {
        {"its answer is being checked", at("/long-tail.png"), false,
         [](const NetworkImageCache& cache, const QString& asked) { return cache.isKept(asked); }},
        {"its file is being read", at("/large.png"), true,
         [](const NetworkImageCache& cache, const QString&) { return !cache.decodes().isEmpty(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.keptBefore) {
            NetworkImageCache earlier(folder.path(), config::kMaxAnswerBytes, origins());
            ASSERT_EQ(test::textOf(load(earlier, row.asked)), "none");
        }
        const int runningBefore = runningDetachedTasks();
        auto cache = std::make_unique<NetworkImageCache>(folder.path(), config::kMaxAnswerBytes, origins());
        CachedImageProvider provider(*cache);
        const std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(row.asked)), QSize(120, 90)));
        QSignalSpy told(response.get(), &QQuickImageResponse::finished);
        // The worker's part has been done; what comes after it has not run yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.underWay(*cache, row.asked); }, test::kWaitBoundMs));
        cache.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, test::kWaitBoundMs)) << "the response was never told";
        EXPECT_TRUE(QTest::qWaitFor([&] { return runningDetachedTasks() <= runningBefore; }, test::kWaitBoundMs))
            << "the fetch never ended";
    }
}

}  // namespace
}  // namespace quenla
