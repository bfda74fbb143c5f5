#pragma once

#include "domain/kitchen/kitchen_rules.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quenla {

// The texts of the language in use that a card is drawn with, read on the thread of the screens
// so that the cards can be built on a worker. Templates keep their placeholders.
struct KitchenTexts {
    QString gram;
    QString modifierRemoved;
    QString modifierChanged;
    QString inWork;
    QString newItem;
    QString addition;
    QString takenOff;
    QString orderCancelled;
    QString waiter;   // {name}
    QString comment;  // {text}
    QString ticket;   // {number}
    QString noNumber;
    QString delivery;
    QString qr;
    QString takeaway;
    QString part;   // {part}, {parts}
    QString table;  // {number}

    // The texts of the language in use; only on the thread of the screens.
    static KitchenTexts current();
};

// Whose order a card is: the table's name when it has a table; else the kind ("takeaway",
// "delivery", "qr_service") with " · №" and the short ticket number, or the number template, or
// the no-number text.
QString cardTitle(const KitchenCard& card, const QString& noNumber,
                           const std::function<QString(const QString&)>& ticketText, const QString& delivery,
                           const QString& qr, const QString& takeaway);
// The same with the given texts; any thread.
QString cardTitle(const KitchenCard& card, const KitchenTexts& texts);
// The same with the texts of the language in use.
QString translatedCardTitle(const KitchenCard& card);

// What a tap on an item line does: take a new one, finish one in work; nothing otherwise.
std::optional<KitchenAction> tapAction(KitchenStatus status);

// A card as its view draws it, all but its clock: title, waiter, runner comment, the
// cancelled-order line, the item lines (id, quantity, name, cancelled, addition, inWork,
// modifiers (text, kind), comment, the tap's action or -1, accessibleName) and the footer
// ("ready" or "clear" with its ids, or none). Any thread.
QVariantMap cardView(const KitchenCard& card, const KitchenTexts& texts);
// The same with the texts of the language in use, its timer and its urgency (0 norm, 1 warn, 2 late).
QVariantMap cardForView(const KitchenCard& card, qint64 seconds, Urgency urgency);

}  // namespace quenla
