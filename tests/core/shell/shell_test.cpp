/*
 * Checks the frame around the application's screens: start-up, service registration, routing,
 * notices, theme and language. Start-up runs against steps that merely record themselves,
 * preferences are kept in memory, and notices expire on a fake clock that the tests move by hand.
 * The service locator, the notice object and the current language are shared by the whole process,
 * so tests that change them put them back, while provider containers and stores are made anew for
 * each test. Many tests are tables of cases, where a new rule usually means a new row.
 */
#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/repositories/qr_repository.h"
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/repositories/delivery_repository.h"
#include "composition/dependency_injection.h"
#include "composition/startup.h"
#include "presentation/widgets/tables/table_selection_sheet.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/localization/dictionary_loader.h"
#include "core/routing/app_router.h"
#include "presentation/theme/app_theme.h"
#include "data/models/printer_connection_type.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/providers/notices.h"
#include "support/task_result.h"
#include "core/network/network_info_service.h"
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "services/auth/auth_service.h"
#include "services/auth/offline_pin.h"
#include "services/auth/pin_confirmation.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/institution_cache_cleaner.h"
#include "services/storage/storage_service.h"
#include "services/printing/pos_printer_service.h"
#include "services/session/session_service.h"
#include "services/session/shift_hold.h"
#include "services/terminals/pos_terminal_service.h"
#include "services/websocket/websocket_service.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using prefs::MemoryPreferencesStore;

// Records the steps in the order they run; `failAt` makes one of them throw.
class RecordingSteps final : public StartupSteps {
public:
    // Includes the step that throws, because step() adds the name before it compares it with
    // failAt.
    QStringList steps;
    QString failAt;
    std::optional<AppLocale> savedLocale;
    // Shared so that a test can fill the store before the run and start-up then gets the same
    // object from openPreferences().
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();

    void bindToolkit() override { step("bindToolkit"); }
    void installCrashHooks() override { step("installCrashHooks"); }
    void addTrustedRoots() override { step("addTrustedRoots"); }
    std::shared_ptr<prefs::PreferencesStore> openPreferences() override {
        step("openPreferences");
        return store;
    }
    void initLocalization(const prefs::PreferencesStore&) override { step("initLocalization"); }
    void loadVersion() override { step("loadVersion"); }
    void initBoxStoreFolder() override { step("initBoxStoreFolder"); }
    void loadRunnerBookkeeping() override { step("loadRunnerBookkeeping"); }
    void setupDependencyInjection(const std::shared_ptr<prefs::PreferencesStore>&) override {
        step("setupDependencyInjection");
    }
    void initOrderAlert() override { step("initOrderAlert"); }
    // Keeps the locale that start-up read from the store, which lets a test follow "uk_UA" from
    // the preferences to the state holders.
    void buildStateHolders(prefs::PreferencesStore&, const std::optional<AppLocale>& saved) override {
        step("buildStateHolders");
        savedLocale = saved;
    }
    // A root that does not load is reported by the return value, not by an exception, so start-up
    // has two kinds of failure to handle.
    bool showRoot() override {
        step("showRoot");
        return rootLoads;
    }
    // Does not call step(), so after a failure the list still ends at the step that broke. The
    // value returned here becomes the result of runStartup().
    bool showStartFailure(const QString& reason) override {
        shownFailure = reason;
        return failurePageLoads;
    }

    bool rootLoads = true;
    bool failurePageLoads = false;
    // Empty means that the failure page was not asked for, which is what a good start must leave
    // behind.
    std::optional<QString> shownFailure;

private:
    // The exception text carries the step's name, which the tests look for in the reason shown.
    void step(const QString& name) {
        steps << name;
        if (name == failAt) throw std::runtime_error("step failed: " + name.toStdString());
    }
};

// The names must match those passed to step() letter for letter. A step added to start-up needs
// its place here too, since the whole list is compared.
const QStringList kStartupOrder = {"bindToolkit",        "installCrashHooks",     "addTrustedRoots",
                                   "openPreferences",    "initLocalization",      "loadVersion",
                                   "initBoxStoreFolder", "loadRunnerBookkeeping", "setupDependencyInjection",
                                   "initOrderAlert",     "buildStateHolders",     "showRoot"};

TEST(Startup, RunsItsStepsInTheFixedOrderAndStopsAtAFailure) {
    RecordingSteps ok;
    ok.store->setString("locale", "uk_UA");
    EXPECT_TRUE(runStartup(ok));
    EXPECT_EQ(ok.steps, kStartupOrder);
    EXPECT_EQ(ok.savedLocale, (AppLocale{"uk", "UA"}));

    for (const QString& failing : {QStringLiteral("openPreferences"), QStringLiteral("setupDependencyInjection")}) {
        RecordingSteps broken;
        broken.failAt = failing;
        EXPECT_FALSE(runStartup(broken));
        // The failing step is the last one recorded. openPreferences has index 3, so mid(0, 4)
        // expects the first four names; setupDependencyInjection has index 8 and gives nine.
        EXPECT_EQ(broken.steps, kStartupOrder.mid(0, kStartupOrder.indexOf(failing) + 1));
    }
}

TEST(Startup, AFailedStartShowsItsReasonInsteadOfTheRoot) {
    struct Case {
        const char* name;
        QString failAt;
        bool rootLoads;
        bool failurePageLoads;
        bool expected;
        QString reason;
    };
    // A failed start still counts as a start when the page with the reason loads, so the expected
    // result equals failurePageLoads in these rows. In the last row no step throws; showRoot()
    // returns false and the reason is start-up's own text.
    const QList<Case> cases = {
        {"step fails, page shown", "initBoxStoreFolder", true, true, true, "step failed: initBoxStoreFolder"},
        {"step fails, no page either", "openPreferences", true, false, false, "step failed: openPreferences"},
        {"root does not load", "", false, true, true, "the main screen did not load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSteps steps;
        steps.failAt = c.failAt;
        steps.rootLoads = c.rootLoads;
        steps.failurePageLoads = c.failurePageLoads;
        EXPECT_EQ(runStartup(steps), c.expected);
        // Stops here when no reason was shown, because the next line dereferences it.
        ASSERT_TRUE(steps.shownFailure.has_value());
        EXPECT_TRUE(steps.shownFailure->contains(c.reason)) << steps.shownFailure->toStdString();
    }
    RecordingSteps fine;
    EXPECT_TRUE(runStartup(fine));
    EXPECT_FALSE(fine.shownFailure.has_value());
}

TEST(Startup, SavedLocaleIsReadOnlyForASupportedLanguage) {
    struct Case {
        std::optional<QString> stored;
        std::optional<AppLocale> expected;
    };
    // Only the language decides whether a stored locale is accepted, and the country may be
    // missing, as in "en". Pieces after the second are dropped: "ru_RU_x" gives ru and RU. An
    // unsupported language gives no locale at all, not a default one.
    const QList<Case> cases = {
        {"uk_UA", AppLocale{"uk", "UA"}},  {"en", AppLocale{"en", ""}},   {"de_DE", std::nullopt},
        {"", std::nullopt},                {"ru_RU_x", AppLocale{"ru", "RU"}}, {std::nullopt, std::nullopt},
        {"fr", std::nullopt},
    };
    for (const Case& c : cases) {
        MemoryPreferencesStore store;
        // With nothing stored the key stays absent, which is a case of its own.
        if (c.stored) store.setString("locale", *c.stored);
        EXPECT_EQ(readSavedLocale(store), c.expected) << c.stored.value_or("<none>").toStdString();
    }
}

TEST(Startup, TextsStartInTheStoredLocaleElseTheSystemsMatchedAgainstTheFour) {
    struct Case {
        std::optional<QString> stored;
        QString system;
        QString expected;
    };
    // A stored locale that is not supported does not hand over to the system's: "de_DE" stored on
    // a uk_UA system starts in en_US. The system's locale counts when nothing is stored and is
    // matched by language alone, so ru_BY becomes ru_RU and ar_EG becomes ar_SA. "C" matches none
    // and falls back to en_US.
    const QList<Case> cases = {
        {"uk_UA", "en_US", "uk_UA"}, {"de_DE", "uk_UA", "en_US"}, {std::nullopt, "ru_BY", "ru_RU"},
        {std::nullopt, "ar_EG", "ar_SA"}, {"en", "ru_RU", "en_US"}, {std::nullopt, "C", "en_US"},
    };
    for (const Case& c : cases) {
        MemoryPreferencesStore store;
        if (c.stored) store.setString("locale", *c.stored);
        EXPECT_EQ(startLocale(store, c.system), c.expected) << c.system.toStdString();
    }
}

TEST(Startup, StateHoldersAreBuiltOnThePreferencesStore) {
    state::ProviderContainer container;
    MemoryPreferencesStore store;
    store.setString("app_theme_mode", "ThemeMode.dark");
    // Has to run before the holders are read; the bare container below shows that reading them
    // without it throws.
    buildStateHolders(container, store, AppLocale{"uk", "UA"});
    EXPECT_EQ(container.read(themeModeProvider).state(), ThemeMode::dark);
    EXPECT_EQ(container.read(localeProvider).state(), (AppLocale{"uk", "UA"}));
    // The table choice is the sheet; without start-up it chooses none.
    EXPECT_TRUE(dynamic_cast<TableSelectionSheet*>(&container.read(tableSelectionProvider)));

    state::ProviderContainer bare;  // without start-up the holders cannot be read
    EXPECT_THROW(bare.read(themeModeProvider), state::UnimplementedError);
    EXPECT_THROW(bare.read(localeProvider), state::UnimplementedError);
    EXPECT_FALSE(dynamic_cast<TableSelectionSheet*>(&bare.read(tableSelectionProvider)));
    // Two layers of optional: the outer one says that the task finished with a result, the inner
    // one is the table chosen. The default selection must finish at once with no table, not wait
    // for a sheet that is not there.
    const test::Got<std::optional<qint64>> chosen = test::run(bare.read(tableSelectionProvider).show(nullptr, true));
    ASSERT_TRUE(chosen.value);
    EXPECT_FALSE(*chosen.value);
}

TEST(ServiceLocator, WithBoxesTheInstitutionSwitchEmptiesTheCache) {
    // The locator outlives a single test, so entries left by an earlier one are cleared first.
    serviceLocator().reset();
    QTemporaryDir folder;
    BoxStoreService boxes({folder.filePath("support"), folder.filePath("documents")});
    boxes.init();
    DependencyInputs inputs;
    inputs.preferences = std::make_shared<MemoryPreferencesStore>();
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    // A plain pointer: the boxes stay owned by the test and must outlive the services built on
    // them.
    inputs.boxes = &boxes;
    setupDependencyInjection(inputs);
    // The catalogue's use cases are built on the one repository over the open boxes.
    EXPECT_FALSE(serviceLocator().exists<ProductRepository>());
    serviceLocator().get<GetProductsUseCase>();
    serviceLocator().get<SyncProductsUseCase>();
    EXPECT_TRUE(serviceLocator().exists<ProductRepository>());
    // So are the ticket use cases, on the one ticket repository.
    EXPECT_FALSE(serviceLocator().exists<TicketRepository>());
    serviceLocator().get<CompleteTicketUseCase>();
    serviceLocator().get<SyncPendingTicketsUseCase>();
    EXPECT_TRUE(serviceLocator().exists<TicketRepository>());

    boxes.getBox("products")->put("1", QJsonObject{{"id", 1}});
    auto& cleaner = serviceLocator().get<InstitutionCacheCleaner>();
    // With no institution remembered yet, the first switch keeps what is in the cache. That is why
    // two keys are counted below, "1" from before the switch and "2" from after it.
    cleaner.switchToInstitution(12);
    boxes.getBox("products")->put("2", QJsonObject{{"id", 2}});
    EXPECT_FALSE(cleaner.switchToInstitution(12));
    EXPECT_EQ(boxes.getBox("products")->keys().size(), 2);
    // Another institution number empties the box and returns true; the same number again returned
    // false and kept both entries.
    EXPECT_TRUE(cleaner.switchToInstitution(15));
    EXPECT_TRUE(boxes.getBox("products")->keys().isEmpty());
    // The services go before the boxes they were built on are closed, and the temporary folder is
    // removed last, when the test ends.
    serviceLocator().reset();
    boxes.store().closeAll();
}

TEST(ServiceLocator, RegistersThePreferencesStoreOnceAndRefusesAMissingOne) {
    serviceLocator().reset();
    EXPECT_THROW(setupDependencyInjection({}), std::runtime_error);
    // The missing store is noticed before anything is registered, so a refused call leaves the
    // locator empty.
    EXPECT_TRUE(serviceLocator().registrationOrder().empty());

    auto store = std::make_shared<MemoryPreferencesStore>();
    auto secure = std::make_shared<securestore::MemorySecureStore>();
    DependencyInputs inputs;
    inputs.preferences = store;
    // Preferences without a secure store are refused as well. The call after it must succeed with
    // both, and the order below must still hold each type once.
    EXPECT_THROW(setupDependencyInjection(inputs), std::runtime_error);
    inputs.secureStore = secure;
    setupDependencyInjection(inputs);
    // Compares addresses: the locator hands out the very object it was given, not a copy.
    EXPECT_EQ(&serviceLocator().get<prefs::PreferencesStore>(), store.get());
    EXPECT_EQ(&serviceLocator().get<prefs::PreferencesStore>(), &serviceLocator().get<prefs::PreferencesStore>());
    // Entries 1-9 in their order, then the later ones registered so far; attaching the
    // interceptor has created 5-9. Nothing later exists yet.
    const std::vector<std::type_index> order = {
        typeid(prefs::PreferencesStore), typeid(securestore::SecureStore), typeid(NetworkInfoService),
        typeid(ApiClient),               typeid(StorageService),           typeid(OfflinePin),
        typeid(AuthService),             typeid(SessionCutOff),          typeid(WebSocketService),
        typeid(SessionService),          typeid(PosPrinterService),        typeid(PosTerminalService),
        typeid(SessionRemoteDataSource), typeid(StaffShiftRemoteDataSource), typeid(ProductRemoteDataSource),
        typeid(TicketRemoteDataSource),  typeid(ReceiptTemplateRemoteDataSource),
        typeid(LoyaltyRemoteDataSource), typeid(PaymentMethodRemoteDataSource),
        typeid(ClientRemoteDataSource),  typeid(TransactionRemoteDataSource), typeid(QrRemoteDatasource),
        typeid(QrRepository),            typeid(DeliveryRemoteDatasource), typeid(DeliveryRepository),
        typeid(OpenShiftUseCase),
        typeid(CloseShiftUseCase),       typeid(PinSession),           typeid(ShiftHold),
        typeid(RunnerDeltaCalculator)};
    // The comparison is exact, so registering a service or moving one calls for the same change in
    // the list above.
    EXPECT_EQ(serviceLocator().registrationOrder(), order);
    // Being registered does not create a service. The web socket service, ninth in the order, does
    // not exist yet, while the network, storage, login and cut-off services before it do, because
    // the interceptor needs them.
    EXPECT_FALSE(serviceLocator().exists<WebSocketService>());
    EXPECT_FALSE(serviceLocator().exists<SessionService>());
    EXPECT_FALSE(serviceLocator().exists<PosPrinterService>());
    EXPECT_FALSE(serviceLocator().exists<PosTerminalService>());
    EXPECT_FALSE(serviceLocator().exists<SessionRemoteDataSource>());
    EXPECT_FALSE(serviceLocator().exists<ReceiptTemplateRemoteDataSource>());
    EXPECT_FALSE(serviceLocator().exists<TransactionRemoteDataSource>());
    EXPECT_FALSE(serviceLocator().exists<OpenShiftUseCase>());
    EXPECT_FALSE(serviceLocator().exists<PinSession>());
    EXPECT_TRUE(serviceLocator().exists<NetworkInfoService>());
    EXPECT_TRUE(serviceLocator().exists<ApiClient>());
    EXPECT_TRUE(serviceLocator().exists<StorageService>());
    EXPECT_TRUE(serviceLocator().exists<OfflinePin>());
    EXPECT_TRUE(serviceLocator().exists<AuthService>());
    EXPECT_TRUE(serviceLocator().exists<SessionCutOff>());
    StorageService& storage = serviceLocator().get<StorageService>();
    EXPECT_EQ(&storage, &serviceLocator().get<StorageService>());

    // The interceptor is attached and reads the stored login through AuthService.
    AuthInterceptor* interceptor = serviceLocator().get<ApiClient>().interceptor();
    // The calls below go through this pointer, so the test stops if setup attached none.
    ASSERT_NE(interceptor, nullptr);
    // Saved after setup and after the interceptor was made, so the headers below prove that the
    // login is read for each request and not remembered from setup.
    storage.saveAccessToken(QStringLiteral("stored-access"));
    storage.saveCashRegisterId(5);
    ApiRequest request;
    request.path = QStringLiteral("/tickets");
    // onRequest() is a coroutine; waitFor() runs the event loop until it has its result.
    const ApiRequest sent = QCoro::waitFor(interceptor->onRequest(request));
    EXPECT_EQ(sent.headers.value("Authorization"), "Bearer stored-access");
    EXPECT_EQ(sent.headers.value("Cashregister"), "5");
    serviceLocator().reset();
}

TEST(Routing, RedirectTable) {
    struct Case {
        QString location;
        bool isLoading;
        bool isAuthenticated;
        std::optional<QString> expected;
    };
    // No value means "stay here". "/home" opens only when the login is known and loading is over,
    // so even a logged-in person goes to "/" while it loads. "/login" sends a logged-in person to
    // "/home" in both states. An unknown path goes to "/" without a login but stays with one,
    // which leaves it to the router to show its error page. A query does not affect the choice.
    const QList<Case> cases = {
        {"/", true, false, std::nullopt},
        {"/kuhnya", false, false, std::nullopt},
        {"/kuhnya-privyazka?otvyazan=1", true, false, std::nullopt},
        {"/home", false, false, "/"},
        {"/home", true, true, "/"},
        {"/home", false, true, std::nullopt},
        {"/lock", false, false, std::nullopt},
        {"/lock", false, true, std::nullopt},
        {"/login", false, true, "/home"},
        {"/login", true, true, "/home"},
        {"/login", false, false, std::nullopt},
        {"/nowhere", false, false, "/"},
        {"/nowhere", false, true, std::nullopt},
        {"/cash-register-selection", true, false, std::nullopt},
        {"/permissions", false, false, std::nullopt},
        {"/privacy-policy", true, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redirectFor(c.location, c.isLoading, c.isAuthenticated), c.expected)
            << c.location.toStdString() << " loading=" << c.isLoading << " auth=" << c.isAuthenticated;
}

TEST(Routing, RouterRedirectsOnLoginChangesLogsAndShowsTheErrorPageForUnknownPaths) {
    state::ProviderContainer container;
    auto login = std::make_shared<SimpleLoginState>();
    // Replaced before the router is first read, so the router follows this object, which the test
    // can change.
    container.overrideWith<LoginStateSource>(loginStateProvider, login);
    test::LogCapture log;
    router::Router& router = container.read(routerProvider);
    EXPECT_EQ(router.location(), "/");

    router.go("/kuhnya-privyazka?otvyazan=1");
    // path() and the log line leave the query out; location() is what the redirects are checked
    // against.
    EXPECT_EQ(router.path(), "/kuhnya-privyazka");
    EXPECT_EQ(router.query().queryItemValue("otvyazan"), "1");
    EXPECT_TRUE(log.contains("Router redirect: location=/kuhnya-privyazka, isAuth=false, isLoading=false -> stays"))
        << log.lines().join(u'\n').toStdString();

    router.go("/home");
    EXPECT_EQ(router.location(), "/");
    EXPECT_TRUE(log.contains("Router redirect: location=/home, isAuth=false, isLoading=false -> /"));

    // The arguments are loading, then authenticated. The router stands at "/", which has no
    // redirect, so it takes the go() below to reach "/home".
    login->set(false, true);
    router.go("/login");
    EXPECT_EQ(router.location(), "/home");
    login->set(true, true);  // a logout under way: the login state is loading
    // No go() here: the change of login state alone makes the router check its location again and
    // leave "/home".
    EXPECT_EQ(router.location(), "/");

    // Without a login "/nowhere" would be sent to "/", and the unknown path could not be seen.
    login->set(false, true);
    router.go("/nowhere");
    EXPECT_EQ(router.location(), "/nowhere");
    EXPECT_FALSE(router.known());
    EXPECT_EQ(pathName("/"), "splash");
    EXPECT_EQ(pathName("/kuhnya-privyazka"), "kuhnya-privyazka");
}

TEST(Routing, TabNavigationMovesTheCurrentTab) {
    state::ProviderContainer container;
    // The two holders start apart, at 0 and 1, and meet once navigateTo() sets both.
    EXPECT_EQ(container.read(currentTabProvider).state(), 0);
    EXPECT_EQ(container.read(tabNavigationProvider).state(), 1);
    container.read(tabNavigationProvider).navigateTo(2);
    EXPECT_EQ(container.read(tabNavigationProvider).state(), 2);
    EXPECT_EQ(container.read(currentTabProvider).state(), 2);
}

class Toasts : public ::testing::Test {
protected:
    // The notice object is shared by these tests, and notices that stay can wait behind the one
    // shown, so all of them must go. This runs while the fake clock still exists.
    void TearDown() override { ToastNotification::dismissAll(); }
    test::FakeClock clock;
    ToastNotification& notice = ToastNotification::instance();
};

TEST_F(Toasts, LowerRankIsDroppedEqualOrHigherReplacesAndRestartsTheTime) {
    // The error starts at 0 and lasts 4000 ms. 1000 + 2999 = 3999 still shows it and one more
    // millisecond ends it, so the dropped success has neither shortened nor prolonged it.
    ToastNotification::error("E");
    clock.advance(1000);
    ToastNotification::success("S");  // dropped: the error stays its own 4 s
    EXPECT_EQ(notice.message(), "E");
    clock.advance(2999);
    EXPECT_TRUE(notice.shown());
    clock.advance(1);
    EXPECT_FALSE(notice.shown());

    ToastNotification::success("S");
    // The higher rank takes over without waiting and gets its full 4000 ms.
    ToastNotification::error("E2");  // the success goes at once
    EXPECT_EQ(notice.type(), ToastType::error);
    clock.advance(3999);
    EXPECT_TRUE(notice.shown());
    clock.advance(1);
    EXPECT_FALSE(notice.shown());

    ToastNotification::warning("W1");
    clock.advance(2000);
    // Equal rank replaces. W1 would have ended at 2500 ms; W2 starts at 2000 and counts its own
    // 2500, so it still shows at 4499 and is gone at 4500.
    ToastNotification::warning("W2");
    clock.advance(2499);
    EXPECT_EQ(notice.message(), "W2");
    clock.advance(1);
    EXPECT_FALSE(notice.shown());

    ToastNotification::warning("W");
    ToastNotification::info("I");  // lower than a warning
    EXPECT_EQ(notice.message(), "W");
}

TEST_F(Toasts, DurationsOfEachEntryPoint) {
    struct Case {
        const char* name;
        std::function<void()> show;
        ToastType type;
        int durationMs;
    };
    // The same type may last longer through another entry: a success takes 2500 ms as a toast and
    // 3000 ms from the snack bar. A duration given to show() goes before the type's own.
    const QList<Case> cases = {
        {"success", [] { ToastNotification::success("m"); }, ToastType::success, 2500},
        {"info", [] { ToastNotification::info("m"); }, ToastType::info, 2500},
        {"warning", [] { ToastNotification::warning("m"); }, ToastType::warning, 2500},
        {"error", [] { ToastNotification::error("m"); }, ToastType::error, 4000},
        {"snack success", [] { SnackBarUtils::showSuccess("m"); }, ToastType::success, 3000},
        {"snack error", [] { SnackBarUtils::showError("m"); }, ToastType::error, 4000},
        {"given", [] { ToastNotification::show("m", ToastType::info, {}, 4000); }, ToastType::info, 4000},
    };
    for (const Case& c : cases) {
        c.show();
        EXPECT_EQ(notice.type(), c.type) << c.name;
        EXPECT_FALSE(notice.icon().isEmpty()) << c.name;
        // One millisecond before and after the end pins the duration exactly. It also leaves
        // nothing on show, which matters because the next case would be dropped behind a notice of
        // higher rank.
        clock.advance(c.durationMs - 1);
        EXPECT_TRUE(notice.shown()) << c.name;
        clock.advance(1);
        EXPECT_FALSE(notice.shown()) << c.name;
    }
}

TEST_F(Toasts, SwipeFasterThan100UnitsPerSecondAndTapDismiss) {
    ToastNotification::info("m");
    // The limit itself is not enough: 100 and -80 keep the notice, -101 takes it down. The sign is
    // the direction of the swipe.
    notice.swipeEnded(100);
    notice.swipeEnded(-80);
    EXPECT_TRUE(notice.shown());
    notice.swipeEnded(-101);
    EXPECT_FALSE(notice.shown());
    ToastNotification::info("m");
    notice.userDismiss();
    EXPECT_FALSE(notice.shown());
    // Attached after the last dismissal, so it counts only signals that should not come.
    QSignalSpy changes(&notice, &ToastNotification::changed);
    ToastNotification::dismiss();  // nothing shown: nothing happens
    EXPECT_EQ(changes.count(), 0);
    clock.advance(10000);  // the old timers are gone
    EXPECT_EQ(changes.count(), 0);
}

// A notice that asks the person to do something about money stays until they dismiss it, in
// every language and whatever it names; the others keep their time.
TEST_F(Toasts, ANoticeThatAsksToActOnMoneyStaysUntilDismissed) {
    // With these values put in, the text shown differs from the dictionary's pattern, and the
    // notice must still be recognised. One set serves all the keys.
    const QHash<QString, QString> filled = {{"amount", "45.00"}, {"what", "card 45.00"}, {"status", "503"},
                                            {"charged", "40.00"},  {"asked", "45.00"},     {"ticket", "T-1"},
                                            {"rrn", "123456"},     {"reference", ", RRN 1"}, {"count", "2"},
                                            {"kind", "Expense"},   {"time", "12:00"}};
    // Ordinary texts, shown as errors below, to prove that the highest rank alone does not make a
    // notice stay.
    const QStringList others = {"transactions.success", "transactions.error", "ticketPanel.refundSuccess",
                                "ticketPanel.paymentComplete", "printer.testPrintFailed", "shift.closedSuccessfully"};
    struct Shown {
        const char* name;
        std::function<void(const QString&)> show;
    };
    // Different ways for a text to reach the notice. None of them says that it should stay; the
    // last two are wrappers and the third even gives a duration, so the text itself must decide.
    const QList<Shown> roads = {
        {"error", [](const QString& m) { ToastNotification::error(m); }},
        {"warning", [](const QString& m) { ToastNotification::warning(m); }},
        {"info for 3 s", [](const QString& m) { ToastNotification::show(m, ToastType::info, {}, 3000); }},
        {"published", [](const QString& m) { NoticeBoard::publish(m, NoticeKind::error); }},
        {"snack bar", [](const QString& m) { SnackBarUtils::showError(m); }},
    };
    for (const QString& locale : kSupportedLocales) {
        // Texts are looked up in the current language, so it has to change before the keys are
        // translated.
        ASSERT_TRUE(switchLocale(locale));
        for (const QString& key : moneyNoticeKeys()) {
            SCOPED_TRACE((locale + u' ' + key).toStdString());
            // Makes sure that a real text is tested and that no key is missing from this language.
            ASSERT_TRUE(translator().contains(key));
            for (const Shown& road : roads) {
                SCOPED_TRACE(road.name);
                // Also joined to another text, as a sale's notice names the charge after it.
                const QString text = translate(key, filled) + u' ' + translate("ticketPanel.paymentFailed");
                road.show(text);
                // Ten minutes, or 600000 ms, against the 4000 ms of a timed error.
                clock.advance(10 * 60 * 1000);
                EXPECT_TRUE(notice.shown());
                EXPECT_TRUE(notice.stays());
                EXPECT_EQ(notice.message(), text);
                // Without this the notice would stay behind the next one, and shown() would not
                // turn false.
                notice.userDismiss();
                EXPECT_FALSE(notice.shown());
            }
        }
        for (const QString& key : others) {
            SCOPED_TRACE((locale + u' ' + key).toStdString());
            ToastNotification::error(translate(key, filled));
            EXPECT_FALSE(notice.stays());
            // Exactly the default time for an error, so these texts must have kept the normal
            // timer.
            clock.advance(defaultToastDurationMs(ToastType::error));
            EXPECT_FALSE(notice.shown());
        }
    }
    // The language is shared with the tests that follow.
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

// A timed notice shows over one that stays, which comes back when it goes; of several that
// stay the newest shows and the next comes back when it is dismissed. Code withdraws only its
// own notice.
TEST_F(Toasts, NoticesThatStayComeBackAfterOthersAndGoOnlyByTheirDismissal) {
    const QString lost = translate("transactions.outcomeUnknown");
    const QString card = translate("ticketPanel.refundReturnOnTerminal", {{"amount", "45.00"}});
    ToastNotification::error(lost);
    // The serial identifies this notice. It must be the same when the notice returns, since the
    // code that raised it withdraws it by that number.
    const int lostSerial = notice.serial();
    ToastNotification::success("Printed");  // a lower rank shows over it, for its time
    EXPECT_EQ(notice.message(), "Printed");
    EXPECT_FALSE(notice.stays());
    clock.advance(2500);
    EXPECT_EQ(notice.message(), lost);
    EXPECT_EQ(notice.serial(), lostSerial);

    ToastNotification::warning(card);
    EXPECT_EQ(notice.message(), card);
    // Both notices stay, so the older one is kept behind the newer and counted as waiting.
    EXPECT_EQ(notice.waiting(), 1);
    ToastNotification::info("Tap");
    // At this point "Tap" lies over the card notice, which lies over the lost one. Each dismissal
    // takes off the top one: the tap removes the timed notice, the swipe below the card's.
    notice.userDismiss();  // the tap takes down the notice shown, the timed one
    EXPECT_EQ(notice.message(), card);
    notice.swipeEnded(-200);
    EXPECT_EQ(notice.message(), lost);

    // One that stays waits behind a timed notice of higher rank, then shows.
    ToastNotification::error("Not printed");
    // A timed warning would be dropped behind an error; one that stays is kept and shows after the
    // error's 4000 ms.
    ToastNotification::warning(card);
    EXPECT_EQ(notice.message(), "Not printed");
    clock.advance(4000);
    EXPECT_EQ(notice.message(), card);

    // The same notice again is one notice.
    ToastNotification::warning(card);
    // The one waiting is still the lost notice; a second copy of the card's would have made it
    // two.
    EXPECT_EQ(notice.waiting(), 1);

    // A serial that is not the shown one's withdraws nothing shown; its own goes, also waiting.
    const int timed = ToastNotification::info("Refunding");
    clock.advance(2500);
    ToastNotification::dismissIfStill(timed);
    EXPECT_EQ(notice.message(), card);
    // This one waits out of sight behind the card notice and is removed from there, so the
    // dismissal below leaves nothing to come back.
    ToastNotification::dismissIfStill(lostSerial);
    EXPECT_EQ(notice.waiting(), 0);
    notice.userDismiss();
    EXPECT_FALSE(notice.shown());
}

TEST(ThemeMode, StoredAndRestored) {
    struct Case {
        std::optional<QString> stored;
        ThemeMode expected;
    };
    // The stored text must match in full, prefix and capitals included. "dark" and
    // "themeMode.dark" are not recognised and give light, as does an absent key.
    const QList<Case> cases = {
        {std::nullopt, ThemeMode::light},          {"ThemeMode.dark", ThemeMode::dark},
        {"ThemeMode.system", ThemeMode::system},   {"dark", ThemeMode::light},
        {"themeMode.dark", ThemeMode::light},
    };
    for (const Case& c : cases) {
        MemoryPreferencesStore store;
        if (c.stored) store.setString("app_theme_mode", *c.stored);
        EXPECT_EQ(ThemeModeNotifier(store).state(), c.expected) << c.stored.value_or("<none>").toStdString();
    }

    MemoryPreferencesStore store;
    // A temporary holder, gone after this line, so the choice can be found again only in the
    // store.
    ThemeModeNotifier(store).setThemeMode(ThemeMode::dark);
    EXPECT_EQ(store.getString("app_theme_mode"), "ThemeMode.dark");
    ThemeModeNotifier restarted(store);
    EXPECT_EQ(restarted.state(), ThemeMode::dark);
    // Removed so that the next line shows a write even when the mode does not change.
    store.remove("app_theme_mode");
    restarted.setThemeMode(ThemeMode::dark);  // the current mode is written again
    EXPECT_EQ(store.getString("app_theme_mode"), "ThemeMode.dark");
}

TEST(ThemeMode, QmlThemeFollowsTheHolderWithTheColoursOfEachLook) {
    MemoryPreferencesStore store;
    ThemeModeNotifier holder(store);
    // Keeps no mode of its own to compare: the holder must outlive it, and a change made through
    // the theme has to reach the holder and the store.
    Theme theme(&holder);
    QSignalSpy changes(&theme, &Theme::changed);
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.accent(), QColor("#FF6B00"));
    EXPECT_EQ(theme.background(), QColor("#F5F5F5"));
    theme.setMode(static_cast<int>(ThemeMode::dark));
    // One change of mode gives one signal, although it passes through the holder and back.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(holder.state(), ThemeMode::dark);
    EXPECT_EQ(store.getString("app_theme_mode"), "ThemeMode.dark");
    EXPECT_EQ(theme.accent(), QColor("#FF925E"));
    EXPECT_EQ(theme.background(), QColor("#121212"));
    EXPECT_EQ(theme.surface(), QColor("#1E1E1E"));
    // Modes arrive as plain integers, so a number outside the enumeration has to be ignored and
    // the last good mode kept.
    theme.setMode(7);  // no such mode
    EXPECT_EQ(holder.state(), ThemeMode::dark);
}

TEST(Locale, HolderStoresSupportedLocalesOnly) {
    MemoryPreferencesStore store;
    test::LogCapture log;
    // With no saved locale the holder starts in en_US and does not write it to the store, as the
    // check for the key further down shows.
    LocaleNotifier holder(store, std::nullopt);
    EXPECT_EQ(holder.state(), (AppLocale{"en", "US"}));
    EXPECT_TRUE(log.contains("LocaleProvider: Initialized with locale: en_US"));

    // Refused without an exception: state and store stay as they were, and the attempt is found
    // only in the log.
    holder.setLocale({"fr", "FR"});
    EXPECT_EQ(holder.state(), (AppLocale{"en", "US"}));
    EXPECT_FALSE(store.contains("locale"));
    EXPECT_TRUE(log.contains("LocaleProvider: Attempted to set unsupported locale: fr_FR"));

    // Without a country the stored text is the bare language, with no underscore after it.
    holder.setLocale({"uk", ""});
    EXPECT_EQ(store.getString("locale"), "uk");
    holder.setLocale({"uk", "UA"});
    EXPECT_EQ(store.getString("locale"), "uk_UA");

    // A second holder on the same store stands for a restart, going through the same reading as
    // start-up.
    LocaleNotifier restarted(store, readSavedLocale(store));
    EXPECT_EQ(restarted.state(), (AppLocale{"uk", "UA"}));
}

TEST(Locale, LanguageNames) {
    // The name depends on the language alone, so ru gives the same name with no country and with
    // KZ. A language without a name returns its code, as "de" does.
    const QList<std::pair<AppLocale, QString>> cases = {
        {{"en", "US"}, "English"}, {{"ar", "SA"}, "العربية"}, {{"ru", ""}, "Русский"},
        {{"ru", "KZ"}, "Русский"}, {{"uk", "UA"}, "Українська"}, {{"de", "DE"}, "de"},
    };
    for (const auto& [locale, name] : cases) EXPECT_EQ(getLanguageName(locale), name) << locale.toString().toStdString();
}

TEST(Locale, LoaderSkipsBareLanguagesAndTheTranslatorFallsBackPerKey) {
    QTemporaryDir dir;
    // Returns nothing because ASSERT_TRUE needs a void function; a failed open leaves this lambda,
    // not the test. The file is closed on return, so the loader finds it complete.
    auto write = [&](const QString& name, const QByteArray& json) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    write("ar.json", R"({"only":"bare"})");
    write("en_US.json", R"({"a":{"hello":"Hello","left":"Only English"},"n":{"one":"{count} ticket","other":"{count} tickets"}})");
    // Leaves out "a.left" on purpose, so that this one key has to come from the fallback while
    // "a.hello" does not.
    write("ar_SA.json", R"({"a":{"hello":"مرحبا"},"n":{"zero":"z","one":"o","two":"t","few":"f{count}","many":"m{count}","other":"x{count}"}})");
    write("ru_RU.json", R"({"n":{"one":"{count} чек","few":"{count} чека","many":"{count} чеков","other":"{count} чека"}})");

    // A loader given a folder reads from it and takes no notice of the path passed to load().
    const DictionaryLoader loader(dir.path());
    EXPECT_FALSE(loader.load("assets/translations", {"ar", ""}));  // a file is there, yet it is not read
    ASSERT_TRUE(loader.load("ignored", {"ar", "SA"}));
    EXPECT_FALSE(loader.load("", {"de", "DE"}));  // no such file

    i18n::Translator t;
    t.setFallbackLocale("en_US");
    // Each of these files was written above, so the loaded dictionary can be dereferenced here.
    for (const QString locale : {"en_US", "ar_SA", "ru_RU"}) t.setDictionary(locale, *loader.load("", AppLocale::parse(locale)));
    t.setLocale("ar_SA");
    EXPECT_EQ(t.translate("a.hello"), "مرحبا");
    EXPECT_EQ(t.translate("a.left"), "Only English");
    // Arabic has forms of its own for 0, 1 and 2. After that the last two digits count: 3 to 10
    // take "few" and 11 to 99 take "many". 100 ends in 00, which is in neither range, and takes
    // "other".
    const QList<std::pair<qint64, QString>> arabic = {{0, "z"}, {1, "o"}, {2, "t"}, {3, "f3"}, {11, "m11"}, {100, "x100"}};
    for (const auto& [n, text] : arabic) EXPECT_EQ(t.translate("n", {}, n), text) << n;
    t.setLocale("ru_RU");
    // 21 ends in 1 and takes "one" as 1 does, 3 takes "few" and 5 "many". 112 ends in 2, but its
    // last two digits are 12, and 12 to 14 take "many" instead of "few".
    const QList<std::pair<qint64, QString>> russian = {{1, "1 чек"}, {3, "3 чека"}, {5, "5 чеков"}, {21, "21 чек"}, {112, "112 чеков"}};
    for (const auto& [n, text] : russian) EXPECT_EQ(t.translate("n", {}, n), text) << n;

    // The application's own files load the same way, every one of the four.
    const DictionaryLoader assets;
    for (const QString& locale : kSupportedLocales) EXPECT_TRUE(assets.load("", AppLocale::parse(locale))) << locale.toStdString();
}

TEST(Printers, ConnectionKindsInTheirOrder) {
    // List equality includes the order, so moving or adding a kind must be matched here.
    EXPECT_EQ(printerKinds(), (QList<PrinterConnectionType>{PrinterConnectionType::bluetooth, PrinterConnectionType::network,
                                                              PrinterConnectionType::usb}));
}

}  // namespace
}  // namespace quenla
