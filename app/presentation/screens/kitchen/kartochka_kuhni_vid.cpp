/*
 * Turns one kitchen card into a map of ready texts, flags and action numbers for its view to draw.
 * kartochkaDlyaVida does the assembly: it walks the items, has kdsModifikator word their extras
 * and dejstviePoTapu pick the tap, then chooses a footer and takes the title from
 * zagolovokPoSlovaryu. That one looks up the texts and passes them to zagolovokKartochki, which
 * holds the title rules and gets its wording as arguments. The functions keep no state, so a
 * change of language or of elapsed seconds shows once the map is built again.
 */
#include "presentation/screens/kitchen/kartochka_kuhni_vid.h"

#include "core/localization/localization.h"
#include "core/utils/ticket_utils.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/providers/table_provider.h"

#include <QVariantList>

namespace quenla {

namespace {

QVariantList kdsIdList(const QList<qint64>& ids) {
    QVariantList out;
    for (qint64 id : ids) out.append(id);
    return out;
}

// The quantity is judged before the changed flag, so an extra at 0 or below reads as removed even
// when izmeneno is set. The multiplier appears above 1: a changed extra with quantity 2 gives "+
// name ×2 — " and the changed text, with kind "changed", while an unchanged quantity of 1 gives
// just "+ name" and "plain".
QVariantMap kdsModifikator(const ModifikatorKuhni& m) {
    QString text = QStringLiteral("+ ") + m.nazvanie;
    QString kind = QStringLiteral("plain");
    if (m.kolichestvo <= 0) {
        text += QStringLiteral(" — ") + translate(QStringLiteral("kuhnya.kartochka.dobavkaSnyata"));
        kind = QStringLiteral("removed");
    } else {
        if (m.kolichestvo > 1) text += QStringLiteral(" ×") + kolichestvo(m.kolichestvo);
        if (m.izmeneno) {
            text += QStringLiteral(" — ") + translate(QStringLiteral("kuhnya.kartochka.dobavkaIzmenena"));
            kind = QStringLiteral("changed");
        }
    }
    return {{QStringLiteral("text"), text}, {QStringLiteral("kind"), kind}};
}

}  // namespace

// The table wins over the rest, so a takeaway card that has a table is titled by the table. A kind
// outside the three compared here, or none, falls back to the number template, and to bezNomera
// when there is no number either. With a short number of 42, a delivery card becomes dostavka
// followed by " · #42"; without a number it is dostavka alone.
QString zagolovokKartochki(const KartochkaKuhni& card, const QString& bezNomera,
                           const std::function<QString(const QString&)>& chek, const QString& dostavka,
                           const QString& qr, const QString& soboj) {
    if (card.stol) return tableDisplayName(*card.stol);
    const std::optional<QString> nomer =
        card.nomerCheka ? std::optional<QString>(TicketUtils::shortNumber(*card.nomerCheka)) : std::nullopt;
    std::optional<QString> vid;
    if (card.vidCheka == u"takeaway") vid = soboj;
    if (card.vidCheka == u"delivery") vid = dostavka;
    if (card.vidCheka == u"qr_service") vid = qr;
    if (!vid) return nomer ? chek(*nomer) : bezNomera;
    return nomer ? *vid + QStringLiteral(" · #") + *nomer : *vid;
}

QString zagolovokPoSlovaryu(const KartochkaKuhni& card) {
    // A callback, because the number has to go inside the translated template, whose wording
    // decides where it stands.
    const std::function<QString(const QString&)> chek = [](const QString& number) {
        return translate(QStringLiteral("kuhnya.kartochka.chek"), {{QStringLiteral("number"), number}});
    };
    return zagolovokKartochki(card, translate(QStringLiteral("kuhnya.kartochka.bezNomera")), chek,
                              translate(ticketTypeKey(TicketType::DELIVERY)),
                              translate(QStringLiteral("kuhnya.kartochka.qr")),
                              translate(ticketTypeKey(TicketType::TAKEAWAY)));
}

std::optional<DejstvieKuhni> dejstviePoTapu(StatusKuhni status) {
    if (status == StatusKuhni::novoe) return DejstvieKuhni::vzyat;
    if (status == StatusKuhni::gotovitsya) return DejstvieKuhni::gotovo;
    return std::nullopt;
}

QVariantMap kartochkaDlyaVida(const KartochkaKuhni& card, qint64 seconds, Srochnost urgency) {
    const QString gramm = translate(QStringLiteral("kuhnya.kartochka.gramm"));
    QVariantList items;
    // One item with a quantity of 0 or more settles this as false. It matters just for a card with
    // vseOtmeneny set, where it picks between the two cancelled texts.
    bool allTakenOff = true;
    for (const PoziciyaKuhni& item : card.pozicii) {
        if (item.kolichestvo >= 0) allTakenOff = false;
        const bool cancelled = item.status == StatusKuhni::otmeneno;
        // The mark needs a runner other than the card's own and a positive quantity, so a negative
        // line from another runner doesn't get it.
        const bool addition = item.runnerUuid != card.runnerUuid && item.kolichestvo > 0;
        const bool inWork = item.status == StatusKuhni::gotovitsya;
        QVariantList modifiers;
        for (const ModifikatorKuhni& m : item.modifikatory) modifiers.append(kdsModifikator(m));
        // A cancelled line gets no tap. The missing action goes to the view as -1, since the map
        // carries the enum as a plain number.
        const std::optional<DejstvieKuhni> tap = cancelled ? std::nullopt : dejstviePoTapu(item.status);
        const QString statusLabel = translate(inWork ? QStringLiteral("kuhnya.doska.vRabote") : QStringLiteral("kuhnya.doska.novoe"));
        const QString accessible = (addition ? translate(QStringLiteral("kuhnya.kartochka.dozakaz")) + QStringLiteral(". ") : QString()) +
                                   item.nazvanie + QStringLiteral(": ") + statusLabel;
        items.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("quantity"), skolko(item, gramm)},
            {QStringLiteral("name"), item.nazvanie},
            {QStringLiteral("cancelled"), cancelled},
            {QStringLiteral("addition"), addition && !cancelled},
            {QStringLiteral("inWork"), inWork},
            {QStringLiteral("modifiers"), modifiers},
            {QStringLiteral("comment"), item.kommentarij ? QStringLiteral("«") + *item.kommentarij + QStringLiteral("»") : QString()},
            {QStringLiteral("tapAction"), tap ? int(*tap) : -1},
            {QStringLiteral("accessibleName"), accessible},
        });
    }
    QString footer;
    // Unfinished work comes first: while nedodelannye returns ids, the footer is "ready" for them,
    // even if cancelled lines are there too. "clear" needs at least two ids from otmeny; with one,
    // the footer and its ids stay empty.
    QList<qint64> footerIds = nedodelannye(card);
    if (!footerIds.isEmpty()) {
        footer = QStringLiteral("ready");
    } else if (const QList<qint64> cancelled = otmeny(card); cancelled.size() >= 2) {
        footer = QStringLiteral("clear");
        footerIds = cancelled;
    } else {
        footerIds.clear();
    }
    QString cancelledLine;
    if (card.vseOtmeneny)
        cancelledLine = translate(allTakenOff ? QStringLiteral("kuhnya.doska.snyatoSZakaza") : QStringLiteral("kuhnya.doska.zakazOtmenyon"));
    // The keys are present whatever the card lacks: a missing waiter or comment becomes an empty
    // string, so the view can test for emptiness and not for the key.
    return {
        {QStringLiteral("title"), zagolovokPoSlovaryu(card)},
        {QStringLiteral("waiter"), card.oficiant ? translate(QStringLiteral("kuhnya.kartochka.oficiant"), {{QStringLiteral("name"), *card.oficiant}})
                                                 : QString()},
        {QStringLiteral("timer"), tajmer(seconds)},
        {QStringLiteral("urgency"), int(urgency)},
        {QStringLiteral("comment"), card.kommentarijBegunka
                                        ? translate(QStringLiteral("kuhnya.kartochka.kommentarij"), {{QStringLiteral("text"), *card.kommentarijBegunka}})
                                        : QString()},
        {QStringLiteral("cancelledLine"), cancelledLine},
        {QStringLiteral("items"), items},
        {QStringLiteral("footer"), footer},
        {QStringLiteral("footerIds"), kdsIdList(footerIds)},
    };
}

}  // namespace quenla
