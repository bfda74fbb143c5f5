/*
 * Tests the road of the catalogue between the back office and the boxes. The Catalogue fixture
 * joins real boxes, a scripted HTTP server and a switchable connectivity source under one
 * repository, and checks when a list is fetched, when the cached one stands in and which Failure
 * comes out. Its later tests go to the local source directly: skipped rows, reading in parts, and
 * sharing of an unchanged list. The last group leaves the repository out and pins the exceptions
 * the remote source throws, since the repository chooses its fallback by them.
 */
#include "boxstore/failing_box.h"
#include "core/config/config.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "data/datasources/local/box_store_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace quenla;
using namespace quenla::test;
using Kind = ApiError::Kind;

namespace {

// Stands in for the system's connectivity. The kinds are stored before the signal goes out, so a
// listener that asks again from its slot gets the new state.
class FakeSource final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return current; }
    void set(bool online) {
        current = {online ? ConnectionKind::Wifi : ConnectionKind::None};
        emit changed(current);
    }
    QList<ConnectionKind> current{ConnectionKind::Wifi};
};

// Parses the text inside an array and takes the element, so a bare text or number can be given as
// well as a map or a list.
QJsonValue val(const char* json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0); }

// The price follows from the id, so id 1000 costs 1010; the test of the stored form relies on
// that.
QJsonObject productJson(int id, const QString& title) {
    return QJsonObject{{"id", id}, {"title", title}, {"price", 10 + id}, {"category_id", 1}};
}

QJsonArray productRows(int count, int firstId = 1) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) rows.append(productJson(firstId + i, QStringLiteral("P%1").arg(firstId + i)));
    return rows;
}

// Goes through fromJson, so cached products are built in the same way as fetched ones and can be
// compared with them.
QList<ProductModel> productList(int count, int firstId = 1) {
    QList<ProductModel> out;
    for (const QJsonValue& row : productRows(count, firstId)) out << ProductModel::fromJson(row.toObject());
    return out;
}

QString failureText(const Failure& f) { return f.toString(); }

// A real box folder, the loopback back office and a switchable connectivity source.
class Catalogue : public ::testing::Test {
protected:
    // The folder is checked first because the boxes are created inside it, and openBoxes has to
    // run before a source reads: an unopened service makes reads throw.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
        network.init();
    }
    // Looks the box up at each call. A pointer kept from earlier would miss the box that
    // failWrites puts in its place or the one opened again after closeAll.
    std::shared_ptr<boxstore::Box> box(const QString& name) { return boxes.getBox(name); }
    // Cached ids start at 1000 and fetched ids at 1, so the two sets do not overlap. After a fetch
    // of three, a box of 3 means replaced and 123 would mean merged.
    void cacheProducts(int count) { local.saveProducts(productList(count, 1000)); }
    // Fails every write that puts entries, as a full disk would; clearing and removing still work.
    std::shared_ptr<boxstore::FailingBox> failWrites(const QString& name) {
        // The predicate answers true for the writes that must fail. The wrapped box keeps its
        // entries, so the tests can still read what was there before.
        auto failing = std::make_shared<boxstore::FailingBox>(boxes.store().box(name), [](const boxstore::BoxWrite& w) {
            return w.kind != boxstore::BoxWrite::Kind::Clear && w.kind != boxstore::BoxWrite::Kind::Remove;
        });
        // The swap is made in the store, so the fixture's local source meets the failing box
        // without being built again.
        boxes.store().replaceOpenBox(name, failing);
        return failing;
    }
    void answer(int status, const QJsonValue& body) { server.enqueue(ScriptedReply::json(status, body)); }

    // Members are built in this order and destroyed in reverse. The boxes need the folder's path,
    // the client needs the server's address, and the repository holds on to the sources above it,
    // so moving a member can break the fixture.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    ScriptedHttpServer server;
    // A short wait for an answer, so that a time-out costs little.
    ApiClient client{ApiSettings{settingsFor(server.baseUrl()).baseUrl, 5000, 400}};
    // The network service below takes ownership. This pointer is only for switching the connection
    // and must not be deleted here.
    FakeSource* source = new FakeSource;
    NetworkInfoService network{std::unique_ptr<ConnectivitySource>(source)};
    ProductRemoteDataSourceImpl remote{client};
    ProductLocalDataSourceImpl local{boxes};
    ProductRepositoryImpl repository{remote, local, network};
};

// ---- the repository, case by case ----

struct MatrixCase {
    const char* name;
    bool online;
    // Written under ids from 1000 before each case, after the box has been cleared.
    int cached;                         // products in the box before
    std::optional<ScriptedReply> reply;  // what the back office does
    QString failure;                    // empty: success
    int returned;                       // products in a success
    int requests;  // below 0: not counted (Qt repeats a request whose connection dropped)
    int boxAfter;
};

// Every request of the case ends with the connection closed unanswered.
const ScriptedReply kDropAll = ScriptedReply::dropped();

// Waits 3000 ms against the client's 400 ms. The answer would be a valid list of one product, so a
// result of 120 proves that the client gave up and the cache was used.
ScriptedReply slow() {
    ScriptedReply r = ScriptedReply::json(200, productRows(1));
    r.delayMs = 3000;
    return r;
}

TEST_F(Catalogue, ProductsComeFromTheBackOfficeOrTheBoxes) {
    const QJsonValue three = productRows(3);
    // A good answer replaces the box, even with an empty list. Server errors, time-outs and
    // answers without a list leave the box alone and return what it holds, which may be nothing
    // and is still a success. A 401 fails although 120 products are cached, because the login and
    // not the connection is at fault. Offline, an empty box is a failure and not an empty success.
    const MatrixCase cases[] = {
        {"online: fetched, kept, stale entries gone", true, 120, ScriptedReply::json(200, QJsonObject{{"data", three}}), "", 3, 1, 3},
        {"online, a bare list", true, 0, ScriptedReply::json(200, three), "", 3, 1, 3},
        {"online, an empty list empties the boxes", true, 120, ScriptedReply::json(200, QJsonArray{}), "", 0, 1, 0},
        {"502 with 120 cached", true, 120, ScriptedReply::json(502, val(R"({"message":"gateway"})")), "", 120, 1, 120},
        {"502 with nothing cached: an empty success", true, 0, ScriptedReply::json(502, QJsonObject{}), "", 0, 1, 0},
        {"time-out with 120 cached", true, 120, slow(), "", 120, 1, 120},
        {"connection dropped", true, 120, kDropAll, "", 120, -1, 120},
        {"201 is a server failure: cache", true, 120, ScriptedReply::json(201, three), "", 120, 1, 120},
        {"null list is no catalogue: cache kept", true, 120, ScriptedReply::json(200, val(R"({"data":null})")), "", 120, 1, 120},
        {"missing list: cache kept", true, 120, ScriptedReply::json(200, val(R"({"items":[]})")), "", 120, 1, 120},
        {"401: a failure without the cache", true, 120, ScriptedReply::json(401, val(R"({"message":"expired"})")),
         "ServerFailure: Failed to fetch products", 0, 1, 120},
        {"offline with an empty box", false, 0, std::nullopt,
         "NetworkFailure: No internet connection and no cached products", 0, 0, 0},
        {"offline with 120 cached", false, 120, std::nullopt, "", 120, 0, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each clears what the one before it left in the box.
        box("products")->clear();
        cacheProducts(c.cached);
        source->set(c.online);
        // The server's list of requests grows over all cases; only the difference belongs to this
        // one.
        const int before = int(server.requests().size());
        // A dropped connection is set as a handler and not queued, because Qt may repeat the
        // request and a queued reply would cover only the first attempt.
        if (c.reply && c.reply->drop) server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
        else if (c.reply) server.enqueue(*c.reply);

        const auto got = run(repository.getProducts());
        // The repository reports failures as values. An empty value here would mean that an
        // exception got out of it.
        ASSERT_TRUE(got.value) << "the repository threw";
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(got.value->has_value()) << failureText(got.value->error()).toStdString();
            EXPECT_EQ((*got.value)->size(), c.returned);
        } else {
            ASSERT_FALSE(got.value->has_value());
            EXPECT_EQ(failureText(got.value->error()), c.failure);
        }
        if (c.requests >= 0) {
            EXPECT_EQ(int(server.requests().size()) - before, c.requests);
        }
        EXPECT_EQ(box("products")->size(), c.boxAfter);
        // Removes the dropping handler, so that the next case is answered from the queue again.
        server.setHandler({});
    }
    // Covers repeated requests too, whose number is not checked: whatever was sent must be a plain
    // GET of the same path.
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/pos-api/products");
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(Catalogue, CategoriesFallBackOnServerAndNetworkErrorsButNotOnATimeOut) {
    CategoryModel cached;
    // Id 9 differs from the fetched id 1, so the first element shows which list was returned.
    cached.id = "9";
    local.saveCategories({cached});
    struct Case {
        const char* name;
        ScriptedReply reply;
        QString failure;
        QString firstId;
    };
    // The order matters: the first case replaces the cached 9 with the fetched 1, and the two
    // fallbacks then expect that 1 from the box. The time-out comes last and gives a failure
    // although the box still holds it; products in the same situation fall back to the cache.
    const Case cases[] = {
        {"online", ScriptedReply::json(200, val(R"({"data":[{"id":1,"title":"Coffee"}]})")), "", "1"},
        {"502", ScriptedReply::json(502, QJsonObject{}), "", "1"},
        {"dropped", kDropAll, "", "1"},
        {"time-out", [] { ScriptedReply r = ScriptedReply::json(200, QJsonArray{}); r.delayMs = 3000; return r; }(),
         "ServerFailure: Failed to fetch categories", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.drop) server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
        else server.enqueue(c.reply);
        const auto got = run(repository.getCategories());
        server.setHandler({});
        ASSERT_TRUE(got.value);
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(got.value->has_value());
            ASSERT_EQ((*got.value)->size(), 1);
            EXPECT_EQ((*got.value)->first().id, c.firstId);
        } else {
            EXPECT_EQ(failureText(got.value->error()), c.failure);
        }
    }
    source->set(false);
    // The fetched category has to be removed first, or the offline read would succeed from the
    // box.
    box("categories")->clear();
    const auto offline = run(repository.getCategories());
    EXPECT_EQ(failureText(offline.value->error()), "NetworkFailure: No internet connection and no cached categories");
}

TEST_F(Catalogue, AFailedSaveShowsTheFetchedListAndLeavesTheBoxAsItWas) {
    // Five cached against two fetched tells the three outcomes apart: 2 is the new list, 5 the old
    // one, and 7 would be a mixture.
    cacheProducts(5);
    const auto failing = failWrites("products");
    answer(200, productRows(2));
    const auto shown = run(repository.getProducts());
    // A failed save does not fail the read: the user still gets the two fetched products, and the
    // next read from the box gives the old five.
    ASSERT_TRUE(shown.value && shown.value->has_value());
    EXPECT_EQ((*shown.value)->size(), 2);
    EXPECT_EQ(failing->failedWrites(), 1);
    EXPECT_EQ(box("products")->size(), 5);  // one transaction: nothing half-replaced

    // The sync reports the same failed save.
    answer(200, productRows(2));
    // Keeping the lists is the purpose of a sync, so here the same failed save becomes a
    // CacheFailure.
    const auto synced = run(repository.syncProducts());
    ASSERT_TRUE(synced.value);
    EXPECT_EQ(failureText(synced.value->error()), "CacheFailure: Failed to save products to local storage");
    EXPECT_EQ(server.requests().size(), 2);  // stopped before the categories
}

TEST_F(Catalogue, SyncKeepsBothListsAndStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        bool online;
        // Used in the order the sync asks: products first, then categories. A case that stops at
        // the products needs only one.
        QList<ScriptedReply> replies;
        QString failure;
        int products;    // in the box after
        int categories;
    };
    // The box carries over from case to case. The second case raises the products from 3 to 4
    // although its categories fail, and the remaining cases must leave 4 and 2 in place. There is
    // no fallback here: a 502 that getCategories would cover from the cache is reported by the
    // sync.
    const Case cases[] = {
        {"both kept", true,
         {ScriptedReply::json(200, productRows(3)), ScriptedReply::json(200, val(R"([{"id":1},{"id":2}])"))}, "", 3, 2},
        {"categories 502: products stay saved", true,
         {ScriptedReply::json(200, productRows(4)), ScriptedReply::json(502, QJsonObject{})},
         "ServerFailure: Server temporarily unavailable", 4, 2},
        // The link broke under the read: a network error.
        {"products dropped", true, {kDropAll}, "NetworkFailure: Network error: ", 4, 2},
        {"401", true, {ScriptedReply::json(401, QJsonObject{})}, "ServerFailure: Failed to sync products", 4, 2},
        {"offline", false, {}, "NetworkFailure: No internet connection", 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->set(c.online);
        for (const ScriptedReply& r : c.replies) {
            if (r.drop) server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
            else server.enqueue(r);
        }
        const auto got = run(repository.syncProducts());
        server.setHandler({});
        ASSERT_TRUE(got.value);
        // Only the start of the text is compared, because after "Network error: " come the
        // transport's own words.
        if (c.failure.isEmpty()) EXPECT_TRUE(got.value->has_value());
        else EXPECT_TRUE(failureText(got.value->error()).startsWith(c.failure)) << failureText(got.value->error()).toStdString();
        EXPECT_EQ(box("products")->size(), c.products);
        EXPECT_EQ(box("categories")->size(), c.categories);
    }
}

TEST_F(Catalogue, TheBoxFileKeepsTheCatalogueAcrossARestart) {
    answer(200, val(R"({"data":[{"id":1,"title":"Latte","price":70,"images":["/pos-api/images/latte.png"],
        "productSetsOfModifiers":[{"setOfModifier":{"id":13,"title":"Size","min":1,"items":[{"id":222,"title":"Large","price":20}]}}]}]})"));
    const auto online = run(repository.getProducts());
    ASSERT_TRUE(online.value && online.value->has_value());
    // A copy taken before the boxes are closed, so the later comparison has data that does not
    // depend on the box files.
    const QList<ProductModel> fetched = **online.value;

    boxes.store().closeAll();  // the files are read again, as after a restart
    boxes.openBoxes();
    source->set(false);
    // The call goes through the use case with the argument "5", and the whole list still comes
    // back, not just a matching part.
    const auto offline = run(GetProductsUseCase(repository).call(QStringLiteral("5")));
    ASSERT_TRUE(offline.value && offline.value->has_value());
    // Full equality is possible because the answer carries no dates, which the stored form does
    // not bring back.
    EXPECT_EQ(**offline.value, fetched);
    // The relative address was resolved when the list was fetched, so the box holds the complete
    // one and an offline read needs no server address to build it.
    EXPECT_EQ(fetched.first().image, server.baseUrl().resolved(QUrl("/pos-api/images/latte.png")).toString());
}

// ---- the local store ----

TEST_F(Catalogue, LocalStoreKeepsTheLaterOfTwoEqualIdsAndSkipsUnreadableEntries) {
    ProductModel first = productList(1).first();
    ProductModel later = first;
    later.name = "Later";
    local.saveProducts({first, later});
    // Products are stored under their id, so the second of two equal ids overwrites the first and
    // one entry remains.
    ASSERT_EQ(box("products")->keys(), QStringList{"1"});
    EXPECT_EQ(local.getProducts(), QList<ProductModel>{later});

    // Written past the local source, as a price in text form would not get through the model. The
    // read skips this entry and still returns the good one.
    box("products")->put("2", QJsonObject{{"id", "2"}, {"price", "10"}});
    EXPECT_EQ(local.getProducts(), QList<ProductModel>{later});
}

TEST_F(Catalogue, ALargeCacheIsReadInPartsAndJoinedInKeyOrder) {
    cacheProducts(9001);
    // Unreadable rows at the start and the end of the key order, so in different parts.
    box("products")->put("0", QJsonObject{{"id", "0"}, {"price", "10"}});
    // Sorts after the numeric ids as "0" sorts before them, so the skipping is exercised in the
    // first part and in the last one.
    box("products")->put("zz", QJsonObject{{"id", "zz"}, {"price", "10"}});
    const QList<ProductModel> whole = local.getProducts();
    ASSERT_EQ(whole.size(), 9001);
    const auto read = run(local.readProducts());
    ASSERT_FALSE(read.error);
    // The direct read and the read in parts must agree on content and order, so either may be used
    // in place of the other.
    EXPECT_EQ(*read.value, whole);
    // The two unreadable rows are skipped on reading but not deleted: 9001 products and 2 bad rows
    // remain in the box.
    EXPECT_EQ(box("products")->encodedValues().size(), 9003);
    // Kept without the defaults; the category text the rows repeat is held once in a part.
    EXPECT_EQ(*box("products")->get("1000"), QJsonObject({{"id", "1000"}, {"name", "P1000"}, {"price", 1010}, {"categoryId", "1"}}));
    EXPECT_EQ(read.value->at(1).categoryId, "1");
    // Equal addresses mean that both products share one text buffer and not merely equal text.
    // With thousands of rows in few categories this saves a copy for each row.
    EXPECT_EQ(read.value->at(1).categoryId.constData(), read.value->at(2).categoryId.constData());
}

// A catalogue read again from an unchanged box is the list already in memory, not a second
// copy; any write to the box makes the next read decode it afresh.
TEST_F(Catalogue, AnUnchangedCacheIsGivenAgainWithoutASecondCopy) {
    cacheProducts(3000);
    const auto first = run(local.readProducts());
    ASSERT_FALSE(first.error);
    // Every later read, not the second only (an offline till reads the cache at each reload).
    for (const char* read : {"second", "third", "fourth"}) {
        SCOPED_TRACE(read);
        const auto again = run(local.readProducts());
        ASSERT_FALSE(again.error);
        EXPECT_EQ(again.value->size(), 3000);
        // QList shares its data between copies, so an equal address proves that the list was
        // handed out again without decoding.
        EXPECT_EQ(again.value->constData(), first.value->constData());
    }

    ProductModel changed = first.value->first();
    changed.name = "Changed";
    // Written to the box directly and not through the local source. The remembered list must
    // therefore be given up because the box changed, not because saveProducts was called.
    box("products")->put(changed.id, changed.toJson());
    const auto afterPut = run(local.readProducts());
    ASSERT_FALSE(afterPut.error);
    // The first list is still held, so its memory cannot have been reused and a different address
    // really means a new list.
    EXPECT_NE(afterPut.value->constData(), first.value->constData());
    // The entry keeps its id and so its place in the key order; the changed product is still the
    // first.
    EXPECT_EQ(afterPut.value->first().name, "Changed");

    // The ordinary way of saving must drop the remembered list as well.
    local.saveProducts(productList(2));
    const auto afterSave = run(local.readProducts());
    ASSERT_FALSE(afterSave.error);
    EXPECT_EQ(afterSave.value->size(), 2);
}

TEST_F(Catalogue, LocalStoreFailuresAreCacheExceptions) {
    failWrites("categories");
    // thrown takes an exception pointer, so the lambda catches whatever the save throws and
    // returns it. If nothing is thrown, it returns an empty pointer and the checks on type and
    // message fail.
    const Thrown save = thrown([&] {
        try {
            local.saveCategories({CategoryModel{}});
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }());
    EXPECT_EQ(save.type, "CacheException");
    EXPECT_EQ(save.message, "Failed to save categories to local storage");

    // Neither init nor openBoxes is called, which makes this the case of a store that cannot be
    // read at all.
    BoxStoreService closed({dir.filePath("other"), dir.filePath("other-docs")});
    ProductLocalDataSourceImpl unopened(closed);
    try {
        unopened.getProducts();
        // Reached only when the read succeeds. An exception of another type would pass the catch
        // below and fail the test as well.
        ADD_FAILURE() << "no error";
    } catch (const CacheException& e) {
        EXPECT_EQ(e.message(), "Failed to fetch products from local storage");
    }
    ProductRepositoryImpl overClosed(remote, unopened, network);
    source->set(false);
    // A cache that cannot be read must not look like an empty one, which would give the
    // NetworkFailure about no cached products.
    EXPECT_EQ(failureText(run(overClosed.getProducts()).value->error()),
              "CacheFailure: Failed to fetch products from local storage");
}

// ---- the remote source ----

struct ErrorCase {
    const char* name;
    ApiError error;
    const char* type;
    const char* message;
    std::optional<int> status;
};

TEST(CatalogueClient, TransportErrorsBecomeTheirExceptions) {
    // Longer than the texts taken over into a message. The short body "Oops" becomes part of the
    // message, while this one is passed over for the transport's words.
    const QByteArray longText(200, 'x');
    // The main division is whether the request left the till. The same connectionError becomes a
    // NetworkException when it is built by unsent and a TimeoutException otherwise, because the
    // back office may already have acted on a request that was sent. For an HTTP error the wording
    // comes from the answer's message, then a short plain body, then the transport's text, and
    // last "Unknown error"; a 502 has a fixed text whatever the body says.
    const ErrorCase cases[] = {
        // Nothing went: the offline road.
        {"connect time-out", apiError(Kind::connectTimeout, 0, {}, "slow"), "NetworkException", "Request timeout: slow", {}},
        {"certificate", apiError(Kind::badCertificate), "NetworkException", "SSL certificate error", {}},
        {"connection refused", unsent(Kind::connectionError, "refused"), "NetworkException", "Network error: refused", {}},
        {"connection refused, no message", unsent(Kind::connectionError, ""), "NetworkException", "Network error: No connection", {}},
        // It went and no whole answer came.
        {"receive time-out, no message", apiError(Kind::receiveTimeout, 0, {}, ""), "TimeoutException",
         "Request timeout: Unknown error", {}},
        {"send time-out", apiError(Kind::sendTimeout), "TimeoutException", "Request timeout: transport says no", {}},
        {"cancelled after it went", apiError(Kind::cancel), "TimeoutException", "Request cancelled", {}},
        {"connection closed after it went", apiError(Kind::connectionError, 0, {}, "closed"), "TimeoutException",
         "Network error: closed", {}},
        {"other", apiError(Kind::unknown), "TimeoutException", "Network error: transport says no", {}},
        {"401", apiError(Kind::badResponse, 401, R"({"message":"expired"})"), "UnauthorizedException", "Unauthorized: expired", {}},
        {"404", apiError(Kind::badResponse, 404, R"({"message":"gone"})"), "ServerException", "Resource not found: gone", 404},
        {"502", apiError(Kind::badResponse, 502, R"({"message":"x"})"), "ServerException", "Server temporarily unavailable", 502},
        {"500, short text", apiError(Kind::badResponse, 500, "Oops"), "ServerException", "Server error: Oops", 500},
        {"500, text of 200", apiError(Kind::badResponse, 500, longText), "ServerException", "Server error: transport says no", 500},
        {"500, map without message", apiError(Kind::badResponse, 500, "{}"), "ServerException", "Server error: transport says no", 500},
        {"500, map without message or transport words", apiError(Kind::badResponse, 500, "{}", ""), "ServerException",
         "Server error: Unknown error", 500},
        {"500, numeric message", apiError(Kind::badResponse, 500, R"({"message":7})"), "ServerException", "Server error: 7", 500},
        {"500, a list", apiError(Kind::badResponse, 500, "[1]"), "ServerException", "Server error: transport says no", 500},
        {"500, nothing at all", apiError(Kind::badResponse, 500, "", ""), "ServerException", "Server error: Unknown error", 500},
    };
    for (const auto& c : cases) {
        const Thrown t = thrown(transportFailure(c.error, ProductRemoteDataSourceImpl::failureTexts()));
        EXPECT_EQ(t.type, c.type) << c.name;
        EXPECT_EQ(t.message, c.message) << c.name;
        // Only the ServerException cases carry a status. The 401 has a type of its own and leaves
        // the status empty.
        EXPECT_EQ(t.status, c.status) << c.name;
    }
}

// The remote source alone against the scripted server, without boxes or a repository, so that
// exceptions are seen before they are turned into Failures.
class CatalogueWire : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    ProductRemoteDataSourceImpl remote{client};
    void answer(int status, const char* json) { server.enqueue(ScriptedReply::json(status, val(json))); }
};

TEST_F(CatalogueWire, ListAnswersAndTheirFailures) {
    // One row for each outcome: a relative picture that is resolved, a price in text form that
    // costs the row, and a local address that costs only the picture.
    answer(200, R"([{"id":1,"title":"A","images":["media/a.png"]},{"id":2,"price":"x"},{"id":3,"image":"file:///etc/passwd"}])");
    const auto read = run(remote.getProducts());
    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 2);  // the unreadable row skipped
    EXPECT_EQ(read.value->first().image, server.baseUrl().resolved(QUrl("/media/a.png")).toString());
    EXPECT_EQ(read.value->last().image, std::nullopt);  // a local file is never shown

    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* products;    // the message for products
        const char* categories;  // and for categories
    };
    // The connection worked in these cases but the answer is not usable. Both reads wrap the cause
    // in a ServerException; products add the original error to the text and categories do not,
    // which is why there are two columns.
    const Case cases[] = {
        {"201", 201, "[]", "Unexpected error occurred while fetching products: ServerException: Failed to fetch products (Status: 201)",
         "Unexpected error occurred while fetching categories"},
        {"null list", 200, R"({"data":null})",
         "Unexpected error occurred while fetching products: FormatException: Expected a list under \"data\" but got null",
         "Unexpected error occurred while fetching categories"},
        {"a text answer", 200, R"("x")",
         "Unexpected error occurred while fetching products: FormatException: Expected a list answer but got undefined",
         "Unexpected error occurred while fetching categories"},
    };
    for (const auto& c : cases) {
        // One reply is used up by each request, so the same answer is queued again for the
        // categories.
        answer(c.status, c.body);
        Thrown t = thrown(run(remote.getProducts()).error);
        EXPECT_EQ(t.type, "ServerException") << c.name;
        EXPECT_EQ(t.message, c.products) << c.name;
        // The 201 appears in the text only. A status is not set on a wrapped error, in contrast to
        // the 404 below, which keeps its own.
        EXPECT_EQ(t.status, std::nullopt) << c.name;
        answer(c.status, c.body);
        t = thrown(run(remote.getCategories()).error);
        EXPECT_EQ(t.message, c.categories) << c.name;
        EXPECT_EQ(t.status, std::nullopt) << c.name;
    }
    answer(404, R"({"message":"no menu"})");
    const Thrown missing = thrown(run(remote.getCategories()).error);
    EXPECT_EQ(missing.message, "Resource not found: no menu");
    EXPECT_EQ(missing.status, 404);
}

// A price past the deployment cap or below 0 is refused like a price that is no number: the row
// is skipped and counted. A modifier's goes with its group, which leaves the product unavailable.
TEST_F(CatalogueWire, HostilePricesAreSkippedAndCounted) {
    // Read from the config, so the rows move with the cap. It has to print as a plain whole
    // number, because ".01" is appended to make the smallest excess.
    const QByteArray cap = QByteArray::number(config::kMaxPrice);
    struct Row {
        const char* name;
        QByteArray price;
        bool kept;
    };
    const Row rows[] = {
        {"free", "0", true},
        {"at the cap", cap, true},
        {"a cent past the cap", cap + ".01", false},
        {"1e308", "1e308", false},
        {"the same written out in 309 digits", "1" + QByteArray(308, '0'), false},
        {"negative", "-5", false},
        {"a negative cent", "-0.01", false},
    };
    // Put together as text because the spelling of the numbers matters. A QJsonValue would hold
    // the price of 309 digits as a double and write it out differently.
    QByteArray body = "[";
    int id = 0;
    QStringList kept;
    for (const Row& row : rows) {
        // The counter is raised before use, so the rows get ids 1 to 7 and only 1 and 2 are
        // expected back. Each ends with a comma, which the product appended after the loop relies
        // on.
        body += QByteArray(R"({"id":)") + QByteArray::number(++id) + R"(,"title":")" + row.name + R"(","price":)" + row.price + "},";
        if (row.kept) kept << QString::number(id);
    }
    // The bad price sits in a modifier of the first group; the product's own price and the second
    // group are good. This separates losing a group from losing the row.
    body += R"({"id":90,"title":"Gold latte","price":70,"productSetsOfModifiers":[{"id":5,"title":"Syrup","items":)"
            R"([{"id":51,"title":"Gold","price":1e308}]},{"id":6,"title":"Milk","items":[{"id":61,"title":"Oat","price":15}]}]}])";
    kept << QStringLiteral("90");
    ScriptedReply reply = ScriptedReply::json(200, QJsonArray{});
    // Replaces the empty list made above, so the server sends the hand-written bytes unchanged.
    reply.body = body;
    server.enqueue(reply);

    // Has to exist before the read, because the counts are checked through the log lines written
    // during it.
    test::LogCapture log;
    const auto read = run(remote.getProducts());
    ASSERT_TRUE(read.value) << thrown(read.error).message.toStdString();
    QStringList ids;
    for (const ProductModel& p : *read.value) ids << p.id;
    EXPECT_EQ(ids, kept);
    // Seven priced rows and the latte make eight; the five marked as not kept are counted. The
    // latte is not one of them, although a group of it was dropped.
    EXPECT_TRUE(log.contains(QStringLiteral("skipped 5 unparsable products out of 8")));
    EXPECT_TRUE(log.contains(QStringLiteral("Expected a price from 0 to %1 under \"price\" but got 1e+308").arg(cap)));
    const ProductModel& latte = read.value->last();
    // The product stays in the list but cannot be sold, since a choice it should offer is missing.
    EXPECT_FALSE(latte.isAvailable);
    ASSERT_TRUE(latte.modifierGroups);
    ASSERT_EQ(latte.modifierGroups->size(), 1);
    EXPECT_EQ(latte.modifierGroups->first().name, "Milk");

    // The product card refuses the same prices.
    answer(200, R"({"data":{"title":"Latte","price":1e308}})");
    // A list can skip a row, but a card is a single record, so the refused price fails the whole
    // request.
    EXPECT_EQ(thrown(run(remote.getProductDetails("7")).error).type, "ServerException");
}

TEST_F(CatalogueWire, DetailsGoToOneEscapedSegment) {
    answer(200, R"({"data":{"title":"Latte","images":[{"url":"/p/l.png"}],"price":70,"composition":[{"name":"Milk","netto":200,"brutto":230}]}})");
    // The id holds a slash and a question mark. Unescaped, they would add a path segment and begin
    // a query, and a different address would be asked.
    const auto card = run(remote.getProductDetails(QStringLiteral("a/b?c")));
    ASSERT_TRUE(card.value) << thrown(card.error).message.toStdString();
    EXPECT_EQ(card.value->images, QList<QString>{server.baseUrl().resolved(QUrl("/p/l.png")).toString()});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/pos-api/products/a%2Fb%3Fc/detail");
    EXPECT_TRUE(server.requests().at(0).query.isEmpty());

    answer(200, R"({"data":[1]})");
    // The data is a list where a map is needed. The message for cards is general, as for
    // categories, and does not name the cause.
    EXPECT_EQ(thrown(run(remote.getProductDetails("7")).error).message, "Unexpected error occurred while fetching product details");
    // Percent-escaping leaves dots as they are, so this id would act as a step up in the path. It
    // is refused before a request is made.
    EXPECT_EQ(thrown(run(remote.getProductDetails("..")).error).type, "ValidationException");
    EXPECT_EQ(server.requests().size(), 2);  // nothing sent for ".."
}

}  // namespace
