/*
 * Opens the booking conflict sheet and fills its controller with the booking and table label.
 */
#include "presentation/widgets/bookings/booking_conflict_dialog.h"

namespace quenla {

void BookingConflictDialogController::setup(BookingModel booking, std::optional<QString> tableLabel) {
    _booking = std::move(booking);
    _tableLabel = std::move(tableLabel);
    // Emitted after both fields are set, so listeners read a matching pair.
    emit bookingChanged();
}

QCoro::Task<void> BookingConflictDialog::show(QQuickItem* host, BookingModel booking, std::optional<QString> tableLabel) {
    // The references point to this coroutine's own parameters, which live until the sheet is done.
    // A controller of another type is left untouched.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<BookingConflictDialogController*>(&c)) controller->setup(booking, tableLabel);
    };
    // Named: a temporary inside the awaited call is destroyed twice by g++ 12.
    auto dialog = showChoiceSheet(host, QStringLiteral("BookingConflictDialog.qml"), prepare);
    co_await std::move(dialog);
}

}  // namespace quenla
