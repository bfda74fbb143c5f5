/*
 * Keeps the fiscal banners, the badge and the problem list in step with shared provider state: the
 * receipts still to be fiscalised, the offline state and the shift state. Banners with background
 * polling on ask for fresh values, once at start and then by timer, and the answers land in the
 * providers. The controllers read those providers on demand and emit `changed` when one moves, so
 * they keep little state of their own. Requests run as detached coroutines that may outlast the
 * controller, so those that need it after a wait hold a QPointer and stop once it is null.
 */
#include "presentation/screens/fiscal/fiscal_banners.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/fiscal_resend_provider.h"
#include "presentation/providers/fiscal_status_providers.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/toast_notification.h"

#include <exception>

namespace quenla {

namespace {
const Logger kFiscalStatusLog(QStringLiteral("FiscalStatus"));

// Offline work with less than this many minutes left is urgent.
constexpr int kUrgentMinutes = 180;
constexpr int kResendNoticeMs = 5000;
constexpr int kSyncNoticeMs = 3000;

const QColor kUrgent(0xB7, 0x1C, 0x1C);
const QColor kWarning(0xE6, 0x51, 0x00);

QString number(qint64 n) { return QString::number(n); }
}  // namespace

namespace {
// The shift state, or the initial one where the shift holder cannot be made (no back office).
ShiftState shiftStateOf(state::ProviderContainer& container) {
    try {
        return container.read(shiftProvider).state();
    } catch (...) {
        return {};
    }
}
// False when the holder cannot be made, so callers go on as if no receipt had an offline number.
bool offlineNumberOf(state::ProviderContainer& container) {
    try {
        return container.read(fiscalOfflineProvider).state();
    } catch (...) {
        return false;
    }
}
}  // namespace

// Nothing is cached: each call takes the current provider states and leaves the verdict to
// fiscalProblems. The three shift flags are passed by position, so their order must match the type
// they fill.
FiscalProblems readFiscalProblems(state::ProviderContainer& container) {
    const ShiftState shift = shiftStateOf(container);
    return fiscalProblems(container.read(nonFiscalCountProvider).state(), container.read(fiscalOfflineStateProvider).state(),
                          offlineNumberOf(container),
                          {shift.hasPendingFiscalShifts, shift.fiscalCheckFailed, shift.fiscalCheckOffline});
}

// Follows the same four providers that readFiscalProblems reads; a source added there needs a
// watch here too, or its changes go unnoticed. The caller owns `watches`, and `changed` must stay
// callable as long as they live.
void watchFiscalProblems(state::ProviderContainer& container, std::vector<state::Subscription>& watches,
                         std::function<void()> changed) {
    // Generic parameters let one lambda serve providers whose states have different types; the old
    // and new values are ignored because listeners read everything again.
    auto call = [changed](const auto&, const auto&) { changed(); };
    watches.push_back(container.read(nonFiscalCountProvider).listen(call));
    watches.push_back(container.read(fiscalOfflineStateProvider).listen(call));
    // The two watches above are already stored, so a throw here still leaves the receipt count and
    // the offline state followed.
    try {
        watches.push_back(container.read(fiscalOfflineProvider).listen(call));
        watches.push_back(container.read(shiftProvider).listen(call));
    } catch (...) {
        kFiscalStatusLog.info(QStringLiteral("No shift holder to watch"));
    }
}

// ---- FiscalBanner

FiscalBanner::FiscalBanner(state::ProviderContainer& container, QObject* parent) : QObject(parent), _container(container) {}

FiscalBanner::~FiscalBanner() = default;

void FiscalBanner::setShowBanner(bool on) {
    if (_showBanner == on) return;
    _showBanner = on;
    emit changed();
}

// Read when start() runs: turning it on later takes another start(), and turning it off does not
// stop timers already made.
void FiscalBanner::setPollInBackground(bool on) {
    if (_pollInBackground == on) return;
    _pollInBackground = on;
    emit changed();
}

// `_started` is set before the polling begins, so a repeated call adds no second set of timers.
// With polling off it stays unset, and a later start() can still succeed.
void FiscalBanner::start() {
    guardEntry("FiscalBanner.start", [&] {
        if (_started || !_pollInBackground) return;
        _started = true;
        startPolling();
    });
}

// The timer belongs to `_timers` and goes with the banner. `tick` is captured by value because it
// is run long after this call has returned.
void FiscalBanner::every(int intervalMs, std::function<void()> tick) {
    std::unique_ptr<AppTimer> timer = appClock().createTimer();
    connect(timer.get(), &AppTimer::timeout, this, [tick] { guardEntry("FiscalBanner.tick", [&] { tick(); }); });
    timer->start(intervalMs);
    _timers.push_back(std::move(timer));
}

// ---- NonFiscalReceiptsBannerController

NonFiscalReceiptsBannerController::NonFiscalReceiptsBannerController(QObject* parent)
    : NonFiscalReceiptsBannerController(appContainer(), parent) {}

NonFiscalReceiptsBannerController::NonFiscalReceiptsBannerController(state::ProviderContainer& container, QObject* parent)
    : FiscalBanner(container, parent) {
    // `-> auto&` matters: with a plain `auto` return the lambda would hand back a copy of the
    // holder instead of the holder itself.
    watch([&]() -> auto& { return container.read(nonFiscalCountProvider); });
}

// startPolling passes the value to every() once, so set it before start(); a running timer keeps
// its old interval.
void NonFiscalReceiptsBannerController::setInterval(int ms) {
    if (_interval == ms) return;
    _interval = ms;
    emit changed();
}

int NonFiscalReceiptsBannerController::count() const { return _container.read(nonFiscalCountProvider).state(); }

void NonFiscalReceiptsBannerController::startPolling() {
    startDetached(countPending(), QStringLiteral("Fiscal status: counting receipts"));
    every(_interval, [this] { startDetached(countPending(), QStringLiteral("Fiscal status: counting receipts")); });
}

// Asks for the number of waiting receipts and publishes it in nonFiscalCountProvider, from where
// the banner, the badge and the problem list all get it.
QCoro::Task<void> NonFiscalReceiptsBannerController::countPending() {
    QPointer<NonFiscalReceiptsBannerController> self(this);
    state::ProviderContainer& container = _container;
    std::optional<int> count;
    try {
        count = co_await container.read(fiscalResendApiProvider).pendingCount();
    } catch (...) {
        kFiscalStatusLog.info(QStringLiteral("Receipts waiting for fiscalisation not counted - ") + describeError(std::current_exception()));
    }
    // No count means the request failed: the last known number then stays instead of dropping to
    // 0.
    if (!self || !count) co_return;
    container.read(nonFiscalCountProvider).set(*count);
}

// `_sending` is raised before the task starts, so a second press during the run returns at once;
// resendPending lowers it.
void NonFiscalReceiptsBannerController::resend() {
    guardEntry("NefiskalniChekyBanner.resend", [&] {
        if (_sending) return;
        _sending = true;
        emit changed();
        startDetached(resendPending(), QStringLiteral("Fiscal status: resending receipts"));
    });
}

QCoro::Task<void> NonFiscalReceiptsBannerController::resendPending() {
    QPointer<NonFiscalReceiptsBannerController> self(this);
    state::ProviderContainer& container = _container;
    QString message;
    bool allSent = false;
    try {
        const FiscalResendOutcome outcome = co_await container.read(fiscalResendApiProvider).resendPending();
        // With 3 sent and 0 failed the notice is a success; with 3 sent and 2 failed, or 0 sent
        // and 2 failed, it is the partial text with both numbers and the reason, empty if none was
        // given.
        allSent = outcome.failed == 0;
        message = allSent ? translate(QStringLiteral("fiscalSync.nefiskalni.doslano"), {{QStringLiteral("ok"), number(outcome.ok)}})
                          : translate(QStringLiteral("fiscalSync.nefiskalni.chastichno"),
                                      {{QStringLiteral("ok"), number(outcome.ok)},
                                       {QStringLiteral("ne"), number(outcome.failed)},
                                       {QStringLiteral("prichina"), outcome.reason.value_or(QString())}});
    } catch (...) {
        kFiscalStatusLog.warning(QStringLiteral("Resend failed - ") + describeError(std::current_exception()));
        // `allSent` is still false when the request throws, so this text is shown as a warning.
        message = translate(QStringLiteral("fiscalSync.nefiskalni.neVyshlo"));
    }
    if (!self) co_return;
    // Lowered before the recount, so a slow count does not hold back the next resend.
    _sending = false;
    emit changed();
    co_await countPending();
    // The recount was a second wait, so the banner has to be checked again. The notice comes after
    // it, when the count has already been refreshed.
    if (!self) co_return;
    ToastNotification::show(message, allSent ? ToastType::success : ToastType::warning, {}, kResendNoticeMs);
    emit resendEnded(message, allSent);
}

// ---- FiscalOfflineBannerController

FiscalOfflineBannerController::FiscalOfflineBannerController(QObject* parent) : FiscalOfflineBannerController(appContainer(), parent) {}

// Both holders are watched because offline() answers from one or the other.
FiscalOfflineBannerController::FiscalOfflineBannerController(state::ProviderContainer& container, QObject* parent)
    : FiscalBanner(container, parent) {
    watch([&]() -> auto& { return container.read(fiscalOfflineStateProvider); });
    watch([&]() -> auto& { return container.read(fiscalOfflineProvider); });
}

void FiscalOfflineBannerController::setInterval(int ms) {
    if (_interval == ms) return;
    _interval = ms;
    emit changed();
}

// A known state decides, even against the receipt's number; that number counts only while the
// state is unknown.
bool FiscalOfflineBannerController::offline() const {
    const FiscalOfflineState& state = _container.read(fiscalOfflineStateProvider).state();
    return state.known ? state.offline : offlineNumberOf(_container);
}

// None has two causes: the state is unknown, or it is known but carries no limit.
std::optional<int> FiscalOfflineBannerController::minutesLeft() const {
    const FiscalOfflineState& state = _container.read(fiscalOfflineStateProvider).state();
    return state.known ? state.minutesLeft : std::nullopt;
}

// 179 minutes are urgent and 180 are not; 0 and below are urgent too, while an absent number is
// not.
bool FiscalOfflineBannerController::urgent() const {
    const std::optional<int> minutes = minutesLeft();
    return minutes && *minutes < kUrgentMinutes;
}

QString FiscalOfflineBannerController::remainder() const { return remainderText(minutesLeft(), appClock().now()); }

// For 125 minutes at 22:30 local time the parts are 2 h and 5 m, and the end is 00:35 the next
// day. Without a number the text is empty, and from 0 down it says the time is used up.
QString FiscalOfflineBannerController::remainderText(std::optional<int> minutes, const QDateTime& now) {
    if (!minutes) return {};
    if (*minutes <= 0) return translate(QStringLiteral("fiscalSync.oflajnVycherpano"));
    const QString hours = translate(QStringLiteral("fiscalSync.oflajnChas"),
                                    {{QStringLiteral("h"), number(*minutes / 60)}, {QStringLiteral("m"), number(*minutes % 60)}});
    // The cast makes the multiplication 64-bit, so a large number of minutes cannot overflow int.
    const QString when = DateTimeUtils::shownDayTime(now.addSecs(qint64(*minutes) * 60).toLocalTime());
    return translate(QStringLiteral("fiscalSync.oflajnZalyshok"), {{QStringLiteral("chas"), hours}, {QStringLiteral("koly"), when}});
}

void FiscalOfflineBannerController::startPolling() {
    // A fiscal receipt with an offline number, or one without it after such, asks at once.
    try {
        _watches.push_back(_container.read(fiscalOfflineProvider).listen([this](const bool& previous, const bool& next) {
            if (previous != next) startDetached(askOfflineState(), QStringLiteral("Fiscal status: offline state"));
        }));
    } catch (...) {
        // Not fatal: the first question and the timer below still run, only the prompt reaction to
        // a receipt is lost.
        kFiscalStatusLog.info(QStringLiteral("No fiscal receipt holder to follow - ") + describeError(std::current_exception()));
    }
    startDetached(askOfflineState(), QStringLiteral("Fiscal status: offline state"));
    every(_interval, [this] { startDetached(askOfflineState(), QStringLiteral("Fiscal status: offline state")); });
}

// Ends quietly when the shift client cannot be made, leaving the stored state as it was.
QCoro::Task<void> FiscalOfflineBannerController::askOfflineState() {
    QPointer<FiscalOfflineBannerController> self(this);
    state::ProviderContainer& container = _container;
    SessionRemoteDataSource* client = nullptr;
    try {
        client = &container.read(shiftClientProvider);
    } catch (...) {
        kFiscalStatusLog.info(QStringLiteral("No shift client - ") + describeError(std::current_exception()));
        co_return;
    }
    const FiscalOfflineState state = co_await client->getFiscalOffline();
    if (!self) co_return;
    // Stored even when `known` is false, which sends offline() back to the receipt's number.
    container.read(fiscalOfflineStateProvider).set(state);
}

// ---- PendingFiscalSyncBannerController

PendingFiscalSyncBannerController::PendingFiscalSyncBannerController(QObject* parent)
    : PendingFiscalSyncBannerController(appContainer(), parent) {}

PendingFiscalSyncBannerController::PendingFiscalSyncBannerController(state::ProviderContainer& container, QObject* parent)
    : FiscalBanner(container, parent) {
    watch([&]() -> auto& { return container.read(shiftProvider); });
}

// Both intervals are handed over when polling starts; a later change does not reach the running
// timers.
void PendingFiscalSyncBannerController::setCheckInterval(int ms) {
    if (_checkInterval == ms) return;
    _checkInterval = ms;
    emit changed();
}

void PendingFiscalSyncBannerController::setAutoSyncInterval(int ms) {
    if (_autoSyncInterval == ms) return;
    _autoSyncInterval = ms;
    emit changed();
}

ShiftState PendingFiscalSyncBannerController::shiftState() const { return shiftStateOf(_container); }

// A failed check outranks pending shifts: with both flags set the view is CheckFailed.
PendingFiscalSyncBannerController::View PendingFiscalSyncBannerController::view() const {
    const ShiftState s = shiftState();
    if (s.fiscalCheckFailed) return View::CheckFailed;
    if (s.hasPendingFiscalShifts) return View::Pending;
    return View::None;
}

bool PendingFiscalSyncBannerController::noNetwork() const { return shiftState().fiscalCheckOffline; }

int PendingFiscalSyncBannerController::pendingCount() const { return shiftState().pendingFiscalCount; }

bool PendingFiscalSyncBannerController::syncing() const { return shiftState().isSyncingFiscal; }

// Without success the synced number picks the text: 2 synced and 1 failed gives the partial one
// with both numbers, 0 synced and 3 failed the plain failure without any.
QString PendingFiscalSyncBannerController::syncResultMessage(const FiscalSyncOutcome& outcome) {
    if (outcome.success) return translate(QStringLiteral("fiscalSync.syncSuccess"), {{QStringLiteral("synced"), number(outcome.synced)}});
    if (outcome.synced <= 0) return translate(QStringLiteral("fiscalSync.syncFailed"));
    return translate(QStringLiteral("fiscalSync.syncPartial"),
                     {{QStringLiteral("synced"), number(outcome.synced)}, {QStringLiteral("failed"), number(outcome.failed)}});
}

void PendingFiscalSyncBannerController::startPolling() {
    startDetached(checkAgain(), QStringLiteral("Fiscal status: pending shifts"));
    // Only a failed check is repeated; a successful one stands until the next sync.
    every(_checkInterval, [this] {
        if (shiftState().fiscalCheckFailed) startDetached(checkAgain(), QStringLiteral("Fiscal status: pending shifts"));
    });
    every(_autoSyncInterval, [this] {
        const ShiftState s = shiftState();
        // The state is read at each tick, so a sync still in progress, whoever started it, makes
        // this one pass.
        if (s.hasPendingFiscalShifts && !s.isSyncingFiscal)
            startDetached(autoSync(), QStringLiteral("Fiscal status: syncing pending shifts"));
    });
}

namespace {
// The shift holder, or none where it cannot be made (no back office).
ShiftNotifier* shiftHolder(state::ProviderContainer& container) {
    try {
        return &container.read(shiftProvider);
    } catch (...) {
        kFiscalStatusLog.info(QStringLiteral("No shift holder - ") + describeError(std::current_exception()));
        return nullptr;
    }
}
}  // namespace

// Needs no QPointer, as nothing of the banner is touched after the wait; the result shows through
// the watch on shiftProvider.
QCoro::Task<void> PendingFiscalSyncBannerController::checkAgain() {
    if (ShiftNotifier* shifts = shiftHolder(_container)) co_await shifts->checkPendingFiscalShifts();
}

// The outcome is dropped, so a sync started by the timer shows no notice, unlike syncWithMessage.
QCoro::Task<void> PendingFiscalSyncBannerController::autoSync() {
    if (ShiftNotifier* shifts = shiftHolder(_container)) co_await shifts->syncPendingFiscalShifts();
}

// The guard looks at the shared shift state rather than a flag of this banner, so it also holds
// while an automatic sync is running.
void PendingFiscalSyncBannerController::sync() {
    guardEntry("PendingFiscalSyncBanner.sync", [&] {
        if (syncing()) return;
        startDetached(syncWithMessage(), QStringLiteral("Fiscal status: syncing pending shifts"));
    });
}

QCoro::Task<void> PendingFiscalSyncBannerController::syncWithMessage() {
    QPointer<PendingFiscalSyncBannerController> self(this);
    const FiscalSyncOutcome outcome = co_await _container.read(shiftProvider).syncPendingFiscalShifts();
    // Only the notice is lost when the banner has gone: the sync itself has ended by now.
    if (!self) co_return;
    const QString message = syncResultMessage(outcome);
    ToastNotification::show(message, outcome.success ? ToastType::success : ToastType::warning, {}, kSyncNoticeMs);
    emit syncEnded(message, outcome.success);
}

// ---- FiscalBadgeController

FiscalBadgeController::FiscalBadgeController(QObject* parent) : FiscalBadgeController(appContainer(), parent) {}

// Listens without asking for anything itself, so the badge is as fresh as whatever last filled the
// providers.
FiscalBadgeController::FiscalBadgeController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    watchFiscalProblems(container, _watches, [this] { emit changed(); });
}

FiscalBadgeController::~FiscalBadgeController() = default;

void FiscalBadgeController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit changed();
}

// The number of entries in `kinds`, not of the receipts or shifts behind them.
int FiscalBadgeController::count() const { return static_cast<int>(readFiscalProblems(_container).kinds.size()); }

// 0 without problems, 1 with some, 2 when they are urgent: the scale colorOf takes.
int FiscalBadgeController::level() const {
    const FiscalProblems problems = readFiscalProblems(_container);
    if (!problems.isNotEmpty()) return 0;
    return problems.urgent ? 2 : 1;
}

// `dark` matters only without problems, where the grey is lighter on a dark theme; the warning and
// urgent colours are the same on both.
QColor FiscalBadgeController::colorOf(int level, bool dark) {
    if (level >= 2) return kUrgent;
    if (level == 1) return kWarning;
    return dark ? QColor(0xB0, 0xB0, 0xB0) : QColor(0x75, 0x75, 0x75);
}

void FiscalBadgeController::open() {
    guardEntry("PrroZnachok.open", [&] {
        if (!_host) return;
        startDetached(showFiscalProblems(_host, false), QStringLiteral("PRRO badge: problem list"));
    });
}

// ---- FiscalProblemsController

FiscalProblemsController::FiscalProblemsController(QObject* parent) : ShiftDialogController(parent) {}

// Second step of construction, since the constructor gets only a parent. Call it once: another
// call would add a second set of watches. The closing `changed` makes bindings evaluated before
// the container was set read again.
void FiscalProblemsController::bind(state::ProviderContainer& container, bool afterOpening) {
    _container = &container;
    _afterOpening = afterOpening;
    watchFiscalProblems(container, _watches, [this] { emit changed(); });
    emit changed();
}

// False before bind(), so the list does not claim that all is well while it has nothing to read.
bool FiscalProblemsController::allFine() const { return _container && !readFiscalProblems(*_container).isNotEmpty(); }

// Goes away by itself if the problems clear while the list is open, as allFine() is asked anew
// each time.
bool FiscalProblemsController::afterOpenLine() const { return _container && _afterOpening && !allFine(); }

void FiscalProblemsController::dismiss() {
    guardEntry("ProblemyPrro.dismiss", [&] { finish(true); });
}

QCoro::Task<void> showFiscalProblems(QQuickItem* host, bool afterOpening) {
    // A named local stays in the coroutine frame until the dialog has ended. The cast gives null
    // for another kind of controller, which is then left unbound.
    const std::function<void(ShiftDialogController&)> prepare = [afterOpening](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<FiscalProblemsController*>(&c)) controller->bind(appContainer(), afterOpening);
    };
    co_await showShiftDialog(host, QStringLiteral("FiscalProblemsDialog.qml"), prepare);
}

}  // namespace quenla
