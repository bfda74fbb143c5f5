#pragma once

#include "domain/kitchen/pravila_kuhni.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quenla {

// Whose order a card is: the table's name when it has a table; else the kind ("takeaway",
// "delivery", "qr_service") with " · №" and the short ticket number, or the number template, or
// the no-number text.
QString zagolovokKartochki(const KartochkaKuhni& card, const QString& bezNomera,
                           const std::function<QString(const QString&)>& chek, const QString& dostavka,
                           const QString& qr, const QString& soboj);
// The same with the texts of the language in use.
QString zagolovokPoSlovaryu(const KartochkaKuhni& card);

// What a tap on an item line does: take a new one, finish one in work; nothing otherwise.
std::optional<DejstvieKuhni> dejstviePoTapu(StatusKuhni status);

// A card as its view draws it: title, waiter, timer, urgency (0 norm, 1 warn, 2 late), runner
// comment, the cancelled-order line, the item lines (text, name, labels, modifiers, comment, the
// tap's action or -1) and the footer ("ready" or "clear" with its ids, or none).
QVariantMap kartochkaDlyaVida(const KartochkaKuhni& card, qint64 seconds, Srochnost urgency);

}  // namespace quenla
