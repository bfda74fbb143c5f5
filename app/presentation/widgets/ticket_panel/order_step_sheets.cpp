/*
 * Drives the small dialogs that edit an order: ticket type, line quantity, line comment and moving
 * a line. Each show function fills the sheet's controller through a `prepare` callback and waits
 * for showChoiceSheet() to finish. A user action runs inside guardEntry() and passes confirmWith()
 * a closure holding copies of the answer and the callbacks, so the closure does not depend on the
 * controller's fields. Saving an unchanged quantity or comment asks for closing without calling
 * back. The type change reports through its return value, the others through their callbacks.
 */
#include "presentation/widgets/ticket_panel/order_step_sheets.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "domain/tickets/ticket_type_name.h"

#include <QVariantMap>

#include <memory>

namespace quenla {

// ---- the ticket type ----

QString ticketTypeName(const std::optional<TicketType>& type) {
    // QR service is answered before the key lookup and stays untranslated. An empty optional never
    // equals a value, so none passes this test and becomes dine-in below.
    if (type == TicketType::QR_SERVICE) return QStringLiteral("QR");
    return translate(ticketTypeKey(type.value_or(TicketType::IN_THE_INSTITUTION)));
}

QVariantMap ticketTypePreview(const std::optional<TicketType>& type) {
    // None fails both comparisons and ends at the dine-in card, as does QR service.
    if (type == TicketType::TAKEAWAY)
        return {{QStringLiteral("icon"), QStringLiteral("takeout_dining")},
                {QStringLiteral("shortKey"), ticketTypeKey(TicketType::TAKEAWAY)}};
    if (type == TicketType::DELIVERY)
        return {{QStringLiteral("icon"), QStringLiteral("delivery_dining")},
                {QStringLiteral("shortKey"), ticketTypeKey(TicketType::DELIVERY)}};
    return {{QStringLiteral("icon"), QStringLiteral("restaurant")},
            {QStringLiteral("shortKey"), ticketTypeKey(TicketType::IN_THE_INSTITUTION)}};
}

void ChangeTypeDialogController::setup(std::optional<TicketType> from, TicketType to, std::function<void()> onConfirm) {
    _from = from;
    _to = to;
    _onConfirm = std::move(onConfirm);
    // message and both previews are computed from these fields on each read, so this one signal
    // refreshes all three.
    emit changed();
}

QString ChangeTypeDialogController::message() const {
    return translate(QStringLiteral("ticketPanel.changeOrderTypeMessage"),
                     {{QStringLiteral("from"), ticketTypeName(_from)}, {QStringLiteral("to"), ticketTypeName(_to)}});
}

void ChangeTypeDialogController::confirm() {
    guardEntry("ChangeTypeDialog.confirm", [&] {
        // The callback may be empty, as it is when showChangeTypeDialog() sets the controller up;
        // the result is then read from confirmed().
        confirmWith([onConfirm = _onConfirm] {
            if (onConfirm) onConfirm();
        });
    });
}

QCoro::Task<bool> showChangeTypeDialog(QQuickItem* host, std::optional<TicketType> from, TicketType to) {
    // Shared with the slot below, so the flag exists for as long as either side needs it. It stays
    // false unless the sheet ends confirmed.
    auto confirmed = std::make_shared<bool>(false);
    // The references captured here point at parameters and locals in the coroutine's frame, which
    // lives across the co_await. Taking `from` and `to` by value is what keeps them valid there.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        auto* controller = qobject_cast<ChangeTypeDialogController*>(&c);
        if (!controller) return;
        controller->setup(from, to, {});
        // The controller is also the connection's context, so the slot is disconnected when the
        // controller is destroyed and cannot run on a dangling pointer.
        QObject::connect(controller, &ChoiceSheetController::ended, controller,
                         [controller, confirmed] { *confirmed = controller->confirmed(); });
    };
    const QString file = QStringLiteral("ChangeTypeDialog.qml");
    QCoro::Task<void> showing = showChoiceSheet(host, file, prepare);
    co_await std::move(showing);
    co_return *confirmed;
}

// ---- the quantity of a piece line ----

void QuantityEditDialogController::setup(TicketProductModel line, OnChange onChange, OnRemove onRemove) {
    _line = std::move(line);
    _onChange = std::move(onChange);
    _onRemove = std::move(onRemove);
    // Reads _line, since the parameter has already been moved from.
    _text = QString::number(_line.quantity);
    emit changed();
}

// Keeps ASCII digits only and joins what remains: "1a2" becomes "12", and "-5" becomes "5". The
// text may end up empty, which read() takes as no change.
void QuantityEditDialogController::setText(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits += c;
    if (digits == _text) return;
    _text = digits;
    emit changed();
}

QuantityAnswer QuantityEditDialogController::read(const QString& text, qint64 current) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    // A number too large for qint64 fails to parse and so changes nothing. Leading zeros are
    // harmless: "007" is 7.
    const qint64 value = trimmed.toLongLong(&ok);
    if (trimmed.isEmpty() || !ok || value < 0) return {};
    // Tested before the comparison with `current`, so 0 means removal even for a line whose
    // quantity is 0. With a current quantity of 3, "3" does nothing and "5" gives Change with 5.
    if (value == 0) return {QuantityAnswer::Remove, 0};
    if (value == current) return {};
    return {QuantityAnswer::Change, value};
}

// Only fills in the text, as if typed; the line changes once save() runs.
void QuantityEditDialogController::pickQuick(int value) { setText(QString::number(value)); }

void QuantityEditDialogController::save() {
    guardEntry("QuantityEditDialog.save", [&] {
        // Compares with the quantity the line had at setup(), not with a later state of the
        // ticket.
        const QuantityAnswer answer = read(_text, _line.quantity);
        if (answer.kind == QuantityAnswer::Nothing) {
            emit closeRequested();
            return;
        }
        // At most one callback runs, chosen by the answer's kind; an empty one is skipped and the
        // sheet is still confirmed.
        confirmWith([answer, onChange = _onChange, onRemove = _onRemove] {
            if (answer.kind == QuantityAnswer::Remove && onRemove) onRemove();
            if (answer.kind == QuantityAnswer::Change && onChange) onChange(answer.quantity);
        });
    });
}

// Ignores the typed text, so it removes the line even when the field holds another quantity.
void QuantityEditDialogController::remove() {
    guardEntry("QuantityEditDialog.remove", [&] {
        confirmWith([onRemove = _onRemove] {
            if (onRemove) onRemove();
        });
    });
}

QCoro::Task<void> showQuantityEditDialog(QQuickItem* host, TicketProductModel line,
                                         QuantityEditDialogController::OnChange onChange,
                                         QuantityEditDialogController::OnRemove onRemove) {
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        // setup() gets copies of the line and callbacks, so the controller does not refer back to
        // this coroutine. A controller of another type is left as it is.
        if (auto* controller = qobject_cast<QuantityEditDialogController*>(&c)) controller->setup(line, onChange, onRemove);
    };
    const QString file = QStringLiteral("QuantityEditDialog.qml");
    QCoro::Task<void> showing = showChoiceSheet(host, file, prepare);
    co_await std::move(showing);
}

// ---- the comment of a line ----

void ProductCommentSheetController::setup(TicketProductModel line, OnSend onSend) {
    _line = std::move(line);
    _onSend = std::move(onSend);
    _text = _line.comment.value_or(QString());
    emit changed();
}

void ProductCommentSheetController::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    emit changed();
}

std::optional<QString> ProductCommentSheetController::toSend(const QString& typed, const std::optional<QString>& current) {
    const QString trimmed = typed.trimmed();
    // Only the typed side is trimmed. Blanks on a line without a comment send nothing, while
    // blanks on a line with "no salt" send "", which clears it. A stored " no salt " left
    // untouched differs from its trimmed form and is sent as "no salt".
    if (trimmed == current.value_or(QString())) return std::nullopt;
    return trimmed;
}

void ProductCommentSheetController::save() {
    guardEntry("ProductCommentSheet.save", [&] {
        // None means nothing to send, whereas an empty string is a real answer that clears the
        // comment; the two must stay distinct.
        const std::optional<QString> comment = toSend(_text, _line.comment);
        if (!comment) {
            emit closeRequested();
            return;
        }
        confirmWith([comment = *comment, onSend = _onSend] {
            if (onSend) onSend(comment);
        });
    });
}

void ProductCommentSheetController::clear() {
    guardEntry("ProductCommentSheet.clear", [&] {
        confirmWith([onSend = _onSend] {
            // Skips toSend(), so the empty comment goes out whatever is typed and even if the line
            // had none.
            if (onSend) onSend(QString());
        });
    });
}

QCoro::Task<void> showProductCommentSheet(QQuickItem* host, TicketProductModel line,
                                          ProductCommentSheetController::OnSend onSend) {
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<ProductCommentSheetController*>(&c)) controller->setup(line, onSend);
    };
    const QString file = QStringLiteral("ProductCommentSheet.qml");
    QCoro::Task<void> showing = showChoiceSheet(host, file, prepare);
    co_await std::move(showing);
}

// ---- the move of a line ----

QList<MoveTarget> moveTargets(const TicketModel& ticket, const QString& fromGuestUuid) {
    QList<MoveTarget> targets;
    // The number is taken before filtering, so it matches the guest headers in the list: moving
    // from guest 2 of 3 offers 1 and 3, not 1 and 2. A ticket whose only guest is the source gives
    // an empty list.
    for (qsizetype i = 0; i < ticket.guests.size(); ++i)
        if (ticket.guests.at(i).uuid != fromGuestUuid) targets << MoveTarget{ticket.guests.at(i).uuid, int(i + 1)};
    return targets;
}

void MoveProductSheetController::setup(QString title, QList<MoveTarget> targets, OnMove onMove) {
    _title = std::move(title);
    _targets = std::move(targets);
    _onMove = std::move(onMove);
    emit changed();
}

// Repacks the structs as maps so that QML can read their fields by name.
QVariantList MoveProductSheetController::targets() const {
    QVariantList list;
    for (const MoveTarget& t : _targets)
        list << QVariantMap{{QStringLiteral("guestUuid"), t.guestUuid}, {QStringLiteral("number"), t.number}};
    return list;
}

void MoveProductSheetController::choose(const QString& guestUuid) {
    guardEntry("MoveProductSheet.choose", [&] {
        // Accepts only a guest that was offered, which rules out the line's own guest when the
        // list comes from moveTargets(). An unknown uuid returns without confirming or asking to
        // close.
        const bool known = std::any_of(_targets.cbegin(), _targets.cend(),
                                       [&](const MoveTarget& t) { return t.guestUuid == guestUuid; });
        if (!known) return;
        // guestUuid arrives by reference, so the closure takes its own copy rather than relying on
        // the caller's string.
        confirmWith([guestUuid, onMove = _onMove] {
            if (onMove) onMove(guestUuid);
        });
    });
}

QCoro::Task<void> showMoveProductSheet(QQuickItem* host, QString title, QList<MoveTarget> targets,
                                       MoveProductSheetController::OnMove onMove) {
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<MoveProductSheetController*>(&c)) controller->setup(title, targets, onMove);
    };
    const QString file = QStringLiteral("MoveProductSheet.qml");
    QCoro::Task<void> showing = showChoiceSheet(host, file, prepare);
    co_await std::move(showing);
}

}  // namespace quenla
