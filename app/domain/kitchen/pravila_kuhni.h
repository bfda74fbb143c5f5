#pragma once

#include "data/models/doska_kuhni.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quenla {

// A cook's action on items of the board.
enum class DejstvieKuhni { vzyat, gotovo, vernut, ubrat };

// How late a card is.
enum class Srochnost { norm, warn, late };

// One card of the board: the items of one ticket (or, without a ticket, of one runner).
// The heading fields are those of its earliest item.
struct KartochkaKuhni {
    QString runnerUuid;
    std::optional<QString> nomerCheka;
    std::optional<QString> vidCheka;
    std::optional<QString> stol;
    std::optional<QString> oficiant;
    QString otpravleno;
    std::optional<QString> kommentarijBegunka;  // the items' runner comments, joined by " · "
    QList<PoziciyaKuhni> pozicii;
    bool vseOtmeneny = false;

    bool operator==(const KartochkaKuhni&) const = default;
};

// The cards of the items of one workshop (all items without one), earliest first.
QList<KartochkaKuhni> kartochki(const QList<PoziciyaKuhni>& items, std::optional<qint64> workshopId);

// The saved workshop when the screen has more than one and serves it; otherwise none (all).
std::optional<qint64> aktivnyjCeh(std::optional<qint64> saved, const QList<CehKuhni>& workshops);

// Urgency of a card at the server time `sejchasMs`, by the screen's thresholds in minutes.
Srochnost srochnost(const KartochkaKuhni& card, qint64 sejchasMs, const EkranKuhni& ekran);
// Whole seconds since the card was sent, 0 or more.
qint64 proshloSekund(const KartochkaKuhni& card, qint64 sejchasMs);

// Ids of the new items not among the known ones, in the items' order.
QList<qint64> novyePozicii(const QSet<qint64>& known, const QList<PoziciyaKuhni>& items);
// Ids of the card's items that are new or cooking.
QList<qint64> nedodelannye(const KartochkaKuhni& card);
// Ids of the card's cancelled items.
QList<qint64> otmeny(const KartochkaKuhni& card);

// The board as it is after the action, before the back office confirms it.
DoskaKuhni primenit(const DoskaKuhni& board, const QList<qint64>& ids, DejstvieKuhni action);

// Texts of the card view: a quantity without its sign or trailing zeros, the quantity of an
// item ("2×" or "250 g"), and a timer ("mm:ss", from an hour "h:mm:ss").
QString kolichestvo(double x);
QString skolko(const PoziciyaKuhni& item, const QString& gramUnit);
QString tajmer(qint64 seconds);

}  // namespace quenla
