#include "core/di/service_locator.h"

#include "core/network/network_info_service.h"
#include "core/utils/logger.h"
#include "services/auth/oflajn_pin.h"
#include "services/auth/pin_pidtverdzhennya.h"
#include "services/storage/box_store_service.h"
#include "services/storage/storage_service.h"

#include <stdexcept>

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("ServiceLocator"));
}

locator::Locator& serviceLocator() {
    static locator::Locator instance;
    return instance;
}

void setupDependencyInjection(const DependencyInputs& inputs) {
    locator::Locator& sl = serviceLocator();

    // 1. Eager registrations, in this order.
    if (!inputs.preferences) throw std::runtime_error("the preferences store is not open");
    if (!inputs.secureStore) throw std::runtime_error("the secure store is not open");
    sl.registerSingleton<prefs::PreferencesStore>(inputs.preferences);        // 1
    sl.registerSingleton<securestore::SecureStore>(inputs.secureStore);       // 2
    if (inputs.boxes) {                                                       // 3
        inputs.boxes->openBoxes();
        sl.registerSingleton<BoxStoreService>(std::shared_ptr<BoxStoreService>(inputs.boxes, [](BoxStoreService*) {}));
    }
    auto network = std::make_shared<NetworkInfoService>(                      // 4
        inputs.connectivitySource ? inputs.connectivitySource() : std::make_unique<PlatformIstochnikSvyazi>());
    network->init();
    sl.registerSingleton<NetworkInfoService>(network);

    // 2. Core services, created on first use, in this order:
    //    5 ApiClient, 6 StorageService (secure store, preferences), 7 OflajnPin,
    //    8 AuthService (ApiClient, StorageService, the institution-switch callback, OflajnPin),
    //    9 SessiyaOborvana.
    sl.registerLazySingleton<StorageService>([] {
        auto& locator = serviceLocator();
        return std::make_shared<StorageService>(locator.get<securestore::SecureStore>(),
                                                locator.get<prefs::PreferencesStore>());
    });
    sl.registerLazySingleton<OflajnPin>([] {
        return std::make_shared<OflajnPin>(ZashchishchyonnoeHranilishche(serviceLocator().get<securestore::SecureStore>()));
    });
    // What the PIN confirmation reads of the session; the session holder takes this over.
    sl.registerLazySingleton<SesiyaDlyaPinu>([] {
        return std::make_shared<SesiyaDlyaPinuIzHranilishcha>(serviceLocator().get<StorageService>());
    });
    // 3. Attach the authorisation interceptor: get ApiClient, then AuthService, then
    //    SessiyaOborvana, and call ApiClient::setupAuthInterceptor with the last two.
    // 4. Further services, created on first use: 10 WebSocketService, 11 SessionService,
    //    12 PosPrinterService, 13 PosTerminalService.
    // 5-9. Remote data sources 14-26, local data sources 27-32, InstitutionCacheCleaner 33,
    //    repositories 34-39 and the use cases, each subsystem adding its own in this order.

    kLog.info(QStringLiteral("Registered %1 services").arg(sl.registrationOrder().size()));
}

}  // namespace quenla
