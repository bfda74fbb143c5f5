/*
 * Groups kitchen items into cards, rates how late a card is, and works out the board after a
 * cook's action. kartochki takes the workshop that aktivnyjCeh settles on and returns cards whose
 * vseOtmeneny flag and otpravleno time srochnost later reads. nedodelannye and otmeny pick ids
 * from a card in the form primenit takes. primenit answers with new lists and doesn't alter the
 * board it is given.
 */
#include "domain/kitchen/pravila_kuhni.h"

#include "data/models/kitchen_ready_event.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

const QString kKdsRazdelitel = QStringLiteral(" · ");

struct kdsSortirovka {
    qint64 ms;
    qint64 id;
    const PoziciyaKuhni* item;
};

bool kdsRanshe(const kdsSortirovka& a, const kdsSortirovka& b) {
    return a.ms != b.ms ? a.ms < b.ms : a.id < b.id;
}

QString kdsKlyuchGruppy(const PoziciyaKuhni& item) {
    // Without the prefix, a ticket and a runner with equal uuids would fall into one card.
    if (!item.ticketUuid.isEmpty()) return QStringLiteral("chek:") + item.ticketUuid;
    return item.runnerUuid;
}

}  // namespace

QList<KartochkaKuhni> kartochki(const QList<PoziciyaKuhni>& items, std::optional<qint64> workshopId) {
    // Each send time is read once: reading it is the costly part.
    std::vector<kdsSortirovka> kept;
    kept.reserve(size_t(items.size()));
    for (const PoziciyaKuhni& item : items) {
        if (workshopId && item.ceh != workshopId) continue;
        kept.push_back({msKuhni(item.otpravleno), item.id, &item});
    }
    // Sorting comes before grouping: the first item met for a group heads its card and fixes the
    // card's place. With A at 10 ms, B at 20 and A again at 30, the cards are A, B.
    std::stable_sort(kept.begin(), kept.end(), kdsRanshe);

    QList<KartochkaKuhni> cards;
    QHash<QString, qsizetype> byKey;
    for (const kdsSortirovka& entry : kept) {
        const PoziciyaKuhni& item = *entry.item;
        const QString key = kdsKlyuchGruppy(item);
        auto found = byKey.constFind(key);
        if (found == byKey.constEnd()) {
            // The size before the append is the index the new card will get.
            byKey.insert(key, cards.size());
            KartochkaKuhni card;
            card.runnerUuid = item.runnerUuid;
            card.nomerCheka = item.nomerCheka;
            card.vidCheka = item.vidCheka;
            card.stol = item.stol;
            card.oficiant = item.oficiant;
            card.otpravleno = item.otpravleno;
            card.kommentarijBegunka = item.kommentarijBegunka;
            card.pozicii.append(item);
            cards.append(std::move(card));
            continue;
        }
        KartochkaKuhni& card = cards[*found];
        if (item.kommentarijBegunka) {
            const QString present = card.kommentarijBegunka.value_or(QString());
            // Splits the joined text to compare whole comments, so a repeated one is added once
            // and "spicy" isn't mistaken for part of "not spicy".
            if (!present.split(kKdsRazdelitel).contains(*item.kommentarijBegunka))
                card.kommentarijBegunka =
                    card.kommentarijBegunka ? present + kKdsRazdelitel + *item.kommentarijBegunka : *item.kommentarijBegunka;
        }
        card.pozicii.append(item);
    }
    // Cancellation can only be judged once the cards have all their items.
    for (KartochkaKuhni& card : cards)
        card.vseOtmeneny = std::all_of(card.pozicii.cbegin(), card.pozicii.cend(),
                                       [](const PoziciyaKuhni& p) { return p.status == StatusKuhni::otmeneno; });

    // Cards were made in the order of their first items, which is already by time, then id.
    return cards;
}

std::optional<qint64> aktivnyjCeh(std::optional<qint64> saved, const QList<CehKuhni>& workshops) {
    // With one workshop or none there is nothing to choose, so even a matching saved id is
    // dropped.
    if (!saved || workshops.size() <= 1) return std::nullopt;
    for (const CehKuhni& workshop : workshops)
        if (workshop.id == *saved) return saved;
    return std::nullopt;
}

qint64 proshloSekund(const KartochkaKuhni& card, qint64 sejchasMs) {
    const qint64 elapsedMs = sejchasMs - msKuhni(card.otpravleno);
    // Clamps a send time in the future to 0, so a clock difference can't give a negative age.
    if (elapsedMs <= 0) return 0;
    return elapsedMs / 1000;
}

Srochnost srochnost(const KartochkaKuhni& card, qint64 sejchasMs, const EkranKuhni& ekran) {
    // A fully cancelled card stays at norm however old it is.
    if (card.vseOtmeneny) return Srochnost::norm;
    const qint64 elapsed = proshloSekund(card, sejchasMs);
    // The limits are in minutes, hence the 60: with preduprezhdenie 5 and opozdanie 10, 299
    // seconds is norm, 300 is warn and 600 is late.
    if (elapsed >= ekran.opozdanie * 60) return Srochnost::late;
    if (elapsed >= ekran.preduprezhdenie * 60) return Srochnost::warn;
    return Srochnost::norm;
}

// Reads known without adding to it, so the same ids come back until the caller records them.
QList<qint64> novyePozicii(const QSet<qint64>& known, const QList<PoziciyaKuhni>& items) {
    QList<qint64> ids;
    for (const PoziciyaKuhni& item : items)
        if (item.status == StatusKuhni::novoe && !known.contains(item.id)) ids.append(item.id);
    return ids;
}

QList<qint64> nedodelannye(const KartochkaKuhni& card) {
    QList<qint64> ids;
    for (const PoziciyaKuhni& item : card.pozicii)
        if (item.status == StatusKuhni::novoe || item.status == StatusKuhni::gotovitsya) ids.append(item.id);
    return ids;
}

QList<qint64> otmeny(const KartochkaKuhni& card) {
    QList<qint64> ids;
    for (const PoziciyaKuhni& item : card.pozicii)
        if (item.status == StatusKuhni::otmeneno) ids.append(item.id);
    return ids;
}

DoskaKuhni primenit(const DoskaKuhni& board, const QList<qint64>& ids, DejstvieKuhni action) {
    const QSet<qint64> named(ids.cbegin(), ids.cend());
    QList<PoziciyaKuhni> pozicii;
    QList<PoziciyaKuhni> gotovye;
    switch (action) {
    case DejstvieKuhni::gotovo:
        for (const PoziciyaKuhni& item : board.pozicii) {
            if (named.contains(item.id))
                gotovye.append(item.sStatusom(StatusKuhni::gotovo));
            else
                pozicii.append(item);
        }
        gotovye.append(board.nedavnoGotovye);
        return board.s(pozicii, gotovye);
    // Drops the named items from the board only; the recently ready list passes through as it is.
    case DejstvieKuhni::ubrat:
        for (const PoziciyaKuhni& item : board.pozicii)
            if (!named.contains(item.id)) pozicii.append(item);
        return board.s(pozicii, board.nedavnoGotovye);
    case DejstvieKuhni::vzyat:
    case DejstvieKuhni::vernut:
        for (const PoziciyaKuhni& item : board.pozicii)
            pozicii.append(named.contains(item.id) ? item.sStatusom(StatusKuhni::gotovitsya) : item);
        // A named item leaves the recently ready list as it rejoins the board, so it isn't shown
        // in both.
        for (const PoziciyaKuhni& item : board.nedavnoGotovye) {
            if (named.contains(item.id))
                pozicii.append(item.sStatusom(StatusKuhni::gotovitsya));
            else
                gotovye.append(item);
        }
        return board.s(pozicii, gotovye);
    }
    return board;
}

// The sign is removed before formatting, so -2 and 2 read alike.
QString kolichestvo(double x) { return kolichestvoBezNulej(std::fabs(x)); }

QString skolko(const PoziciyaKuhni& item, const QString& gramUnit) {
    if (item.vesovoj) return kolichestvo(item.kolichestvo) + u' ' + gramUnit;
    return kolichestvo(item.kolichestvo) + u'×';
}

QString tajmer(qint64 seconds) {
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 r = s % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(r, 2, 10, QLatin1Char('0'));
    // Hours appear only from 3600 seconds on: 3599 gives 59:59 and 3600 gives 1:00:00.
    if (h == 0) return mmss;
    return QString::number(h) + u':' + mmss;
}

}  // namespace quenla
