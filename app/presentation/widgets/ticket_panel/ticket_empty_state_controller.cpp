/*
 * Turns the ticket types an institution allows into button maps and answers a tap with a signal.
 * The constructor borrows its providers from the container; a failed lookup is logged and leaves
 * that pointer null, which later code allows for. choose() asks the ticket holder for a refusal
 * before it looks at the type. Takeaway and delivery are then emitted at once, while dine-in waits
 * for the table sheet in a detached coroutine that may outlive the controller.
 */
#include "presentation/widgets/ticket_panel/ticket_empty_state_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/product_add_flow.h"

#include <QVariantMap>

namespace quenla {

namespace {
const Logger kTicketEmptyStateLog(QStringLiteral("TicketEmptyState"));
}

TicketEmptyStateController::TicketEmptyStateController(QObject* parent)
    : TicketEmptyStateController(appContainer(), parent) {}

TicketEmptyStateController::TicketEmptyStateController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent) {
    try {
        _institution = &container.read(currentInstitutionProvider);
    } catch (const std::exception& e) {
        kTicketEmptyStateLog.info(QStringLiteral("No institution: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        _tickets = &container.read(ticketProvider);
    } catch (const std::exception& e) {
        kTicketEmptyStateLog.info(QStringLiteral("No ticket holder: %1").arg(QString::fromUtf8(e.what())));
    }
    // Both reads share one try: if the second throws, the sheet is already set while _tables stays
    // null, and table labels then fall back to ids.
    try {
        _tableSelection = &container.read(tableSelectionProvider);
        _tables = &container.read(tableProvider);
    } catch (const std::exception& e) {
        kTicketEmptyStateLog.info(QStringLiteral("No table choice: %1").arg(QString::fromUtf8(e.what())));
    }
    _openShift = readOrNone(container, openShiftOpenerProvider, kTicketEmptyStateLog);
    if (_institution)
        _institutionWatch = std::make_unique<state::Subscription>(
            _institution->listen([this](const auto&, const auto&) { emit buttonsChanged(); }));
}

TicketEmptyStateController::~TicketEmptyStateController() {
    *_alive = false;
    // The callback captures this and emits a signal, so the watch ends while the object is still
    // whole.
    _institutionWatch.reset();
}

void TicketEmptyStateController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

QVariantList TicketEmptyStateController::buttons() const {
    QVariantList list;
    for (const TicketType type : offeredTicketTypes(_institution ? _institution->state() : std::nullopt)) {
        switch (type) {
        case TicketType::IN_THE_INSTITUTION:
            list << QVariantMap{{QStringLiteral("icon"), QStringLiteral("restaurant")},
                                {QStringLiteral("labelKey"), QStringLiteral("ticketPanel.typeDineIn")},
                                {QStringLiteral("tone"), QStringLiteral("accent")}};
            break;
        case TicketType::TAKEAWAY:
            list << QVariantMap{{QStringLiteral("icon"), QStringLiteral("takeout_dining")},
                                {QStringLiteral("labelKey"), QStringLiteral("ticketPanel.typeTakeaway")},
                                {QStringLiteral("tone"), QStringLiteral("positive")}};
            break;
        case TicketType::DELIVERY:
        case TicketType::QR_SERVICE:
            list << QVariantMap{{QStringLiteral("icon"), QStringLiteral("delivery_dining")},
                                {QStringLiteral("labelKey"), QStringLiteral("ticketPanel.typeDelivery")},
                                {QStringLiteral("tone"), QStringLiteral("info")}};
            break;
        }
        // takeLast() needs a non-empty list, and each case above appends exactly one map. toMap()
        // gives a copy, so the map is taken out, given its type and put back.
        QVariantMap last = list.takeLast().toMap();
        last.insert(QStringLiteral("type"), int(type));
        list << last;
    }
    return list;
}

void TicketEmptyStateController::choose(int type) {
    guardEntry("TicketEmptyState::choose", [&] {
        // Without a ticket holder no refusal is known, and the choice goes on.
        if (const std::optional<SaleRefusal> refusal = _tickets ? _tickets->openingRefusal() : std::nullopt) {
            saySaleRefusal(*refusal, _openShift, _host);
            return;
        }
        if (type == int(TicketType::IN_THE_INSTITUTION)) {
            startDetached(showTableSelection(), QStringLiteral("table choice"));
        } else if (type == int(TicketType::TAKEAWAY) || type == int(TicketType::DELIVERY)) {
            emit createRequested(type);
        }
    });
}

QCoro::Task<void> TicketEmptyStateController::showTableSelection() {
    // A weak copy in the coroutine's frame can still be asked after the controller is gone; a
    // strong one would keep the flag from expiring.
    std::weak_ptr<bool> alive = _alive;
    TableHolder* tables = _tables;
    // Starts at 0, not empty: with no table sheet to ask, dine-in goes on without a table. An
    // empty answer from the sheet creates nothing.
    std::optional<qint64> table = 0;
    if (_tableSelection) {
        auto sheet = _tableSelection->show(_host.data(), true);
        table = co_await std::move(sheet);
    }
    // Past this point signals are emitted on this, so a destroyed controller ends the flow without
    // tableChoiceEnded.
    if (alive.expired()) co_return;
    if (table) {
        // A negative id becomes 0 and gets an empty label; id 7, if unknown to the plan, goes out
        // as 7 with the label "7".
        const qint64 id = std::max<qint64>(*table, 0);
        // A table the plan cannot name keeps its id as its label.
        const QString label =
            id >= 1 ? (tables ? tables->getTableLabelById(id) : std::nullopt).value_or(QString::number(id)) : QString();
        emit createWithTableRequested(int(TicketType::IN_THE_INSTITUTION), id, label);
    }
    emit tableChoiceEnded();
}

}  // namespace quenla
