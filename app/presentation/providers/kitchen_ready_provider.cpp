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
    QObject::connect(&channel, &WebSocketService::kitchenReady, _receiver.get(),
                     [this](const KitchenReadyEvent& event) { arrived(event); });
}

KitchenReadyNotifier::~KitchenReadyNotifier() = default;

void KitchenReadyNotifier::arrived(const KitchenReadyEvent& event) {
    _waiting.append(event);
    // A listener's own work may bring the next event: it waits until every listener heard this one.
    if (_telling) return;
    _telling = true;
    struct Done {
        bool& telling;
        ~Done() { telling = false; }
    } done{_telling};
    while (!_waiting.isEmpty()) setState(KitchenReadyState{state().nomer + 1, _waiting.takeFirst()});
}

const state::Provider<KitchenReadyNotifier> kitchenReadyProvider{
    QStringLiteral("kitchenReadyProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<KitchenReadyNotifier>(container.read(webSocketServiceProvider));
    }};

namespace {

QString readyItemText(const KitchenReadyItem& item, const QString& weightUnit) {
    if (!item.kolichestvo) return item.nazvanie;
    const QString quantity = kolichestvoBezNulej(*item.kolichestvo);
    if (item.vesovoj) return item.nazvanie + u' ' + quantity + u' ' + weightUnit;
    return item.nazvanie + QStringLiteral(" ×") + quantity;
}

}  // namespace

QString tekstGotovo(const KitchenReadyEvent& event, const QString& plainTemplate, const QString& weightUnit,
                    const QString& numberTemplate, const QString& tableTemplate) {
    const QString& pattern = event.stol ? tableTemplate : event.nomerCheka ? numberTemplate : plainTemplate;
    QStringList items;
    for (const KitchenReadyItem& item : event.pozicii) items << readyItemText(item, weightUnit);
    const std::array<std::pair<QString, QString>, 3> values{{
        {QStringLiteral("{table}"), event.stol ? tableDisplayName(*event.stol) : QString()},
        {QStringLiteral("{number}"), event.nomerCheka ? TicketUtils::shortNumber(*event.nomerCheka) : QString()},
        {QStringLiteral("{items}"), items.join(QStringLiteral(", "))},
    }};
    QString text;
    text.reserve(pattern.size());
    qsizetype at = 0;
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
        if (!filled) text += pattern.at(at++);
    }
    return text;
}

}  // namespace quenla
