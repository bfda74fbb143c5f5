#pragma once

// The dialogs and sheets the order step opens over its window: the confirmation of a type
// change, the quantity of a piece line, the comment of a line and the move of a line to another
// guest. Each hands its answer over after it has closed; closing it otherwise changes nothing.

#include "data/models/ticket_enums.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/products/choice_sheet.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQuickItem;

namespace quenla {

// ---- the ticket type ----

// The name of a type in the change message: none counts as dine-in, QR service is "QR".
QString ticketTypeName(const std::optional<TicketType>& type);
// The card a type change shows for a type: its icon and short label key; anything but takeaway
// and delivery shows as dine-in.
QVariantMap ticketTypePreview(const std::optional<TicketType>& type);

class ChangeTypeDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Maps: icon, shortKey.
    Q_PROPERTY(QVariantMap fromPreview READ fromPreview NOTIFY changed)
    Q_PROPERTY(QVariantMap toPreview READ toPreview NOTIFY changed)
public:
    using ChoiceSheetController::ChoiceSheetController;
    void setup(std::optional<TicketType> from, TicketType to, std::function<void()> onConfirm);

    QString message() const;
    QVariantMap fromPreview() const { return ticketTypePreview(_from); }
    QVariantMap toPreview() const { return ticketTypePreview(_to); }

    Q_INVOKABLE void confirm();

signals:
    void changed();

private:
    std::optional<TicketType> _from;
    TicketType _to = TicketType::IN_THE_INSTITUTION;
    std::function<void()> _onConfirm;
};

// True when the cashier confirmed; false for cancel, a tap outside or no window.
[[nodiscard]] QCoro::Task<bool> showChangeTypeDialog(QQuickItem* host, std::optional<TicketType> from, TicketType to);

// ---- the quantity of a piece line ----

// What saving the quantity dialog does with the typed text.
struct QuantityAnswer {
    enum Kind { Nothing, Change, Remove } kind = Nothing;
    qint64 quantity = 0;
    bool operator==(const QuantityAnswer&) const = default;
};

class QuantityEditDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Digits only.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QVariantList quickValues READ quickValues CONSTANT)
public:
    using OnChange = std::function<void(qint64 quantity)>;
    using OnRemove = std::function<void()>;
    using ChoiceSheetController::ChoiceSheetController;

    void setup(TicketProductModel line, OnChange onChange, OnRemove onRemove);
    QString title() const { return _line.title; }
    QString text() const { return _text; }
    void setText(const QString& text);
    static QVariantList quickValues() { return {1, 2, 3, 5, 10}; }

    // Trimmed, read as a whole number: empty or not a number changes nothing, 0 removes, the
    // line's own quantity changes nothing.
    static QuantityAnswer read(const QString& text, qint64 current);

    Q_INVOKABLE void pickQuick(int value);
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();

signals:
    void changed();

private:
    TicketProductModel _line;
    OnChange _onChange;
    OnRemove _onRemove;
    QString _text;
};

[[nodiscard]] QCoro::Task<void> showQuantityEditDialog(QQuickItem* host, TicketProductModel line,
                                                       QuantityEditDialogController::OnChange onChange,
                                                       QuantityEditDialogController::OnRemove onRemove);

// ---- the comment of a line ----

class ProductCommentSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // The line has a comment to clear.
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
public:
    using OnSend = std::function<void(const QString& comment)>;
    using ChoiceSheetController::ChoiceSheetController;

    void setup(TicketProductModel line, OnSend onSend);
    QString title() const { return _line.title; }
    QString text() const { return _text; }
    void setText(const QString& text);
    bool canClear() const { return !_line.comment.value_or(QString()).isEmpty(); }

    // The trimmed text when it differs from the line's comment (none counts as empty).
    static std::optional<QString> toSend(const QString& typed, const std::optional<QString>& current);

    Q_INVOKABLE void save();
    // Sends "".
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    TicketProductModel _line;
    OnSend _onSend;
    QString _text;
};

[[nodiscard]] QCoro::Task<void> showProductCommentSheet(QQuickItem* host, TicketProductModel line,
                                                        ProductCommentSheetController::OnSend onSend);

// ---- the move of a line ----

struct MoveTarget {
    QString guestUuid;
    // Place in the ticket's whole guest list, from 1.
    int number = 0;
    bool operator==(const MoveTarget&) const = default;
};

// The guests other than `fromGuestUuid`, in ticket order.
QList<MoveTarget> moveTargets(const TicketModel& ticket, const QString& fromGuestUuid);

class MoveProductSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Maps: guestUuid, number.
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
public:
    using OnMove = std::function<void(const QString& targetGuestUuid)>;
    using ChoiceSheetController::ChoiceSheetController;

    void setup(QString title, QList<MoveTarget> targets, OnMove onMove);
    QString title() const { return _title; }
    QVariantList targets() const;

    Q_INVOKABLE void choose(const QString& guestUuid);

signals:
    void changed();

private:
    QString _title;
    QList<MoveTarget> _targets;
    OnMove _onMove;
};

[[nodiscard]] QCoro::Task<void> showMoveProductSheet(QQuickItem* host, QString title, QList<MoveTarget> targets,
                                                     MoveProductSheetController::OnMove onMove);

}  // namespace quenla
