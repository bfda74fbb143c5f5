#pragma once

// The day of bookings: the bookings tab of the home screen and the bookings screen over the
// window share this controller (`screen` tells them apart). The rules behind the list, the card
// and the details stand first, pure for the tests.

#include "data/models/booking_model.h"
#include "presentation/screens/tables/table_details.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

class BookingNotifier;
class TableNotifier;
class TicketNotifier;

// ---- rules ----

enum class BookingFilter { all, pending, confirmed, cancelled };

bool passesFilter(const BookingModel& booking, BookingFilter filter);
// The bookings that pass, in list order.
QList<BookingModel> filteredBookings(const QList<BookingModel>& bookings, BookingFilter filter);
// The same time of day `days` calendar days away: a DST day is neither skipped nor repeated.
QDateTime stepDay(const QDateTime& day, int days);

struct CardActions {
    bool accept = false;
    bool cancel = false;
    bool edit = false;
    bool operator==(const CardActions&) const = default;
};
// Delete is always offered.
CardActions cardActions(const QString& status);
bool checkInOffered(const QString& status);

// The start as shown: the stored text, else the time of the day's instant.
QString bookingStartText(const BookingModel& booking);
// The booking's table as a number; none when absent or not a number.
std::optional<qint64> bookingTableId(const BookingModel& booking);
// Floor, room and table of a table id: the hierarchy first, then the room's tables (floor and
// room "-"), else "tables.tableNumber".
TableLocation bookingLocation(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                              const QString& tableId);
// The card's place chip: "floor • room • table" when the plan holds the table, else its label.
QString bookingPlaceText(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                         const QString& tableId);

// The table id of a booked element: its properties' id when the plan holds it, else none (an
// element id never stands for a table id).
std::optional<qint64> tableOfElement(const QList<FloorHierarchy>& floors, const QList<TableElement>& roomTables,
                                     qint64 elementId);

// ---- the tab and the screen ----

class BookingsTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The full-window screen rather than the home screen's tab.
    Q_PROPERTY(bool screen READ screen WRITE setScreen NOTIFY changed)
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString weekdayText READ weekdayText NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    Q_PROPERTY(QDate selectedDate READ selectedDate NOTIFY changed)
    Q_PROPERTY(QDate firstDate READ firstDate NOTIFY changed)
    Q_PROPERTY(QDate lastDate READ lastDate NOTIFY changed)
    Q_PROPERTY(int filter READ filter NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // Maps: id, time, statusLabel, tone, initial, name, phone, guestsText, place ("" without a
    // chip), dateText, note, canAccept, canCancel, canEdit.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
public:
    enum class View { Loading, Error, Empty, List };
    Q_ENUM(View)

    explicit BookingsTabController(QObject* parent = nullptr);
    BookingsTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~BookingsTabController() override;

    bool screen() const { return _screen; }
    void setScreen(bool screen);
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    View view() const;
    bool loading() const;
    QString errorText() const;
    QString weekdayText() const;
    QString dateText() const;
    QString dayLabel() const;
    QString emptyHint() const;
    QDate selectedDate() const { return _day.date(); }
    QDate firstDate() const;
    QDate lastDate() const;
    int filter() const { return int(_filter); }
    QString countText() const;
    QVariantList cards() const;
    const QDateTime& day() const { return _day; }

    // The first load; the screen also loads the plan when it holds no floors and none runs.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void previousDay();
    Q_INVOKABLE void nextDay();
    Q_INVOKABLE void today();
    // A picked day (midnight): another moment resets the filter and loads it.
    Q_INVOKABLE void pickDate(const QDate& date);
    Q_INVOKABLE void setFilter(int filter);
    Q_INVOKABLE void accept(const QString& id);
    Q_INVOKABLE void cancel(const QString& id);
    // Asks before a delete: deleteAsked for a listed booking; its yes calls remove.
    Q_INVOKABLE void askDelete(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void edit(const QString& id);
    Q_INVOKABLE void newBooking();
    // The details of a listed booking: name, initial, phone, statusLabel, tone, dateText, time,
    // guests, hasTable, floor, room, table, pending; empty when not listed.
    Q_INVOKABLE QVariantMap details(const QString& id) const;
    Q_INVOKABLE void checkIn(const QString& id);
    Q_INVOKABLE void cancelFromDetails(const QString& id);

    // The actions themselves, for the tests.
    QCoro::Task<void> checkInGuest(BookingModel booking);
    QCoro::Task<void> change(QString id, int kind);

signals:
    void changed();
    // The delete question for a listed booking.
    void deleteAsked(QString id, QString name);

private:
    std::optional<BookingModel> listed(const QString& id) const;
    // The holder's bookings when they are those of the day shown; none otherwise.
    QList<BookingModel> dayBookings() const;
    void applyFilter();
    void loadDay();
    QVariantMap card(const BookingModel& booking, const QList<TableElement>& roomTables) const;
    QCoro::Task<void> addBooking();
    QCoro::Task<void> editBooking(BookingModel booking);

    state::ProviderContainer& _container;
    BookingNotifier* _bookings = nullptr;
    TableNotifier* _tables = nullptr;
    TicketNotifier* _tickets = nullptr;
    state::Subscription _bookingsWatch;
    state::Subscription _tablesWatch;
    QPointer<QQuickItem> _host;
    bool _screen = false;
    QDateTime _day;
    BookingFilter _filter = BookingFilter::all;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The page of the bookings screen; it ends when closed.
class BookingsScreenController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
public:
    using ShiftDialogController::ShiftDialogController;
    Q_INVOKABLE void close();
};

// Shows the bookings screen over `host`'s window; ends when it has closed.
QCoro::Task<void> showBookingsScreen(QQuickItem* host);

}  // namespace quenla
