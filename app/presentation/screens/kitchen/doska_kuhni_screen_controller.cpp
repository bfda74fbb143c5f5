/*
 * Drives the kitchen board screen, turning the board's state into card and ready-item lists for
 * the view. zapustit loads the saved section and volume, starts the tick and then has otkryt
 * subscribe to the board with the stored key. The tick and the board's listener both end in
 * perestroit, which rebuilds the lists from the board, the chosen section and the last sampled
 * time, then emits changed. Once the board reports otvyazan, the key is deleted and the router
 * goes to the kuhnyaPrivyazka page.
 */
#include "presentation/screens/kitchen/doska_kuhni_screen_controller.h"

#include "core/constants/storage_keys.h"
#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kuhnya_providers.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/kitchen/kartochka_kuhni_vid.h"
#include "services/storage/storage_service.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

QString kdsChasy(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm")); }

}  // namespace

DoskaKuhniScreenController::DoskaKuhniScreenController(QObject* parent) : DoskaKuhniScreenController(appContainer(), parent) {}

DoskaKuhniScreenController::DoskaKuhniScreenController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container), _storage(container.read(storageServiceProvider)) {
    // Sampled here so that clock() has a real time before the first tick.
    _nowMs = appClock().now().toMSecsSinceEpoch();
}

// The alive flag drops first, which turns the sound and volume callbacks given to the board into
// no-ops. Listening stops before the board is let go, so no state reaches a half-destroyed screen.
DoskaKuhniScreenController::~DoskaKuhniScreenController() {
    *_alive = false;
    _listening.cancel();
    _board.reset();  // the last hold: the board's controller ends with it
    _tick.reset();
    _zvuk.dispose();
    if (_keepAwake) _keepAwake->otpustit();
}

// Whole columns that fit, from 1 to 8: room for 2.9 columns gives 2, and less than one still gives
// 1. A zero, negative or non-finite width also gives 1.
int DoskaKuhniScreenController::kolonki(double width) {
    if (!std::isfinite(width) || width <= 0) return 1;
    return std::clamp(int(std::floor(width / kColumnWidth)), 1, 8);
}

bool DoskaKuhniScreenController::shown() const { return _container.read(routerProvider).path() == paths::kuhnya; }

// A board can be held before its doska has arrived, so the getters ask this before dereferencing
// the optional.
bool DoskaKuhniScreenController::hasBoard() const { return _board && _board->state().doska.has_value(); }
// Without a board the screen counts as connected.
bool DoskaKuhniScreenController::naSvyazi() const { return !_board || _board->state().naSvyazi; }

QString DoskaKuhniScreenController::nazvanie() const {
    return hasBoard() ? _board->state().doska->ekran.nazvanie : QString();
}

QVariantList DoskaKuhniScreenController::ceha() const {
    QVariantList out;
    if (!hasBoard()) return out;
    for (const CehKuhni& ceh : _board->state().doska->ekran.ceha)
        out.append(QVariantMap{{QStringLiteral("id"), ceh.id}, {QStringLiteral("nazvanie"), ceh.nazvanie}});
    return out;
}

// -1 stands for no active section, matching zadatCeh, where a negative id clears the choice.
int DoskaKuhniScreenController::aktivnyjCehId() const {
    if (!hasBoard()) return -1;
    const std::optional<qint64> active = aktivnyjCeh(_ceh, _board->state().doska->ekran.ceha);
    return active ? int(*active) : -1;
}

// Last sampled local time plus the board's offset: 10000 with sdvigMs of -1500 gives 8500. It
// moves only when _nowMs is sampled again.
qint64 DoskaKuhniScreenController::serverMs() const { return _nowMs + (_board ? _board->state().sdvigMs : 0); }

QString DoskaKuhniScreenController::clock() const { return kdsChasy(serverMs()); }

void DoskaKuhniScreenController::zapustit() {
    guardEntry("DoskaKuhni.zapustit", [&] {
        // The timer doubles as the started flag, so a second call changes nothing.
        if (_tick) return;
        _gromkost = ZvukKuhni::razobratGromkost(_storage.readString(storage_keys::kKuhnyaGromkost));
        bool ok = false;
        const qint64 ceh = _storage.readString(storage_keys::kKuhnyaCeh).value_or(QString()).toLongLong(&ok);
        // Text that is not a number, such as the empty string zadatCeh saves for no section,
        // leaves the choice unset.
        _ceh = ok ? std::optional<qint64>(ceh) : std::nullopt;
        _tick = appClock().createTimer();
        QObject::connect(_tick.get(), &AppTimer::timeout, this, [this] {
            // Elapsed times and urgency depend on the clock, so cards are rebuilt even when the
            // board sends nothing.
            _nowMs = appClock().now().toMSecsSinceEpoch();
            perestroit();
        });
        _tick->start(kTickMs);
        _keepAwake = &_container.read(keepAwakeProvider);
        _keepAwake->uderzhat();
        // Comes last because otkryt draws at once and needs the section loaded above.
        otkryt();
    });
}

void DoskaKuhniScreenController::otkryt() {
    const std::optional<QString> key = _storage.getKuhnyaKlyuch();
    if (!shown()) return;
    if (!key || key->isEmpty()) {
        _container.read(routerProvider).go(paths::kuhnyaPrivyazka);
        return;
    }
    const KuhnyaServer& server = _container.read(kuhnyaServerProvider);
    ZavisimostiKuhni deps;
    deps.klyuch = *key;
    const QString klyuch = *key;
    deps.api = std::make_shared<KuhnyaApi>([klyuch] { return std::optional<QString>(klyuch); }, server.api);
    deps.soket = std::make_shared<KuhnyaSoket>(server.soket);
    // The board may call back after this screen is gone: lock() then fails, or finds false once
    // destruction has begun.
    const std::weak_ptr<bool> alive = _alive;
    deps.zvuk = [this, alive](int volume) {
        if (const auto held = alive.lock(); held && *held) _zvuk.sygrat(volume);
    };
    deps.gromkost = [this, alive] {
        const auto held = alive.lock();
        return held && *held ? _gromkost : 0;
    };
    _board = doskaKuhniProvider().watch(deps);
    _listening = _board->listen([this](const SostoyanieKuhni&, const SostoyanieKuhni& next) { onState(next); });
    // Handles the state already present, so drawing does not wait for the next change.
    onState(_board->state());
}

void DoskaKuhniScreenController::onState(const SostoyanieKuhni& next) {
    perestroit();
    // Later states may still carry otvyazan; the flag keeps the exit from being scheduled twice.
    if (next.otvyazan && !_leaving) {
        _leaving = true;
        // Later: leaving ends this screen, and with it the board that is telling us.
        QTimer::singleShot(0, this, [this] { otklyuchit(true); });
    }
}

void DoskaKuhniScreenController::perestroit() {
    _cards.clear();
    _gotovye.clear();
    if (hasBoard()) {
        const DoskaKuhni& board = *_board->state().doska;
        // One moment for the whole rebuild, so all cards are timed alike.
        const qint64 now = serverMs();
        const std::optional<qint64> active = aktivnyjCeh(_ceh, board.ekran.ceha);
        for (const KartochkaKuhni& card : kartochki(board.pozicii, active))
            _cards.append(kartochkaDlyaVida(card, proshloSekund(card, now), srochnost(card, now, board.ekran)));
        const QString gramm = translate(QStringLiteral("kuhnya.kartochka.gramm"));
        for (const PoziciyaKuhni& item : board.nedavnoGotovye) {
            // zagolovokPoSlovaryu takes a card, so the single item is wrapped in one to get its
            // subtitle.
            KartochkaKuhni one;
            one.runnerUuid = item.runnerUuid;
            one.nomerCheka = item.nomerCheka;
            one.vidCheka = item.vidCheka;
            one.stol = item.stol;
            one.otpravleno = item.otpravleno;
            one.pozicii = {item};
            QString subtitle = zagolovokPoSlovaryu(one);
            if (item.gotovo) {
                // A zero from msKuhni means no usable time, and the subtitle stays without it;
                // otherwise it gains an ending like " · 14:05".
                if (const qint64 done = msKuhni(*item.gotovo); done != 0) subtitle += QStringLiteral(" · ") + kdsChasy(done);
            }
            _gotovye.append(QVariantMap{{QStringLiteral("id"), item.id},
                                        {QStringLiteral("title"), skolko(item, gramm) + u' ' + item.nazvanie},
                                        {QStringLiteral("subtitle"), subtitle}});
        }
    }
    emit changed();
}

void DoskaKuhniScreenController::zadatCeh(int id) {
    guardEntry("DoskaKuhni.zadatCeh", [&] {
        // Zero is kept as an id; only negative values mean no section.
        _ceh = id < 0 ? std::nullopt : std::optional<qint64>(id);
        perestroit();
        _storage.writeString(storage_keys::kKuhnyaCeh, _ceh ? QString::number(*_ceh) : QString());
    });
}

void DoskaKuhniScreenController::zadatGromkost(int value) {
    guardEntry("DoskaKuhni.zadatGromkost", [&] {
        // 130 becomes 100 and -5 becomes 0. The board's callback reads this field when called, so
        // a new volume applies without reopening the board.
        _gromkost = std::clamp(value, 0, 100);
        emit changed();
        _storage.writeString(storage_keys::kKuhnyaGromkost, QString::number(_gromkost));
    });
}

void DoskaKuhniScreenController::proveritZvuk() {
    guardEntry("DoskaKuhni.proveritZvuk", [&] { _zvuk.sygrat(_gromkost); });
}

void DoskaKuhniScreenController::izmenit(const QVariantList& ids, int action) {
    guardEntry("DoskaKuhni.izmenit", [&] {
        // Checked before the cast below, which relies on vzyat and ubrat being the lowest and
        // highest actions.
        if (!_board || action < int(DejstvieKuhni::vzyat) || action > int(DejstvieKuhni::ubrat)) return;
        QList<qint64> list;
        for (const QVariant& id : ids) list.append(id.toLongLong());
        startDetached(_board->izmenit(list, DejstvieKuhni(action)), QStringLiteral("DoskaKuhni: a cook's action"));
    });
}

void DoskaKuhniScreenController::otklyuchit(bool izKabineta) {
    guardEntry("DoskaKuhni.otklyuchit", [&] {
        // The key goes even when another page is showing; only the navigation is skipped then, so
        // the user is not pulled off that page.
        _storage.udalitKuhnyaKlyuch();
        if (!shown()) return;
        _container.read(routerProvider)
            .go(izKabineta ? paths::kuhnyaPrivyazka + QStringLiteral("?otvyazan=1") : paths::kuhnyaPrivyazka);
    });
}

}  // namespace quenla
