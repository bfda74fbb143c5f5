#pragma once

// The dialogs of the ticket panel's menu: the refund of a paid ticket, the cancellation of an
// open one, the ticket's comment and its hand-over to another staff member. Each collects a
// choice and hands it over after it has closed; the panel's actions send it.

#include "data/models/ticket_model.h"
#include "domain/tickets/refund_remainders.h"
#include "presentation/widgets/products/choice_sheet.h"

#include <QCoroTask>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

// ---- reasons ----

// A refund reason: the code sent as the refund's reason type and the key of its label.
struct RefundReason {
    QString code;
    QString labelKey;
};
// In the order offered; "OTHER" is preselected.
const QList<RefundReason>& refundReasons();
inline constexpr const char* kPreselectedRefundReason = "OTHER";

// Why an open ticket is closed without payment; the first is preselected.
enum class CancelReason { guestLeft, staffMistake, paid, institutionPaid };
const QList<CancelReason>& cancelReasons();
// "guest_left", "staff_mistake", "paid", "institution_paid".
QString cancelReasonCode(CancelReason reason);
QString cancelReasonLabelKey(CancelReason reason);
// "CancelReason.guestLeft".
QString toString(CancelReason reason);

// A member's name and surname, trimmed.
QString staffFullName(const TicketStaffModel& member);

// ---- the refund ----

// What the refund dialog hands over.
struct RefundChoice {
    QString reasonCode;
    QString comment;  // trimmed
    RefundSelection selection;
    bool operator==(const RefundChoice&) const = default;
};

class RefundDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ticketNumber READ ticketNumber NOTIFY changed)
    // What is handed back in money: the chosen lines' share of the total less the share paid with
    // bonus points, which is shown apart (pointsText) and settled by the back office.
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    // The chosen lines' share of what was paid with bonus points; pointsShown when the ticket was
    // paid with points in part (or whole).
    Q_PROPERTY(QString pointsText READ pointsText NOTIFY changed)
    Q_PROPERTY(bool pointsShown READ pointsShown NOTIFY changed)
    // One map per line with units left, in ticket order: uuid, title, weight, chosen, remainder,
    // amountText ("2 / 2"), canDecrease, canIncrease, whole (a weight line ticked).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Maps: code, label, chosen.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    // Some chosen quantity is 1 or more; the button is faded otherwise.
    Q_PROPERTY(bool canRefund READ canRefund NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;

    // Everything left is chosen at first.
    void setup(TicketModel ticket);

    // The number as the till shows it ("52773").
    QString ticketNumber() const;
    QString totalText() const;
    QString pointsText() const;
    bool pointsShown() const;
    QVariantList rows() const;
    QVariantList reasons() const;
    QString comment() const { return _comment; }
    void setComment(const QString& text);
    bool canRefund() const;

    // The chosen lines' share of the ticket's total, and how it splits into money and points.
    double total() const { return amounts().amount; }
    RefundSplit amounts() const { return refundSplit(_ticket, _selection); }
    qint64 chosen(const QString& lineUuid) const;
    QString reasonCode() const { return _reason; }
    // The choice made by `refund()`, once confirmed.
    std::optional<RefundChoice> choice() const { return _choice; }

    Q_INVOKABLE void increase(const QString& lineUuid);
    Q_INVOKABLE void decrease(const QString& lineUuid);
    // A weight line: all that is left, or nothing.
    Q_INVOKABLE void setWhole(const QString& lineUuid, bool whole);
    Q_INVOKABLE void chooseReason(const QString& code);
    // Nothing while no quantity is 1 or more.
    Q_INVOKABLE void refund();

signals:
    void changed();

private:
    void _set(const QString& lineUuid, qint64 units);
    qint64 _remainder(const QString& lineUuid) const;

    TicketModel _ticket;
    RefundSelection _remainders;
    RefundSelection _selection;
    QString _reason = QString::fromLatin1(kPreselectedRefundReason);
    QString _comment;
    std::optional<RefundChoice> _choice;
};

// ---- the cancellation ----

// What the cancel dialog hands over.
struct CancelChoice {
    QString reasonCode;
    std::optional<QString> comment;  // trimmed; none when empty
    bool operator==(const CancelChoice&) const = default;
};

class CancelTicketDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    // Maps: code, label, chosen.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;

    QVariantList reasons() const;
    QString comment() const { return _comment; }
    void setComment(const QString& text);
    CancelReason reason() const { return _reason; }
    std::optional<CancelChoice> choice() const { return _choice; }

    Q_INVOKABLE void chooseReason(const QString& code);
    Q_INVOKABLE void cancelTicket();

signals:
    void changed();

private:
    CancelReason _reason = CancelReason::guestLeft;
    QString _comment;
    std::optional<CancelChoice> _choice;
};

// ---- closing as paid with lines the kitchen never got ----

// Asks before a ticket is closed as paid while some of its lines never went to the kitchen:
// nobody would make them.
class UnsentLinesDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;

    // The titles of the lines, as the ticket names them.
    void setup(QStringList titles);
    QString message() const;

    Q_INVOKABLE void closeAnyway();

signals:
    void changed();

private:
    QStringList _titles;
};

// ---- the comment ----

class CommentDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // Saving: both buttons rest and the save icon turns into a progress circle.
    Q_PROPERTY(bool saving READ confirmed NOTIFY confirmedChanged)
public:
    using ChoiceSheetController::ChoiceSheetController;

    void setup(std::optional<QString> initial);
    QString text() const { return _text; }
    void setText(const QString& text);
    // The text to save, trimmed (blanks only give the empty text), once saved.
    std::optional<QString> saved() const { return _saved; }

    Q_INVOKABLE void save();

signals:
    void changed();

private:
    QString _text;
    std::optional<QString> _saved;
};

// ---- the staff hand-over ----

class TransferStaffDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Maps: id, name (the full name, or "unknown"), badge (the first letter, "?"), detail
    // ("ID: 3"), chosen.
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    Q_PROPERTY(bool canTransfer READ canTransfer NOTIFY changed)
public:
    enum class View { Loading, Message, List };
    Q_ENUM(View)
    using Loader = std::function<QCoro::Task<QList<TicketStaffModel>>()>;
    using ChoiceSheetController::ChoiceSheetController;
    ~TransferStaffDialogController() override;

    // Starts the load; the current staff member is never listed.
    void setup(qint64 currentStaffId, Loader load);

    View view() const;
    QString message() const { return _message; }
    QVariantList members() const;
    bool canTransfer() const { return _selected.has_value(); }
    // The member handed over, once confirmed.
    std::optional<TicketStaffModel> choice() const { return _choice; }
    QList<TicketStaffModel> listed() const { return _members; }

    Q_INVOKABLE void choose(qint64 staffId);
    Q_INVOKABLE void transfer();

signals:
    void changed();
    // The list has arrived; for tests.
    void loaded();

private:
    QCoro::Task<void> _load(Loader load);

    qint64 _current = 0;
    bool _loading = true;
    QString _message;
    QList<TicketStaffModel> _members;
    std::optional<qint64> _selected;
    std::optional<TicketStaffModel> _choice;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// ---- openers ----
// Each opens its dialog over the window of `host` and gives the choice once the dialog has
// closed; none when it was closed any other way.

[[nodiscard]] QCoro::Task<std::optional<RefundChoice>> showRefundDialog(QQuickItem* host, TicketModel ticket);
[[nodiscard]] QCoro::Task<std::optional<CancelChoice>> showCancelTicketDialog(QQuickItem* host);
// True when the ticket is to be closed as paid all the same.
[[nodiscard]] QCoro::Task<bool> askCloseWithUnsentLines(QQuickItem* host, QStringList titles);
[[nodiscard]] QCoro::Task<std::optional<QString>> showCommentDialog(QQuickItem* host, std::optional<QString> initial);
[[nodiscard]] QCoro::Task<std::optional<TicketStaffModel>> showTransferStaffDialog(
    QQuickItem* host, qint64 currentStaffId, TransferStaffDialogController::Loader load);

}  // namespace quenla
