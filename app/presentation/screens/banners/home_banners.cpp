/*
 * Turns the state of the update, sync, payment and terminal holders into the texts, colours, cards
 * and rows that the banners show, and passes the user's taps back to those holders. The getters
 * read the holders afresh on each call; the watches tell the view to read again, and for the sales
 * that cannot go they also refill a row model. The choice of what to show sits mostly in functions
 * that get the state as an argument, apart from the container. Work that has to wait runs in
 * detached coroutines, which test whether their controller still lives before they touch it again.
 */
#include "presentation/screens/banners/home_banners.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "domain/access/staff_permissions.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/sync_provider.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QPointer>

#include <cmath>

namespace quenla {

namespace {

QVariantMap argsMap(const QHash<QString, QString>& args) {
    QVariantMap map;
    for (auto it = args.begin(); it != args.end(); ++it) map.insert(it.key(), it.value());
    return map;
}

// Only the key and the number of `value` go into the map, not its args. A value without a number
// gets -1, which keeps it apart from a real 0.
QVariantMap card(const char* label, const BannerText& value, const char* tone, const char* icon) {
    return {{QStringLiteral("label"), QString::fromLatin1(label)},
            {QStringLiteral("value"), value.key},
            {QStringLiteral("count"), value.count.value_or(-1)},
            {QStringLiteral("tone"), QString::fromLatin1(tone)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}

BannerText plain(const char* key) { return BannerText{QString::fromLatin1(key), {}, std::nullopt}; }

// The number goes in twice: counted("sync.minutesAgo", 5) holds the text argument "5" for the
// message and the int 5, which card() passes on.
BannerText counted(const char* key, int count) {
    return BannerText{QString::fromLatin1(key), {{QStringLiteral("count"), QString::number(count)}}, count};
}

// The sync holder's state; the initial one where it cannot be made.
PendingSyncState syncStateOf(state::ProviderContainer& container) {
    try {
        // Returned by value, so the caller works on a snapshot that does not change under it.
        return container.read(pendingSyncProvider).state();
    } catch (...) {
        return {};
    }
}

// The role of whoever is signed in; none without a session.
std::optional<StaffRole> signedInRole(state::ProviderContainer& container) {
    try {
        const std::optional<SessionContext> session = container.read(currentSessionProvider).state();
        return session ? std::optional(session->user.role) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Takes a function that reads the holder, not the holder itself, so that the read happens inside
// the try: a holder that throws costs only its own watch and the next ones are still added. The
// callback is copied into the subscription and runs long after the caller has returned, so it must
// not capture the caller's locals by reference.
template <class Read, class Changed>
void watchHolder(std::vector<state::Subscription>& watches, Read&& read, Changed changed) {
    try {
        watches.push_back(read().listen([changed](const auto&, const auto&) { changed(); }));
    } catch (...) {
        // No holder in this container: the view stays as it is.
    }
}

}  // namespace

// ---- UpdateBannerController

UpdateBannerController::UpdateBannerController(QObject* parent) : UpdateBannerController(appContainer(), parent) {}

// The update holder alone is not enough to watch: ready() also depends on the sync state, the
// terminal and the payments. Without those watches the button would keep its old look after, say,
// the last pending operation has gone out.
UpdateBannerController::UpdateBannerController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    const auto changedNow = [this] { emit changed(); };
    watchHolder(_watches, [&]() -> UpdateNotifier& { return _container.read(updateProvider); }, changedNow);
    watchHolder(_watches, [&]() -> PendingSyncSource& { return _container.read(pendingSyncProvider); }, changedNow);
    watchHolder(_watches, [&]() -> PosTerminalNotifier& { return _container.read(posTerminalProvider); }, changedNow);
    // Payments report through onRunsChanged, not listen, so watchHolder does not fit and this
    // watch needs its own try.
    try {
        _watches.push_back(_container.read(paymentMemoProvider).onRunsChanged(changedNow));
    } catch (...) {
        // No payments in this container: none runs.
    }
}

UpdateBannerController::~UpdateBannerController() = default;

// The pointer is borrowed from the container and asked for on each call, not stored. It is null
// when the holder cannot be read, so callers must test it before use.
UpdateNotifier* UpdateBannerController::holder() const {
    try {
        return &_container.read(updateProvider);
    } catch (...) {
        return nullptr;
    }
}

// All three conditions must hold. Online with no payment running but pendingCount 1 still gives
// false.
bool UpdateBannerController::readyToInstall(const PendingSyncState& sync, bool paymentRunning) {
    return sync.isOnline && sync.pendingCount == 0 && !paymentRunning;
}

bool UpdateBannerController::paymentRunning() const {
    try {
        // Either source is enough to hold the update back: a payment run in the memo, or else a
        // terminal that is still processing. exists() is asked before read(), so a holder the
        // container does not have counts as idle.
        if (_container.exists(paymentMemoProvider) && _container.read(paymentMemoProvider).anyRunning()) return true;
        return _container.exists(posTerminalProvider) && _container.read(posTerminalProvider).state().isProcessing;
    } catch (...) {
        // A holder that cannot be read runs nothing.
        return false;
    }
}

bool UpdateBannerController::ready() const { return readyToInstall(syncStateOf(_container), paymentRunning()); }

// The first match wins, so the order matters: a running install hides an error, and an error is
// shown even while the till is not ready.
BannerText UpdateBannerController::subtitleOf(const UpdateState& update, bool ready) {
    // This return also makes sure that progress has a value where it is dereferenced below.
    if (update.installing && !update.progress) return plain("update.applying");
    if (update.installing) {
        // Progress is a fraction of 1: 0.426 becomes 42.6 and is shown as 43.
        const int percent = static_cast<int>(std::lround(*update.progress * 100));
        return BannerText{QStringLiteral("update.downloading"), {{QStringLiteral("percent"), QString::number(percent)}}, std::nullopt};
    }
    // The error itself takes the place of the message key.
    if (update.error) return BannerText{*update.error, {}, std::nullopt};
    if (!ready) return plain("update.waitSync");
    return plain(update.downloaded ? "update.downloaded" : "update.hint");
}

// An error does not disable the button, so a failed update can be tried again; a running one does.
bool UpdateBannerController::buttonEnabledOf(const UpdateState& update, bool ready) {
    return update.offer && !update.installing && ready;
}

bool UpdateBannerController::shown() const {
    const UpdateNotifier* update = holder();
    return update && update->state().offer.has_value();
}

QString UpdateBannerController::version() const {
    const UpdateNotifier* update = holder();
    return update && update->state().offer ? update->state().offer->version : QString();
}

BannerText UpdateBannerController::subtitle() const {
    const UpdateNotifier* update = holder();
    if (!update || !update->state().offer) return {};
    // Where the till does not install, one line says that a newer version exists.
    if (!update->canInstall()) return plain("update.availableElsewhere");
    return subtitleOf(update->state(), ready());
}

QVariantMap UpdateBannerController::subtitleArgs() const { return argsMap(subtitle().args); }

bool UpdateBannerController::installs() const {
    const UpdateNotifier* update = holder();
    return update && update->canInstall();
}

// The view and the action share this rule: install() tests it before it starts, and installAsked()
// once more after the PIN.
bool UpdateBannerController::buttonEnabled() const {
    const UpdateNotifier* update = holder();
    return update && update->canInstall() && buttonEnabledOf(update->state(), ready());
}

bool UpdateBannerController::downloaded() const {
    const UpdateNotifier* update = holder();
    return update && update->state().downloaded;
}

void UpdateBannerController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// Starts the work and returns at once. _asking keeps a second tap from opening another PIN dialog
// while one is open; after that, buttonEnabledOf refuses for as long as the state says installing.
void UpdateBannerController::install() {
    guardEntry("ObnovlenieBanner.install", [this] {
        // The one check for both steps: the download, and the restart that installs it.
        if (!buttonEnabled() || _asking) return;
        startDetached(installAsked(), QStringLiteral("ObnovlenieBanner: install"));
    });
}

QCoro::Task<void> UpdateBannerController::installAsked() {
    // The controller can be destroyed while the PIN dialog is open. The QPointer turns null then,
    // so it is tested after the co_await before any member is used.
    QPointer<UpdateBannerController> self(this);
    // A role that may install by itself skips the PIN. Nothing is awaited on that path, so the
    // check made in install() is not repeated.
    if (!mayInstallUpdate(signedInRole(_container))) {
        // A _pinCheck that has been set replaces the dialog. The function is kept in a local of
        // the coroutine and the lambda captures a copy of the host instead of `this`, so neither
        // depends on the controller during the wait.
        const PinCheck check = _pinCheck ? _pinCheck : PinCheck([host = _host](QString purpose) {
            return confirmWithPin(host.data(), std::move(purpose));
        });
        _asking = true;
        const bool allowed = co_await check(translate(QStringLiteral("pinPidtverdzhennya.dlyaOnovlennya")));
        if (!self) co_return;
        // Cleared before the answer is looked at, so that a refused PIN leaves the button open for
        // another try.
        _asking = false;
        // The till may no longer be at a safe point once the PIN is in.
        if (!allowed || !buttonEnabled()) co_return;
    }
    // Fetched only after the wait, so no reference to the holder is kept across it.
    UpdateNotifier& update = _container.read(updateProvider);
    // With the download already done only the installing step is left; otherwise install() is
    // started on its own and this coroutine ends without waiting for it.
    if (update.state().downloaded) {
        update.installDownloaded();
        co_return;
    }
    startDetached(update.install(), QStringLiteral("ObnovlenieBanner: install"));
}

// ---- OfflineBannerController

OfflineBannerController::OfflineBannerController(QObject* parent) : OfflineBannerController(appContainer(), parent) {}

OfflineBannerController::OfflineBannerController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    watchHolder(_watches, [&]() -> PendingSyncSource& { return _container.read(pendingSyncProvider); }, [this] { emit changed(); });
}

OfflineBannerController::~OfflineBannerController() = default;

PendingSyncState OfflineBannerController::sync() const { return syncStateOf(_container); }

// buildSyncBannerLine decides which message matters most; this only maps its key to a view, with
// both offline keys sharing one. A key not named here falls through to Pending, so a new key with
// its own look needs a line here.
OfflineBannerController::View OfflineBannerController::viewOf(const PendingSyncState& sync) {
    const std::optional<SyncBannerLine> line =
        buildSyncBannerLine(sync.isOnline, sync.isSyncing, sync.pendingCount, sync.refusals.size(), sync.cannotGo.size(), sync.waitsForShift);
    if (!line) return View::None;
    if (line->key == u"sync.banner.offline" || line->key == u"sync.banner.offlinePending") return View::Offline;
    if (line->key == u"sync.banner.syncing") return View::Syncing;
    if (line->key == u"sync.banner.refused") return View::Refused;
    if (line->key == u"sync.banner.cannotGo") return View::CannotGo;
    return View::Pending;
}

QColor OfflineBannerController::colorOf(View view) {
    switch (view) {
    case View::Offline: return QColor(0xB3, 0x47, 0x00);  // dark orange
    case View::Syncing: return QColor(0x19, 0x76, 0xD2);  // blue 700
    case View::Pending: return QColor(0x8F, 0x5B, 0x00);  // dark amber
    case View::Refused:
    case View::CannotGo: return QColor(0xC6, 0x28, 0x28);  // red 800
    // There is no default label, so a compiler that checks enum switches can point out a View
    // added without a case. None leaves the switch and gets the value after it.
    case View::None: break;
    }
    return QColor(Qt::transparent);
}

QString OfflineBannerController::iconOf(View view) {
    switch (view) {
    case View::Offline: return QStringLiteral("cloud_off");
    case View::Syncing: return QStringLiteral("sync");
    case View::Pending: return QStringLiteral("pending_actions");
    case View::Refused: return QStringLiteral("sync_problem");
    case View::CannotGo: return QStringLiteral("report");
    case View::None: break;
    }
    return {};
}

OfflineBannerController::View OfflineBannerController::view() const { return viewOf(sync()); }

QString OfflineBannerController::textKey() const {
    const PendingSyncState state = sync();
    const std::optional<SyncBannerLine> line =
        buildSyncBannerLine(state.isOnline, state.isSyncing, state.pendingCount, state.refusals.size(), state.cannotGo.size(), state.waitsForShift);
    return line ? line->key : QString();
}

// The number is taken from the line's own args, not from the state, so that it is the one the text
// speaks of. -1 stands both for a line without a number and for no line at all.
int OfflineBannerController::count() const {
    const PendingSyncState state = sync();
    const std::optional<SyncBannerLine> line =
        buildSyncBannerLine(state.isOnline, state.isSyncing, state.pendingCount, state.refusals.size(), state.cannotGo.size(), state.waitsForShift);
    return line && line->args.contains(QStringLiteral("count")) ? line->args.value(QStringLiteral("count")).toInt() : -1;
}

// ---- SyncStatusController

SyncStatusController::SyncStatusController(QObject* parent) : SyncStatusController(appContainer(), parent) {}

SyncStatusController::SyncStatusController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    watchHolder(_watches, [&]() -> PendingSyncSource& { return _container.read(pendingSyncProvider); }, [this] { emit changed(); });
}

SyncStatusController::~SyncStatusController() = default;

PendingSyncState SyncStatusController::sync() const { return syncStateOf(_container); }

// Units are whole and rounded down: 59 s is just now, 3599 s is 59 minutes, 7199 s is 1 hour, and
// 90000 s, which is 25 hours, is 1 day.
BannerText SyncStatusController::elapsed(const QDateTime& lastSync, const QDateTime& now) {
    // secsTo gives 0 when either time is invalid, which ends up as just now.
    const qint64 seconds = lastSync.secsTo(now);
    const qint64 minutes = seconds / 60;
    // A last sync in the future counts as just now too.
    if (minutes < 1) return plain("sync.justNow");
    if (minutes < 60) return counted("sync.minutesAgo", static_cast<int>(minutes));
    const qint64 hours = seconds / 3600;
    // More than 23 whole hours means at least 86400 s, so the day count is never 0.
    if (hours > 23) return counted("sync.daysAgo", static_cast<int>(seconds / 86400));
    return counted("sync.hoursAgo", static_cast<int>(hours));
}

// `now` is passed in, so the same state and time give the same cards. The last card is left out
// until a sync time is known.
QVariantList SyncStatusController::cardsOf(const PendingSyncState& sync, const QDateTime& now) {
    QVariantList cards;
    cards << card("sync.panel.network", plain(sync.isOnline ? "sync.panel.online" : "sync.panel.offline"),
                  sync.isOnline ? "positive" : "warning", sync.isOnline ? "cloud_done" : "cloud_off");
    cards << card("sync.panel.status", plain(sync.isSyncing ? "sync.panel.syncing" : "sync.panel.idle"),
                  sync.isSyncing ? "info" : "muted", sync.isSyncing ? "sync" : "check_circle");
    cards << card("sync.panel.pending", counted("sync.panel.operations", sync.pendingCount),
                  sync.pendingCount == 0 ? "muted" : "warning", "pending_actions");
    if (sync.lastSyncTime) cards << card("sync.panel.lastSync", elapsed(*sync.lastSyncTime, now), "muted", "history");
    return cards;
}

// The clock is not watched: the elapsed time moves on only when changed() makes the view read the
// cards again.
QVariantList SyncStatusController::cards() const { return cardsOf(sync(), appClock().now()); }

// The number of pending operations is not asked, so a sync can be started with nothing waiting.
bool SyncStatusController::canSyncNow() const {
    const PendingSyncState state = sync();
    return state.isOnline && !state.isSyncing;
}

void SyncStatusController::setShown(bool shown) {
    if (_shown == shown) return;
    // Also read by runSync to decide whether a failure is told to the user.
    _shown = shown;
    // Opening draws the time since the last sync anew.
    emit changed();
}

void SyncStatusController::syncNow() {
    guardEntry("SyncStatus.syncNow", [this] {
        // Tested again here because the state may have changed since the view last drew the
        // button.
        if (!canSyncNow()) return;
        startDetached(runSync(), QStringLiteral("SyncStatus: send now"));
    });
}

QCoro::Task<void> SyncStatusController::runSync() {
    // Guards the use of _shown and the signal below, as the controller may be gone when the sync
    // ends.
    QPointer<SyncStatusController> self(this);
    const bool ok = co_await _container.read(pendingSyncProvider).syncNow();
    if (!self) co_return;
    // The notice appears only while the panel is shown; syncEnded goes out in both cases.
    if (!ok && _shown) ToastNotification::error(translate(QStringLiteral("sync.panel.syncNowFailed")));
    emit syncEnded(ok);
}

// ---- SalesThatCannotGoController

SalesThatCannotGoController::SalesThatCannotGoController(QObject* parent)
    : SalesThatCannotGoController(appContainer(), parent) {}

SalesThatCannotGoController::SalesThatCannotGoController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // Rows are keyed by ticketUuid, the same id that sendWithout and setAside take.
    const auto fill = [this] { _rows.setRows(RowListModel::keyed(sales(), QStringLiteral("ticketUuid"))); };
    watchHolder(_watches, [&]() -> PendingSyncSource& { return _container.read(pendingSyncProvider); }, [this, fill] {
        // The rows are refilled before the signal, so whoever reacts to changed() finds the new
        // ones.
        fill();
        emit changed();
    });
    // Fills in the sales already known, without waiting for the first change.
    fill();
}

SalesThatCannotGoController::~SalesThatCannotGoController() = default;

QVariantList SalesThatCannotGoController::salesOf(const PendingSyncState& sync) {
    QVariantList sales;
    for (const SaleThatCannotGoView& sale : sync.cannotGo) {
        // The mark is added after the cut, so a shortened text is one character longer than
        // kReasonChars, while a text of exactly that length stays as it is. The joined lines below
        // follow the same rule.
        QString reason = sale.reason.left(kReasonChars);
        if (reason.size() < sale.reason.size()) reason += QChar(0x2026);
        QString lines = sale.lines.join(QStringLiteral(", ")).left(kReasonChars);
        if (lines.size() < sale.lines.join(QStringLiteral(", ")).size()) lines += QChar(0x2026);
        const QDateTime since = QDateTime::fromString(sale.unsentSince, Qt::ISODateWithMs);
        // What the cashier can do: send it without the refused lines, look at a sale not taken
        // for long at the back office, or set it aside for a person.
        const QString todo = sale.canGoWithout     ? QStringLiteral("sync.cannotGo.todoLines")
                             : !sale.unsentSince.isEmpty() ? QStringLiteral("sync.cannotGo.todoUnsent")
                                                           : QStringLiteral("sync.cannotGo.todoRefused");
        // The ticketUuid must stay whole, as it is handed back to find the sale; number, reason
        // and lines are cut because they are only shown.
        sales << QVariantMap{{QStringLiteral("ticketUuid"), sale.ticketUuid},
                             {QStringLiteral("number"), sale.number.left(40)},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("canGoWithout"), sale.canGoWithout},
                             {QStringLiteral("lines"), lines},
                             {QStringLiteral("since"), since.isValid() ? since.toLocalTime().toString(QStringLiteral("dd.MM HH:mm")) : QString()},
                             {QStringLiteral("todoKey"), todo}};
    }
    return sales;
}

QVariantList SalesThatCannotGoController::sales() const { return salesOf(syncStateOf(_container)); }

bool SalesThatCannotGoController::sendWithout(const QString& ticketUuid) {
    // Set by reference from inside the guard, so it stays false if the call there ends before an
    // answer.
    bool done = false;
    guardEntry("SalesThatCannotGo.sendWithout", [&] {
        done = _container.read(pendingSyncProvider).sendWithoutRefusedLines(ticketUuid);
        if (!done) ToastNotification::error(translate(QStringLiteral("sync.cannotGo.notTaken")));
    });
    return done;
}

bool SalesThatCannotGoController::setAside(const QString& ticketUuid, const QString& reason) {
    bool done = false;
    guardEntry("SalesThatCannotGo.setAside", [&] {
        // A blank reason ends here with false and without a notice; the sync source is not asked.
        if (reason.trimmed().isEmpty()) return;
        // Trimmed before the cut, so leading spaces do not use up the 500 characters.
        done = _container.read(pendingSyncProvider).setAsideForAPerson(ticketUuid, reason.trimmed().left(500));
        if (!done) ToastNotification::error(translate(QStringLiteral("sync.cannotGo.notTaken")));
    });
    return done;
}

}  // namespace quenla
