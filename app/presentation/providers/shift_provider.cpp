/*
 * Opens, reuses and closes the register's shift, counts and sends pending fiscal shifts, and
 * publishes the progress as one ShiftState. An operation on a shift marks the state as loading,
 * awaits a use case that also gets the register list as evidence, then writes the outcome back and
 * passes the shift on to the session. The holder can be destroyed during a wait, so coroutines
 * that use members after one first check a weak pointer to its life flag.
 */
#include "presentation/providers/shift_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "services/session/session_service.h"
#include "services/session/shift_hold.h"

#include <exception>

namespace quenla {

namespace {

const Logger kShiftProviderLog(QStringLiteral("ShiftProvider"));

QString shiftText(const std::optional<Shift>& shift) {
    if (!shift) return QStringLiteral("null");
    return QStringLiteral("Shift(id: %1, status: %2, startTime: %3, endTime: %4, zReportFiled: %5, closedAt: %6)")
        .arg(shift->id)
        .arg(logText(shift->status), logText(shift->startTime), logText(shift->endTime),
             logFlag(shift->zReportFiled), logText(shift->closedAt));
}

// A failed check that comes from a missing network rather than a fault of the server.
bool isNetworkFailure(std::exception_ptr error) {
    // Rethrowing is how the type inside an exception_ptr is learned. The pointer must not be null;
    // the caller passes it only after a catch has filled it.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (const NetworkException&) {
        return true;
    } catch (const ServerException& e) {
        const std::optional<int> status = e.statusCode();
        // These are the gateway statuses, where the server behind the gateway was not reached or
        // did not answer in time. So 503 gives true, while 500 or an error without a status code
        // gives false.
        return status == 502 || status == 503 || status == 504;
    } catch (...) {
        return false;
    }
}

}  // namespace

QString ShiftState::toString() const {
    // The arg() calls fill the lowest markers left: three flags take %1 to %3, the count %4, and
    // the last call %5 to %8. That last call replaces its markers in one pass, so a percent sign
    // in the shift or error text is not taken for a marker.
    return QStringLiteral("ShiftState(isLoading: %1, isSyncingFiscal: %2, hasPendingFiscalShifts: %3, "
                          "pendingFiscalCount: %4, fiscalCheckFailed: %5, fiscalCheckBezSeti: %6, currentShift: %7, "
                          "error: %8)")
        .arg(logFlag(isLoading), logFlag(isSyncingFiscal), logFlag(hasPendingFiscalShifts))
        .arg(pendingFiscalCount)
        .arg(logFlag(fiscalCheckFailed), logFlag(fiscalCheckOffline), shiftText(currentShift), logText(error));
}

// The returned function holds a reference to the service, which must outlive every copy of it.
// Each call asks for the list anew.
RegisterListRead registerListOf(AuthService& auth) {
    return [&auth] { return auth.getCashRegisters(); };
}

ShiftNotifier::ShiftNotifier(OpenShiftUseCase& openShift, CloseShiftUseCase& closeShift,
                             SessionRemoteDataSource& dataSource, SessionNotifier& session, RegisterListRead registers)
    : StateNotifier(ShiftState{}),
      _openShift(openShift),
      _closeShift(closeShift),
      _dataSource(dataSource),
      _session(session),
      _registers(std::move(registers)) {}

// The coroutines test whether the flag object still exists, not its value; it goes with the _alive
// member right after this body.
ShiftNotifier::~ShiftNotifier() { *_alive = false; }

// Call this after a wait instead of keeping a copy of the state across it: a fiscal sync and an
// opening can overlap, and an old copy would undo the other's fields.
void ShiftNotifier::update(const std::function<void(ShiftState&)>& change) {
    // Fields the step does not set come from the state current at this moment.
    ShiftState next = state();
    change(next);
    setState(std::move(next));
}

// Stands in for the closed shift when the answer to a close names none. Only the id and start time
// are carried over; the end time stays empty and closedAt is the till's own clock.
Shift ShiftNotifier::closedCopy(const Shift& shift) {
    Shift closed;
    closed.id = shift.id;
    closed.startTime = shift.startTime;
    closed.status = QStringLiteral("CLOSED");
    closed.endTime = std::nullopt;
    closed.zReportFiled = false;
    closed.closedAt = SessionService::localNowIso();
    return closed;
}

// Common end of opening, reusing and taking over a shift. QCoro tasks start at once, so
// updateShift() has run up to its first suspension before the state is published, and the rest of
// the save is not waited for. Nothing here touches members after the last wait, but a caller that
// goes on to do so must check its life flag.
QCoro::Task<> ShiftNotifier::adoptShift(Shift shift) {
    startDetached(_session.updateShift(shift), QStringLiteral("Shift: saving the adopted shift"));
    update([&](ShiftState& s) {
        s.isLoading = false;
        s.currentShift = shift;
        s.error.reset();
    });
    co_await _session.refreshSession();
}

// True means that the register has a shift which the till now holds, whether this call opened it
// or it was found open; doneHereOrElsewhere marks the second case. Each way out with a living
// holder clears isLoading, either directly or through adoptShift().
QCoro::Task<bool> ShiftNotifier::openShift(double startSum, QList<qint64> legalEntityIds, std::optional<QString> comment,
                                           std::optional<QList<FiscalShiftEntityData>> fiscalData) {
    std::weak_ptr<bool> alive = _alive;
    // Worked out before fiscalData is moved into the attempt; it serves the log line only.
    const bool fiscal = fiscalData && !fiscalData->isEmpty();
    kShiftProviderLog.info(QStringLiteral("Opening shift with start sum: %1, fiscal: %2").arg(startSum).arg(logFlag(fiscal)));
    update([](ShiftState& s) {
        s.isLoading = true;
        s.error.reset();
        s.doneHereOrElsewhere = false;
    });

    // evidence() is read before the request starts, so it describes the register as the till knew
    // it beforehand.
    auto attempt = _openShift.attempt(startSum, std::move(legalEntityIds), std::move(comment), std::move(fiscalData), evidence());
    OpenShiftAttempt outcome = co_await std::move(attempt);
    if (!alive.lock()) co_return false;

    if (outcome.result) {
        const Shift shift = outcome.result->shift;
        kShiftProviderLog.info(QStringLiteral("Shift opened successfully - ID: %1, zReportFiled: %2").arg(shift.id).arg(logFlag(shift.zReportFiled)));
        co_await adoptShift(shift);
        co_return true;
    }

    const Failure failure = outcome.result.error();
    // Both the message prefix and a named shift are needed. With the prefix alone the failure goes
    // on to the checks below and, if no type matches, its message becomes the error.
    if (failure.message().startsWith(kShiftHereOrElsewhere) && outcome.alreadyOpenShift) {
        kShiftProviderLog.warning(QStringLiteral("A shift is open on the register, opened here or at another till - ID: %1")
                                      .arg(outcome.alreadyOpenShift->id));
        co_await adoptShift(*outcome.alreadyOpenShift);
        if (!alive.lock()) co_return false;
        update([](ShiftState& s) { s.doneHereOrElsewhere = true; });
        co_return true;
    }
    // The session learns of the shift and is refreshed before the error is published, so a view
    // that reacts to the error already finds the shift there. The error is a fixed code, not a
    // text to show, and the call still answers false.
    if (is<ShiftAlreadyOpenFailure>(failure)) {
        co_await learnAlreadyOpenShift(std::move(outcome.alreadyOpenShift));
        if (!alive.lock()) co_return false;
        co_await _session.refreshSession();
        if (!alive.lock()) co_return false;
        update([](ShiftState& s) {
            s.isLoading = false;
            s.error = QStringLiteral("SHIFT_ALREADY_OPEN");
        });
        co_return false;
    }
    if (is<FiscalShiftConflictFailure>(failure)) {
        kShiftProviderLog.warning(QStringLiteral("Fiscal shift conflict - ") + failure.message());
        update([](ShiftState& s) {
            s.isLoading = false;
            s.error = QStringLiteral("FISCAL_SHIFT_CONFLICT");
        });
        co_return false;
    }
    kShiftProviderLog.error(QStringLiteral("Failed to open shift - ") + failure.message());
    update([&](ShiftState& s) {
        s.isLoading = false;
        s.error = failure.message();
    });
    co_return false;
}

QCoro::Task<bool> ShiftNotifier::takeOpenShiftThere() {
    std::weak_ptr<bool> alive = _alive;
    // A copy, not a reference, because the register id is read again after the wait, when the
    // session may have changed.
    const std::optional<SessionContext> session = _session.currentSession();
    if (!session) co_return false;
    // Empty both when the register has no open shift and when the list could not be read, so a
    // false answer does not prove that the register is free.
    const std::optional<Shift> there = co_await openShiftThere(session->cashRegister.id);
    if (!alive.lock() || !there) co_return false;
    kShiftProviderLog.info(QStringLiteral("Register %1 has shift %2 open: taken").arg(session->cashRegister.id).arg(there->id));
    co_await adoptShift(*there);
    co_return true;
}

// Makes the session hold the shift that blocks the opening, asking for the register list only when
// the refusal named none. ShiftState is left alone; clearing isLoading is up to the caller.
QCoro::Task<void> ShiftNotifier::learnAlreadyOpenShift(std::optional<Shift> fromAnswer) {
    std::weak_ptr<bool> alive = _alive;
    const std::optional<SessionContext>& session = _session.currentSession();
    if (!session) co_return;
    std::optional<Shift> open = std::move(fromAnswer);
    if (!open) {
        open = co_await openShiftThere(session->cashRegister.id);
        if (!alive.lock()) co_return;
    }
    if (!open) {
        kShiftProviderLog.warning(QStringLiteral("The back office reports an open shift but names none"));
        co_return;
    }
    // The session's own record of that very shift knows more (its start time).
    const std::optional<SessionContext>& now = _session.currentSession();
    if (now && now->shift && now->shift->id == open->id && now->shift->isOpen()) co_return;
    kShiftProviderLog.info(QStringLiteral("Taking over the open shift %1").arg(open->id));
    // Reached when the session has no shift, a closed one or one with another id. A shift built by
    // openShiftThere() would otherwise overwrite a fuller record with just an id and a status.
    co_await _session.updateShift(*open);
}

// Turns the register's first listed shift into a minimal open one: if register 7 lists shifts 41
// and 40, the result has id 41, status OPEN and no start time. A failed read is logged and gives
// nothing. No member is used after the wait, so no life check is needed.
QCoro::Task<std::optional<Shift>> ShiftNotifier::openShiftThere(qint64 cashRegisterId) {
    try {
        const QList<CashRegister> registers = co_await _registers();
        for (const CashRegister& kassa : registers) {
            if (kassa.id != cashRegisterId || kassa.shifts.isEmpty()) continue;
            Shift shift;
            shift.id = kassa.shifts.first().id;
            shift.status = QStringLiteral("OPEN");
            co_return shift;
        }
    } catch (...) {
        kShiftProviderLog.warning(QStringLiteral("Could not learn the open shift - ") + describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

RegisterEvidence ShiftNotifier::evidence() const {
    const std::optional<SessionContext> session = _session.currentSession();
    if (!session) return {};
    std::optional<qint64> openBefore;
    // Only a shift that the session holds as open counts: an open shift 41 gives 41, a closed one
    // leaves this empty. That lets a shift known before the request be told from one that appears
    // after it.
    if (session->shift && session->shift->isOpen()) openBefore = session->shift->id;
    return RegisterEvidence{_registers, session->cashRegister.id, openBefore};
}

QCoro::Task<bool> ShiftNotifier::reuseFiscalShift(std::optional<QString> comment, double startSum) {
    std::weak_ptr<bool> alive = _alive;
    kShiftProviderLog.info(QStringLiteral("Reusing fiscal shift with start sum: %1").arg(startSum));
    update([](ShiftState& s) {
        s.isLoading = true;
        s.error.reset();
        s.doneHereOrElsewhere = false;
    });
    auto reusing = _openShift.reuse(startSum, std::move(comment), evidence());
    const Result<ShiftOpenResponse> answer = co_await std::move(reusing);
    if (!alive.lock()) co_return false;
    if (!answer && answer.error().message().startsWith(kShiftHereOrElsewhere)) {
        // Open there now, by this reuse or another till's: the till takes it.
        kShiftProviderLog.warning(QStringLiteral("A shift is open on the register, reused here or at another till"));
        // A failed reuse carries no shift, so the register list is asked which one is open.
        co_await learnAlreadyOpenShift(std::nullopt);
        if (!alive.lock()) co_return false;
        const std::optional<SessionContext> now = _session.currentSession();
        // learnAlreadyOpenShift() reports no result, so success is read from the session. If no
        // open shift is there, the outcome stays unknown and becomes the error.
        const bool taken = now && now->shift && now->shift->isOpen();
        update([taken](ShiftState& s) {
            s.isLoading = false;
            s.doneHereOrElsewhere = taken;
            if (!taken) s.error = kShiftOutcomeUnknown;
        });
        co_return taken;
    }
    if (!answer) {
        const QString errorText = answer.error().message();
        kShiftProviderLog.error(QStringLiteral("Failed to reuse fiscal shift - ") + errorText);
        update([&](ShiftState& s) {
            s.isLoading = false;
            s.error = QStringLiteral("Failed to reuse fiscal shift: ") + errorText;
        });
        co_return false;
    }
    const Shift shift = answer->shift;
    kShiftProviderLog.info(QStringLiteral("Fiscal shift reused successfully - ID: %1").arg(shift.id));
    co_await adoptShift(shift);
    co_return true;
}

QCoro::Task<bool> ShiftNotifier::closeShift(bool closeStaffShift, std::optional<QString> comment, double endSum) {
    std::weak_ptr<bool> alive = _alive;
    kShiftProviderLog.info(QStringLiteral("Closing shift with end sum: %1").arg(endSum));
    update([](ShiftState& s) {
        s.isLoading = true;
        s.error.reset();
        s.doneHereOrElsewhere = false;
    });
    auto closing = _closeShift.call(endSum, std::move(comment), closeStaffShift, evidence());
    Result<ShiftCloseResponse> result = co_await std::move(closing);
    if (!alive.lock()) co_return false;
    // Closed there now, by this close or at another till of the register: the till takes it closed.
    const bool hereOrElsewhere = !result && result.error().message().startsWith(kShiftHereOrElsewhere);
    if (hereOrElsewhere) {
        kShiftProviderLog.warning(QStringLiteral("The shift is closed there, here or at another till"));
        // An empty answer sends this case down the normal success path, where the closed shift is
        // built from what the till knows. The failure message has to be read before this line
        // replaces it.
        result = ShiftCloseResponse{};
    }
    if (!result) {
        kShiftProviderLog.error(QStringLiteral("Failed to close shift - ") + result.error().message());
        // currentShift is kept, so the shift still shows as open and the close can be tried again.
        update([&](ShiftState& s) {
            s.isLoading = false;
            s.error = result.error().message();
        });
        co_return false;
    }

    // Sources in order: the answer, the state, the session. With no shift in the answer and shift
    // 41 in the state, a closed copy of 41 is saved. This must come before the update below, which
    // clears currentShift.
    std::optional<Shift> closed = result->shift;
    if (!closed && state().currentShift) closed = closedCopy(*state().currentShift);
    // A shift opened before this holder existed (another start of the till) is known to the session only.
    if (!closed && _session.currentSession() && _session.currentSession()->shift)
        closed = closedCopy(*_session.currentSession()->shift);
    if (closed) startDetached(_session.updateShift(*closed), QStringLiteral("Shift: saving the closed shift"));
    update([hereOrElsewhere](ShiftState& s) {
        s.isLoading = false;
        s.currentShift.reset();
        s.error.reset();
        s.doneHereOrElsewhere = hereOrElsewhere;
    });
    co_await _session.refreshSession();
    co_return true;
}

// Zero can mean none pending, a failed check or a destroyed holder; fiscalCheckFailed tells the
// first two apart. A failed check leaves the previous count and hasPendingFiscalShifts as they
// were.
QCoro::Task<int> ShiftNotifier::checkPendingFiscalShifts() {
    std::weak_ptr<bool> alive = _alive;
    std::optional<PendingFiscalCountResponse> answer;
    std::exception_ptr error;
    try {
        answer = co_await _dataSource.getPendingFiscalCount();
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) co_return 0;
    if (!answer) {
        kShiftProviderLog.error(QStringLiteral("Error checking pending fiscal shifts - ") + describeError(error));
        const bool withoutNetwork = isNetworkFailure(error);
        update([&](ShiftState& s) {
            s.fiscalCheckFailed = true;
            s.fiscalCheckOffline = withoutNetwork;
        });
        co_return 0;
    }
    const int count = static_cast<int>(answer->count);
    update([&](ShiftState& s) {
        s.hasPendingFiscalShifts = answer->hasPending;
        s.pendingFiscalCount = count;
        s.fiscalCheckFailed = false;
        s.fiscalCheckOffline = false;
    });
    if (answer->hasPending) kShiftProviderLog.info(QStringLiteral("Found %1 pending fiscal shift(s)").arg(count));
    co_return count;
}

// The outcome is returned even if the holder is gone by then; only publishing and logging depend
// on it. An answer that reports failed shifts is still an answer: the state's error stays empty
// and the returned outcome carries the counts and the message.
QCoro::Task<FiscalSyncOutcome> ShiftNotifier::syncPendingFiscalShifts() {
    std::weak_ptr<bool> alive = _alive;
    update([](ShiftState& s) {
        s.isSyncingFiscal = true;
        s.error.reset();
    });
    std::optional<FiscalSyncResponse> answer;
    QString errorText;
    try {
        answer = co_await _dataSource.syncPendingFiscalShifts();
    } catch (...) {
        errorText = describeError(std::current_exception());
    }
    if (!answer) {
        if (alive.lock()) {
            kShiftProviderLog.error(QStringLiteral("Error syncing fiscal shifts - ") + errorText);
            update([&](ShiftState& s) {
                s.isSyncingFiscal = false;
                s.error = QStringLiteral("Failed to sync fiscal shifts: ") + errorText;
            });
        }
        // The values stand for failed, message, success and synced, in the same order as in the
        // last return.
        co_return FiscalSyncOutcome{0, QStringLiteral("Failed to sync: ") + errorText, false, 0};
    }
    if (alive.lock()) {
        update([&](ShiftState& s) {
            s.isSyncingFiscal = false;
            s.pendingFiscalCount = static_cast<int>(answer->pendingCount);
            // Derived from the count left after the sync: 2 keeps the flag set, 0 clears it.
            s.hasPendingFiscalShifts = answer->pendingCount > 0;
            s.fiscalCheckFailed = false;
            s.fiscalCheckOffline = false;
        });
        kShiftProviderLog.info(QStringLiteral("Sync completed - synced: %1, failed: %2").arg(answer->synced).arg(answer->failed));
    }
    co_return FiscalSyncOutcome{answer->failed, answer->message, answer->success, answer->synced};
}

// The use cases and the data source must be registered in the locator before this is first read.
// The notifier works on references to them and to the container's session holder, so they must
// outlive it.
const state::Provider<ShiftNotifier> shiftProvider{
    QStringLiteral("shiftProvider"), [](state::ProviderContainer& container) {
        auto& locator = serviceLocator();
        return std::make_shared<ShiftNotifier>(locator.get<OpenShiftUseCase>(), locator.get<CloseShiftUseCase>(),
                                               locator.get<SessionRemoteDataSource>(), container.read(sessionProvider),
                                               registerListOf(container.read(_sessionAuthProvider)));
    }};

}  // namespace quenla
