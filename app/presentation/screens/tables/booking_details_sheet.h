#pragma once

// The sheet that shows who booked a reserved table: the booking of today with the element's
// booking id when the booking holder has it, else the element's own copy; date, time and
// duration always from the element; floor, room and table from the plan as it stands.

#include "data/models/table_models.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class BookingNotifier;
class TableNotifier;

class BookingDetailsSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString tableName READ tableName NOTIFY changed)
    // Shown when not empty; guests when above 0.
    Q_PROPERTY(QString customerName READ customerName NOTIFY changed)
    Q_PROPERTY(QString customerPhone READ customerPhone NOTIFY changed)
    Q_PROPERTY(int guests READ guests NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    // Minutes; -1 without a duration.
    Q_PROPERTY(int duration READ duration NOTIFY changed)
    // Maps floor, room, table; "-" for a floor or room the plan does not hold.
    Q_PROPERTY(QVariantMap location READ location NOTIFY locationChanged)
public:
    explicit BookingDetailsSheetController(QObject* parent = nullptr);
    BookingDetailsSheetController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~BookingDetailsSheetController() override;

    // Starts the look-up in the next turn of the event loop.
    void setup(TableElement element, QString bookingId);

    bool loading() const { return _loading; }
    QString tableName() const;
    QString customerName() const { return _customerName; }
    QString customerPhone() const { return _customerPhone; }
    int guests() const { return _guests; }
    QString note() const { return _note; }
    QString dateText() const;
    QString timeText() const;
    int duration() const { return _element.bookingDuration ? int(*_element.bookingDuration) : -1; }
    QVariantMap location() const;

    // Today's bookings when there is an id, then the booking with it, else the element's copy.
    QCoro::Task<void> loadBookingDetails();

signals:
    void changed();
    void locationChanged();
    // The look-up has ended (tests).
    void loaded();

private:
    TableNotifier* _tables = nullptr;
    BookingNotifier* _bookings = nullptr;
    state::Subscription _tablesWatch;
    TableElement _element;
    QString _bookingId;
    bool _loading = true;
    bool _started = false;
    QString _customerName;
    QString _customerPhone;
    int _guests = 0;
    QString _note;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Shows the booking sheet of `element` over `host`'s window; ends when it has closed.
QCoro::Task<void> showBookingDetailsSheet(QQuickItem* host, TableElement element, QString bookingId);

}  // namespace quenla
