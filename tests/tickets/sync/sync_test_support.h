/*
 * Stands in for the outside of an offline sync run, so a test can decide what each step gives and
 * then see what it left behind. The fakes answer from public fields, fail when a flag is set or a
 * scripted value is empty, and keep what was saved or asked for. The fixture joins them to real
 * ticket stores in a temporary folder and hands them out through `sources()`. Scripting goes
 * through the fixture's members before or during a run, and the same members are read afterwards.
 * `SetUp` has to come first, because the network, client, remote and repositories are null until
 * then.
 */
#pragma once

#include "core/errors/exceptions.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/offline/floor_and_booking_sources.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "presentation/providers/offline_sync_provider.h"
#include "services/images/image_cache.h"
#include "support/fake_clock.h"
#include "tickets/repository/ticket_repository_test_support.h"

#include <QCoroTimer>

#include <chrono>

namespace quenla::test {

// Lets other work run while a fetch waits, so a second call can meet a run in progress.
inline QCoro::Task<void> shortPause(int ms = 20) {
    // The wait ends through a Qt timer, so an event loop has to be turning, as it does inside
    // `QCoro::waitFor`.
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await std::move(pause);
}

class FakeProductRemote final : public ProductRemoteDataSource {
public:
    QCoro::Task<QList<ProductModel>> getProducts() override {
        // The pause comes before the flag and the list are read, so a change made while the fetch
        // waits still counts for that fetch.
        co_await shortPause(pauseMs);
        if (failProducts) throw ServerException(QStringLiteral("products down"), 500);
        QList<ProductModel> copy = products;  // co_return of a member would move it
        co_return copy;
    }
    QCoro::Task<QList<CategoryModel>> getCategories() override {
        if (failCategories) throw NetworkException(QStringLiteral("categories unreachable"));
        QList<CategoryModel> copy = categories;  // co_return of a member would move it
        co_return copy;
    }
    // With no `co_` keyword this is a plain function, so the throw leaves the call itself and not
    // the awaited task.
    QCoro::Task<ProductDetailsModel> getProductDetails(QString) override { throw StateError(QStringLiteral("unused")); }

    QList<ProductModel> products;
    QList<CategoryModel> categories;
    bool failProducts = false;
    bool failCategories = false;
    int pauseMs = 20;
};

class FakeProductLocal final : public ProductLocalDataSource {
public:
    QList<ProductModel> getProducts() override { return products; }
    QList<CategoryModel> getCategories() override { return categories; }
    // A save replaces the whole list, and the next `getProducts` returns exactly that list.
    void saveProducts(const QList<ProductModel>& list) override { products = list; }
    void saveCategories(const QList<CategoryModel>& list) override { categories = list; }

    QList<ProductModel> products;
    QList<CategoryModel> categories;
};

class FakeTables final : public OfflineTableSource {
public:
    QCoro::Task<QList<QJsonObject>> getTables() override {
        // The hook runs before `fail` and `rows` are read, so it can change the outcome of the
        // very fetch that called it.
        if (onFetch) onFetch();
        if (fail) throw ServerException(QStringLiteral("tables down"), 503);
        QList<QJsonObject> copy = rows;  // co_return of a member would move it
        co_return copy;
    }
    void saveTables(const QList<QJsonObject>& tables) override { saved = tables; }

    QList<QJsonObject> rows{QJsonObject{{"id", "t1"}}, QJsonObject{{"id", "t2"}}};
    // Empty until a save happens, which tells "never saved" from "saved an empty list".
    std::optional<QList<QJsonObject>> saved;
    bool fail = false;
    std::function<void()> onFetch;
};

class FakeBookings final : public OfflineBookingSource {
public:
    QCoro::Task<QList<QJsonObject>> getBookings(QDateTime start, QDateTime end) override {
        // Recorded ahead of the failure check, so a failed fetch leaves its span too.
        spans << std::make_pair(start, end);
        if (fail) throw NetworkException(QStringLiteral("bookings unreachable"));
        QList<QJsonObject> copy = rows;  // co_return of a member would move it
        co_return copy;
    }
    void saveBookings(const QList<QJsonObject>& bookings) override {
        // Throws before the assignment, so `saved` keeps what an earlier save put there.
        if (failSave) throw CacheException(QStringLiteral("Failed to save bookings to local storage"));
        saved = bookings;
    }

    QList<QJsonObject> rows{QJsonObject{{"id", "b1"}}};
    std::optional<QList<QJsonObject>> saved;
    QList<std::pair<QDateTime, QDateTime>> spans;
    bool fail = false;
    bool failSave = false;
};

class RecordingImages final : public ImageCache {
public:
    QCoro::Task<void> cacheImage(QString address) override {
        // Nothing is fetched; addresses stay in call order, repeats included.
        addresses << address;
        co_return;
    }
    QStringList addresses;
};

// The repository with its replay and pending count scripted.
class ScriptedReplayRepo final : public TicketRepositoryImpl {
public:
    using TicketRepositoryImpl::TicketRepositoryImpl;

    // Fails in two ways: `countThrows` raises an exception and wins over `count`, while an empty
    // `count` comes back as a failure inside the `Result`.
    QCoro::Task<Result<int>> getPendingSyncCount() override {
        ++countCalls;
        if (countThrows) throw CacheException(QStringLiteral("Failed to read local storage"));
        if (!count) co_return std::unexpected(CacheFailure(QStringLiteral("no count")));
        co_return *count;
    }
    QCoro::Task<Result<int>> syncPendingTickets() override {
        // Counted before the pause, so a second call that slips in during the wait shows at once
        // as 2.
        ++replayCalls;
        co_await shortPause();
        if (replayThrows) throw StateError(QStringLiteral("replay broke"));
        if (!replay) co_return std::unexpected(NetworkFailure(QStringLiteral("offline")));
        co_return *replay;
    }

    // Zero is a success with nothing pending; a test resets the optional to get a failure.
    std::optional<int> count = 0;
    std::optional<int> replay = 0;
    bool countThrows = false;
    bool replayThrows = false;
    int countCalls = 0;
    int replayCalls = 0;
};

// Real ticket stores in a temporary folder, the ticket client against a scripted peer, hand
// connectivity and fakes for the rest.
class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here leaves `SetUp` early and skips the test body, but `TearDown` still
        // runs.
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
        auto source = std::make_unique<HandConnectivity>();
        // The plain pointer is taken before the move gives ownership to `network`; it is valid as
        // long as `network` lives.
        connectivity = source.get();
        network = std::make_unique<NetworkInfoService>(std::move(source));
        network->init();
        catalogue = std::make_unique<ProductRepositoryImpl>(productRemote, productLocal, *network);
        client = std::make_unique<ApiClient>(settingsFor(server.baseUrl()));
        remote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        repo = std::make_unique<ScriptedReplayRepo>(fixedOwner, local, *network, queue, *remote);
    }
    void TearDown() override { boxes.store().closeAll(); }

    OfflineSyncSources sources() {
        // The lambdas look the members up when called, so a test that swaps `repo` or `catalogue`
        // is followed. They capture `this`, so the result must not outlive the fixture.
        return OfflineSyncSources{
            [this]() -> NetworkInfoService& { return *network; },
            [this]() -> ProductRepository& { return *catalogue; },
            [this]() -> ProductLocalDataSource& { return productLocal; },
            [this]() -> TicketRemoteDataSource& { return *remote; },
            [this]() -> TicketLocalDataSource& { return local; },
            [this]() -> OfflineTableSource& { return tables; },
            [this]() -> OfflineBookingSource& { return bookings; },
            [this]() -> TicketRepository& { return *repo; },
            [this]() -> ImageCache& { return images; },
        };
    }

    // Number and creation time are fixed, so tickets built from the same arguments have the same
    // content. An empty comment leaves the field as the model made it.
    static TicketModel ticket(const QString& uuid, TicketStatus status, const QString& comment = {}) {
        TicketModel t;
        t.uuid = uuid;
        t.number = QStringLiteral("12");
        t.status = status;
        t.createdAt = QStringLiteral("2024-05-01T09:00:00.000Z");
        if (!comment.isEmpty()) t.comment = comment;
        return t;
    }

    FakeClock clock;
    // Order matters from here on: `boxes` builds its paths from `dir`, and `local` and `queue` are
    // built on `boxes`. Destruction runs in reverse, so `repo` goes before the client and network
    // it was given.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource local{boxes};
    OperationQueueBox queue{boxes};
    HandConnectivity* connectivity = nullptr;
    std::unique_ptr<NetworkInfoService> network;
    ScriptedHttpServer server;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TicketRemoteDataSourceImpl> remote;
    std::unique_ptr<ScriptedReplayRepo> repo;
    FakeProductRemote productRemote;
    FakeProductLocal productLocal;
    std::unique_ptr<ProductRepositoryImpl> catalogue;
    FakeTables tables;
    FakeBookings bookings;
    RecordingImages images;
};

}  // namespace quenla::test
