/*
 * Runs one kitchen board from three sources: a poll timer, change events from the socket and the
 * cook's own actions. Reads and actions copy the current state, change the copy and publish it, so
 * fields they do not touch survive. An action shows its result at once, sends it, then reads the
 * board again to get the server's view. The family at the end shares one controller per key and
 * starts it after registering it. After disposal, coroutines still waiting end without touching
 * the controller.
 */
#include "presentation/providers/kitchen_board_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"

#include <QHash>

namespace quenla {

// Hashes the key alone because equality compares the key alone; adding another member would give
// equal values different hashes.
size_t qHash(const KitchenBoardDeps& value, size_t seed) { return ::qHash(value.key, seed); }

KitchenBoardController::KitchenBoardController(KitchenBoardDeps deps)
    : state::StateNotifier<KitchenBoardState>(KitchenBoardState{}), _deps(std::move(deps)) {}

KitchenBoardController::~KitchenBoardController() { dispose(); }

void KitchenBoardController::publish(KitchenBoardState next) {
    // Once disposed, a late socket report or answer changes nothing.
    if (*_alive) setState(std::move(next));
}

void KitchenBoardController::start() {
    if (!*_alive) return;
    // Without a socket the board still works, on the poll alone.
    if (_deps.socket) {
        _deps.socket->connectScreen(
            _deps.key, [this] { onChangeEvent(); },
            [this](bool online) {
                KitchenBoardState next = state();
                next.online = online;
                publish(std::move(next));
            });
    }
    _poll = appClock().createTimer();
    // The timer is its own context object, so resetting it also removes the connection that
    // captures this controller.
    QObject::connect(_poll.get(), &AppTimer::timeout, _poll.get(),
                     [this] { _reads.ask(); });
    _poll->start(kPollMs);
    _reads.ask();
}

void KitchenBoardController::onChangeEvent() {
    if (!*_alive) return;
    if (!_debounce) {
        _debounce = appClock().createTimer();
        _debounce->setSingleShot(true);
        QObject::connect(_debounce.get(), &AppTimer::timeout, _debounce.get(),
                         [this] { _reads.ask(); });
    }
    // Each event starts the wait anew: events at 0, 100 and 200 ms lead to one read at 450 ms.
    _debounce->stop();
    _debounce->start(kDebounceMs);
}

QCoro::Task<void> KitchenBoardController::read() {
    // The controller may be destroyed while this coroutine waits. The flag, the logger and the api
    // are therefore copied into locals, and members are used after the wait only when the flag
    // still holds true.
    const std::shared_ptr<bool> alive = _alive;
    if (!*alive) co_return;
    const Logger log = _log;
    const std::shared_ptr<KitchenApi> api = _deps.api;
    const quint64 generation = _generation;
    std::optional<KitchenBoard> board;
    std::exception_ptr failure;
    bool unpaired = false;
    try {
        board = co_await api->board();
    } catch (const ScreenUnpaired&) {
        unpaired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged even after disposal, which is why this uses the local logger.
    if (failure) log.warning(QStringLiteral("Kitchen board read failed: ") + describeError(failure));
    if (unpaired || failure) {
        if (*alive) showRefusal(unpaired);
        co_return;
    }
    // A read begun before an action's answer may predate that action on the server: dropped
    // whole. The read after the last answer brings the board.
    if (!*alive || _generation != generation || _actionsInFlight > 0) co_return;

    // With no volume source the volume counts as 0, which means no chime.
    const int volume = _deps.volume ? _deps.volume() : 0;
    // The first kept read never chimes, because there is no earlier set to compare with and the
    // whole board would count as new.
    if (_known && volume > 0 && !newItemIds(*_known, board->items).isEmpty() && _deps.chime)
        _deps.chime(volume);
    // The set is replaced, not added to, so it holds just the ids of the latest kept board.
    QSet<qint64> known;
    for (const KitchenItem& item : board->items) known.insert(item.id);
    _known = std::move(known);

    // The offset is server time minus till time: a server at 10:00:05 and a till at 10:00:00 give
    // 5000.
    KitchenBoardState next = state();
    // A server time that cannot be read keeps the offset known so far.
    if (const qint64 server = kitchenMs(board->serverNow); server != 0)
        next.clockOffsetMs = server - appClock().now().toMSecsSinceEpoch();
    next.board = std::move(board);
    next.online = true;
    publish(std::move(next));
}

QCoro::Task<void> KitchenBoardController::act(QList<qint64> ids, KitchenAction action) {
    const std::shared_ptr<bool> alive = _alive;
    if (ids.isEmpty() || !*alive) co_return;
    const Logger log = _log;
    const std::shared_ptr<KitchenApi> api = _deps.api;
    // A read begun at count 4 sees 5 once this action starts and 6 once it is answered, so its
    // board is dropped either way.
    ++_generation;
    ++_actionsInFlight;
    // The cook sees the change before the server answers; with no board read yet there is nothing
    // to change.
    if (state().board) {
        KitchenBoardState next = state();
        next.board = applyAction(*state().board, ids, action);
        publish(std::move(next));
    }
    bool unpaired = false;
    std::exception_ptr failure;
    try {
        if (action == KitchenAction::dismiss) {
            co_await api->removeCancelled(ids);
        } else {
            const QString status = action == KitchenAction::ready ? QStringLiteral("ready") : QStringLiteral("cooking");
            co_await api->changeStatus(ids, status);
        }
    } catch (const ScreenUnpaired&) {
        unpaired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log.warning(QStringLiteral("Kitchen status change failed: ") + describeError(failure));
    // Must come before the counters below, which are members of a controller that may be gone.
    if (!*alive) co_return;
    --_actionsInFlight;
    ++_generation;
    // The refusal is published before the next read, so a successful read can set the board online
    // again.
    if (unpaired || failure) showRefusal(unpaired);
    if (unpaired) co_return;
    // A failed action is read back too, which replaces the board changed in advance with the
    // server's. While another action is on its way this read is dropped.
    co_await read();
}

// Keeps the last board on screen and changes one flag. The online flag comes back with the next
// kept read or the socket's own report.
void KitchenBoardController::showRefusal(bool unpaired) {
    KitchenBoardState next = state();
    if (unpaired)
        next.unpaired = true;
    else
        next.online = false;
    publish(std::move(next));
}

// Runs from the destructor and may be called earlier; the second call returns at once. The flag
// falls first, so whatever stopping the rest sets off finds the controller closed.
void KitchenBoardController::dispose() {
    if (!*_alive) return;
    *_alive = false;
    _reads.stop();
    _poll.reset();
    _debounce.reset();
    if (_deps.socket) _deps.socket->disconnectScreen();
}

std::shared_ptr<KitchenBoardController> KitchenBoardFamily::watch(const KitchenBoardDeps& deps) {
    // A key already held returns the running controller, and the other members of the deps passed
    // now are not used.
    if (auto found = _entries.find(deps.key); found != _entries.end()) {
        if (auto held = found->second.lock()) return held;
    }
    const std::weak_ptr<bool> family = _alive;
    const QString key = deps.key;
    // A controller may outlive the family, so the deleter reaches the entries only while the
    // family's flag still exists.
    auto controller = std::shared_ptr<KitchenBoardController>(new KitchenBoardController(deps), [this, family, key](KitchenBoardController* gone) {
        if (family.lock()) {
            const auto found = _entries.find(key);
            // The same key may already have a newer controller in this entry; only an expired one
            // is erased.
            if (found != _entries.end() && found->second.expired()) _entries.erase(found);
        }
        delete gone;
    });
    _entries[key] = controller;
    controller->start();
    return controller;
}

bool KitchenBoardFamily::isWatched(const QString& key) const {
    const auto found = _entries.find(key);
    return found != _entries.end() && !found->second.expired();
}

KitchenBoardFamily& kitchenBoardProvider() {
    static KitchenBoardFamily family;
    return family;
}

}  // namespace quenla
