// Lines the back office gives back without their workshop (a real one may leave it out) go to
// their catalogue product's workshop on every road to the kitchen: the send of a ticket opened
// again, the same send kept offline and replayed, the send of an accepted QR order listed again,
// and the units a cancellation takes back. The runners are read where they land: the back
// office's record of each send and the raw-TCP fake printers of the bar (workshop 2) and the
// kitchen (workshop 1). In the demo catalogue a latte (103) is made at the bar and a croissant
// (121) in the kitchen.
#include "footer_rig.h"
#include "online/qr_rig.h"

#include "escpos_dump.h"
#include "presentation/providers/session_provider.h"
#include "presentation/widgets/ticket_panel/order_footer_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"

#include <QJsonArray>
#include <QUuid>

#include <memory>
#include <vector>

using namespace quenla;
using namespace quenla::test;

namespace {

constexpr qint64 kLatte = 103;
constexpr qint64 kCroissant = 121;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The text lines of a printer's last job, without commands and empty lines.
QStringList lastJob(const FakePrinter& printer) {
    QStringList lines;
    if (printer.jobs().isEmpty()) return lines;
    for (const QString& line : tools::dumpJob(printer.jobs().last().bytes).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines;
}

// The QR holder and the ticket store over the demo back office, with the printer holder over
// a bar and a kitchen printer.
class WorkshopRoads : public WithPrinters<QrRig> {
protected:
    void SetUp() override {
        WithPrinters<QrRig>::SetUp();
        if (HasFatalFailure()) return;
        bar = &printerFor(2, QStringLiteral("bar"));
        kitchen = &printerFor(1, QStringLiteral("kitchen"));
    }

    // A ticket the back office holds with a latte and a croissant and no workshop on either,
    // opened at this till; its uuid.
    QString heldThere() {
        const QString uuid = newId();
        const auto line = [](qint64 productId, const char* title, double price) {
            return QJsonObject{{"uuid", newId()}, {"productId", productId}, {"title", title}, {"price", price},
                               {"quantity", 1}, {"isWeightGoods", false}, {"amountType", "piece"}, {"modifiers", QJsonArray{}}};
        };
        backoffice.hook("POST", QStringLiteral("tickets"),
                        QJsonObject{{"put", QJsonObject{{"uuid", uuid}, {"number", QStringLiteral("W-") + uuid.left(4)},
                                                        {"status", "OPEN"}, {"type", "in_the_institution"},
                                                        {"guests", QJsonArray{QJsonObject{
                                                                       {"uuid", uuid + "-guest"},
                                                                       {"products", QJsonArray{line(kLatte, "Latte", 70),
                                                                                               line(kCroissant, "Croissant", 50)}}}}}}}});
        EXPECT_FALSE(runVoid(store->loadTicketById(uuid)));
        EXPECT_EQ(st().currentTicket.value_or(TicketModel{}).uuid, uuid);
        return uuid;
    }
    // The footer's kitchen send of the open ticket, the comment prompt answered with nothing.
    void send() {
        OrderFooterParts parts;
        parts.store = store.get();
        parts.runners = &runners;
        parts.remote = remote.get();
        parts.printers = printers.get();
        parts.askComment = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString(); };
        OrderFooterController footer(std::move(parts));
        footer.setHasType(true);
        footer.setHasLines(true);
        ASSERT_TRUE(finish(footer.sendToRunners()));
    }
    // The workshop of each product in what the back office recorded as sent for the ticket.
    QMap<qint64, qint64> sentThere(const QString& uuid) {
        QMap<qint64, qint64> workshops;
        const Got<QList<QJsonObject>> sent = run(remote->getSentToRunners(uuid));
        EXPECT_TRUE(sent.value);
        for (const QJsonObject& line : sent.value.value_or(QList<QJsonObject>{}))
            workshops.insert(line.value("productId").toInteger(), line.value("workShop").toInteger(0));
        return workshops;
    }

    FakePrinter* bar = nullptr;
    FakePrinter* kitchen = nullptr;
};

TEST_F(WorkshopRoads, ALineWithoutItsWorkshopGoesToItsProductsKitchen) {
    state::ProviderContainer container;
    container.overrideWith(ticketProvider, detail::borrowed(*store));
    container.overrideWith(printerProvider, detail::borrowed(*printers));
    container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, detail::borrowed(session));
    TicketPanelActions actions(container);

    struct Row {
        const char* name;
        // Puts the ticket on the road; its uuid.
        std::function<QString()> road;
        // What the back office records of the send; none: the road sends nothing there.
        bool recorded;
        // The sign the printed units carry: "+" sent, "-" taken back.
        const char* sign;
    };
    const Row rows[] = {
        {"a ticket opened again, sent", [&] {
             const QString uuid = heldThere();
             send();
             return uuid;
         },
         true, "+"},
        {"a ticket opened again, sent offline and replayed", [&] {
             const QString uuid = heldThere();
             connectivity->set(false);
             send();
             connectivity->set(true);
             const Got<Result<int>> replayed = run(repo->syncPendingTickets());
             EXPECT_TRUE(replayed.value && replayed.value->has_value());
             EXPECT_FALSE(store->waitsForReplay(uuid));
             return uuid;
         },
         true, "+"},
        {"an accepted QR order opened from its card, sent", [&] {
             const QString order = addOrder({{"table_id", 4},
                                             {"items", QJsonArray{item(kLatte, "Latte", 70, 1), item(kCroissant, "Croissant", 50, 1)}}});
             load();
             const auto accepted = run(qr->acceptAndCreateTicket(order, *store));
             EXPECT_TRUE(accepted.value && *accepted.value) << qs().error.value_or(QString()).toStdString();
             load();
             const std::optional<QrOrder> linked = inState(order);
             EXPECT_TRUE(linked && linked->ticketId);
             // As the card opens it: the ticket as the list has it, with the back office's lines.
             const auto listed = run(qr->listedTicket(linked && linked->ticketId ? *linked->ticketId : 0, *store));
             EXPECT_TRUE(listed.value && *listed.value);
             const QString uuid = listed.value && *listed.value ? (*listed.value)->uuid : QString();
             EXPECT_FALSE(runVoid(store->loadTicketById(uuid)));
             EXPECT_EQ(st().currentTicket.value_or(TicketModel{}).uuid, uuid);
             send();
             return uuid;
         },
         true, "+"},
        {"a cancelled ticket another till sent, taken back", [&] {
             const QString uuid = heldThere();
             // Sent from another till, recorded without workshops.
             QJsonArray products;
             for (const TicketProductModel& line : st().currentTicket->guests.first().products)
                 products.append(QJsonObject{{"uuid", line.uuid}, {"productId", line.productId}, {"quantity", 1}, {"modifiers", QJsonArray{}}});
             EXPECT_FALSE(run(client->post(QStringLiteral("/tickets/%1/runners").arg(uuid),
                                           QJsonObject{{"uuid", newId()}, {"products", products}})).error);
             EXPECT_TRUE(finish(actions.cancelWith(*st().currentTicket, CancelChoice{QStringLiteral("staff_mistake"), std::nullopt})));
             return uuid;
         },
         false, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype barBefore = bar->jobs().size();
        const qsizetype kitchenBefore = kitchen->jobs().size();
        const QString uuid = row.road();
        ASSERT_FALSE(uuid.isEmpty());
        if (row.recorded) {
            EXPECT_EQ(sentThere(uuid), (QMap<qint64, qint64>{{kLatte, 2}, {kCroissant, 1}}));
        }
        EXPECT_EQ(bar->jobs().size(), barBefore + 1);
        EXPECT_EQ(kitchen->jobs().size(), kitchenBefore + 1);
        const QString latte = QStringLiteral("Latte  %1%2").arg(QLatin1String(row.sign)).arg(1);
        const QString croissant = QStringLiteral("Croissant  %1%2").arg(QLatin1String(row.sign)).arg(1);
        const QStringList lastAtTheBar = lastJob(*bar);
        const QStringList lastInTheKitchen = lastJob(*kitchen);
        EXPECT_TRUE(lastAtTheBar.contains(latte)) << lastAtTheBar.join(u'|').toStdString();
        EXPECT_FALSE(lastAtTheBar.contains(croissant)) << lastAtTheBar.join(u'|').toStdString();
        EXPECT_TRUE(lastInTheKitchen.contains(croissant)) << lastInTheKitchen.join(u'|').toStdString();
        EXPECT_FALSE(lastInTheKitchen.contains(latte)) << lastInTheKitchen.join(u'|').toStdString();
    }
}

// The demo back office keeps the workshop a line was added with, and gives none for a line
// added without one.
TEST_F(WorkshopRoads, TheDemoBackOfficeKeepsALinesWorkshop) {
    const TicketModel ticket = created();
    const QString guest = ticket.guests.first().uuid;
    const QString withOne = newId();
    const QString withoutOne = newId();
    for (const auto& [uuid, workShop] : {std::pair{withOne, QJsonValue(2)}, std::pair{withoutOne, QJsonValue()}}) {
        QJsonObject line{{"uuid", uuid}, {"productId", kLatte}, {"title", "Latte"}, {"price", 70}, {"quantity", 1}};
        if (!workShop.isNull()) line.insert(QStringLiteral("workShop"), workShop);
        EXPECT_FALSE(run(client->post(QStringLiteral("/tickets/%1/guests/%2/products").arg(ticket.uuid, guest), line)).error);
    }
    const Got<TicketModel> read = run(remote->getTicketById(ticket.uuid));
    ASSERT_TRUE(read.value) << thrown(read.error).message.toStdString();
    ASSERT_FALSE(read.value->guests.isEmpty());
    QMap<QString, std::optional<qint64>> kept;
    for (const TicketProductModel& line : read.value->guests.first().products) kept.insert(line.uuid, line.workShop);
    EXPECT_EQ(kept.value(withOne), std::optional<qint64>(2));
    EXPECT_EQ(kept.value(withoutOne), std::nullopt);
}

}  // namespace
