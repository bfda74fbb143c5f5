#pragma once

#include "domain/kitchen/kitchen_rules.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quenla {

// Whose order a card is: the table's name when it has a table; else the kind ("takeaway",
// "delivery", "qr_service") with " · №" and the short ticket number, or the number template, or
// the no-number text.
QString cardTitle(const KitchenCard& card, const QString& noNumber,
                           const std::function<QString(const QString&)>& ticketText, const QString& delivery,
                           const QString& qr, const QString& takeaway);
// The same with the texts of the language in use.
QString translatedCardTitle(const KitchenCard& card);

// What a tap on an item line does: take a new one, finish one in work; nothing otherwise.
std::optional<KitchenAction> tapAction(KitchenStatus status);

// A card as its view draws it: title, waiter, timer, urgency (0 norm, 1 warn, 2 late), runner
// comment, the cancelled-order line, the item lines (text, name, labels, modifiers, comment, the
// tap's action or -1) and the footer ("ready" or "clear" with its ids, or none).
QVariantMap cardForView(const KitchenCard& card, qint64 seconds, Urgency urgency);

}  // namespace quenla
