#pragma once

// The sheet a tap on a table opens: what the plan knows of it and the actions that fit its
// state (create or open its ticket, move it, check in the booked guest, see the booking); the
// dialogs it asks with; and the rules behind them, pure for the tests.

#include "data/models/booking_model.h"
#include "data/models/table_models.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>


namespace quenla {

class BookingNotifier;
class OpenShiftOpener;
class TableNotifier;
class TicketNotifier;

// ---- rules ----

// The buttons of the details sheet for an element and the open tickets of a bar.
struct DetailsActions {
    bool create = false;
    bool viewTicket = false;
    bool move = false;
    bool checkIn = false;
    bool viewBooking = false;
    bool operator==(const DetailsActions&) const = default;
};
DetailsActions detailsActions(const TableElement& element, qsizetype barTickets);

// The listed tickets on the element's table id that are not completed, paid or cancelled, in
// list order.
QList<TicketModel> ticketsOfElement(const TableElement& element, const QList<TicketModel>& tickets);

// Where a ticket may move: the room's free tables other than the source, in room order.
QList<TableElement> moveCandidates(const QList<TableElement>& roomTables, const TableElement& source);

// The message key of a table state.
QString tableStatusKey(TableStatus status);

// A booking status as shown: the label (a message key when `translated`, else the stored text)
// and its tone: "pending", "confirmed", "cancelled", "completed" or "other".
struct BookingStatusLook {
    QString label;
    bool translated = false;
    QString tone;
    bool operator==(const BookingStatusLook&) const = default;
};
BookingStatusLook bookingStatusLook(const QString& status);

// Floor, room and table of an element, found by element id; "-", "-" and its own label when the
// plan does not hold it.
struct TableLocation {
    QString floor;
    QString room;
    QString table;
    bool operator==(const TableLocation&) const = default;
};
TableLocation tableLocation(const QList<FloorHierarchy>& floors, const TableElement& element);

// The local date (as screens write a day) and time ("HH:mm") of a booking time; empty without one; an
// unreadable one is its own time text with no date.
struct BookingWhen {
    QString date;
    QString time;
    bool operator==(const BookingWhen&) const = default;
};
BookingWhen bookingWhen(const std::optional<QString>& bookingTime);

// The booking with exactly this id; none for an empty id.
std::optional<BookingModel> bookingWithId(const QList<BookingModel>& bookings, const QString& id);

// ---- the details sheet ----

class TableDetailsSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    // The element as drawn: label, shortLabel, name, status, statusKey, round, bar, type,
    // capacity, ticketText ("" without a ticket number); elsewhere with heldBy and heldStaff (the
    // register and staff names, "" when unknown) for another register's table.
    Q_PROPERTY(QVariantMap table READ table NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool canViewTicket READ canViewTicket NOTIFY changed)
    Q_PROPERTY(bool canMove READ canMove NOTIFY changed)
    Q_PROPERTY(bool canCheckIn READ canCheckIn NOTIFY changed)
    Q_PROPERTY(bool canViewBooking READ canViewBooking NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The window the dialogs and the booking sheet open over.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    using Callback = std::function<void()>;
    using AskMove = std::function<QCoro::Task<std::optional<TableElement>>(TableElement source, QList<TableElement> targets)>;
    using AskTicket = std::function<QCoro::Task<std::optional<TicketModel>>(QList<TicketModel> tickets)>;
    using OpenBooking = std::function<void(TableElement element)>;

    explicit TableDetailsSheetController(QObject* parent = nullptr);
    TableDetailsSheetController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TableDetailsSheetController() override;

    void setup(TableElement element, Callback onTicketCreated, Callback onTicketOpened);
    // Tests answer the dialogs and see the booking sheet's opening here.
    void setDialogs(AskMove askMove, AskTicket askTicket, OpenBooking openBooking);

    QVariantMap table() const;
    bool canCreate() const { return actions().create; }
    bool canViewTicket() const { return actions().viewTicket; }
    bool canMove() const { return actions().move; }
    bool canCheckIn() const { return actions().checkIn; }
    bool canViewBooking() const { return actions().viewBooking; }
    bool busy() const { return _busy; }
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    const TableElement& element() const { return _element; }
    // While an action waits, its progress replaces the buttons.
    void setBusy(bool busy);

    Q_INVOKABLE void createTicket();
    Q_INVOKABLE void viewTicket();
    Q_INVOKABLE void moveTable();
    Q_INVOKABLE void checkIn();
    Q_INVOKABLE void viewBooking();

    // The actions themselves; each ends silently when the sheet was closed meanwhile.
    QCoro::Task<void> createTicketForTable();
    QCoro::Task<void> openTicket();
    QCoro::Task<void> moveTicket();
    QCoro::Task<void> checkInGuest();

signals:
    void changed();

private:
    DetailsActions actions() const;
    QList<TicketModel> barTickets() const;
    // True, after saying why, when the signed-in role may not open a ticket.
    bool refusedToOpen() const;
    // True, after saying so, when the back office now has an open ticket at the table; the
    // sheet then shows the table as it is. A bar holds any number of tickets.
    QCoro::Task<bool> takenMeanwhile(TableElement element);
    // Closes the sheet, then runs `then` once it has closed.
    void closeThen(Callback then);
    // The controller went away or the sheet was closed; `self` is read only while alive.
    static bool gone(const std::weak_ptr<bool>& alive, const ChoiceSheetController* self) {
        return alive.expired() || self->isClosed();
    }

    TableNotifier* _tables = nullptr;
    TicketNotifier* _tickets = nullptr;
    BookingNotifier* _bookings = nullptr;
    OpenShiftOpener* _openShift = nullptr;
    TableElement _element;
    Callback _onTicketCreated;
    Callback _onTicketOpened;
    AskMove _askMove;
    AskTicket _askTicket;
    OpenBooking _openBooking;
    QPointer<QQuickItem> _host;
    bool _busy = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Shows the details sheet of `element` over `host`'s window; ends when it has closed.
QCoro::Task<void> showTableDetailsSheet(QQuickItem* host, TableElement element, TableDetailsSheetController::Callback onTicketCreated,
                                        TableDetailsSheetController::Callback onTicketOpened);

// ---- the move and ticket-choice dialogs ----

class TableMoveDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fromName READ fromName NOTIFY changed)
    // Maps: label, name, round, guests (the plural text).
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;
    void setup(TableElement source, QList<TableElement> targets, std::shared_ptr<std::optional<TableElement>> chosen);
    QString fromName() const;
    QVariantList targets() const;
    Q_INVOKABLE void choose(int index);
signals:
    void changed();

private:
    TableElement _source;
    QList<TableElement> _targets;
    std::shared_ptr<std::optional<TableElement>> _chosen;
};

class TicketChoiceDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    // Maps: number ("#" and the short number), items (the line count text), total.
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;
    void setup(QList<TicketModel> tickets, std::shared_ptr<std::optional<TicketModel>> chosen);
    QVariantList tickets() const;
    Q_INVOKABLE void choose(int index);
signals:
    void changed();

private:
    QList<TicketModel> _tickets;
    std::shared_ptr<std::optional<TicketModel>> _chosen;
};

// The confirmation of a ticket dropped on another table.
class TableMoveConfirmController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;
    void setup(TableElement source, TableElement target, std::shared_ptr<bool> yes);
    QString message() const;
    Q_INVOKABLE void confirm();
signals:
    void changed();

private:
    TableElement _source;
    TableElement _target;
    std::shared_ptr<bool> _yes;
};

// Who holds a table from another register: rows of icon, label key, value and whether the
// value is the register's name.
class OccupiedElsewhereController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;
    void setup(TableElement element);
    QVariantList rows() const;
    Q_INVOKABLE void understood() { emit closeRequested(); }
signals:
    void changed();

private:
    TableElement _element;
};

// True only for the confirm button; cancel, a tap outside or no window answer false.
QCoro::Task<bool> askMoveConfirmation(QPointer<QQuickItem> host, TableElement source, TableElement target);
QCoro::Task<void> showOccupiedElsewhere(QPointer<QQuickItem> host, TableElement element);

QCoro::Task<std::optional<TableElement>> askMoveTarget(QPointer<QQuickItem> host, TableElement source, QList<TableElement> targets);
QCoro::Task<std::optional<TicketModel>> askTicketChoice(QPointer<QQuickItem> host, QList<TicketModel> tickets);

}  // namespace quenla
