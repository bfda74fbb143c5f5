/*
 * Keeps one live state per opened kitchen board, fed by a poll, by debounced socket events and by
 * the cooks' own actions. These triggers share one read, which publishes its board only if no
 * action started, ended or was running meanwhile. An action changes the shown board first, then
 * calls the server and reads again. Coroutines check a shared alive flag after a wait, since the
 * last holder may let go in between, and the family hands out one controller per kitchen key.
 */
#include "presentation/providers/doska_kuhni_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"

#include <QHash>

namespace quenla {

// Only the key is hashed because equality compares only the key, and equal values must give equal
// hashes.
size_t qHash(const ZavisimostiKuhni& value, size_t seed) { return ::qHash(value.klyuch, seed); }

DoskaKuhniController::DoskaKuhniController(ZavisimostiKuhni deps)
    : state::StateNotifier<SostoyanieKuhni>(SostoyanieKuhni{}), _deps(std::move(deps)) {}

DoskaKuhniController::~DoskaKuhniController() { dispose(); }

void DoskaKuhniController::publish(SostoyanieKuhni next) {
    if (*_alive) setState(std::move(next));
}

void DoskaKuhniController::zapustit() {
    if (!*_alive) return;
    if (_deps.soket) {
        _deps.soket->podklyuchit(
            _deps.klyuch, [this] { naPeremenu(); },
            [this](bool online) {
                SostoyanieKuhni next = state();
                next.naSvyazi = online;
                publish(std::move(next));
            });
    }
    _poll = appClock().createTimer();
    // The timer is also the connection's context, so resetting it in dispose ends the callbacks.
    QObject::connect(_poll.get(), &AppTimer::timeout, _poll.get(),
                     [this] { startDetached(prochitat(), QStringLiteral("kitchen board poll")); });
    _poll->start(kPollMs);
    startDetached(prochitat(), QStringLiteral("kitchen board first read"));
}

void DoskaKuhniController::naPeremenu() {
    if (!*_alive) return;
    if (!_debounce) {
        _debounce = appClock().createTimer();
        _debounce->setSingleShot(true);
        QObject::connect(_debounce.get(), &AppTimer::timeout, _debounce.get(),
                         [this] { startDetached(prochitat(), QStringLiteral("kitchen board read after a change")); });
    }
    // Each change restarts the countdown: events at 0, 100 and 200 ms give one read at 450 ms.
    _debounce->stop();
    _debounce->start(kDebounceMs);
}

QCoro::Task<void> DoskaKuhniController::prochitat() {
    // The flag, logger and client are copied into the coroutine because the controller may be
    // destroyed during the wait.
    const std::shared_ptr<bool> alive = _alive;
    if (!*alive) co_return;
    const Logger log = _log;
    const std::shared_ptr<KuhnyaApi> api = _deps.api;
    // Example: a read starts at 4, an action moves the count to 5 and its answer to 6, so the read
    // is dropped. A read begun at 5 and answered before the action is stopped by the in-flight
    // count instead.
    const quint64 pokolenie = _pokolenie;
    std::optional<DoskaKuhni> board;
    std::exception_ptr failure;
    bool unpaired = false;
    try {
        board = co_await api->doska();
    } catch (const EkranOtvyazan&) {
        unpaired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log.warning(QStringLiteral("Kitchen board read failed: ") + describeError(failure));
    if (unpaired || failure) {
        if (*alive) pokazatOtkaz(unpaired);
        co_return;
    }
    // A read begun before an action's answer may predate that action on the server: dropped
    // whole. The read after the last answer brings the board.
    if (!*alive || _pokolenie != pokolenie || _actionsInFlight > 0) co_return;

    const int gromkost = _deps.gromkost ? _deps.gromkost() : 0;
    // The first board has no known set and stays silent. Ids are remembered even at zero volume,
    // so raising it later does not chime for old items.
    if (_izvestnye && gromkost > 0 && !novyePozicii(*_izvestnye, board->pozicii).isEmpty() && _deps.zvuk)
        _deps.zvuk(gromkost);
    QSet<qint64> known;
    for (const PoziciyaKuhni& item : board->pozicii) known.insert(item.id);
    _izvestnye = std::move(known);

    SostoyanieKuhni next = state();
    // A server time that cannot be read keeps the offset known so far.
    if (const qint64 server = msKuhni(board->sejchas); server != 0)
        next.sdvigMs = server - appClock().now().toMSecsSinceEpoch();
    next.doska = std::move(board);
    next.naSvyazi = true;
    publish(std::move(next));
}

QCoro::Task<void> DoskaKuhniController::izmenit(QList<qint64> ids, DejstvieKuhni action) {
    const std::shared_ptr<bool> alive = _alive;
    if (ids.isEmpty() || !*alive) co_return;
    const Logger log = _log;
    const std::shared_ptr<KuhnyaApi> api = _deps.api;
    ++_pokolenie;
    ++_actionsInFlight;
    // The change shows before the server answers; after a failed call, a successful closing read
    // brings back the server's board.
    if (state().doska) {
        SostoyanieKuhni next = state();
        next.doska = primenit(*state().doska, ids, action);
        publish(std::move(next));
    }
    bool unpaired = false;
    std::exception_ptr failure;
    try {
        if (action == DejstvieKuhni::ubrat) {
            co_await api->ubratOtmeny(ids);
        } else {
            const QString status = action == DejstvieKuhni::gotovo ? QStringLiteral("ready") : QStringLiteral("cooking");
            co_await api->smenitStatus(ids, status);
        }
    } catch (const EkranOtvyazan&) {
        unpaired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log.warning(QStringLiteral("Kitchen status change failed: ") + describeError(failure));
    if (!*alive) co_return;
    --_actionsInFlight;
    ++_pokolenie;
    if (unpaired || failure) pokazatOtkaz(unpaired);
    if (unpaired) co_return;
    co_await prochitat();
}

void DoskaKuhniController::pokazatOtkaz(bool unpaired) {
    SostoyanieKuhni next = state();
    if (unpaired)
        next.otvyazan = true;
    else
        next.naSvyazi = false;
    publish(std::move(next));
}

// A second call returns at once. The flag falls first, so whatever the socket reports while
// closing publishes nothing.
void DoskaKuhniController::dispose() {
    if (!*_alive) return;
    *_alive = false;
    _poll.reset();
    _debounce.reset();
    if (_deps.soket) _deps.soket->otklyuchit();
}

std::shared_ptr<DoskaKuhniController> DoskaKuhniFamily::watch(const ZavisimostiKuhni& deps) {
    if (auto found = _entries.find(deps.klyuch); found != _entries.end()) {
        if (auto held = found->second.lock()) return held;
    }
    const std::weak_ptr<bool> family = _alive;
    const QString key = deps.klyuch;
    // The deleter removes the map entry only while the family still exists and the entry is
    // expired, so a newer controller under the same key stays.
    auto controller = std::shared_ptr<DoskaKuhniController>(new DoskaKuhniController(deps), [this, family, key](DoskaKuhniController* gone) {
        if (family.lock()) {
            const auto found = _entries.find(key);
            if (found != _entries.end() && found->second.expired()) _entries.erase(found);
        }
        delete gone;
    });
    // Stored before the start, so a watch of the same key during the start gets this controller.
    _entries[key] = controller;
    controller->zapustit();
    return controller;
}

bool DoskaKuhniFamily::isWatched(const QString& klyuch) const {
    const auto found = _entries.find(klyuch);
    return found != _entries.end() && !found->second.expired();
}

DoskaKuhniFamily& doskaKuhniProvider() {
    static DoskaKuhniFamily family;
    return family;
}

}  // namespace quenla
