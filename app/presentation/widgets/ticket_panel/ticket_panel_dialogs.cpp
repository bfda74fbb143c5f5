/*
 * Collects a staff member's answer in five dialogs and returns it to a coroutine that awaits the
 * dialog's end. An opener calls showAndRead, which prepares the controller through its setup where
 * it has one, then waits. Input methods change the controller's state and emit changed, so the QML
 * side reads the properties again. The confirming method stores its answer first and then calls
 * confirmWith; when the dialog ends, the answer is read if the controller is confirmed, otherwise
 * the caller gets no value. The staff dialog also loads its list in a detached coroutine that can
 * outlive the controller.
 */
#include "presentation/widgets/ticket_panel/ticket_panel_dialogs.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/kopecks.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "services/currency/currency_service.h"

#include <QPointer>

#include <exception>

namespace quenla {

namespace {
const Logger kTicketPanelDialogsLog(QStringLiteral("TicketPanelDialogs"));

// Row shape shared by the refund and cancellation lists. The label is translated when the row is
// built, so the reason itself carries just the key.
QVariantMap reasonRow(const QString& code, const QString& labelKey, bool chosen) {
    return {{QStringLiteral("code"), code}, {QStringLiteral("label"), translate(labelKey)}, {QStringLiteral("chosen"), chosen}};
}
}  // namespace

// ---- reasons ----

const QList<RefundReason>& refundReasons() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers that hold it.
    static const QList<RefundReason> reasons = {
        {QStringLiteral("EXPIRED"), QStringLiteral("ticketPanel.refundReasonExpired")},
        {QStringLiteral("NOT_AS_DESCRIBED"), QStringLiteral("ticketPanel.refundReasonNotAsDescribed")},
        {QStringLiteral("DEFECTIVE"), QStringLiteral("ticketPanel.refundReasonDefective")},
        {QStringLiteral("OTHER"), QStringLiteral("ticketPanel.refundReasonOther")},
    };
    return reasons;
}

const QList<CancelReason>& cancelReasons() {
    static const QList<CancelReason> reasons = {CancelReason::guestLeft, CancelReason::staffMistake, CancelReason::paid,
                                                CancelReason::institutionPaid};
    return reasons;
}

QString cancelReasonCode(CancelReason reason) {
    switch (reason) {
        case CancelReason::guestLeft: return QStringLiteral("guest_left");
        case CancelReason::staffMistake: return QStringLiteral("staff_mistake");
        case CancelReason::paid: return QStringLiteral("paid");
        case CancelReason::institutionPaid: return QStringLiteral("institution_paid");
    }
    // Reached by a value outside the enumerators, such as a cast integer; it then counts as the
    // preselected reason. The label lookup falls back to the same reason, so code and label agree.
    return QStringLiteral("guest_left");
}

QString cancelReasonLabelKey(CancelReason reason) {
    switch (reason) {
        case CancelReason::guestLeft: return QStringLiteral("ticketPanel.cancelReasonGuestLeft");
        case CancelReason::staffMistake: return QStringLiteral("ticketPanel.cancelReasonStaffMistake");
        case CancelReason::paid: return QStringLiteral("ticketPanel.cancelReasonPaid");
        case CancelReason::institutionPaid: return QStringLiteral("ticketPanel.cancelReasonInstitutionPaid");
    }
    return QStringLiteral("ticketPanel.cancelReasonGuestLeft");
}

QString toString(CancelReason reason) {
    switch (reason) {
        case CancelReason::guestLeft: return QStringLiteral("CancelReason.guestLeft");
        case CancelReason::staffMistake: return QStringLiteral("CancelReason.staffMistake");
        case CancelReason::paid: return QStringLiteral("CancelReason.paid");
        case CancelReason::institutionPaid: return QStringLiteral("CancelReason.institutionPaid");
    }
    // Unlike the code and label lookups, an unknown value gives an empty text here instead of
    // posing as a real reason.
    return {};
}

// Trimming the joined text removes the separating space when one part is empty. With both parts
// empty the result is empty, which members() replaces by the "unknown" label.
QString staffFullName(const TicketStaffModel& member) {
    return (member.name + QLatin1Char(' ') + member.surname).trimmed();
}

// ---- the refund ----

QString RefundDialogController::ticketNumber() const { return TicketUtils::shortNumber(_ticket.number); }

void RefundDialogController::setup(TicketModel ticket) {
    _ticket = std::move(ticket);
    // Computed from the member, because the parameter has just been moved from. The remainders
    // stay fixed as the upper limits while the selection changes with the user's input.
    _remainders = refundRemainder(_ticket);
    _selection = wholeRemainderSelection(_ticket);
    emit changed();
}

qint64 RefundDialogController::_remainder(const QString& lineUuid) const {
    for (const auto& [uuid, units] : _remainders)
        if (uuid == lineUuid) return units;
    // A line that isn't listed has nothing left: rows() leaves it out and increase() finds no room
    // for it.
    return 0;
}

qint64 RefundDialogController::chosen(const QString& lineUuid) const {
    for (const auto& [uuid, units] : _selection)
        if (uuid == lineUuid) return units;
    return 0;
}

void RefundDialogController::_set(const QString& lineUuid, qint64 units) {
    // After confirmation the selection is frozen, so the dialog keeps showing the quantities that
    // were handed over. The range isn't checked here; the callers keep units between 0 and the
    // line's remainder.
    if (confirmed()) return;
    for (auto& entry : _selection) {
        if (entry.first == lineUuid) {
            if (entry.second == units) return;
            entry.second = units;
            emit changed();
            return;
        }
    }
    // The line had no entry yet, which chosen() reports as 0, so it gets one now.
    _selection.append({lineUuid, units});
    emit changed();
}

// The split is worked out from the current selection on every read; nothing is cached that could
// fall behind a changed quantity.
QString RefundDialogController::totalText() const { return toCurrency(amounts().inMoney); }

QString RefundDialogController::pointsText() const { return toCurrency(amounts().byPoints); }

bool RefundDialogController::pointsShown() const {
    // Decided by the whole ticket's bonus discount, not by the chosen lines, so the points row
    // stays visible even when the selection is reduced to nothing. An amount that can't be
    // converted counts as zero and hides it.
    return money::Kopecks::fromAmount(_ticket.bonusDiscount).value_or(money::Kopecks{}).value > 0;
}

QVariantList RefundDialogController::rows() const {
    QVariantList rows;
    for (const TicketGuestModel& guest : _ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            const qint64 left = _remainder(line.uuid);
            // Lines already refunded in full get no row. For a line with 3 left and 2 chosen, the
            // row reads "2 / 3", both steps are allowed and "whole" is false; at 3 chosen,
            // increasing is off and "whole" is true.
            if (left < 1) continue;
            const qint64 units = chosen(line.uuid);
            rows.append(QVariantMap{
                {QStringLiteral("uuid"), line.uuid},
                {QStringLiteral("title"), line.title},
                {QStringLiteral("weight"), line.isWeightGoods},
                {QStringLiteral("chosen"), units},
                {QStringLiteral("remainder"), left},
                {QStringLiteral("amountText"), QStringLiteral("%1 / %2").arg(units).arg(left)},
                {QStringLiteral("canDecrease"), units >= 1},
                {QStringLiteral("canIncrease"), units < left},
                {QStringLiteral("whole"), units >= left},
            });
        }
    }
    return rows;
}

QVariantList RefundDialogController::reasons() const {
    QVariantList list;
    for (const RefundReason& reason : refundReasons())
        list.append(reasonRow(reason.code, reason.labelKey, reason.code == _reason));
    return list;
}

void RefundDialogController::setComment(const QString& text) {
    // Stops a text field bound to this property from triggering another change signal when it
    // writes back the value it was just given.
    if (text == _comment) return;
    _comment = text;
    emit changed();
}

bool RefundDialogController::canRefund() const {
    // One line with a unit chosen is enough; entries lowered to 0 stay in the selection and don't
    // count.
    for (const auto& entry : _selection)
        if (entry.second >= 1) return true;
    return false;
}

void RefundDialogController::increase(const QString& lineUuid) {
    guardEntry("RefundDialog.increase", [&] {
        const qint64 units = chosen(lineUuid);
        // The step is checked against the remainder here as well as in the row's canIncrease flag,
        // so a tap that arrives late can't push the quantity past what is left.
        if (units < _remainder(lineUuid)) _set(lineUuid, units + 1);
    });
}

void RefundDialogController::decrease(const QString& lineUuid) {
    guardEntry("RefundDialog.decrease", [&] {
        const qint64 units = chosen(lineUuid);
        if (units >= 1) _set(lineUuid, units - 1);
    });
}

void RefundDialogController::setWhole(const QString& lineUuid, bool whole) {
    guardEntry("RefundDialog.setWhole", [&] { _set(lineUuid, whole ? _remainder(lineUuid) : 0); });
}

void RefundDialogController::chooseReason(const QString& code) {
    guardEntry("RefundDialog.chooseReason", [&] {
        if (confirmed() || code == _reason) return;
        // A code outside the offered list is ignored and the former reason stays, so the choice
        // always carries a listed code or the preselected one.
        for (const RefundReason& reason : refundReasons()) {
            if (reason.code == code) {
                _reason = code;
                emit changed();
                return;
            }
        }
    });
}

void RefundDialogController::refund() {
    guardEntry("RefundDialog.refund", [&] {
        if (!canRefund() || confirmed()) return;
        // A copy of the state at this moment; later edits to the comment don't reach it. It must
        // be set before confirming, since showAndRead reads it as soon as the dialog ends
        // confirmed.
        _choice = RefundChoice{_reason, _comment.trimmed(), _selection};
        confirmWith([] {});
    });
}

// ---- the cancellation ----

QVariantList CancelTicketDialogController::reasons() const {
    QVariantList list;
    for (const CancelReason reason : cancelReasons())
        list.append(reasonRow(cancelReasonCode(reason), cancelReasonLabelKey(reason), reason == _reason));
    return list;
}

void CancelTicketDialogController::setComment(const QString& text) {
    if (text == _comment) return;
    _comment = text;
    emit changed();
}

void CancelTicketDialogController::chooseReason(const QString& code) {
    guardEntry("CancelTicketDialog.chooseReason", [&] {
        if (confirmed()) return;
        for (const CancelReason reason : cancelReasons()) {
            // The four codes differ, so at most one reason matches and the signal is emitted once
            // at most, though the loop runs on to the end.
            if (cancelReasonCode(reason) == code && reason != _reason) {
                _reason = reason;
                emit changed();
            }
        }
    });
}

void CancelTicketDialogController::cancelTicket() {
    guardEntry("CancelTicketDialog.cancelTicket", [&] {
        if (confirmed()) return;
        const QString comment = _comment.trimmed();
        // A comment of blanks becomes no comment at all, whereas the refund choice keeps an empty
        // text in that case.
        _choice = CancelChoice{cancelReasonCode(_reason), comment.isEmpty() ? std::nullopt : std::optional(comment)};
        confirmWith([] {});
    });
}

// ---- closing as paid with lines the kitchen never got ----

void UnsentLinesDialogController::setup(QStringList titles) {
    _titles = std::move(titles);
    emit changed();
}

QString UnsentLinesDialogController::message() const {
    return translate(QStringLiteral("ticketPanel.unsentLinesMessage"), {{QStringLiteral("lines"), _titles.join(QStringLiteral(", "))}});
}

// No answer is stored: being confirmed is the answer, and the opener's reader turns it into true.
void UnsentLinesDialogController::closeAnyway() {
    guardEntry("UnsentLinesDialog.closeAnyway", [&] {
        if (!confirmed()) confirmWith([] {});
    });
}

// ---- the comment ----

void CommentDialogController::setup(std::optional<QString> initial) {
    _text = initial.value_or(QString());
    emit changed();
}

void CommentDialogController::setText(const QString& text) {
    // Edits after saving are dropped, so the field keeps matching the text being saved.
    if (text == _text || confirmed()) return;
    _text = text;
    emit changed();
}

void CommentDialogController::save() {
    guardEntry("CommentDialog.save", [&] {
        if (confirmed()) return;
        // Blanks save as an empty text, which is still a value. The caller can thus tell a cleared
        // comment from a dialog that was dismissed, which gives none.
        _saved = _text.trimmed();
        confirmWith([] {});
    });
}

// ---- the staff hand-over ----

TransferStaffDialogController::~TransferStaffDialogController() = default;

// Resets the list, message and selection before loading, so nothing from an earlier setup shows
// through. With an empty loader no load starts and the view stays at Loading.
void TransferStaffDialogController::setup(qint64 currentStaffId, Loader load) {
    _current = currentStaffId;
    _loading = true;
    _message.clear();
    _members.clear();
    _selected.reset();
    emit changed();
    if (load) startDetached(_load(std::move(load)), QStringLiteral("Staff dialog: loading the staff list"));
}

// The loader is taken by value so that the callable lives in the coroutine's frame while its task
// is awaited.
QCoro::Task<void> TransferStaffDialogController::_load(Loader load) {
    // Taken before the first suspension, while the controller surely exists. The coroutine doesn't
    // own the controller, so the weak pointer is how it learns afterwards that the controller is
    // gone.
    const std::weak_ptr<bool> alive = _alive;
    QList<TicketStaffModel> all;
    try {
        all = co_await load();
    } catch (const std::exception& error) {
        // The failure is logged and the list stays empty, so the dialog leaves the loading state
        // through the same path as an empty result and shows the same message.
        kTicketPanelDialogsLog.warning(QStringLiteral("Staff list failed: ") + QString::fromUtf8(error.what()));
    }
    // The order matters: isClosed() reads the controller, so the expiry test has to come first. No
    // member may be touched between the await and this line.
    if (alive.expired() || isClosed()) co_return;
    _members.clear();
    for (const TicketStaffModel& member : all)
        if (member.id != _current) _members.append(member);
    _loading = false;
    // Also reached when the current staff member was the sole entry, since the filter above has
    // removed it.
    if (_members.isEmpty()) _message = translate(QStringLiteral("ticketPanel.noStaffAvailable"));
    emit changed();
    emit loaded();
}

TransferStaffDialogController::View TransferStaffDialogController::view() const {
    // Loading wins over the message; once loaded, an empty message means there are members to
    // list.
    if (_loading) return View::Loading;
    return _message.isEmpty() ? View::List : View::Message;
}

QVariantList TransferStaffDialogController::members() const {
    QVariantList list;
    for (const TicketStaffModel& member : _members) {
        const QString full = staffFullName(member);
        // An optional without a value equals no id, so no row is marked before a choice, not even
        // one with id 0.
        const bool chosen = _selected == member.id;
        const QString name = member.name.trimmed();
        list.append(QVariantMap{
            {QStringLiteral("id"), member.id},
            {QStringLiteral("name"), full.isEmpty() ? translate(QStringLiteral("ticketPanel.unknownStaff")) : full},
            {QStringLiteral("badge"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()},
            {QStringLiteral("detail"), QStringLiteral("ID: %1").arg(member.id)},
            {QStringLiteral("chosen"), chosen},
        });
    }
    return list;
}

void TransferStaffDialogController::choose(qint64 staffId) {
    guardEntry("TransferStaffDialog.choose", [&] {
        if (confirmed() || _selected == staffId) return;
        // Accepts just ids in the filtered list, so the current staff member can't be chosen even
        // by a direct call.
        for (const TicketStaffModel& member : _members) {
            if (member.id == staffId) {
                _selected = staffId;
                emit changed();
                return;
            }
        }
    });
}

void TransferStaffDialogController::transfer() {
    guardEntry("TransferStaffDialog.transfer", [&] {
        if (!_selected || confirmed()) return;
        // The id is resolved to the full member, because the caller receives the model and not
        // just the id. Without a match nothing is confirmed and the dialog stays open.
        for (const TicketStaffModel& member : _members)
            if (member.id == *_selected) _choice = member;
        if (_choice) confirmWith([] {});
    });
}

// ---- openers ----

namespace {
// Opens `file` with its controller of type C prepared by `prepare`, and reads the answer with
// `read` once the dialog has ended.
template <class C, class Answer>
QCoro::Task<std::optional<Answer>> showAndRead(QQuickItem* host, QString file, std::function<void(C&)> prepare,
                                               std::function<std::optional<Answer>(const C&)> read) {
    // Shared between this coroutine and the ended handler, so the handler can write to it safely
    // whichever of the two is released first.
    auto answer = std::make_shared<std::optional<Answer>>();
    // Captures by reference, which holds because the captured objects live in this coroutine's
    // frame, and that frame lasts until the sheet has been awaited. The handler inside copies what
    // it needs, as it runs after the setup call has returned.
    const std::function<void(ChoiceSheetController&)> setup = [&](ChoiceSheetController& c) {
        auto* controller = qobject_cast<C*>(&c);
        // If the QML file's controller is of another type, nothing is prepared or connected and
        // the caller gets no answer.
        if (!controller) return;
        if (prepare) prepare(*controller);
        QObject::connect(controller, &ChoiceSheetController::ended, controller, [controller, answer, read] {
            if (controller->confirmed()) *answer = read(*controller);
        });
    };
    QCoro::Task<void> showing = showChoiceSheet(host, std::move(file), setup);
    co_await std::move(showing);
    co_return *answer;
}
}  // namespace

QCoro::Task<std::optional<RefundChoice>> showRefundDialog(QQuickItem* host, TicketModel ticket) {
    auto showing = showAndRead<RefundDialogController, RefundChoice>(
        host, QStringLiteral("RefundDialog.qml"), [ticket](RefundDialogController& c) { c.setup(ticket); },
        [](const RefundDialogController& c) { return c.choice(); });
    std::optional<RefundChoice> choice = co_await std::move(showing);
    co_return choice;
}

QCoro::Task<std::optional<CancelChoice>> showCancelTicketDialog(QQuickItem* host) {
    // The empty prepare function is skipped, so this dialog opens with its default reason and an
    // empty comment.
    auto showing = showAndRead<CancelTicketDialogController, CancelChoice>(
        host, QStringLiteral("CancelTicketDialog.qml"), {}, [](const CancelTicketDialogController& c) { return c.choice(); });
    std::optional<CancelChoice> choice = co_await std::move(showing);
    co_return choice;
}

QCoro::Task<bool> askCloseWithUnsentLines(QQuickItem* host, QStringList titles) {
    auto showing = showAndRead<UnsentLinesDialogController, bool>(
        host, QStringLiteral("UnsentLinesDialog.qml"), [titles](UnsentLinesDialogController& c) { c.setup(titles); },
        [](const UnsentLinesDialogController&) { return std::optional<bool>(true); });
    const std::optional<bool> go = co_await std::move(showing);
    // Closing the dialog in some other way counts as a refusal, so the ticket isn't closed by
    // accident.
    co_return go.value_or(false);
}

QCoro::Task<std::optional<QString>> showCommentDialog(QQuickItem* host, std::optional<QString> initial) {
    auto showing = showAndRead<CommentDialogController, QString>(
        host, QStringLiteral("CommentDialog.qml"), [initial](CommentDialogController& c) { c.setup(initial); },
        [](const CommentDialogController& c) { return c.saved(); });
    std::optional<QString> text = co_await std::move(showing);
    co_return text;
}

QCoro::Task<std::optional<TicketStaffModel>> showTransferStaffDialog(QQuickItem* host, qint64 currentStaffId,
                                                                      TransferStaffDialogController::Loader load) {
    auto showing = showAndRead<TransferStaffDialogController, TicketStaffModel>(
        host, QStringLiteral("TransferStaffDialog.qml"),
        [currentStaffId, load](TransferStaffDialogController& c) { c.setup(currentStaffId, load); },
        [](const TransferStaffDialogController& c) { return c.choice(); });
    std::optional<TicketStaffModel> member = co_await std::move(showing);
    co_return member;
}

}  // namespace quenla
