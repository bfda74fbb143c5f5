#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"

#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <exception>

namespace quenla {

namespace {

// The splits tried and not yet answered as made, by ticket: a retry of the same choice goes with
// the same ids, and an answer that names an earlier try's new ticket moves that try's lines in the
// kitchen bookkeeping. In memory for the life of the process, like the refund memo.
struct TriedSplit {
    QString signature;
    SplitRequest request;
};
QHash<QString, QList<TriedSplit>>& triedSplits() {
    static QHash<QString, QList<TriedSplit>> tried;
    return tried;
}

}  // namespace

SplitTicketModalController::SplitTicketModalController(QObject* parent)
    : QObject(parent), _newUuid([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }) {}

SplitTicketModalController::~SplitTicketModalController() = default;

void SplitTicketModalController::setup(TicketModel ticket, TicketNotifier* store, RunnerDeltaCalculator* runners) {
    _ticket = std::move(ticket);
    _store = store;
    _runners = runners;
    _chosen.clear();
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products) _chosen.insert(line.uuid, 0);
    emit changed();
}

const TicketProductModel* SplitTicketModalController::_line(const QString& uuid) const {
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == uuid) return &line;
    return nullptr;
}

qint64 SplitTicketModalController::totalSplitItems() const {
    qint64 sum = 0;
    for (const qint64 amount : _chosen) sum += amount;
    return sum;
}

bool SplitTicketModalController::somethingRemains() const {
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.quantity - _chosen.value(line.uuid) > 0) return true;
    return false;
}

double SplitTicketModalController::splitTotal() const {
    double sum = 0;
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products) sum += line.partOfLine(_chosen.value(line.uuid), true);
    return sum;
}

double SplitTicketModalController::remainingTotal() const {
    double sum = 0;
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            sum += line.partOfLine(line.quantity - _chosen.value(line.uuid), true);
    return sum;
}

bool SplitTicketModalController::canSplit() const {
    return totalSplitItems() >= 1 && somethingRemains() && !_processing;
}

QString SplitTicketModalController::remainingText() const { return toCurrency(remainingTotal()); }
QString SplitTicketModalController::splitText() const { return toCurrency(splitTotal()); }

QVariantList SplitTicketModalController::guests() const {
    QVariantList out;
    const bool numbered = _ticket.guests.size() > 1;
    for (qsizetype i = 0; i < _ticket.guests.size(); ++i) {
        const TicketGuestModel& guest = _ticket.guests.at(i);
        QVariantList rows;
        for (const TicketProductModel& line : guest.products) {
            const qint64 amount = _chosen.value(line.uuid);
            QStringList modifiers;
            for (const TicketModifierModel& m : line.modifiers) modifiers << QStringLiteral("+ ") + m.title;
            QString value;
            if (line.isWeightGoods)
                value = amount >= line.quantity && amount > 0 ? QStringLiteral("✓") : QStringLiteral("0");
            else
                value = QString::number(amount);
            rows << QVariantMap{
                {QStringLiteral("uuid"), line.uuid},
                {QStringLiteral("title"), line.title},
                {QStringLiteral("detail"), line.isWeightGoods ? line.weightString()
                                                              : toCurrency(line.price) + QStringLiteral(" x ") +
                                                                    QString::number(line.quantity)},
                {QStringLiteral("modifiers"), modifiers},
                {QStringLiteral("value"), value},
                {QStringLiteral("chosen"), amount >= 1},
                {QStringLiteral("canDecrease"), amount >= 1},
                {QStringLiteral("canIncrease"), amount < line.quantity},
            };
        }
        const QString label =
            numbered ? translate(QStringLiteral("ticketPanel.guestNumber"), {{QStringLiteral("number"), QString::number(i + 1)}})
                     : QString();
        out << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("rows"), rows}};
    }
    return out;
}

void SplitTicketModalController::increase(const QString& lineUuid) {
    const TicketProductModel* line = _line(lineUuid);
    if (!line) return;
    const qint64 step = line->isWeightGoods ? line->quantity : 1;
    _chosen[lineUuid] = std::min(line->quantity, _chosen.value(lineUuid) + step);
    emit changed();
}

void SplitTicketModalController::decrease(const QString& lineUuid) {
    const TicketProductModel* line = _line(lineUuid);
    if (!line) return;
    const qint64 step = line->isWeightGoods ? line->quantity : 1;
    _chosen[lineUuid] = std::max<qint64>(0, _chosen.value(lineUuid) - step);
    emit changed();
}

SplitRequest SplitTicketModalController::buildRequest(const QDateTime& now) const {
    SplitRequest request;
    request.newTicketUuid = _newUuid();
    const QString newGuestUuid = _newUuid();
    SplitCurrentTicketData current{_ticket.uuid, {}};
    QList<SplitProductData> movedLines;
    for (const TicketGuestModel& guest : _ticket.guests) {
        QList<SplitProductData> staying;
        for (const TicketProductModel& line : guest.products) {
            const qint64 c = _chosen.value(line.uuid);
            const qint64 r = line.quantity - c;
            if (r > 0) {
                SplitProductData stays{line.uuid, std::nullopt, r, {}, {}};
                for (const TicketModifierModel& m : line.modifiers)
                    stays.modifiers << SplitModifierData{m.uuid, std::nullopt, m.modifierId, m.quantity};
                staying << stays;
            }
            if (c >= 1) {
                SplitProductData moves{_newUuid(), line.uuid, c, {}, {}};
                for (const TicketModifierModel& m : line.modifiers)
                    moves.modifiers << SplitModifierData{_newUuid(), m.uuid, m.modifierId, m.quantity};
                movedLines << moves;
                request.moved << RunnerMovedLine{line.modifiers, moves.uuid, line, c};
            }
        }
        if (!staying.isEmpty()) current.guests << SplitGuestData{guest.uuid, std::nullopt, staying};
    }
    SplitNewTicketData created;
    created.uuid = request.newTicketUuid;
    created.number = QStringLiteral("S-") + _ticket.number + QLatin1Char('-') + request.newTicketUuid.left(4).toUpper();
    created.createdAt = now.toUTC().toString(Qt::ISODateWithMs);
    const std::optional<QString> firstGuest =
        _ticket.guests.isEmpty() ? std::nullopt : std::optional<QString>(_ticket.guests.first().uuid);
    created.guests << SplitGuestData{newGuestUuid, firstGuest, movedLines};
    request.payload.splitedCurTicket = std::move(current);
    request.payload.splitedTickets = {created};
    return request;
}

QString SplitTicketModalController::choiceSignature() const {
    QStringList parts;
    for (const TicketGuestModel& guest : _ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            QStringList modifiers;
            for (const TicketModifierModel& m : line.modifiers) modifiers << QStringLiteral("%1x%2").arg(m.uuid).arg(m.quantity);
            parts << QStringLiteral("%1/%2:%3:%4[%5]")
                         .arg(guest.uuid, line.uuid)
                         .arg(line.quantity)
                         .arg(_chosen.value(line.uuid))
                         .arg(modifiers.join(u','));
        }
    }
    return parts.join(u';');
}

SplitRequest SplitTicketModalController::requestFor(const QDateTime& now) const {
    const QString signature = choiceSignature();
    QList<TriedSplit>& tried = triedSplits()[_ticket.uuid];
    for (const TriedSplit& earlier : std::as_const(tried))
        if (earlier.signature == signature) return earlier.request;
    SplitRequest request = buildRequest(now);
    tried.append(TriedSplit{signature, request});
    return request;
}

void SplitTicketModalController::_setProcessing(bool processing) {
    _processing = processing;
    emit changed();
}

void SplitTicketModalController::split() {
    if (!canSplit()) return;
    startDetached(processSplit(), QStringLiteral("split the ticket"));
}

QCoro::Task<bool> SplitTicketModalController::processSplit() {
    if (totalSplitItems() < 1 || !somethingRemains() || _processing || !_store) co_return false;
    const std::weak_ptr<bool> alive = _alive;
    _setProcessing(true);
    // Kept outside the object: the bookkeeping moves even when the dialog has gone.
    RunnerDeltaCalculator* runners = _runners;
    const QString ticketUuid = _ticket.uuid;
    TicketNotifier* store = _store;
    try {
        SplitRequest request = requestFor(appClock().now());
        auto call = store->splitTicket(request.payload, ticketUuid);
        const std::optional<SplitTicketResponse> answer = co_await std::move(call);
        if (answer) {
            // The kitchen bookkeeping follows the try the back office made: this one, or an
            // earlier one it was found to have made.
            SplitRequest made = request;
            for (const TriedSplit& earlier : triedSplits().value(ticketUuid))
                for (const TicketModel& created : answer->newTickets)
                    if (created.uuid == earlier.request.newTicketUuid) made = earlier.request;
            triedSplits().remove(ticketUuid);
            if (runners) runners->moveOnSplit(ticketUuid, made.moved, made.newTicketUuid);
        }
        if (alive.expired() || !_shown) co_return answer.has_value();
        if (!answer) {
            _setProcessing(false);
            // Not known whether it was made: the next try looks at the tickets first.
            const bool unknown = store->outcomeUnknown(ticketUuid);
            ToastNotification::error(translate(unknown ? QStringLiteral("ticketPanel.splitOutcomeUnknown")
                                                       : QStringLiteral("ticketPanel.splitFailed")));
            co_return false;
        }
        _processing = false;
        emit finished();
        ToastNotification::success(translate(QStringLiteral("ticketPanel.splitSuccess")), QStringLiteral("call_split"));
        co_return true;
    } catch (const std::exception& error) {
        if (!alive.expired() && _shown) {
            _setProcessing(false);
            ToastNotification::error(failureMessage(error));
        }
    }
    co_return false;
}

QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket, TicketNotifier& store) {
    static const Logger log(QStringLiteral("SplitTicketModal"));
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    if (!engine || !window) {
        log.error(QStringLiteral("No window to show the split dialog in"));
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/SplitTicketModal.qml")));
    QPointer<QObject> dialog =
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = dialog ? dialog->findChild<SplitTicketModalController*>() : nullptr;
    if (!controller) {
        log.error(QStringLiteral("Split dialog failed: ") + component.errorString());
        delete dialog;
        co_return;
    }
    dialog->setParent(window->contentItem());
    controller->setup(std::move(ticket), &store, store.runners());
    // Ends when the dialog has closed or went away; a split under way keeps its own guard, so
    // the dialog may go as soon as it has closed.
    OneAnswer ended;
    QObject::connect(controller, &SplitTicketModalController::closed, &ended, [&ended] { ended.give(true); });
    QObject::connect(dialog, &QObject::destroyed, &ended, [&ended] { ended.give(false); });
    QMetaObject::invokeMethod(dialog, "open");
    co_await qCoro(&ended, &OneAnswer::given);
    if (dialog) dialog->deleteLater();
}

QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket) {
    auto showing = showSplitTicketModal(host, std::move(ticket), appContainer().read(ticketProvider));
    co_await std::move(showing);
}

}  // namespace quenla
