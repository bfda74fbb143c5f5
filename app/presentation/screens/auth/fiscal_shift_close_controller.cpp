/*
 * Runs the closing of one fiscal shift with an amount the cashier enters, or skips it.
 * setAmountText filters the input, submit validates it and starts close(), which sends the request
 * and reports the result as a toast. Two flags keep the order: `_closing` blocks a second submit
 * and a skip while a request is out, and `_finished` lets the final signal go out once. A failed
 * attempt leaves the controller ready for another submit or a skip.
 */
#include "presentation/screens/auth/fiscal_shift_close_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

namespace quenla {

namespace {
const Logger kFiscalShiftCloseControllerLog(QStringLiteral("LockScreen"));
}

FiscalShiftCloseController::FiscalShiftCloseController(FiscalShiftInfo shift, QString institutionToken, int position,
                                                       int total, StaffShiftRemoteDataSource& dataSource, QObject* parent)
    : QObject(parent),
      _shift(std::move(shift)),
      _token(std::move(institutionToken)),
      _position(position),
      _total(total),
      _dataSource(dataSource) {}

FiscalShiftCloseController::~FiscalShiftCloseController() { *_alive = false; }

QString FiscalShiftCloseController::openedAt() const { return _shift.openDate + u' ' + _shift.openTime; }

QString FiscalShiftCloseController::startAmount() const { return toCurrency(_shift.startAmount); }

void FiscalShiftCloseController::setAmountText(const QString& text) {
    guardEntry("FiscalShiftClose.setAmountText", [&] {
        const QString kept = MoneyInput::apply(MoneyInput::formatters(), text);
        if (kept == _amountText) {
            // The field may hold refused characters: tell it to show the kept text again.
            emit changed();
            return;
        }
        _amountText = kept;
        emit changed();
    });
}

void FiscalShiftCloseController::submit() {
    guardEntry("FiscalShiftClose.submit", [&] {
        if (_closing || _finished) return;
        const std::optional<double> amount = MoneyInput::parse(_amountText);
        // The optional is tested, not the number, so a parsed 0 counts as an entered amount.
        if (!amount) {
            SnackBarUtils::showError(translate(QStringLiteral("lock.enterAmount")));
            emit attemptEnded();
            return;
        }
        // Ids of zero or below are refused here, before a request goes out.
        if (_shift.shiftId <= 0 || _shift.cashRegisterId <= 0) {
            SnackBarUtils::showError(translate(QStringLiteral("lock.invalidFiscalShiftData")));
            emit attemptEnded();
            return;
        }
        // Set before close() starts, because close() clears it at its end. Set afterwards, a close
        // that finished without suspending would leave the flag on and block every later submit
        // and skip.
        _closing = true;
        emit changed();
        startDetached(close(*amount), QStringLiteral("FiscalShiftClose: closing"));
    });
}

void FiscalShiftCloseController::skip() {
    guardEntry("FiscalShiftClose.skip", [&] {
        // While a request is out its result is unknown; finishing now would report "not closed"
        // for a shift that may be closed a moment later.
        if (_closing) return;
        finish(false);
    });
}

void FiscalShiftCloseController::finish(bool closed) {
    if (_finished) return;
    // Set before the signal, so a handler that calls skip() again does not make it go out twice.
    _finished = true;
    emit finished(closed);
}

QCoro::Task<void> FiscalShiftCloseController::close(double amount) {
    // The controller may be destroyed during the request; this pointer then expires and tells the
    // coroutine so.
    std::weak_ptr<bool> alive = _alive;
    // Kept here: the dialog may be gone when the answer comes.
    const auto shiftId = _shift.shiftId;
    bool closed = false;
    try {
        co_await _dataSource.forceCloseFiscalShift(_shift.cashRegisterId, _token, shiftId, amount);
        closed = true;
    } catch (...) {
        // The handler may run after the controller is gone, so it uses locals only.
        kFiscalShiftCloseControllerLog.warning(QStringLiteral("Fiscal shift %1 could not be closed: %2")
                         .arg(shiftId)
                         .arg(describeError(std::current_exception())));
    }
    // Members may be used again only below this check. When the controller is gone, the result is
    // neither shown nor signalled.
    if (!alive.lock()) co_return;
    // Cleared before the signals, so a handler can submit again or skip at once.
    _closing = false;
    emit changed();
    if (closed) {
        kFiscalShiftCloseControllerLog.info(QStringLiteral("Fiscal shift %1 closed").arg(_shift.shiftId));
        SnackBarUtils::showSuccess(
            translate(QStringLiteral("lock.fiscalShiftClosed"), {{QStringLiteral("name"), _shift.cashRegisterName}}));
        // On success the attempt is reported as ended first, then the final result.
        emit attemptEnded();
        finish(true);
        co_return;
    }
    // Does not call finish(): the entered amount stays, and the cashier can try again or skip.
    SnackBarUtils::showError(translate(QStringLiteral("lock.fiscalShiftCloseError")));
    emit attemptEnded();
}

}  // namespace quenla
