/*
 * Takes a typed pairing code, exchanges it for a kitchen key and stores the result. Typed text
 * passes through filterCode into _code; connectScreen parses it, raises _busy and starts attempt,
 * which awaits the answer, then stores the key and moves on or sets an error key, and lowers _busy
 * at the end. canConnect is derived from _code and _busy, so the setters of both compare it before
 * and after their change. The shared _alive flag lets a running attempt outlast the controller.
 */
#include "presentation/screens/kitchen/kitchen_pairing_controller.h"

#include "core/constants/storage_keys.h"
#include "core/errors/entry_guard.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "data/datasources/remote/kitchen_api.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kitchen_providers.h"
#include "presentation/providers/start_providers.h"
#include "services/storage/storage_service.h"

namespace quenla {

KitchenPairingController::KitchenPairingController(QObject* parent) : KitchenPairingController(appContainer(), parent) {}

KitchenPairingController::KitchenPairingController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

// A running attempt holds the same flag and learns from it, after its await, that the members are
// gone.
KitchenPairingController::~KitchenPairingController() { *_alive = false; }

// Dropped characters do not use up the length, but blanks and dashes do: "ab-12 cd!" becomes
// "AB-12 C", which is seven characters.
QString KitchenPairingController::filterCode(const QString& typed) {
    QString kept;
    for (const QChar c : typed) {
        const char16_t u = c.unicode();
        const bool latin = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        const bool digit = u >= u'0' && u <= u'9';
        if (latin || digit || u == u' ' || u == u'-') kept.append(c.toUpper());
        if (kept.size() == kMaxLength) break;
    }
    return kept;
}

void KitchenPairingController::setCode(const QString& typed) {
    const QString kept = filterCode(typed);
    if (kept == _code) {
        if (kept != typed) emit codeChanged();  // the field shows what was kept
        return;
    }
    // Has to be read before _code changes, or a flip of canConnect would go unnoticed.
    const bool could = canConnect();
    _code = kept;
    emit codeChanged();
    if (could != canConnect()) emit canConnectChanged();
}

bool KitchenPairingController::canConnect() const { return !_busy && parseCode(_code).has_value(); }

void KitchenPairingController::setBusy(bool busy) {
    if (_busy == busy) return;
    const bool could = canConnect();
    _busy = busy;
    emit busyChanged();
    if (could != canConnect()) emit canConnectChanged();
}

// An empty key clears the message; setting the same key again sends no signal.
void KitchenPairingController::setErrorKey(const QString& key) {
    if (_errorKey == key) return;
    _errorKey = key;
    emit errorKeyChanged();
}

void KitchenPairingController::connectScreen() {
    guardEntry("PrivyazkaKuhni.podklyuchit", [&] {
        const std::optional<QString> code = parseCode(_code);
        // Together with setBusy(true) before the start of the coroutine, this keeps a second press
        // from starting another attempt.
        if (!code || _busy) return;
        setBusy(true);
        setErrorKey({});
        startDetached(attempt(*code), QStringLiteral("PrivyazkaKuhni: pairing"));
    });
}

void KitchenPairingController::back() {
    guardEntry("PrivyazkaKuhni.nazad", [&] { _container.read(routerProvider).go(paths::login); });
}

QCoro::Task<void> KitchenPairingController::attempt(QString code) {
    // Copied into the coroutine before the await, because afterwards this may be destroyed;
    // members are touched only once *alive has been checked.
    const std::shared_ptr<bool> alive = _alive;
    state::ProviderContainer& container = _container;  // outlives the screen
    // The key getter is empty because pairing is the step that obtains the key.
    const auto api = std::make_shared<KitchenApi>(KitchenApi::KeyGetter{}, container.read(kitchenServerProvider).api);
    std::exception_ptr other;
    try {
        const PairingResult paired = co_await api->pair(code);
        // The key is stored even when the screen went away meanwhile: the back office issued it.
        StorageService& storage = container.read(storageServiceProvider);
        // Stored before the route changes, as the board reads the key when it starts.
        storage.saveKitchenKey(paired.key);
        storage.writeString(storage_keys::kKitchenName, paired.name);
        if (*alive && container.read(routerProvider).path() == paths::kitchenPairing)
            container.read(routerProvider).go(paths::kitchen);
    } catch (const PairingFailed& failed) {
        if (*alive) {
            switch (failed.refusal()) {
            case PairingRefusal::wrongCode: setErrorKey(QStringLiteral("kuhnya.privyazka.nevernyjKod")); break;
            case PairingRefusal::tooManyAttempts: setErrorKey(QStringLiteral("kuhnya.privyazka.mnogoPopytok")); break;
            case PairingRefusal::noConnection: setErrorKey(QStringLiteral("kuhnya.privyazka.netSvyazi")); break;
            }
        }
    } catch (...) {
        // Held back so that the busy state is lowered before the exception leaves.
        other = std::current_exception();
    }
    if (*alive) {
        setBusy(false);
        emit attemptEnded();
    }
    // Anything else goes on to the application's error handling.
    if (other) std::rethrow_exception(other);
}

}  // namespace quenla
