/*
 * Runs the pairing form, from cleaning the typed code to storing the key the server returns for
 * it. setKod keeps the filtered text, podklyuchit checks it and launches attempt, and attempt does
 * the network call and reports through the error key, the busy flag and actionless signals alone.
 * Whether a connection may start follows from the code and the busy flag together, so a change to
 * either may also announce canConnect. An attempt may finish after the controller is destroyed,
 * which the shared _alive flag tells it.
 */
#include "presentation/screens/kitchen/privyazka_kuhni_controller.h"

#include "core/constants/storage_keys.h"
#include "core/errors/entry_guard.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "data/datasources/remote/kuhnya_api.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kuhnya_providers.h"
#include "presentation/providers/start_providers.h"
#include "services/storage/storage_service.h"

namespace quenla {

PrivyazkaKuhniController::PrivyazkaKuhniController(QObject* parent) : PrivyazkaKuhniController(appContainer(), parent) {}

PrivyazkaKuhniController::PrivyazkaKuhniController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

// Only the flag's value changes here; the flag itself lives on in the attempts that share it.
PrivyazkaKuhniController::~PrivyazkaKuhniController() { *_alive = false; }

// The limit is tested after each kept character, so the result never passes kMaxLength, however
// long the pasted text. Letters outside a-z and A-Z are dropped, Cyrillic ones included.
QString PrivyazkaKuhniController::filtr(const QString& typed) {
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

void PrivyazkaKuhniController::setKod(const QString& typed) {
    const QString kept = filtr(typed);
    // With "AB1" stored, typing "AB1!" filters to the same code; the signal is still needed to
    // take the "!" out of the field.
    if (kept == _kod) {
        if (kept != typed) emit kodChanged();  // the field shows what was kept
        return;
    }
    const bool could = canConnect();
    _kod = kept;
    emit kodChanged();
    if (could != canConnect()) emit canConnectChanged();
}

bool PrivyazkaKuhniController::canConnect() const { return !_busy && razobratKod(_kod).has_value(); }

// A valid code makes canConnect flip with each change of busy; with an incomplete code it stays
// false and only busyChanged is sent.
void PrivyazkaKuhniController::setBusy(bool busy) {
    if (_busy == busy) return;
    const bool could = canConnect();
    _busy = busy;
    emit busyChanged();
    if (could != canConnect()) emit canConnectChanged();
}

void PrivyazkaKuhniController::setErrorKey(const QString& key) {
    if (_errorKey == key) return;
    _errorKey = key;
    emit errorKeyChanged();
}

void PrivyazkaKuhniController::podklyuchit() {
    guardEntry("PrivyazkaKuhni.podklyuchit", [&] {
        const std::optional<QString> code = razobratKod(_kod);
        if (!code || _busy) return;
        setBusy(true);
        // The refusal of the previous attempt disappears as soon as a new one begins.
        setErrorKey({});
        startDetached(attempt(*code), QStringLiteral("PrivyazkaKuhni: pairing"));
    });
}

void PrivyazkaKuhniController::nazad() {
    guardEntry("PrivyazkaKuhni.nazad", [&] { _container.read(routerProvider).go(paths::login); });
}

QCoro::Task<void> PrivyazkaKuhniController::attempt(QString code) {
    // Own references for the time after the await, when the controller and its members may no
    // longer exist.
    const std::shared_ptr<bool> alive = _alive;
    state::ProviderContainer& container = _container;  // outlives the screen
    const auto api = std::make_shared<KuhnyaApi>(KuhnyaApi::KeyGetter{}, container.read(kuhnyaServerProvider).api);
    std::exception_ptr other;
    try {
        const RezultatPrivyazki paired = co_await api->privyazat(code);
        // The key is stored even when the screen went away meanwhile: the back office issued it.
        StorageService& storage = container.read(storageServiceProvider);
        storage.saveKuhnyaKlyuch(paired.klyuch);
        storage.writeString(storage_keys::kKuhnyaImya, paired.nazvanie);
        // Moves to the board only from the pairing path: a user who has gone elsewhere meanwhile
        // stays there, with the key already stored.
        if (*alive && container.read(routerProvider).path() == paths::kuhnyaPrivyazka)
            container.read(routerProvider).go(paths::kuhnya);
    } catch (const PrivyazkaNeUdalas& failed) {
        // A refusal has nowhere to be shown once the controller is gone, so it is then dropped.
        if (*alive) {
            switch (failed.otkaz()) {
            case OtkazPrivyazki::nevernyjKod: setErrorKey(QStringLiteral("kuhnya.privyazka.nevernyjKod")); break;
            case OtkazPrivyazki::mnogoPopytok: setErrorKey(QStringLiteral("kuhnya.privyazka.mnogoPopytok")); break;
            case OtkazPrivyazki::netSvyazi: setErrorKey(QStringLiteral("kuhnya.privyazka.netSvyazi")); break;
            }
        }
    } catch (...) {
        other = std::current_exception();
    }
    if (*alive) {
        // Reached after success, refusal and other errors alike, so the form can be used again;
        // attemptEnded follows once busy is down.
        setBusy(false);
        emit attemptEnded();
    }
    // Anything else goes on to the application's error handling.
    if (other) std::rethrow_exception(other);
}

}  // namespace quenla
