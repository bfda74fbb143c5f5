/*
 * Builds the till's object graph inside the process-wide service locator, from stores that
 * start-up has already opened and hands in. Registrations are either ready objects or factories
 * that run on first use and fetch what they need from the locator at that moment, so a factory may
 * depend on a type registered further down. The exception is the authorisation step in the middle,
 * which creates the HTTP client and the sign-in services during setup and so needs their own
 * dependencies registered above it. Requests flow from use cases through repositories to remote
 * and local data sources, which share one client, one box store and one view of the network.
 * Without a box store the local half of that graph is left out, and with it the catalogue, tables,
 * bookings and tickets.
 */
#include "composition/dependency_injection.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/utils/logger.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/datasources/local/pos_terminal_local_datasource.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/delivery_repository.h"
#include "data/repositories/qr_repository.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/offline/offline_booking_adapter.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/repositories/booking_repository.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "data/datasources/offline/offline_table_adapter.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/repositories/table_repository.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "services/auth/auth_service.h"
#include "services/auth/offline_pin.h"
#include "services/auth/pin_confirmation.h"
#include "services/printing/pos_printer_service.h"
#include "services/session/session_service.h"
#include "services/session/shift_hold.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/institution_cache_cleaner.h"
#include "services/storage/storage_service.h"
#include "services/terminals/pos_terminal_service.h"
#include "services/websocket/websocket_service.h"

#include <QJsonObject>

#include <stdexcept>

namespace quenla {

namespace {

const Logger kServiceLocatorLog(QStringLiteral("ServiceLocator"));

// The institution-switch callback of AuthService: the cache cleaner, once it is registered.
QCoro::Task<void> switchToInstitution(qint64 institutionId) {
    // The cleaner is looked up on each call and not captured, because AuthService receives this
    // function during setup, before the cleaner is registered. Without a box store the cleaner is
    // never registered by the setup below, and a switch then ends in the StateError.
    auto& locator = serviceLocator();
    if (!locator.isRegistered<InstitutionCacheCleaner>())
        throw StateError(QStringLiteral("InstitutionCacheCleaner is not registered"));
    // Nothing is awaited in this body, so the cleaner's call has returned before the caller gets
    // the task. An exception from it, like the StateError above, is kept in the task and surfaces
    // when the caller awaits it.
    locator.get<InstitutionCacheCleaner>().switchToInstitution(institutionId);
    // The co_return is what makes this function a coroutine; without it there would be no Task to
    // return.
    co_return;
}
// The owner record of the till, read afresh from the stores on every call. The secure
// store's errors reach the caller.
QCoro::Task<QJsonObject> currentOwnerRecord() {
    const StorageService& storage = serviceLocator().get<StorageService>();
    const std::optional<QString> token = storage.getInstitutionToken();
    const std::optional<qint64> cashRegister = storage.getCashRegisterId();
    const std::optional<QString> user = storage.getUserId();
    // The user id is stored as text and goes into the record only if it reads as a decimal number:
    // "42" gives 42, while "u42" or an empty text leaves isNumber false. With no stored user the
    // conversion is skipped and isNumber keeps its initial false, so the 0 in staff never passes
    // for a real id.
    bool isNumber = false;
    const qint64 staff = user ? user->toLongLong(&isNumber, 10) : 0;
    // All three keys are present in every record. A missing value is written as JSON null, which a
    // default QJsonValue is; an undefined value would drop the key instead, and records could then
    // differ in shape as well as in content.
    QJsonObject owner{{QStringLiteral("institution"), token ? QJsonValue(*token) : QJsonValue()},
                      {QStringLiteral("cashRegisterId"), cashRegister ? QJsonValue(*cashRegister) : QJsonValue()},
                      {QStringLiteral("staffId"), isNumber ? QJsonValue(staff) : QJsonValue()}};
    co_return owner;
}

// Who sells now and in which shift, as the session holds them.
QString currentSaleScope() {
    // Makes a text key out of the staff id and the shift id, with "-" for whatever is absent.
    // Staff 7 in shift 12 gives "staff:7|shift:12", the same person with no shift open gives
    // "staff:7|shift:-", and no session at all gives "staff:-|shift:-". Two calls give equal texts
    // only while both parts stay the same, so keep the format stable if keys made earlier are to
    // match.
    const std::optional<SessionContext>& session = serviceLocator().get<SessionService>().currentSession();
    if (!session) return QStringLiteral("staff:-|shift:-");
    return QStringLiteral("staff:%1|shift:%2")
        .arg(session->user.id)
        .arg(session->shift ? QString::number(session->shift->id) : QStringLiteral("-"));
}

// Asks the back office while the till holds it unreachable; nothing once the client is gone.
QCoro::Task<void> probeBackOffice(std::weak_ptr<ApiClient> client) {
    // The weak pointer is taken by value, so the coroutine keeps its own copy while suspended.
    // Locking it gives a strong reference that lasts until the probe has finished, so the client
    // cannot be destroyed halfway through the await; if it has already gone, the task completes
    // without asking anything.
    if (const std::shared_ptr<ApiClient> alive = client.lock()) co_await alive->probe();
}

// A booking use case over the booking repository.
template <class UseCase>
void registerBookingUseCase(locator::Locator& sl) {
    // The use case type has to be named at the call, since it appears in no parameter and cannot
    // be deduced. Each type gets one instance of its own, and all of them work on the same
    // BookingRepository, fetched when the use case is first asked for.
    sl.registerLazySingleton<UseCase>([] { return std::make_shared<UseCase>(serviceLocator().get<BookingRepository>()); });
}
}  // namespace

// Needs an open preferences store and an open secure store; the box store, the connectivity source
// and the runner calculator may be absent, and each absence has its own branch below. Start-up
// takes a registered PreferencesStore as the sign that this has already run, and skips the call
// then.
void setupDependencyInjection(const DependencyInputs& inputs) {
    locator::Locator& sl = serviceLocator();

    // 1. Eager registrations, in this order.
    if (!inputs.preferences) throw std::runtime_error("the preferences store is not open");
    // Both checks stand before the first registration, so a refused call leaves the locator
    // exactly as it was.
    if (!inputs.secureStore) throw std::runtime_error("the secure store is not open");
    // The two stores go in first because StorageService and OfflinePin fetch them from the
    // locator, and both are created before this function returns.
    sl.registerSingleton<prefs::PreferencesStore>(inputs.preferences);        // 1
    sl.registerSingleton<securestore::SecureStore>(inputs.secureStore);       // 2
    if (inputs.boxes) {                                                       // 3
        // The box store comes in as a plain pointer that this function does not own, so the shared
        // pointer gets a deleter that does nothing. With the default deleter, dropping the
        // registration would delete an object that belongs to someone else.
        sl.registerSingleton<BoxStoreService>(std::shared_ptr<BoxStoreService>(inputs.boxes, [](BoxStoreService*) {}));
    }
    // Start-up passes a source whose platform backend starts only after the first frame. When none
    // is given, the platform source is made here directly.
    auto network = std::make_shared<NetworkInfoService>(                      // 4
        inputs.connectivitySource ? inputs.connectivitySource() : std::make_unique<PlatformConnectivitySource>());
    // Initialised before it is registered, so nobody can fetch it from the locator in an
    // unprepared state.
    network->init();
    sl.registerSingleton<NetworkInfoService>(network);

    // 2. Core services, created on first use, in this order:
    //    5 ApiClient, 6 StorageService (secure store, preferences), 7 OfflinePin,
    //    8 AuthService (ApiClient, StorageService, the institution-switch callback, OfflinePin),
    //    9 SessionCutOff.
    sl.registerLazySingleton<ApiClient>([network] {
        // Client and network service are tied together here, in the factory, so the client is
        // never handed out without these links. The factory holds the network service by shared
        // pointer and does not need to look it up.
        auto client = std::make_shared<ApiClient>();
        // These two signals carry the outcome of requests to the network service, which therefore
        // learns about the back office from ordinary traffic as well as from probes. Qt drops the
        // connections when either object is destroyed.
        QObject::connect(client.get(), &ApiClient::answered, network.get(), &NetworkInfoService::backOfficeAnswered);
        QObject::connect(client.get(), &ApiClient::unreachable, network.get(), &NetworkInfoService::backOfficeUnreachable);
        // The probe gets a weak pointer, so handing it to the network service does not prolong the
        // client's life. A strong one would let a stored probe keep the client alive.
        network->setProbe([weak = std::weak_ptr<ApiClient>(client)] { return probeBackOffice(weak); });
        return client;
    });
    sl.registerLazySingleton<StorageService>([] {
        auto& locator = serviceLocator();
        return std::make_shared<StorageService>(locator.get<securestore::SecureStore>(),
                                                locator.get<prefs::PreferencesStore>());
    });
    sl.registerLazySingleton<OfflinePin>([] {
        // The PIN goes to the secure store through its own wrapper and not through StorageService,
        // so the two classes share the underlying store but not each other.
        return std::make_shared<OfflinePin>(PinSecureStore(serviceLocator().get<securestore::SecureStore>()));
    });
    sl.registerLazySingleton<AuthService>([] {
        auto& locator = serviceLocator();
        // The switch callback is passed as a function and runs only when an institution changes,
        // which is why AuthService can be built while the cleaner is still unregistered.
        return std::make_shared<AuthService>(locator.get<ApiClient>(), locator.get<StorageService>(),
                                             switchToInstitution, locator.get<OfflinePin>());
    });
    sl.registerLazySingleton<SessionCutOff>([] { return std::make_shared<SessionCutOff>(); });
    // 3. Attach the authorisation interceptor, which creates the five above.
    ApiClient& api = sl.get<ApiClient>();
    // Fetching AuthService creates StorageService and OfflinePin along with it, since its factory
    // asks for both. Whatever these factories look up must stay registered above this point.
    AuthService& auth = sl.get<AuthService>();
    // AuthService needs the client in its constructor and the client needs AuthService for its
    // interceptor, so the circle is closed in a second step, once both exist. Doing it here,
    // before any data source can be created, means that each of them receives a client that
    // already has the interceptor.
    api.setupAuthInterceptor(auth, sl.get<SessionCutOff>());
    // 4. Further services, created on first use: 10 WebSocketService, 11 SessionService,
    //    12 PosPrinterService, 13 PosTerminalService.
    sl.registerLazySingleton<WebSocketService>([] { return std::make_shared<WebSocketService>(); });   // 10
    sl.registerLazySingleton<SessionService>(                                                          // 11
        [] { return std::make_shared<SessionService>(serviceLocator().get<StorageService>()); });
    sl.registerLazySingleton<PosPrinterService>([] { return std::make_shared<PosPrinterService>(); });  // 12
    sl.registerLazySingleton<PosTerminalService>([] { return std::make_shared<PosTerminalService>(); });  // 13
    // 5-9. Remote data sources 14-26, local data sources 27-32, InstitutionCacheCleaner 33,
    //    repositories 34-39 and the use cases, each subsystem adding its own in this order.
    sl.registerLazySingleton<SessionRemoteDataSource>(                                                 // 20
        [] { return std::make_shared<SessionRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    // Registered under the interface, with the Impl class named only in the factory. The locator
    // finds services by the registered type, so callers must ask for the interface. The remote
    // sources from here to the delivery client need no box store and are available without one.
    sl.registerLazySingleton<StaffShiftRemoteDataSource>(                                              // 22
        [] { return std::make_shared<StaffShiftRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<ProductRemoteDataSource>(
        [] { return std::make_shared<ProductRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<TicketRemoteDataSource>(                                                  // 23
        [] { return std::make_shared<TicketRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<ReceiptTemplateRemoteDataSource>(
        [] { return std::make_shared<ReceiptTemplateRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<LoyaltyRemoteDataSource>(
        [] { return std::make_shared<LoyaltyRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<PaymentMethodRemoteDataSource>(
        [] { return std::make_shared<PaymentMethodRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<ClientRemoteDataSource>(
        [] { return std::make_shared<ClientRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<TransactionRemoteDataSource>(
        [] { return std::make_shared<TransactionRemoteDataSourceImpl>(serviceLocator().get<ApiClient>()); });
    // Online orders: the QR client and its repository.
    sl.registerLazySingleton<QrRemoteDatasource>(
        [] { return std::make_shared<QrRemoteDatasource>(serviceLocator().get<ApiClient>()); });
    // This factory runs once, so whether acceptances go to disk or stay in memory is settled when
    // the repository is first asked for and is not tried again later.
    sl.registerLazySingleton<QrRepository>([] {
        locator::Locator& locator = serviceLocator();
        // This till's acceptances on disk; a box that does not open keeps them in memory only.
        std::shared_ptr<boxstore::Box> acceptances;
        // The box pointer stays null in two cases: no box store is registered, or opening the box
        // fails. Neither stops the repository from being created.
        if (locator.isRegistered<BoxStoreService>()) {
            try {
                // Fetching a box opens it if its turn after start-up has not come yet, so this may
                // be the moment at which a damaged or locked box shows itself.
                acceptances = locator.get<BoxStoreService>().getBox(QrAcceptances::kBox);
            } catch (...) {
                // The catch takes exceptions of every type, so the text has to come from the
                // current exception and not from a typed variable.
                Logger(QStringLiteral("QrRepository")).error(QStringLiteral("No box of acceptances: ") + describeError(std::current_exception()));
            }
        }
        return std::make_shared<QrRepository>(locator.get<QrRemoteDatasource>(), std::move(acceptances));
    });
    // Delivery-platform orders.
    sl.registerLazySingleton<DeliveryRemoteDatasource>(
        [] { return std::make_shared<DeliveryRemoteDatasource>(serviceLocator().get<ApiClient>()); });
    sl.registerLazySingleton<DeliveryRepository>(
        [] { return std::make_shared<DeliveryRepository>(serviceLocator().get<DeliveryRemoteDatasource>()); });
    // What is registered in this branch rests on the box store, directly or through a repository.
    // Without boxes these types are unknown to the locator, so code that can run in that state has
    // to ask isRegistered first, as the institution switch does.
    if (inputs.boxes) {
        sl.registerLazySingleton<TicketLocalDataSource>(                                               // 27
            [] { return std::make_shared<TicketLocalDataSource>(serviceLocator().get<BoxStoreService>()); });
        sl.registerLazySingleton<OperationQueueBox>(
            [] { return std::make_shared<OperationQueueBox>(serviceLocator().get<BoxStoreService>()); });
        sl.registerLazySingleton<PrinterLocalDataSource>(                                              // 28
            [] { return std::make_shared<PrinterLocalDataSourceImpl>(serviceLocator().get<BoxStoreService>()); });
        sl.registerLazySingleton<PosTerminalLocalDataSource>([] {                                     // saved terminals
            return std::make_shared<PosTerminalLocalDataSourceImpl>(serviceLocator().get<BoxStoreService>());
        });
        // From here on the institution switch given to AuthService finds its cleaner. The cleaner
        // works on the same ticket source that the ticket repository uses, so both act on one
        // object and not on two views of the same boxes.
        sl.registerLazySingleton<InstitutionCacheCleaner>([] {                                        // 33
            return std::make_shared<InstitutionCacheCleaner>(serviceLocator().get<BoxStoreService>(),
                                                             serviceLocator().get<TicketLocalDataSource>(),
                                                             &serviceLocator().get<prefs::PreferencesStore>());
        });
        // The catalogue: its boxes, the repository over both sources, its use cases.
        sl.registerLazySingleton<ProductLocalDataSource>(
            [] { return std::make_shared<ProductLocalDataSourceImpl>(serviceLocator().get<BoxStoreService>()); });
        // The first request for a catalogue use case builds the whole chain: the use case asks for
        // this repository, which asks for both sources, and these ask for the client and the box
        // store. Later requests reuse the same objects.
        sl.registerLazySingleton<ProductRepository>([] {
            auto& locator = serviceLocator();
            return std::make_shared<ProductRepositoryImpl>(locator.get<ProductRemoteDataSource>(),
                                                           locator.get<ProductLocalDataSource>(),
                                                           locator.get<NetworkInfoService>());
        });
        sl.registerLazySingleton<GetProductsUseCase>(
            [] { return std::make_shared<GetProductsUseCase>(serviceLocator().get<ProductRepository>()); });
        sl.registerLazySingleton<GetCategoriesUseCase>(
            [] { return std::make_shared<GetCategoriesUseCase>(serviceLocator().get<ProductRepository>()); });
        sl.registerLazySingleton<SyncProductsUseCase>(
            [] { return std::make_shared<SyncProductsUseCase>(serviceLocator().get<ProductRepository>()); });
        // The floor plan: its REST client, its boxes, the repository over both, its use cases
        // and the offline preparation's seam.
        sl.registerLazySingleton<TableRemoteDataSource>([] {
            // The register id and the seated bookings are passed as functions, so they are read
            // when the source needs them and not frozen at creation. It also means that
            // BookingRepository, registered further down, need not exist when this source is
            // built.
            return std::make_shared<TableRemoteDataSourceImpl>(
                serviceLocator().get<ApiClient>(), [] { return serviceLocator().get<StorageService>().getCashRegisterId(); },
                [] { return serviceLocator().get<BookingRepository>().seatedBookingIds(); });
        });
        sl.registerLazySingleton<TableLocalDataSource>(
            [] { return std::make_shared<TableLocalDataSourceImpl>(serviceLocator().get<BoxStoreService>()); });
        sl.registerLazySingleton<TableRepository>([] {
            // The ticket source is passed on as a pointer to the locator's instance, which must
            // outlive the table repository. The register id is again a function, so a change of
            // register is seen without rebuilding the repository.
            auto& locator = serviceLocator();
            // The till's own tickets on disk are laid over the plan.
            OwnTicketStore own{&locator.get<TicketLocalDataSource>(),
                               [] { return serviceLocator().get<StorageService>().getCashRegisterId(); }};
            return std::make_shared<TableRepositoryImpl>(locator.get<TableRemoteDataSource>(), locator.get<TableLocalDataSource>(),
                                                         locator.get<NetworkInfoService>(), std::move(own));
        });
        sl.registerLazySingleton<GetTableHierarchyUseCase>(
            [] { return std::make_shared<GetTableHierarchyUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<GetFloorsUseCase>(
            [] { return std::make_shared<GetFloorsUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<GetTablesUseCase>(
            [] { return std::make_shared<GetTablesUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<GetTablesByFloorUseCase>(
            [] { return std::make_shared<GetTablesByFloorUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<GetTablesByStatusUseCase>(
            [] { return std::make_shared<GetTablesByStatusUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<SyncTablesUseCase>(
            [] { return std::make_shared<SyncTablesUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<CheckTableUseCase>(
            [] { return std::make_shared<CheckTableUseCase>(serviceLocator().get<TableRepository>()); });
        sl.registerLazySingleton<GetOwnTicketSeatsUseCase>(
            [] { return std::make_shared<GetOwnTicketSeatsUseCase>(serviceLocator().get<TableRepository>()); });
        // The adapter is built on the two sources directly and does not go through
        // TableRepository, so the repository's own handling, including the laying of own tickets
        // over the plan, plays no part here.
        sl.registerLazySingleton<OfflineTableSource>([] {
            auto& locator = serviceLocator();
            return std::make_shared<OfflineTableAdapter>(locator.get<TableRemoteDataSource>(), locator.get<TableLocalDataSource>());
        });
        // The bookings: their REST client, the box, the repository over both, the eleven use
        // cases and the offline preparation's seam.
        sl.registerLazySingleton<BookingRemoteDataSource>([] {
            auto& locator = serviceLocator();
            // The box store is an optional pointer for this source. The isRegistered test comes
            // before the lookup, so a locator without boxes gives null instead of a failed fetch.
            return std::make_shared<BookingRemoteDataSourceImpl>(
                locator.get<ApiClient>(), locator.get<prefs::PreferencesStore>(),
                [] { return serviceLocator().get<StorageService>().getCashRegisterId(); },
                locator.isRegistered<BoxStoreService>() ? &locator.get<BoxStoreService>() : nullptr);
        });
        sl.registerLazySingleton<BookingLocalDataSource>(
            [] { return std::make_shared<BookingLocalDataSourceImpl>(serviceLocator().get<BoxStoreService>()); });
        // One repository serves the booking use cases and also the table source, whose callback
        // asks it for the seated bookings.
        sl.registerLazySingleton<BookingRepository>([] {
            auto& locator = serviceLocator();
            return std::make_shared<BookingRepositoryImpl>(locator.get<BookingRemoteDataSource>(),
                                                           locator.get<BookingLocalDataSource>(), locator.get<NetworkInfoService>());
        });
        registerBookingUseCase<GetBookingsUseCase>(sl);
        registerBookingUseCase<GetBookingsByDateUseCase>(sl);
        registerBookingUseCase<GetBookingsByStatusUseCase>(sl);
        registerBookingUseCase<SearchBookingsUseCase>(sl);
        registerBookingUseCase<CreateBookingUseCase>(sl);
        registerBookingUseCase<UpdateBookingUseCase>(sl);
        registerBookingUseCase<ConfirmBookingUseCase>(sl);
        registerBookingUseCase<CancelBookingUseCase>(sl);
        registerBookingUseCase<DeleteBookingUseCase>(sl);
        registerBookingUseCase<SyncBookingsUseCase>(sl);
        registerBookingUseCase<CheckInBookingUseCase>(sl);
        // As with the tables, the offline seam sits on the two sources and bypasses the
        // repository.
        sl.registerLazySingleton<OfflineBookingSource>([] {
            auto& locator = serviceLocator();
            return std::make_shared<OfflineBookingAdapter>(locator.get<BookingRemoteDataSource>(),
                                                           locator.get<BookingLocalDataSource>());
        });
        sl.registerLazySingleton<TicketRepository>([] {                                               // 34
            auto& locator = serviceLocator();
            // The owner record is passed as a function, so each call reads the stores anew and a
            // change of staff or register shows in the next record.
            auto repository = std::make_shared<TicketRepositoryImpl>(currentOwnerRecord, locator.get<TicketLocalDataSource>(),
                                                                     locator.get<NetworkInfoService>(),
                                                                     locator.get<OperationQueueBox>(),
                                                                     locator.get<TicketRemoteDataSource>());
            // An owed completion goes again only into a shift the back office holds.
            repository->setSalesGate(locatorSalesGate());
            // Gate and scope are set inside the factory, before the repository is returned, so no
            // caller can get one that lacks them. The scope is a function too: SessionService is
            // looked up only when the scope is asked for, and the answer follows the session of
            // that moment.
            repository->setSaleScope(currentSaleScope);
            return repository;
        });
        sl.registerLazySingleton<GetTicketByIdUseCase>(
            [] { return std::make_shared<GetTicketByIdUseCase>(serviceLocator().get<TicketRepository>()); });
        sl.registerLazySingleton<GetTicketsUseCase>(
            [] { return std::make_shared<GetTicketsUseCase>(serviceLocator().get<TicketRepository>()); });
        sl.registerLazySingleton<GetPendingSyncCountUseCase>(
            [] { return std::make_shared<GetPendingSyncCountUseCase>(serviceLocator().get<TicketRepository>()); });
        sl.registerLazySingleton<CreateTicketUseCase>(
            [] { return std::make_shared<CreateTicketUseCase>(serviceLocator().get<TicketRepository>()); });
        // Completing and deleting a ticket also take the kitchen-runner memory, as a pointer. It
        // is registered at the very end of this function, which works because this factory runs
        // only on first use.
        sl.registerLazySingleton<CompleteTicketUseCase>([] {
            return std::make_shared<CompleteTicketUseCase>(serviceLocator().get<TicketRepository>(),
                                                           &serviceLocator().get<RunnerDeltaCalculator>());
        });
        sl.registerLazySingleton<DeleteTicketUseCase>([] {
            return std::make_shared<DeleteTicketUseCase>(serviceLocator().get<TicketRepository>(),
                                                         &serviceLocator().get<RunnerDeltaCalculator>());
        });
        sl.registerLazySingleton<RefundTicketUseCase>(
            [] { return std::make_shared<RefundTicketUseCase>(serviceLocator().get<TicketRepository>()); });
        sl.registerLazySingleton<SendToRunnersUseCase>(
            [] { return std::make_shared<SendToRunnersUseCase>(serviceLocator().get<TicketRepository>()); });
        sl.registerLazySingleton<SyncPendingTicketsUseCase>(
            [] { return std::make_shared<SyncPendingTicketsUseCase>(serviceLocator().get<TicketRepository>()); });
    }
    // Use cases built from SessionRemoteDataSource.
    sl.registerLazySingleton<OpenShiftUseCase>(
        [] { return std::make_shared<OpenShiftUseCase>(serviceLocator().get<SessionRemoteDataSource>()); });
    // The shift use cases call the remote source directly, with no repository or local copy
    // between them, and so stand outside the box store branch.
    sl.registerLazySingleton<CloseShiftUseCase>(
        [] { return std::make_shared<CloseShiftUseCase>(serviceLocator().get<SessionRemoteDataSource>()); });
    // What the PIN confirmation reads of the session: the till's own register and institution.
    sl.registerLazySingleton<PinSession>([] {
        // Reads from StorageService and not from SessionService, so it depends on the stored
        // values and not on a session being held.
        return std::make_shared<StoredPinSession>(serviceLocator().get<StorageService>());
    });
    // Whether the back office holds the shift kept sales go into: asked before each replay.
    sl.registerLazySingleton<ShiftHold>([] {
        // The sign-in service, the cut-off and the network service are the instances already
        // created above, so the hold judges by the same state that the client's interceptor and
        // the network signals work with.
        auto& locator = serviceLocator();
        return std::make_shared<ShiftHold>(locator.get<SessionService>(), locator.get<AuthService>(),
                                           locator.get<SessionCutOff>(), locator.get<NetworkInfoService>());
    });
    // The kitchen-runner memory, one for the process.
    if (inputs.runnerDelta)
        sl.registerSingleton<RunnerDeltaCalculator>(inputs.runnerDelta);
    else
        sl.registerLazySingleton<RunnerDeltaCalculator>(
            [] { return std::make_shared<RunnerDeltaCalculator>(serviceLocator().get<prefs::PreferencesStore>()); });

    // The figure counts registrations, not created objects. This function makes 30 without a box
    // store and 78 with one: the store itself and the 47 of its branch come on top. A much lower
    // figure in the log therefore points to a start without boxes.
    kServiceLocatorLog.info(QStringLiteral("Registered %1 services").arg(sl.registrationOrder().size()));
}

}  // namespace quenla
