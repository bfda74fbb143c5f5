/*
 * Turns kitchen-ready signals of the push channel into numbered states and builds the text of a
 * notice. Each event goes into two queues: one feeds the listeners in order, the other waits for a
 * screen to take it. The text function holds no state and works from the event and the templates
 * passed in.
 */
#include "presentation/providers/kitchen_ready_provider.h"

#include "core/utils/ticket_utils.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/table_provider.h"
#include "services/websocket/websocket_service.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <utility>

namespace quenla {

KitchenReadyNotifier::KitchenReadyNotifier(WebSocketService& channel)
    : StateNotifier(KitchenReadyState{}), _receiver(std::make_unique<QObject>()) {
    // The receiver is the connection's context: destroyed with the notifier, it ends the
    // connection, so the captured pointer is not used afterwards.
    QObject::connect(&channel, &WebSocketService::kitchenReady, _receiver.get(),
                     [this](const KitchenReadyEvent& event) { arrived(event); });
}

KitchenReadyNotifier::~KitchenReadyNotifier() = default;

// Hands over the list and leaves an empty one, so no event is taken twice.
QList<KitchenReadyEvent> KitchenReadyNotifier::takeUntold() { return std::exchange(_untold, {}); }

void KitchenReadyNotifier::arrived(const KitchenReadyEvent& event) {
    // Stored before listeners hear of it, so a listener may take it during that very call. With 20
    // kept, the next one pushes out the oldest; the queue for listeners has no such limit.
    _untold.append(event);
    if (_untold.size() > kUntoldKept) _untold.removeFirst();
    _waiting.append(event);
    // A listener's own work may bring the next event: it waits until every listener heard this one.
    if (_telling) return;
    _telling = true;
    // Clears the flag also when a listener throws; left set, it would make later events queue up
    // without being told.
    struct Done {
        bool& telling;
        ~Done() { telling = false; }
    } done{_telling};
    while (!_waiting.isEmpty()) setState(KitchenReadyState{state().number + 1, _waiting.takeFirst()});
}

const state::Provider<KitchenReadyNotifier> kitchenReadyProvider{
    QStringLiteral("kitchenReadyProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<KitchenReadyNotifier>(container.read(webSocketServiceProvider));
    }};

namespace {

// Without a quantity only the name is shown; a weighed item reads like "Fish 0.35 kg", a counted
// one like "Soup ×2".
QString readyItemText(const KitchenReadyItem& item, const QString& weightUnit) {
    if (!item.quantity) return item.name;
    const QString quantity = quantityWithoutZeros(*item.quantity);
    if (item.weighed) return item.name + u' ' + quantity + u' ' + weightUnit;
    return item.name + QStringLiteral(" ×") + quantity;
}

}  // namespace

QString readyText(const KitchenReadyEvent& event, const QString& plainTemplate, const QString& weightUnit,
                    const QString& numberTemplate, const QString& tableTemplate) {
    // The table wins when an event has both a table and a ticket number.
    const QString& pattern = event.table ? tableTemplate : event.ticketNumber ? numberTemplate : plainTemplate;
    QStringList items;
    for (const KitchenReadyItem& item : event.items) items << readyItemText(item, weightUnit);
    // A value the event lacks becomes empty text, so its placeholder disappears from the notice.
    const std::array<std::pair<QString, QString>, 3> values{{
        {QStringLiteral("{table}"), event.table ? tableDisplayName(*event.table) : QString()},
        {QStringLiteral("{number}"), event.ticketNumber ? TicketUtils::shortNumber(*event.ticketNumber) : QString()},
        {QStringLiteral("{items}"), items.join(QStringLiteral(", "))},
    }};
    QString text;
    text.reserve(pattern.size());
    qsizetype at = 0;
    // The position moves over the template only, never over inserted text: an item named
    // "{number}" keeps that name.
    while (at < pattern.size()) {
        bool filled = false;
        if (pattern.at(at) == u'{') {
            for (const auto& [placeholder, value] : values) {
                if (QStringView(pattern).sliced(at).startsWith(placeholder)) {
                    text += value;
                    at += placeholder.size();
                    filled = true;
                    break;
                }
            }
        }
        // Copies one character, including a brace that opens no known placeholder, so every round
        // moves forward.
        if (!filled) text += pattern.at(at++);
    }
    return text;
}

}  // namespace quenla
