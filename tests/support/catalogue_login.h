#pragma once

#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "core/utils/detached_task.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "prefs/preferences_store.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/product_provider.h"
#include "services/images/image_cache.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/ui_lateness.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

// The catalogue at login as the till takes it, in this process: the products tab loads it through
// the catalogue state and the home screen's quick sync keeps it for offline work, both over the
// repository and the stores the till uses, against the demo back office holding a large shop's
// products. The catalogue test and the benchmark drive it.
namespace quenla::test {

// A line of /proc/self/status in KiB; -1 when it cannot be read.
inline qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The peak resident size starts again from the resident size now.
inline bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Runs the event loop until `done` holds or `boundMs` passed; whether it holds.
inline bool runLoopUntil(const std::function<bool()>& done, int boundMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    check.start(20);
    if (!done()) loop.exec();
    return done();
}

class CatalogueLogin {
public:
    static inline const QString kToken = QStringLiteral("catalogue-login-access-token");

    struct Figures {
        bool ended = false;  // the load and the quick sync ended within the bound
        double longestGapMs = 0;
        qint64 peakGrowthKiB = 0;
        int productReads = 0;  // GET /products the back office answered
    };

    // Starts the demo back office with `products` products of a large shop besides its menu.
    bool start(int products) {
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        if (!backoffice.start()) return false;
        backoffice.hook("POST", QStringLiteral("catalogue"), QJsonObject{{"generate", products}});
        ApiSettings settings = settingsFor(backoffice.baseUrl());
        settings.receiveTimeoutMs = 60000;  // a machine busy with other work
        client = std::make_unique<ApiClient>(settings);
        client->setupAuthInterceptor(tokens, cutOff);
        boxes.init();
        boxes.openBoxes();
        network.init();
        remote = std::make_unique<ProductRemoteDataSourceImpl>(*client);
        repository = std::make_unique<ProductRepositoryImpl>(*remote, local, network);
        getProducts = std::make_unique<GetProductsUseCase>(*repository);
        getCategories = std::make_unique<GetCategoriesUseCase>(*repository);
        ticketRemote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        catalogue = std::make_unique<ProductNotifier>(
            ProductNotifier::Sources{getProducts.get(), getCategories.get(), &preferences, &pictures});
        OfflineSyncSources sources = locatorOfflineSyncSources();
        sources.network = [this]() -> NetworkInfoService& { return network; };
        sources.catalogue = [this]() -> ProductRepository& { return *repository; };
        sources.productLocal = [this]() -> ProductLocalDataSource& { return local; };
        sources.ticketRemote = [this]() -> TicketRemoteDataSource& { return *ticketRemote; };
        sources.ticketLocal = [this]() -> TicketLocalDataSource& { return ticketLocal; };
        sources.images = [this]() -> ImageCache& { return pictures; };
        sync = std::make_unique<OfflineSyncNotifier>(sources);
        return true;
    }

    // The home screen opens: the products tab loads the categories and the products, the quick
    // sync starts after its first frame. Until both ended or `boundMs` passed.
    Figures run(int boundMs) {
        backoffice.hook("POST", QStringLiteral("requests/clear"));
        Figures figures;
        const qint64 residentBefore = statusKiB("VmRSS:");
        const bool peakReset = resetPeakMemory();
        {
            UiLateness lateness;
            startDetached(catalogue->loadCategories(&screen), QStringLiteral("login: categories"));
            startDetached(catalogue->loadProducts(&screen), QStringLiteral("login: products"));
            QTimer::singleShot(0, &screen, [this] { startDetached(sync->quickSync(&screen), QStringLiteral("login: quick sync")); });
            figures.ended = runLoopUntil(
                [this] {
                    return !catalogue->state().isLoading && !catalogue->state().allProducts.isEmpty() &&
                           !catalogue->state().viewPending &&
                           sync->state().productsStatus != SyncStatus::idle && !sync->state().isSyncing;
                },
                boundMs);
            figures.longestGapMs = lateness.longestGapMs();
        }
        figures.peakGrowthKiB = peakReset ? statusKiB("VmHWM:") - residentBefore : -1;
        for (const QJsonValue& request : backoffice.hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (request["method"] == QLatin1String("GET") && request["path"] == QLatin1String("/products")) ++figures.productReads;
        return figures;
    }

    ~CatalogueLogin() {
        sync.reset();
        catalogue.reset();
        boxes.store().closeAll();
    }

    class Signed final : public TokenProvider {
    public:
        QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return QStringLiteral("demo-institution"); }
        QCoro::Task<std::optional<QString>> getAccessToken() override { co_return kToken; }
        QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return QStringLiteral("demo-device"); }
        QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return 1; }
        QCoro::Task<bool> refreshToken() override { co_return false; }
        QCoro::Task<void> endSession() override { co_return; }
    };
    class AlwaysOnline final : public ConnectivitySource {
    public:
        QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
    };
    class NoPictures final : public ImageCache {
    public:
        QCoro::Task<void> cacheImage(QString) override { co_return; }
    };

    BackofficeProcess backoffice;
    Signed tokens;
    SessionCutOff cutOff;
    std::unique_ptr<ApiClient> client;
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    NetworkInfoService network{std::make_unique<AlwaysOnline>()};
    std::unique_ptr<ProductRemoteDataSourceImpl> remote;
    ProductLocalDataSourceImpl local{boxes};
    std::unique_ptr<ProductRepositoryImpl> repository;
    std::unique_ptr<GetProductsUseCase> getProducts;
    std::unique_ptr<GetCategoriesUseCase> getCategories;
    prefs::MemoryPreferencesStore preferences;
    NoPictures pictures;
    std::unique_ptr<ProductNotifier> catalogue;
    std::unique_ptr<TicketRemoteDataSourceImpl> ticketRemote;
    TicketLocalDataSource ticketLocal{boxes};
    std::unique_ptr<OfflineSyncNotifier> sync;
    QObject screen;
};

}  // namespace quenla::test
