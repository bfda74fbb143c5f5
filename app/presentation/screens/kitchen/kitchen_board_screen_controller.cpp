/*
 * Runs the kitchen board's screen from opening to unpairing. start restores the saved settings,
 * starts the tick and keeps the display awake, and openBoard then joins the board's controller or
 * goes to the pairing page. State changes arrive in onState, which refreshes the clock and the
 * workshop chips at once and asks _builds for new cards. buildCards has the rows built on another
 * thread and hands them to _cards and _ready. The chime callbacks and the build can outlast the
 * screen, so they check _alive before they touch it.
 */
#include "presentation/screens/kitchen/kitchen_board_screen_controller.h"

#include "core/constants/storage_keys.h"
#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kitchen_providers.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/kitchen/kitchen_card_view.h"
#include "services/storage/storage_service.h"

#include <QCoroFuture>
#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace quenla {

KitchenBoardScreenController::KitchenBoardScreenController(QObject* parent) : KitchenBoardScreenController(appContainer(), parent) {}

KitchenBoardScreenController::KitchenBoardScreenController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container), _storage(container.read(storageServiceProvider)) {
    // Set here so that the clock has a time to show before the first tick.
    _nowMs = appClock().now().toMSecsSinceEpoch();
}

// The order matters. _alive goes false first, so that chime callbacks and a build still under way
// leave this object alone; listening ends before the board is let go, and the chime is disposed
// after the board that plays it. release answers the hold in start and is skipped if none was
// taken.
KitchenBoardScreenController::~KitchenBoardScreenController() {
    *_alive = false;
    _builds.stop();
    _listening.cancel();
    _board.reset();  // the last hold: the board's controller ends with it
    _tick.reset();
    _chime.dispose();
    if (_keepAwake) _keepAwake->release();
}

int KitchenBoardScreenController::columns(double width) {
    // A view may ask before it has a width: zero, negative, infinite and NaN widths give one
    // column and don't reach the conversion to int.
    if (!std::isfinite(width) || width <= 0) return 1;
    return std::clamp(int(std::floor(width / kColumnWidth)), 1, 8);
}

bool KitchenBoardScreenController::shown() const { return _container.read(routerProvider).path() == paths::kitchen; }

// Counts as online until a board is open, so the screen reports no lost connection while it is
// still opening.
bool KitchenBoardScreenController::online() const { return !_board || _board->state().online; }

QString KitchenBoardScreenController::name() const {
    return _board && _board->state().board ? _board->state().board->screen.name : QString();
}

QVariantList KitchenBoardScreenController::workshops() const {
    QVariantList out;
    if (!_board || !_board->state().board) return out;
    for (const KitchenWorkshop& workshop : _board->state().board->screen.workshops)
        out.append(QVariantMap{{QStringLiteral("id"), workshop.id}, {QStringLiteral("name"), workshop.name}});
    return out;
}

void KitchenBoardScreenController::fillWorkshops() {
    const QVariantList all = workshops();
    const int active = activeWorkshopId();
    QList<RowListModel::Row> rows;
    // With one workshop or none there is nothing to choose, so the rows are set empty and the
    // chips go away.
    if (all.size() > 1) {
        rows.reserve(all.size());
        for (const QVariant& workshop : all) {
            QVariantMap row = workshop.toMap();
            row.insert(QStringLiteral("active"), row.value(QStringLiteral("id")).toLongLong() == active);
            rows.append(RowListModel::Row{row.value(QStringLiteral("id")).toString(), row});
        }
    }
    _workshopRows.setRows(std::move(rows));
}

// The saved choice is passed through activeWorkshop with the board's current list and not returned
// as stored. -1 covers both a board that isn't there yet and all workshops.
int KitchenBoardScreenController::activeWorkshopId() const {
    if (!_board || !_board->state().board) return -1;
    const std::optional<qint64> active = activeWorkshop(_workshop, _board->state().board->screen.workshops);
    return active ? int(*active) : -1;
}

// The offset is added to the device's time: with 5000, the clock and timers run five seconds ahead
// of the device. Without a board it is 0.
qint64 KitchenBoardScreenController::serverMs() const { return _nowMs + (_board ? _board->state().clockOffsetMs : 0); }

QString KitchenBoardScreenController::clock() const { return kitchenClockText(serverMs()); }

void KitchenBoardScreenController::start() {
    guardEntry("DoskaKuhni.zapustit", [&] {
        // _tick doubles as the started mark, so a second call does nothing and the display is held
        // once.
        if (_tick) return;
        _volume = KitchenChime::parseVolume(_storage.readString(storage_keys::kKitchenVolume));
        bool ok = false;
        const qint64 workshop = _storage.readString(storage_keys::kKitchenWorkshop).value_or(QString()).toLongLong(&ok);
        // Missing or non-numeric text leaves ok false, which means all workshops.
        _workshop = ok ? std::optional<qint64>(workshop) : std::nullopt;
        _tick = appClock().createTimer();
        QObject::connect(_tick.get(), &AppTimer::timeout, this, [this] {
            _nowMs = appClock().now().toMSecsSinceEpoch();
            // Only the timers and the clock move: the cards stay as built.
            _cards.setNow(serverMs());
            emit clockChanged();
        });
        _tick->start(kTickMs);
        _keepAwake = &_container.read(keepAwakeProvider);
        _keepAwake->hold();
        openBoard();
    });
}

void KitchenBoardScreenController::openBoard() {
    const std::optional<QString> key = _storage.getKitchenKey();
    // Stops before opening or navigating when another page is shown, so that go can't pull the
    // user away from it.
    if (!shown()) return;
    if (!key || key->isEmpty()) {
        _container.read(routerProvider).go(paths::kitchenPairing);
        return;
    }
    const KitchenServer& server = _container.read(kitchenServerProvider);
    KitchenBoardDeps deps;
    deps.key = *key;
    // The API client captures its own copy of the key, so it doesn't depend on the stored one,
    // which disconnectScreen removes.
    const QString boardKey = *key;
    deps.api = std::make_shared<KitchenApi>([boardKey] { return std::optional<QString>(boardKey); }, server.api);
    deps.socket = std::make_shared<KitchenSocket>(server.socket);
    // The callbacks capture this and are handed to the board. The weak flag tells them when the
    // screen is gone: the chime then stays silent and the volume reads as 0.
    const std::weak_ptr<bool> alive = _alive;
    deps.chime = [this, alive](int volume) {
        if (const auto held = alive.lock(); held && *held) _chime.play(volume);
    };
    // Reads _volume at the time of the call, so a new volume applies without opening the board
    // again.
    deps.volume = [this, alive] {
        const auto held = alive.lock();
        return held && *held ? _volume : 0;
    };
    _board = kitchenBoardProvider().watch(deps);
    _listening = _board->listen([this](const KitchenBoardState&, const KitchenBoardState& next) { onState(next); });
    // Takes in the state the board already holds, without waiting for its next change.
    onState(_board->state());
}

void KitchenBoardScreenController::onState(const KitchenBoardState& next) {
    // Comes first because the new state may bring another clock offset, which the timers count
    // with.
    _cards.setNow(serverMs());
    fillWorkshops();
    emit changed();
    emit clockChanged();
    _builds.ask();
    // _leaving lets one unpaired state through, so later ones that still carry the flag don't
    // queue a second exit.
    if (next.unpaired && !_leaving) {
        _leaving = true;
        // Later: leaving ends this screen, and with it the board that is telling us.
        QTimer::singleShot(0, this, [this] { disconnectScreen(true); });
    }
}

void KitchenBoardScreenController::setWorkshop(int id) {
    guardEntry("DoskaKuhni.zadatCeh", [&] {
        // A negative id means all workshops, while 0 is kept as an id. The chips change at once;
        // the cards follow when a build is done.
        _workshop = id < 0 ? std::nullopt : std::optional<qint64>(id);
        fillWorkshops();
        emit changed();
        _builds.ask();
        _storage.writeString(storage_keys::kKitchenWorkshop, _workshop ? QString::number(*_workshop) : QString());
    });
}

QCoro::Task<void> KitchenBoardScreenController::buildCards() {
    if (!_board || !_board->state().board) co_return;
    // A copy in the coroutine's frame, so the flag can still be read after co_await if this object
    // is gone by then. That check has to come before any member is used.
    const std::shared_ptr<bool> alive = _alive;
    // What the worker reads is its own: a copy of the board, the texts of the language in use,
    // and the pieces shown now (shared, never changed once built).
    QFuture<KitchenBoardRows> building =
        QtConcurrent::run([board = *_board->state().board, workshop = activeWorkshop(_workshop, _board->state().board->screen.workshops),
                           texts = KitchenTexts::current(), previous = _cards.pieces()] {
            return buildKitchenRows(board, workshop, texts, previous);
        });
    KitchenBoardRows rows = co_await building;
    if (!*alive) co_return;
    // Set before the pieces, so that the rows they add are first read with the current server
    // time.
    _cards.setNow(serverMs());
    _cards.setPieces(std::move(rows.pieces), rows.screen);
    _ready.setRows(std::move(rows.ready));
    _cardCount = rows.cards;
    _built = true;
    emit changed();
}

void KitchenBoardScreenController::setVolume(int value) {
    guardEntry("DoskaKuhni.zadatGromkost", [&] {
        // The clamped value is the one stored: 130 is saved as 100, and -5 as 0.
        _volume = std::clamp(value, 0, 100);
        emit changed();
        _storage.writeString(storage_keys::kKitchenVolume, QString::number(_volume));
    });
}

void KitchenBoardScreenController::testChime() {
    guardEntry("DoskaKuhni.proveritZvuk", [&] { _chime.play(_volume); });
}

void KitchenBoardScreenController::act(const QVariantList& ids, int action) {
    guardEntry("DoskaKuhni.izmenit", [&] {
        // Checked before the cast, as the number comes from the view: one outside take to dismiss
        // is dropped. This relies on those two being the lowest and highest actions.
        if (!_board || action < int(KitchenAction::take) || action > int(KitchenAction::dismiss)) return;
        QList<qint64> list;
        for (const QVariant& id : ids) list.append(id.toLongLong());
        startDetached(_board->act(list, KitchenAction(action)), QStringLiteral("DoskaKuhni: a cook's action"));
    });
}

void KitchenBoardScreenController::disconnectScreen(bool fromBackOffice) {
    guardEntry("DoskaKuhni.otklyuchit", [&] {
        // The key is removed even when another page is shown; just the move to pairing depends on
        // shown. go comes last because it can end this screen.
        _storage.removeKitchenKey();
        if (!shown()) return;
        _container.read(routerProvider)
            .go(fromBackOffice ? paths::kitchenPairing + QStringLiteral("?otvyazan=1") : paths::kitchenPairing);
    });
}

}  // namespace quenla
