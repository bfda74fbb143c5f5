#pragma once

// The notice that a table is already booked, and by whom: the booking forms open it with
//
//     co_await BookingConflictDialog::show(host, booking, tableLabel);
//
// and it completes when the cashier has closed it. It changes nothing.

#include "data/models/booking_model.h"
#include "presentation/widgets/products/choice_sheet.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <optional>

class QQuickItem;

namespace quenla {

class BookingConflictDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tableLabel READ tableLabel NOTIFY bookingChanged)
    Q_PROPERTY(bool hasTableLabel READ hasTableLabel NOTIFY bookingChanged)
    // The start as stored ("HH:mm").
    Q_PROPERTY(QString time READ time NOTIFY bookingChanged)
    Q_PROPERTY(QString customerName READ customerName NOTIFY bookingChanged)
    Q_PROPERTY(int guests READ guests NOTIFY bookingChanged)
    // Empty: no phone row.
    Q_PROPERTY(QString phone READ phone NOTIFY bookingChanged)
public:
    using ChoiceSheetController::ChoiceSheetController;

    void setup(BookingModel booking, std::optional<QString> tableLabel);

    QString tableLabel() const { return _tableLabel.value_or(QString()); }
    bool hasTableLabel() const { return _tableLabel.has_value(); }
    QString time() const { return _booking.bookingTime; }
    QString customerName() const { return _booking.customerName; }
    int guests() const { return int(std::clamp<qint64>(_booking.numberOfGuests, 0, 1'000'000)); }
    QString phone() const { return _booking.customerPhone; }

signals:
    void bookingChanged();

private:
    BookingModel _booking;
    std::optional<QString> _tableLabel;
};

struct BookingConflictDialog {
    // Over the window of `host`; completes when the dialog has closed.
    [[nodiscard]] static QCoro::Task<void> show(QQuickItem* host, BookingModel booking,
                                                std::optional<QString> tableLabel = std::nullopt);
};

}  // namespace quenla
