#pragma once

#include "core/network/network_info_service.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/product_model.h"
#include "data/models/ticket_model.h"
#include "data/repositories/product_repository.h"
#include "services/session/shift_hold.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class ImageCache;
class OfflineBookingSource;
class OfflineTableSource;
class ProductLocalDataSource;
class TicketLocalDataSource;
class TicketRemoteDataSource;
class TicketRepository;

// The state of one step of the offline preparation.
enum class SyncStatus { idle, syncing, success, error };

struct OfflineSyncState {
    SyncStatus productsStatus = SyncStatus::idle;
    SyncStatus categoriesStatus = SyncStatus::idle;
    SyncStatus ticketsStatus = SyncStatus::idle;
    SyncStatus tablesStatus = SyncStatus::idle;
    SyncStatus bookingsStatus = SyncStatus::idle;
    SyncStatus imagesStatus = SyncStatus::idle;
    std::optional<QString> errorMessage;
    double overallProgress = 0.0;
    bool isSyncing = false;

    // Every step, images included, succeeded.
    bool isComplete() const;
    // The failed steps in run order ("products", "categories", "tickets", "tables", "bookings");
    // the images step is never listed.
    QStringList failedSteps() const;

    bool operator==(const OfflineSyncState&) const = default;
};

// Where the preparation takes its stores and services from. Each is asked for at the step that
// uses it, so a source registered later is seen.
struct OfflineSyncSources {
    std::function<NetworkInfoService&()> network;
    // The catalogue's steps go through the repository the products tab loads with, so a login
    // fetches the catalogue once; the pictures step reads the boxes.
    std::function<ProductRepository&()> catalogue;
    std::function<ProductLocalDataSource&()> productLocal;
    std::function<TicketRemoteDataSource&()> ticketRemote;
    std::function<TicketLocalDataSource&()> ticketLocal;
    std::function<OfflineTableSource&()> tables;
    std::function<OfflineBookingSource&()> bookings;
    std::function<TicketRepository&()> repository;
    std::function<ImageCache&()> images;
    // Asked before pending changes are sent; empty: they go whenever the till is online.
    SalesGate salesGate = {};
};

// The service locator's; the table and booking steps fail while their sources are not registered.
OfflineSyncSources locatorOfflineSyncSources();

// Pulls the catalogue, tickets, tables, bookings and pictures into the local stores and
// sends pending changes. `context` is the calling screen: once it is gone, pictures are skipped.
class OfflineSyncNotifier : public state::StateNotifier<OfflineSyncState> {
public:
    static constexpr qint64 kWeekSeconds = 604800;

    explicit OfflineSyncNotifier(OfflineSyncSources sources);
    ~OfflineSyncNotifier() override;

    // Every step with per-step status and progress; one run at a time (with quickSync).
    QCoro::Task<void> fullOfflineSync(QPointer<QObject> context);
    // Catalogue and tickets, then the pictures in the background; only online and when idle.
    QCoro::Task<void> quickSync(QPointer<QObject> context);
    // Starts the replay of pending tickets when online (a back office held unreachable is asked
    // first) and the sales gate, asked while some wait, lets them go; never throws.
    QCoro::Task<void> syncPendingChanges();

private:
    template <class Change>
    void publish(Change change);

    // The catalogue's steps; what they kept is given to the pictures of a quick sync.
    QCoro::Task<void> syncProducts(ProductRepository::Take take);
    QCoro::Task<void> syncCategories(ProductRepository::Take take);
    template <class T>
    QCoro::Task<void> syncList(SyncStatus OfflineSyncState::*status, QString step, QString what,
                               std::function<QCoro::Task<Result<QList<T>>>()> keep, QList<T>& kept);
    QCoro::Task<void> syncTickets();
    QCoro::Task<void> syncTables();
    QCoro::Task<void> syncBookings();
    QCoro::Task<void> syncImages(QPointer<QObject> context);
    // Stores the fetched tickets, keeping pending copies that must not be overwritten; the count stored.
    int storeTickets(const QList<TicketModel>& fetched);
    void setStatus(SyncStatus OfflineSyncState::*field, SyncStatus status);
    void setProgress(double progress);

    OfflineSyncSources _sources;
    QList<ProductModel> _keptProducts;
    QList<CategoryModel> _keptCategories;
    Logger _log{QStringLiteral("OfflineSyncService")};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<OfflineSyncNotifier> offlineSyncProvider;

// The platform's connectivity events for the listener below; its own handle, not the one of
// NetworkInfoService.
extern const state::Provider<ConnectivitySource> connectivityEventsProvider;

// Sends pending changes on every connectivity event that lists a connection (an event equal
// to the one before is skipped) and every 15 s, through the notifier of offlineSyncProvider
// read from the container at that moment. Neither ever stops while the container lives.
class OfflineSyncService : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 15 * 1000;

    OfflineSyncService(state::ProviderContainer& container, ConnectivitySource& events);

    // Starts the listener of the container once; later calls do nothing, and so does a call
    // where start-up made no ticket repository (a view loaded on its own).
    static void initConnectivityListener(state::ProviderContainer& container);

private:
    void onEvent(const QList<ConnectionKind>& kinds);
    void deliver();

    state::ProviderContainer& _container;
    std::optional<QList<ConnectionKind>> _lastEvent;
    std::unique_ptr<AppTimer> _timer;
    Logger _log{QStringLiteral("OfflineSyncService")};
};

extern const state::Provider<OfflineSyncService> offlineSyncListenerProvider;

// Runs the full preparation for a button and tells the outcome: nothing when another run was
// going or the screen is gone, else "sync.syncComplete" or the error "sync.offlineSyncFailed".
QCoro::Task<void> startOfflineSync(QPointer<QObject> context, state::ProviderContainer& container);

}  // namespace quenla
