#include "presentation/screens/kitchen/kitchen_card_view.h"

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

QVariantMap kdsModifier(const KitchenModifier& m) {
    QString text = QStringLiteral("+ ") + m.name;
    QString kind = QStringLiteral("plain");
    if (m.quantity <= 0) {
        text += QStringLiteral(" — ") + translate(QStringLiteral("kuhnya.kartochka.dobavkaSnyata"));
        kind = QStringLiteral("removed");
    } else {
        if (m.quantity > 1) text += QStringLiteral(" ×") + quantity(m.quantity);
        if (m.modified) {
            text += QStringLiteral(" — ") + translate(QStringLiteral("kuhnya.kartochka.dobavkaIzmenena"));
            kind = QStringLiteral("changed");
        }
    }
    return {{QStringLiteral("text"), text}, {QStringLiteral("kind"), kind}};
}

}  // namespace

QString cardTitle(const KitchenCard& card, const QString& noNumber,
                           const std::function<QString(const QString&)>& ticketText, const QString& delivery,
                           const QString& qr, const QString& takeaway) {
    if (card.table) return tableDisplayName(*card.table);
    const std::optional<QString> number =
        card.ticketNumber ? std::optional<QString>(TicketUtils::shortNumber(*card.ticketNumber)) : std::nullopt;
    std::optional<QString> kind;
    if (card.ticketKind == u"takeaway") kind = takeaway;
    if (card.ticketKind == u"delivery") kind = delivery;
    if (card.ticketKind == u"qr_service") kind = qr;
    if (!kind) return number ? ticketText(*number) : noNumber;
    return number ? *kind + QStringLiteral(" · #") + *number : *kind;
}

QString translatedCardTitle(const KitchenCard& card) {
    const std::function<QString(const QString&)> ticketText = [](const QString& number) {
        return translate(QStringLiteral("kuhnya.kartochka.chek"), {{QStringLiteral("number"), number}});
    };
    return cardTitle(card, translate(QStringLiteral("kuhnya.kartochka.bezNomera")), ticketText,
                              translate(ticketTypeKey(TicketType::DELIVERY)),
                              translate(QStringLiteral("kuhnya.kartochka.qr")),
                              translate(ticketTypeKey(TicketType::TAKEAWAY)));
}

std::optional<KitchenAction> tapAction(KitchenStatus status) {
    if (status == KitchenStatus::newItem) return KitchenAction::take;
    if (status == KitchenStatus::cooking) return KitchenAction::ready;
    return std::nullopt;
}

QVariantMap cardForView(const KitchenCard& card, qint64 seconds, Urgency urgency) {
    const QString gramUnit = translate(QStringLiteral("kuhnya.kartochka.gramm"));
    QVariantList items;
    bool allTakenOff = true;
    for (const KitchenItem& item : card.items) {
        if (item.quantity >= 0) allTakenOff = false;
        const bool cancelled = item.status == KitchenStatus::cancelled;
        const bool addition = item.runnerUuid != card.runnerUuid && item.quantity > 0;
        const bool inWork = item.status == KitchenStatus::cooking;
        QVariantList modifiers;
        for (const KitchenModifier& m : item.modifiers) modifiers.append(kdsModifier(m));
        const std::optional<KitchenAction> tap = cancelled ? std::nullopt : tapAction(item.status);
        const QString statusLabel = translate(inWork ? QStringLiteral("kuhnya.doska.vRabote") : QStringLiteral("kuhnya.doska.novoe"));
        const QString accessible = (addition ? translate(QStringLiteral("kuhnya.kartochka.dozakaz")) + QStringLiteral(". ") : QString()) +
                                   item.name + QStringLiteral(": ") + statusLabel;
        items.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("quantity"), amountText(item, gramUnit)},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("cancelled"), cancelled},
            {QStringLiteral("addition"), addition && !cancelled},
            {QStringLiteral("inWork"), inWork},
            {QStringLiteral("modifiers"), modifiers},
            {QStringLiteral("comment"), item.comment ? QStringLiteral("«") + *item.comment + QStringLiteral("»") : QString()},
            {QStringLiteral("tapAction"), tap ? int(*tap) : -1},
            {QStringLiteral("accessibleName"), accessible},
        });
    }
    QString footer;
    QList<qint64> footerIds = unfinishedIds(card);
    if (!footerIds.isEmpty()) {
        footer = QStringLiteral("ready");
    } else if (const QList<qint64> cancelled = cancelledIds(card); cancelled.size() >= 2) {
        footer = QStringLiteral("clear");
        footerIds = cancelled;
    } else {
        footerIds.clear();
    }
    QString cancelledLine;
    if (card.allCancelled)
        cancelledLine = translate(allTakenOff ? QStringLiteral("kuhnya.doska.snyatoSZakaza") : QStringLiteral("kuhnya.doska.zakazOtmenyon"));
    return {
        {QStringLiteral("title"), translatedCardTitle(card)},
        {QStringLiteral("waiter"), card.waiter ? translate(QStringLiteral("kuhnya.kartochka.oficiant"), {{QStringLiteral("name"), *card.waiter}})
                                                 : QString()},
        {QStringLiteral("timer"), timerText(seconds)},
        {QStringLiteral("urgency"), int(urgency)},
        {QStringLiteral("comment"), card.runnerComment
                                        ? translate(QStringLiteral("kuhnya.kartochka.kommentarij"), {{QStringLiteral("text"), *card.runnerComment}})
                                        : QString()},
        {QStringLiteral("cancelledLine"), cancelledLine},
        {QStringLiteral("items"), items},
        {QStringLiteral("footer"), footer},
        {QStringLiteral("footerIds"), kdsIdList(footerIds)},
    };
}

}  // namespace quenla
