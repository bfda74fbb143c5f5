/*
 * Runs the lock screen: it loads the cash registers, collects the PIN, logs staff in, and handles
 * logout and the closing of all staff shifts. Entry points such as logout() and chooseRegister()
 * test a busy flag and start the long work as a detached coroutine, which reports its end by a
 * signal. A coroutine that uses members after a wait first tests that the controller is alive and,
 * where the screen matters, that shown() holds. The register list, the selected register and the
 * till's stored register id are shared: loads and register choices change them, and the PIN login
 * works from them.
 */
#include "presentation/screens/auth/lock_screen_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/errors/access_loss.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/models/session_context.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/auth/fiscal_shift_close_controller.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/auth/offline_pin.h"

#include <QTimer>
#include <QVariantMap>

namespace quenla {

namespace {
const Logger kLockScreenControllerLog(QStringLiteral("LockScreen"));
const QString kUnknownInstitution = QStringLiteral("Unknown Institution");

void showError(const QString& key, const QHash<QString, QString>& params = {}) {
    SnackBarUtils::showError(translate(key, params));
}

// A login refused for an account state also holds that state as an access loss; the notice of
// the login tells it, so it is taken here and does not send the next staff member back.
void takeRaisedAccessLoss(state::ProviderContainer& container, std::exception_ptr error) {
    try {
        // Rethrown only to learn its type: an error other than AccessClosedException ends in the
        // empty handler at the bottom and leaves the signal alone.
        std::rethrow_exception(error);
    } catch (const AccessClosedException&) {
        // A container without the signal must not turn the refused login into a second failure, so
        // this is only logged.
        try {
            if (const auto taken = container.read(sessionCutOffProvider).take())
                kLockScreenControllerLog.info(QStringLiteral("Access loss of the refused login taken: ") + toString(*taken));
        } catch (...) {
            kLockScreenControllerLog.warning(QStringLiteral("No access-loss signal to clear"));
        }
    } catch (...) {
    }
}

// The shift the login found open, or one it learned of, was closed meanwhile (by the close
// that the open-shift dialog leads to on a fiscal conflict).
bool shiftClosedMeanwhile(const std::optional<Shift>& before, const std::optional<Shift>& after) {
    // A shift that is open now settles it, whatever was there before; an open one before and none
    // open now means it was closed.
    if (after && after->isOpen()) return false;
    if (before && before->isOpen()) return true;
    // Neither side is open here. A closed shift that differs from the earlier state counts as
    // learned of and closed meanwhile, for example nothing before and a closed shift 7 after. The
    // same closed shift on both sides, or no shift after, does not count.
    return after && before != after;
}
}  // namespace

LockScreenController::LockScreenController(QObject* parent) : LockScreenController(appContainer(), parent) {}

LockScreenController::LockScreenController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // Filled during construction, so the name is there before the first reader asks for it.
    refreshInstitutionName();
}

// Waiting coroutines hold weak pointers to _alive; their lock fails once the object is gone, and
// they stop before using its members.
LockScreenController::~LockScreenController() { *_alive = false; }

void LockScreenController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    guardEntry("LockScreen.setHost", [this] { emit hostChanged(); });
}

// The lock path and the register selection both count as this screen. A router that cannot be read
// counts as not shown, so callers hold back their messages and route changes.
bool LockScreenController::shown() const {
    try {
        const QString path = _container.read(routerProvider).path();
        return path == paths::lock || path == paths::cashRegisterSelection;
    } catch (...) {
        return false;
    }
}

std::optional<QString> LockScreenController::institutionToken() const {
    // An empty stored token becomes nullopt, so callers test only the optional. A storage error
    // passes through; both callers catch it.
    std::optional<QString> token = _container.read(storageServiceProvider).getInstitutionToken();
    if (token && token->isEmpty()) return std::nullopt;
    return token;
}

// Tries three sources in turn: the display-name provider, the stored name, then the translated
// generic word. A provider that fails or answers with kUnknownInstitution leads on to the stored
// name. The signal goes out only on a real change.
void LockScreenController::refreshInstitutionName() {
    QString name;
    try {
        name = _container.read(institutionDisplayNameProvider).state();
    } catch (...) {
        name = kUnknownInstitution;
    }
    if (name == kUnknownInstitution) {
        std::optional<QString> stored;
        try {
            stored = _container.read(storageServiceProvider).getInstitutionName();
        } catch (...) {
        }
        name = stored && !stored->isEmpty() ? *stored : translate(QStringLiteral("common.institution"));
    }
    if (name == _institutionName) return;
    _institutionName = name;
    emit institutionNameChanged();
}

// ---- registers ----

RegisterLabels LockScreenController::labelsOf(const CashRegister& cashRegister, std::optional<qint64> deviceCashRegisterId) {
    // Example with device register 5: register 5 with an active shift is own and open but not in
    // use, while register 6 with one is open and in use. Without a device id no register is own,
    // so each one with an active shift counts as in use.
    RegisterLabels labels;
    labels.own = deviceCashRegisterId && cashRegister.id == *deviceCashRegisterId;
    labels.open = cashRegister.hasActiveShift();
    labels.inUse = labels.open && !labels.own;
    return labels;
}

// The stored register wins even with a shift open, as that shift is this till's own. Example:
// register 1 is open and register 2 is free. Stored id 1 gives 1; stored id 9, which is not in the
// list, gives 2. An empty list gives nothing.
std::optional<CashRegister> LockScreenController::preselected(const QList<CashRegister>& list,
                                                             std::optional<qint64> storedId) {
    if (list.isEmpty()) return std::nullopt;
    if (storedId)
        for (const CashRegister& r : list)
            if (r.id == *storedId) return r;
    // Another till's register is taken only when every register is in use.
    for (const CashRegister& r : list)
        if (!labelsOf(r, storedId).inUse) return r;
    return list.first();
}

// The labels are worked out anew at each call instead of being stored, so they follow
// _deviceCashRegisterId without a step of their own.
QVariantList LockScreenController::registers() const {
    QVariantList list;
    for (const CashRegister& r : _cashRegisters) {
        const RegisterLabels labels = labelsOf(r, _deviceCashRegisterId);
        list.append(QVariantMap{{QStringLiteral("id"), r.id},
                                {QStringLiteral("name"), r.name},
                                {QStringLiteral("isFiscal"), r.isFiscal},
                                {QStringLiteral("own"), labels.own},
                                {QStringLiteral("open"), labels.open},
                                {QStringLiteral("inUse"), labels.inUse}});
    }
    return list;
}

// Compares by id because the selection is a copy, not a reference into the list. The result is -1
// without a selection and also when the selected register is no longer listed.
int LockScreenController::selectedIndex() const {
    if (!_selectedCashRegister) return -1;
    for (int i = 0; i < _cashRegisters.size(); ++i)
        if (_cashRegisters.at(i).id == _selectedCashRegister->id) return i;
    return -1;
}

// A till with no stored register counts as switching too: nothing stored and 3 selected gives
// true, 3 stored and 3 selected gives false.
bool LockScreenController::switchPending() const {
    return _selectedCashRegister && (!_deviceCashRegisterId || *_deviceCashRegisterId != _selectedCashRegister->id);
}

// Rebuilds enough of the register for a PIN login without the back office's list. Only the id is
// required; a missing name becomes the generic word.
std::optional<CashRegister> LockScreenController::cashRegisterFromStorage() const {
    StorageService& storage = _container.read(storageServiceProvider);
    const std::optional<qint64> id = storage.getCashRegisterId();
    if (!id) return std::nullopt;
    CashRegister stored;
    stored.id = *id;
    const std::optional<QString> name = storage.getCashRegisterName();
    stored.name = name ? *name : translate(QStringLiteral("common.institution"));
    stored.isFiscal = storage.getCashRegisterIsFiscal();
    return stored;
}

void LockScreenController::start() {
    if (_started) return;
    // Set before the work begins, so a second start() does nothing. refreshRegisters() also tests
    // it and stays idle until the first load has been started.
    _started = true;
    guardEntry("LockScreen.start", [this] {
        startDetached(loadCashRegisters(), QStringLiteral("LockScreen: loading the registers"));
        QPointer<LockScreenController> self(this);
        // The zero timer puts the notice off until control is back in the event loop. With this
        // object as its context, the timer does not fire after the controller is destroyed.
        QTimer::singleShot(0, this, [self] {
            if (self) guardEntry("LockScreen.accessLossNotice", [&] { self->showAccessLossNotice(); });
        });
    });
}

void LockScreenController::reloadRegisters() {
    guardEntry("LockScreen.reloadRegisters", [&] {
        if (_isLoadingRegisters) return;
        startDetached(loadCashRegisters(), QStringLiteral("LockScreen: reloading the registers"));
    });
}

// The full load: it clears the last error, raises the loading flag and replaces the selection
// through preselected(). When the list cannot be had, the stored register alone becomes the list,
// so a PIN can still be entered. Only without a stored register is the error kept for the view.
QCoro::Task<void> LockScreenController::loadCashRegisters() {
    std::weak_ptr<bool> alive = _alive;
    _isLoadingRegisters = true;
    _registerLoadError.reset();
    emit registersChanged();
    std::optional<QList<CashRegister>> list;
    std::optional<qint64> storedId;
    std::exception_ptr error;
    try {
        list = co_await _container.read(authServiceProvider).getCashRegisters();
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (list) {
        // Without the stored id this till's own open register would look like another till's. An
        // unreadable id therefore discards the list and takes the path of a failed load.
        try {
            storedId = _container.read(storageServiceProvider).getCashRegisterId();
        } catch (...) {
            error = std::current_exception();
            list.reset();
        }
    }
    // The screen was left during the wait: the result is dropped, but the flag is lowered and both
    // signals still go out, so later loads are not blocked.
    if (!shown()) {
        _isLoadingRegisters = false;
        emit registersChanged();
        emit registersLoaded();
        co_return;
    }
    if (list) {
        _cashRegisters = *list;
        _deviceCashRegisterId = storedId;
        // False marks a list from the back office, which refreshRegisters() may replace quietly;
        // true sends the next refresh through the full load.
        _registerFromDevice = false;
        _selectedCashRegister = preselected(_cashRegisters, storedId);
        kLockScreenControllerLog.info(QStringLiteral("Loaded %1 cash registers").arg(_cashRegisters.size()));
    } else {
        kLockScreenControllerLog.warning(QStringLiteral("Could not load cash registers: ") + describeError(error));
        std::optional<CashRegister> stored;
        // Storage may be the very thing that failed above. Then nothing is found here and the load
        // error is kept instead.
        try {
            stored = cashRegisterFromStorage();
        } catch (...) {
        }
        if (stored) {
            _cashRegisters = {*stored};
            _selectedCashRegister = stored;
            _deviceCashRegisterId = stored->id;
            _registerFromDevice = true;
        } else {
            _registerLoadError = describeError(error);
        }
    }
    _isLoadingRegisters = false;
    emit registersChanged();
    emit registersLoaded();
}

void LockScreenController::refreshRegisters() {
    guardEntry("LockScreen.refreshRegisters", [&] {
        // Also skipped during a login, so that the list and the selection do not change under it.
        if (!_started || _isLoadingRegisters || _rereadingRegisters || _isLoading) return;
        startDetached(rereadCashRegisters(), QStringLiteral("LockScreen: reading the registers again"));
    });
}

// The quiet refresh: it shows no loading state, reports a failure only in the log, and keeps the
// user's selection where the full load would preselect afresh.
QCoro::Task<void> LockScreenController::rereadCashRegisters() {
    // Without a list from the back office, the load of the start: its views tell how it goes.
    if (_registerFromDevice || _registerLoadError) {
        co_await loadCashRegisters();
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    _rereadingRegisters = true;
    std::optional<QList<CashRegister>> list;
    std::exception_ptr error;
    try {
        list = co_await _container.read(authServiceProvider).getCashRegisters();
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    _rereadingRegisters = false;
    if (!shown()) co_return;
    // The list shown stays when the new one cannot be had.
    if (error) kLockScreenControllerLog.warning(QStringLiteral("Could not read the registers again: ") + describeError(error));
    // Tested again because a login or a full load may have begun during the wait, and this older
    // result must not overwrite their state.
    if (!list || _isLoading || _isLoadingRegisters) co_return;
    std::optional<qint64> storedId;
    try {
        storedId = _container.read(storageServiceProvider).getCashRegisterId();
    } catch (...) {
        kLockScreenControllerLog.warning(QStringLiteral("Could not read the stored register: ") + describeError(std::current_exception()));
        co_return;
    }
    // Looked up in the new list by id instead of keeping the old copy, so that its shift state is
    // current. If the register is gone, preselected() chooses again.
    std::optional<CashRegister> chosen;
    if (_selectedCashRegister)
        for (const CashRegister& r : *list)
            if (r.id == _selectedCashRegister->id) chosen = r;
    _cashRegisters = *list;
    _deviceCashRegisterId = storedId;
    _selectedCashRegister = chosen ? chosen : preselected(_cashRegisters, storedId);
    emit registersChanged();
}

void LockScreenController::chooseRegister(int index) {
    guardEntry("LockScreen.chooseRegister", [&] {
        // An index outside the current list is ignored, and during a login the register cannot be
        // changed.
        if (_isLoading || index < 0 || index >= _cashRegisters.size()) return;
        startDetached(onCashRegisterChanged(_cashRegisters.at(index)), QStringLiteral("LockScreen: choosing a register"));
    });
}

// Counts the open staff shifts on the register; those without a register id are left out. With 0
// or 1 nobody else remains there, so the register's shift has to be closed; with 2 somebody stays
// on and it may remain open.
bool LockScreenController::closeNeeded(const QList<StaffShift>& staffShifts, qint64 cashRegisterId) {
    qsizetype onRegister = 0;
    for (const StaffShift& s : staffShifts)
        if (s.isOpen() && s.cashRegisterId && *s.cashRegisterId == cashRegisterId) ++onRegister;
    return onRegister <= 1;
}

// Answers true when in doubt: without a session, or when the staff shifts cannot be fetched, the
// register's shift is closed before the switch.
QCoro::Task<bool> LockScreenController::shouldShowCloseShiftDialog(qint64 cashRegisterId) {
    try {
        if (!_container.read(currentSessionProvider).state()) co_return true;
        const QList<StaffShift> shifts = co_await _container.read(staffShiftDataSourceProvider).getStaffShifts();
        co_return closeNeeded(shifts, cashRegisterId);
    } catch (...) {
        kLockScreenControllerLog.warning(QStringLiteral("Staff shifts unknown, the shift is closed first: ") +
                     describeError(std::current_exception()));
        co_return true;
    }
}

// Refuses a register in use by another till, then deals with the shift on the register being left.
// If that shift must be closed, the PIN and the closing dialog both have to succeed before the
// chosen register is selected; a refusal at either keeps the old selection. Each end reached while
// the controller lives emits switchEnded, also when nothing changed.
QCoro::Task<void> LockScreenController::onCashRegisterChanged(std::optional<CashRegister> chosen) {
    std::weak_ptr<bool> alive = _alive;
    // Tests the alive flag itself, so it may be called where the controller could already be gone,
    // as after the PIN prompt.
    const auto ended = [&] {
        if (alive.lock()) emit switchEnded();
    };
    if (!chosen || (_selectedCashRegister && chosen->id == _selectedCashRegister->id)) {
        ended();
        co_return;
    }
    const RegisterLabels labels = labelsOf(*chosen, _deviceCashRegisterId);
    if (labels.inUse) {
        showError(QStringLiteral("lock.cannotLoginToOpenedRegister"), {{QStringLiteral("name"), chosen->name}});
        ended();
        co_return;
    }
    // A till with no stored register has nothing to leave, so no closing is asked of it.
    const bool leavingOwn = _deviceCashRegisterId && *_deviceCashRegisterId != chosen->id;
    if (leavingOwn) {
        const qint64 ownId = *_deviceCashRegisterId;
        // Starts as a copy of the chosen register, which has no active shift here: it is not the
        // till's own and has passed the in-use test. If the own register is missing from the list,
        // the closing is therefore skipped.
        CashRegister own = *chosen;
        for (const CashRegister& r : _cashRegisters)
            if (r.id == ownId) own = r;
        if (own.hasActiveShift()) {
            const bool mustClose = co_await shouldShowCloseShiftDialog(ownId);
            if (!alive.lock()) co_return;
            if (mustClose) {
                kLockScreenControllerLog.info(QStringLiteral("Leaving register %1 with its shift open: close first").arg(ownId));
                LockPrompts& prompts = _container.read(lockPromptsProvider);
                const QString purpose = translate(QStringLiteral("pinPidtverdzhennya.dlyaZakryttyaSvoyeyi"));
                const bool allowed = co_await prompts.confirmPin(_host, purpose);
                if (!alive.lock() || !allowed || !shown()) {
                    ended();
                    co_return;
                }
                const bool closed = co_await _container.read(shiftDialogsProvider).closeShift(_host, false);
                if (!alive.lock()) co_return;
                if (!closed) {
                    ended();
                    co_return;
                }
                // The list still shows the closed shift as open. The reload also moves the
                // selection to preselected(), which the lines further down replace with the user's
                // choice.
                co_await loadCashRegisters();
                if (!alive.lock()) co_return;
            }
        }
    }
    if (!shown()) {
        ended();
        co_return;
    }
    _selectedCashRegister = *chosen;
    // The chosen register was copied before the waits, so the entry of a list reloaded meanwhile
    // takes precedence; the copy serves when the list no longer has it.
    for (const CashRegister& r : _cashRegisters)
        if (r.id == chosen->id) _selectedCashRegister = r;
    kLockScreenControllerLog.info(QStringLiteral("Cash register %1 selected").arg(chosen->id));
    emit registersChanged();
    // Digits typed while the previous register was selected are not carried over to the new one.
    clearPin();
    ended();
}

// ---- PIN entry ----

void LockScreenController::onNumberTap(const QString& digit) {
    guardEntry("LockScreen.onNumberTap", [&] {
        if (_isLoading || _pin.size() >= kPinLength) return;
        // Takes exactly one character from 0 to 9; anything else is ignored and leaves the PIN and
        // the error state as they are.
        if (digit.size() != 1 || digit.front() < u'0' || digit.front() > u'9') return;
        _hasError = false;
        _pin += digit;
        emit pinChanged();
        // The last digit starts the login by itself; there is no separate confirmation.
        if (_pin.size() != kPinLength) return;
        // Why the till came here is said until a PIN is entered.
        if (!_reasonKey.isEmpty()) {
            _reasonKey.clear();
            emit accessLossChanged();
        }
        startDetached(authenticatePin(), QStringLiteral("LockScreen: PIN login"));
    });
}

void LockScreenController::onBackspace() {
    if (_isLoading) return;
    _hasError = false;
    if (!_pin.isEmpty()) _pin.chop(1);
    emit pinChanged();
}

void LockScreenController::onClear() {
    if (_isLoading) return;
    clearPin();
}

void LockScreenController::clearPin() {
    // Drops a pending error timer, which could otherwise wipe the digits of the next attempt.
    _errorTimer.reset();
    _pin.clear();
    _hasError = false;
    emit pinChanged();
}

// The wrong PIN stays in place beside the error until the timer fires. While it is at full length,
// onNumberTap() takes no further digit.
void LockScreenController::showErrorAndClear() {
    _hasError = true;
    emit pinChanged();
    emit shakeRequested();
    _errorTimer = appClock().createTimer();
    _errorTimer->setSingleShot(true);
    connect(_errorTimer.get(), &AppTimer::timeout, this, [this] {
        // The timer is emitting at this moment, and the reset in clearPin() would destroy it
        // inside its own signal. Ownership is given up first and the deletion left to the event
        // loop.
        _errorTimer.release()->deleteLater();
        if (shown()) clearPin();
    });
    _errorTimer->start(kErrorClearMs);
}

void LockScreenController::setLoading(bool loading) {
    if (_isLoading == loading) return;
    _isLoading = loading;
    emit busyChanged();
}

// Only a wrong PIN sets shake, which makes authenticatePin() leave the digits for the error
// display; after the other failures they are cleared at once.
LoginFailureOutcome LockScreenController::loginFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UnauthorizedException&) {
        return {QStringLiteral("auth.passcode.incorrect"), {}, true};
    } catch (const AccessClosedException& e) {
        return {accessLossKey(e.reason()), {}, false};
    } catch (const TimeoutException&) {
        return {QStringLiteral("auth.passcode.timeout"), {}, false};
    } catch (const NetworkException&) {
        return {QStringLiteral("auth.passcode.networkError"), {}, false};
    } catch (const ServerException& e) {
        if (e.message() == QStringLiteral("CASH_REGISTER_NOT_FOUND")) return {QStringLiteral("lock.cashRegisterNotFound"), {}, false};
        return {QStringLiteral("auth.passcode.error"), {}, false};
    } catch (const OfflinePinPause& wait) {
        // Too many wrong PINs offline: say how long to wait instead of a bare error.
        const qint64 seconds = (wait.waitMs() + 999) / 1000;
        // The wait is rounded up to whole seconds, so the user is not told to try too early: 1500
        // ms gives (1500 + 999) / 1000 = 2, and 1 ms gives 1.
        return {QStringLiteral("pinPidtverdzhennya.zachekajte"), {{QStringLiteral("seconds"), QString::number(seconds)}}, false};
    } catch (...) {
        return {QStringLiteral("auth.passcode.error"), {}, false};
    }
}

// Logs in, sets up the session, stores the register, looks for an open shift, offers to open one
// if there is none, then unlocks and goes home. The order matters, as later steps read the session
// that earlier ones set up. An exception that leaves the large try block is kept and handled once,
// after the block.
QCoro::Task<void> LockScreenController::authenticatePin() {
    std::weak_ptr<bool> alive = _alive;
    if (!_selectedCashRegister) {
        showError(QStringLiteral("lock.noCashRegister"));
        clearPin();
        emit loginEnded();
        co_return;
    }
    setLoading(true);
    // Copied before the first wait, since a load that ends meanwhile may replace both members. The
    // request, the session and the stored register must all name the same register.
    const CashRegister chosen = *_selectedCashRegister;
    const std::optional<qint64> deviceId = _deviceCashRegisterId;
    std::optional<QString> token;
    try {
        // An unreadable token is logged here and then treated like a missing one.
        token = institutionToken();
    } catch (...) {
        kLockScreenControllerLog.warning(QStringLiteral("Institution token unreadable: ") + describeError(std::current_exception()));
    }
    if (!token) {
        kLockScreenControllerLog.warning(QStringLiteral("No institution token stored"));
        showError(QStringLiteral("auth.passcode.error"));
        clearPin();
        setLoading(false);
        emit loginEnded();
        co_return;
    }

    std::exception_ptr error;
    // Turned off only when the session is gone or the shift was closed by way of the open-shift
    // dialog; the till then stays locked and the PIN is cleared.
    bool goHome = true;
    try {
        kLockScreenControllerLog.info(QStringLiteral("PIN login on cash register %1").arg(chosen.id));
        // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
        PinLoginRequest request{_pin, *token, chosen.id, std::nullopt};
        const PinLoginResponse answer = co_await _container.read(authProvider).loginByPin(request);
        if (!alive.lock()) co_return;
        StorageService& storage = _container.read(storageServiceProvider);
        SessionNotifier& session = _container.read(sessionProvider);

        std::optional<SessionInstitution> current;
        // Read before initializeSession() sets up the new session; it supplies the institution's
        // details when the answer carries none.
        if (const auto& s = _container.read(currentSessionProvider).state()) current = s->institution;
        SessionInstitution institution;
        if (answer.institution) {
            // Stored so that a later login whose answer lacks the institution can fall back on it,
            // as the other branch does.
            storage.saveInstitutionInfo(answer.institution->id, answer.institution->title, answer.institution->timezone);
            institution = SessionInstitution::fromCheckResponse(*answer.institution, *token);
        } else {
            std::optional<qint64> storedId;
            // The stored id is either a number or a string. A string that is not a number becomes
            // 0, the same value that stands for no stored id.
            if (const auto stored = storage.getInstitutionId()) {
                if (const auto* number = std::get_if<qint64>(&*stored)) storedId = *number;
                else storedId = std::get<QString>(*stored).toLongLong();
            }
            const std::optional<QString> storedName = storage.getInstitutionName();
            institution.id = current ? current->id : storedId.value_or(0);
            institution.title = current ? current->title
                                        : (storedName ? *storedName : translate(QStringLiteral("common.institution")));
            institution.timezone = current ? current->timezone : storage.getInstitutionTimezone();
            // Storage is not asked for these four flags, so without a running session they count
            // as on.
            institution.isInTheInstitution = current ? current->isInTheInstitution : true;
            institution.isTakeaway = current ? current->isTakeaway : true;
            institution.isDelivery = current ? current->isDelivery : true;
            institution.isTables = current ? current->isTables : true;
            institution.workWithKitchen = false;
            institution.preOrders = false;
        }
        const SessionCashRegister cashRegister{chosen.id, chosen.name, chosen.isFiscal, std::nullopt};
        co_await session.initializeSession(cashRegister, institution, answer.legalEntities, answer);
        if (!alive.lock()) co_return;
        // Reached only after the login and the session setup have succeeded; a refused PIN does
        // not make the chosen register the till's own here.
        storage.saveCashRegisterInfo(chosen.id, chosen.isFiscal, chosen.name);
        // A failed refresh does not stop the login, which goes on with the session initialized
        // above.
        try {
            co_await session.refreshSession();
        } catch (...) {
            kLockScreenControllerLog.warning(QStringLiteral("LockScreen: Could not refresh session: ") + describeError(std::current_exception()));
        }
        if (!alive.lock()) co_return;

        const bool switched = !deviceId || *deviceId != chosen.id;
        std::optional<Shift> shiftBefore;
        if (const auto& now = _container.read(currentSessionProvider).state()) shiftBefore = now->shift;
        if (!(shiftBefore && shiftBefore->isOpen())) {
            // A shift another till opened on the register, as its list shows it, is this till's
            // too: its "Open shift" could only be refused.
            const bool taken = co_await _container.read(shiftProvider).takeOpenShiftThere();
            if (!alive.lock()) co_return;
            // Read again, because the return value says only whether a shift was taken; the shift
            // itself is looked up in the session.
            const auto& now = _container.read(currentSessionProvider).state();
            if (taken && now) shiftBefore = now->shift;
        }
        const bool shiftOpen = shiftBefore && shiftBefore->isOpen();
        // The dialog only where there is no shift to take, switched or not.
        const bool offerOpenShift = !shiftOpen;
        if (!shown()) co_return;

        SnackBarUtils::showSuccess(
            translate(QStringLiteral("lock.welcomeBack"), {{QStringLiteral("name"), answer.user.name}}));
        if (offerOpenShift) {
            kLockScreenControllerLog.info(QStringLiteral("Offering the open-shift dialog (switched: %1, shift open: %2)")
                          .arg(switched ? u"yes" : u"no", shiftOpen ? u"yes" : u"no"));
            const bool opened = co_await _container.read(shiftDialogsProvider).offerOpenShift(_host);
            if (!alive.lock()) co_return;
            if (opened && shown()) {
                // Fetches the session again after the opening, before home is shown.
                co_await session.refreshSession();
                if (!alive.lock()) co_return;
            }
            // Declining the dialog does not stop the login: the till goes home without a shift.
            // Only a missing session or a shift closed meanwhile keeps it here.
            if (!opened) {
                const auto& after = _container.read(currentSessionProvider).state();
                if (!after || shiftClosedMeanwhile(shiftBefore, after->shift)) {
                    kLockScreenControllerLog.info(QStringLiteral("The shift was closed from the open-shift dialog: the login stops"));
                    goHome = false;
                }
            }
        }
        if (goHome) {
            // The unlock takes place even if the screen was left during the waits; only the route
            // and the tab depend on shown().
            _container.read(autoLockProvider).unlock();
            if (shown()) {
                kLockScreenControllerLog.info(QStringLiteral("Unlocked, going home"));
                _container.read(routerProvider).go(paths::home);
                _container.read(currentTabProvider).set(1);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (error) {
        kLockScreenControllerLog.warning(QStringLiteral("PIN login failed: ") + describeError(error));
        // Done whether or not the screen is shown, since a signal left in place would be announced
        // by the next showAccessLossNotice().
        takeRaisedAccessLoss(_container, error);
        if (shown()) {
            const LoginFailureOutcome outcome = loginFailure(error);
            showError(outcome.key, outcome.params);
            // Both branches empty the PIN: this one after the error timer, the other at once.
            if (outcome.shake) showErrorAndClear();
            else clearPin();
        } else {
            clearPin();
        }
    } else if (!goHome) {
        clearPin();
    }
    if (shown()) setLoading(false);
    emit loginEnded();
}

// ---- access loss ----

void LockScreenController::showAccessLossNotice() {
    std::optional<AccessLoss> reason;
    try {
        reason = _container.read(sessionCutOffProvider).take();
    } catch (...) {
        return;
    }
    // A reason taken while the screen is not shown is dropped without a notice.
    if (!reason || !shown()) return;
    kLockScreenControllerLog.info(QStringLiteral("Access lost: ") + toString(*reason));
    // Kept beside the passing notice, so the reason can stay visible until a full PIN has been
    // typed.
    _reasonKey = accessLossKey(*reason);
    emit accessLossChanged();
    showError(_reasonKey);
}

// ---- logout ----

std::optional<ShiftLeftOpen> LockScreenController::ownShiftLeftOpen() const {
    std::optional<SessionContext> session;
    // A session that cannot be read counts as none, and the register list is asked next.
    try {
        session = _container.read(currentSessionProvider).state();
    } catch (...) {
    }
    if (std::optional<ShiftLeftOpen> open = shiftLeftOpen(session)) return open;
    // Without a session, the register list tells the shift open on this till's register.
    if (!_deviceCashRegisterId) return std::nullopt;
    for (const CashRegister& r : _cashRegisters)
        if (r.id == *_deviceCashRegisterId && r.hasActiveShift()) return ShiftLeftOpen{r.name, r.shifts.first().id};
    return std::nullopt;
}

void LockScreenController::logout() {
    guardEntry("LockScreen.logout", [&] {
        if (_isLoggingOut) return;
        startDetached(handleLogout(), QStringLiteral("LockScreen: logout"));
    });
}

// The logout has to get past four tests: no payment running, the question confirmed, the PIN
// accepted and the screen still shown. Each end reached while the controller lives emits
// logoutEnded, so a listener also learns of a cancel.
QCoro::Task<void> LockScreenController::handleLogout() {
    std::weak_ptr<bool> alive = _alive;
    if (paymentRunning(_container)) {
        ToastNotification::error(translate(QStringLiteral("auth.paymentRunning")));
        emit logoutEnded();
        co_return;
    }
    LockPrompts& prompts = _container.read(lockPromptsProvider);
    // Taken once, before the question, so that the shift named to the user is also the one
    // logout() is told of, even if the registers are reloaded meanwhile.
    const std::optional<ShiftLeftOpen> open = ownShiftLeftOpen();
    const bool confirmed = co_await prompts.ask(_host, LockPrompts::Question::logout, open);
    if (!alive.lock()) co_return;
    if (!confirmed) {
        emit logoutEnded();
        co_return;
    }
    const QString purpose = translate(QStringLiteral("pinPidtverdzhennya.dlyaVyhodu"));
    const bool allowed = co_await prompts.confirmPin(_host, purpose);
    if (!alive.lock()) co_return;
    if (!allowed || !shown()) {
        emit logoutEnded();
        co_return;
    }
    _isLoggingOut = true;
    emit busyChanged();
    std::exception_ptr error;
    try {
        co_await _container.read(authProvider).logout(open.has_value());
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (error) {
        kLockScreenControllerLog.warning(QStringLiteral("Logout failed: ") + describeError(error));
        if (shown()) showError(QStringLiteral("lock.logoutError"));
        // Lowered only on failure, so that logout can be tried again. After a success the flag
        // stays up while the route leaves this screen.
        _isLoggingOut = false;
        emit busyChanged();
    } else {
        kLockScreenControllerLog.info(QStringLiteral("Logged out"));
        _container.read(routerProvider).go(paths::login);
    }
    emit logoutEnded();
}

// ---- force close of all staff shifts ----

void LockScreenController::forceLogoutAll() {
    guardEntry("LockScreen.forceLogoutAll", [&] {
        if (_isForceLoggingOut) return;
        startDetached(handleForceLogoutAll(), QStringLiteral("LockScreen: closing all staff shifts"));
    });
}

// Closes the staff shifts with a single request, then walks the user through the fiscal shifts the
// answer lists as still open, and finally reloads the registers, whose shift state may have
// changed. A refusal at either prompt ends it before anything is sent.
QCoro::Task<void> LockScreenController::handleForceLogoutAll() {
    std::weak_ptr<bool> alive = _alive;
    // Closing every staff shift ends this till's login too: not while a payment runs.
    if (paymentRunning(_container)) {
        ToastNotification::error(translate(QStringLiteral("auth.paymentRunning")));
        emit forceLogoutEnded();
        co_return;
    }
    LockPrompts& prompts = _container.read(lockPromptsProvider);
    const bool confirmed = co_await prompts.ask(_host, LockPrompts::Question::forceLogoutAll, std::nullopt);
    if (!alive.lock()) co_return;
    if (!confirmed) {
        emit forceLogoutEnded();
        co_return;
    }
    const QString purpose = translate(QStringLiteral("pinPidtverdzhennya.dlyaZakryttya"));
    const bool allowed = co_await prompts.confirmPin(_host, purpose);
    if (!alive.lock()) co_return;
    if (!allowed) {
        emit forceLogoutEnded();
        co_return;
    }
    // Once question and PIN are passed the request goes out even if the screen was left; only the
    // busy flag depends on the screen.
    if (shown()) {
        _isForceLoggingOut = true;
        emit busyChanged();
    }
    std::exception_ptr error;
    try {
        const std::optional<QString> token = institutionToken();
        // Thrown inside the try block so that a missing token ends like a failed request, with a
        // log line and the same notice.
        if (!token) throw CacheException(QStringLiteral("No institution token stored"));
        // The back office takes this request with the institution alone: nobody is logged in here.
        const CloseAllShiftsResponse answer = co_await _container.read(staffShiftDataSourceProvider).closeAllShifts(*token);
        if (alive.lock() && shown()) {
            kLockScreenControllerLog.info(QStringLiteral("Closed %1 staff shifts on %2 registers, %3 fiscal shifts left open")
                          .arg(answer.closedCount)
                          .arg(answer.cashRegisterIds.size())
                          .arg(answer.fiscalShiftsRequiringClosure.size()));
            SnackBarUtils::showSuccess(translate(QStringLiteral("lock.forceLogoutDone"),
                                                 {{QStringLiteral("shifts"), QString::number(answer.closedCount)},
                                                  {QStringLiteral("registers"), QString::number(answer.cashRegisterIds.size())}}));
            if (answer.hasFiscalShiftsRequiringClosure() && shown())
                co_await showFiscalShiftClosureDialogs(answer.fiscalShiftsRequiringClosure, *token);
            // Tested again because the closing dialogs may have waited a long time; the reload
            // comes after them so that it sees their effect.
            if (alive.lock()) co_await loadCashRegisters();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (error) {
        kLockScreenControllerLog.warning(QStringLiteral("Force close failed: ") + describeError(error));
        if (shown()) showError(QStringLiteral("lock.forceLogoutError"));
    }
    if (shown()) {
        _isForceLoggingOut = false;
        emit busyChanged();
    }
    emit forceLogoutEnded();
}

// Shows the dialogs one after another. A skipped shift does not stop the rest, but leaving the
// screen does. The list and the token are taken by value, so the coroutine owns them across its
// waits.
QCoro::Task<void> LockScreenController::showFiscalShiftClosureDialogs(QList<FiscalShiftInfo> shifts, QString institutionToken) {
    std::weak_ptr<bool> alive = _alive;
    const int total = static_cast<int>(shifts.size());
    for (int i = 0; i < total; ++i) {
        if (!alive.lock() || !shown()) co_return;
        // Positions count from 1 for display: index 0 of three shifts is shown as 1 of 3.
        const bool closed = co_await showCloseFiscalShiftDialog(i + 1, shifts.at(i), institutionToken, total);
        if (!closed) kLockScreenControllerLog.info(QStringLiteral("Fiscal shift %1 skipped").arg(shifts.at(i).shiftId));
    }
}

QCoro::Task<bool> LockScreenController::showCloseFiscalShiftDialog(int position, FiscalShiftInfo shift,
                                                                   QString institutionToken, int total) {
    // Deleted later: the dialog may still be bound to it while it goes.
    QPointer<FiscalShiftCloseController> controller = new FiscalShiftCloseController(
        shift, institutionToken, position, total, _container.read(staffShiftDataSourceProvider));
    const bool closed = co_await _container.read(lockPromptsProvider).closeFiscalShift(_host, *controller);
    // The pointer is empty if the controller was deleted during the wait, which avoids a second
    // deletion.
    if (controller) controller->deleteLater();
    co_return closed;
}

}  // namespace quenla
