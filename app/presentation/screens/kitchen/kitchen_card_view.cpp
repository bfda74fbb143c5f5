/*
 * Turns a kitchen card into the map of plain values its view draws. cardForView reads the current
 * texts, has cardView build everything that depends on the card alone, then adds the timer and
 * urgency. cardView in turn takes the title from cardTitle, each tap from tapAction and each
 * modifier line from kdsModifier. No state is kept between calls: functions that take KitchenTexts
 * work from their arguments, so one set of texts can serve a whole batch of cards, while those
 * without it translate the set anew on each call.
 */
#include "presentation/screens/kitchen/kitchen_card_view.h"

#include "core/localization/localization.h"
#include "core/utils/ticket_utils.h"
#include "domain/tickets/ticket_type_name.h"
#include "presentation/providers/table_provider.h"

#include <i18n/translator.h>

#include <QVariantList>

namespace quenla {

namespace {

// Keeps the order of the ids and gives the list type that KitchenBoardScreenController::act takes;
// no ids give an empty list.
QVariantList kdsIdList(const QList<qint64>& ids) {
    QVariantList out;
    for (qint64 id : ids) out.append(id);
    return out;
}

// A quantity of zero or less wins over the modified flag, so 0 with modified set is still
// "removed". A positive quantity is written only above 1: 3 of an unmodified "Cheese" gives "+
// Cheese ×3" of kind "plain", while 1 gives just "+ Cheese".
QVariantMap kdsModifier(const KitchenModifier& m, const KitchenTexts& texts) {
    QString text = QStringLiteral("+ ") + m.name;
    QString kind = QStringLiteral("plain");
    if (m.quantity <= 0) {
        text += QStringLiteral(" — ") + texts.modifierRemoved;
        kind = QStringLiteral("removed");
    } else {
        if (m.quantity > 1) text += QStringLiteral(" ×") + quantity(m.quantity);
        if (m.modified) {
            text += QStringLiteral(" — ") + texts.modifierChanged;
            kind = QStringLiteral("changed");
        }
    }
    return {{QStringLiteral("text"), text}, {QStringLiteral("kind"), kind}};
}

}  // namespace

KitchenTexts KitchenTexts::current() {
    const auto t = [](const char* key) { return translate(QString::fromLatin1(key)); };
    KitchenTexts texts;
    texts.gram = t("kuhnya.kartochka.gramm");
    texts.modifierRemoved = t("kuhnya.kartochka.dobavkaSnyata");
    texts.modifierChanged = t("kuhnya.kartochka.dobavkaIzmenena");
    texts.inWork = t("kuhnya.doska.vRabote");
    texts.newItem = t("kuhnya.doska.novoe");
    texts.addition = t("kuhnya.kartochka.dozakaz");
    texts.takenOff = t("kuhnya.doska.snyatoSZakaza");
    texts.orderCancelled = t("kuhnya.doska.zakazOtmenyon");
    texts.waiter = t("kuhnya.kartochka.oficiant");
    texts.comment = t("kuhnya.kartochka.kommentarij");
    texts.ticket = t("kuhnya.kartochka.chek");
    texts.noNumber = t("kuhnya.kartochka.bezNomera");
    // Delivery and takeaway are translated through the ticket type's own key, so a card names them
    // with the same words as other users of ticketTypeKey.
    texts.delivery = translate(ticketTypeKey(TicketType::DELIVERY));
    texts.qr = t("kuhnya.kartochka.qr");
    texts.takeaway = translate(ticketTypeKey(TicketType::TAKEAWAY));
    texts.part = t("kuhnya.kartochka.chast");
    texts.table = t("tables.table");
    return texts;
}

// With a short number 12, a takeaway card gives the takeaway word and " · #12", and a card of no
// known kind gives ticketText("12"). Without a number the first gives the word alone and the
// second noNumber. ticketText is therefore called only when there is a number and no known kind.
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

// The table's name is made here with the word from texts, because the overload below calls
// tableDisplayName without one.
QString cardTitle(const KitchenCard& card, const KitchenTexts& texts) {
    // Past this the title reads no table.
    if (card.table) return tableDisplayName(*card.table, texts.table);
    // Holds texts by reference, which is enough because the function is used only during the call
    // that follows.
    const std::function<QString(const QString&)> ticketText = [&texts](const QString& number) {
        return i18n::fillPlaceholders(texts.ticket, {{QStringLiteral("number"), number}});
    };
    return cardTitle(card, texts.noNumber, ticketText, texts.delivery, texts.qr, texts.takeaway);
}

QString translatedCardTitle(const KitchenCard& card) { return cardTitle(card, KitchenTexts::current()); }

// cardView passes an empty result on to the view as -1.
std::optional<KitchenAction> tapAction(KitchenStatus status) {
    if (status == KitchenStatus::newItem) return KitchenAction::take;
    if (status == KitchenStatus::cooking) return KitchenAction::ready;
    return std::nullopt;
}

QVariantMap cardView(const KitchenCard& card, const KitchenTexts& texts) {
    QVariantList items;
    // Stays true only while each item has a negative quantity; one item at zero or more clears it.
    // It matters only for a card with allCancelled set.
    bool allTakenOff = true;
    for (const KitchenItem& item : card.items) {
        if (item.quantity >= 0) allTakenOff = false;
        const bool cancelled = item.status == KitchenStatus::cancelled;
        // An item counts as an addition when it came with another runner than the card's own; a
        // negative quantity takes something off, so it is left out.
        const bool addition = item.runnerUuid != card.runnerUuid && item.quantity > 0;
        const bool inWork = item.status == KitchenStatus::cooking;
        QVariantList modifiers;
        for (const KitchenModifier& m : item.modifiers) modifiers.append(kdsModifier(m, texts));
        const std::optional<KitchenAction> tap = cancelled ? std::nullopt : tapAction(item.status);
        const QString accessible = (addition ? texts.addition + QStringLiteral(". ") : QString()) + item.name +
                                   QStringLiteral(": ") + (inWork ? texts.inWork : texts.newItem);
        items.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("quantity"), amountText(item, texts.gram)},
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
    // Unfinished items come first: one unfinished and three cancelled give "ready" with the single
    // unfinished id. Only when nothing is unfinished do the cancelled ones count, and it takes two
    // of them for "clear"; a lone cancelled item leaves the footer empty.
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
    // Quantities of -1 and -2 give the taken-off text; -1 and 0 give the cancelled-order text,
    // since the zero has cleared allTakenOff.
    if (card.allCancelled) cancelledLine = allTakenOff ? texts.takenOff : texts.orderCancelled;
    return {
        {QStringLiteral("title"), cardTitle(card, texts)},
        {QStringLiteral("waiter"),
         card.waiter ? i18n::fillPlaceholders(texts.waiter, {{QStringLiteral("name"), *card.waiter}}) : QString()},
        {QStringLiteral("comment"),
         card.runnerComment ? i18n::fillPlaceholders(texts.comment, {{QStringLiteral("text"), *card.runnerComment}}) : QString()},
        {QStringLiteral("cancelledLine"), cancelledLine},
        {QStringLiteral("items"), items},
        {QStringLiteral("footer"), footer},
        {QStringLiteral("footerIds"), kdsIdList(footerIds)},
    };
}

// Belongs on the screens' thread, because it reads the current texts. Timer and urgency are put in
// last since they depend on the time passed, not on the card.
QVariantMap cardForView(const KitchenCard& card, qint64 seconds, Urgency urgency) {
    QVariantMap view = cardView(card, KitchenTexts::current());
    view.insert(QStringLiteral("timer"), timerText(seconds));
    view.insert(QStringLiteral("urgency"), int(urgency));
    return view;
}

}  // namespace quenla
