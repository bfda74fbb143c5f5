// The split dialog's choices, totals and request, and the split against the demo back office.
#include "order/ticket_store/ticket_store_rig.h"
#include "support/waits.h"

#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>

using namespace quenla;
using namespace quenla::test;

namespace {

// The title is fixed because the tests tell modifiers apart by uuid and modifierId. The quantity
// counts per unit of the line, so a modifier of 15 on two moved units adds 30.
TicketModifierModel modifier(const char* uuid, qint64 id, double price, qint64 quantity = 1) {
    TicketModifierModel m;
    m.uuid = QString::fromLatin1(uuid);
    m.modifierId = id;
    m.title = QStringLiteral("Syrup");
    m.price = price;
    m.quantity = quantity;
    return m;
}

// For a weight line the quantity is an amount in grams and the price is for 100 of them; for any
// other line the quantity counts pieces at that price each.
TicketProductModel line(const char* uuid, qint64 productId, double price, qint64 quantity,
                        QList<TicketModifierModel> modifiers = {}, bool weight = false) {
    TicketProductModel l;
    l.uuid = QString::fromLatin1(uuid);
    l.productId = productId;
    l.title = QStringLiteral("P%1").arg(productId);
    l.price = price;
    l.quantity = quantity;
    l.modifiers = std::move(modifiers);
    l.isWeightGoods = weight;
    if (weight) l.amountType = QStringLiteral("g");
    return l;
}

// Guests are numbered from 1 in the order given, which is why the expected requests speak of
// guest-1. The source number T1702 comes back inside the number of the split ticket.
TicketModel ticketOf(QList<QList<TicketProductModel>> guests) {
    TicketModel t;
    t.uuid = QStringLiteral("src-ticket");
    t.number = QStringLiteral("T1702");
    for (qsizetype i = 0; i < guests.size(); ++i) {
        TicketGuestModel g;
        g.uuid = QStringLiteral("guest-%1").arg(i + 1);
        g.products = guests.at(i);
        t.guests << g;
    }
    return t;
}

// Compact JSON text with sorted keys: equal values give equal texts.
std::string text(const QJsonValue& value) {
    // A value that is neither an array nor an object ends up as an empty object, so a missing key
    // prints as {} and fails the comparison instead of passing unseen.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return doc.toJson(QJsonDocument::Compact).toStdString();
}
// The expected literal is parsed and printed again, so its line breaks and key order do not count
// in a comparison with text(). A typo in a literal is reported with its source.
std::string json(const char* source) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(source), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << source;
    return doc.toJson(QJsonDocument::Compact).toStdString();
}

// Fresh uuids in the order they are drawn: ticket, guest, then lines and modifiers.
struct Counter {
    int next = 0;
    // The first draw is 3fa80000-uuid. Its first four characters in capitals are the 3FA8 that
    // closes the expected number S-T1702-3FA8.
    QString operator()() { return QStringLiteral("3fa8000%1-uuid").arg(next++); }
};

class SplitChoices : public ::testing::Test {
protected:
    // Without a store or a runner record the tests stay with the choices, the totals and the built
    // request. Each call starts a new counter, so the uuids drawn after it begin at 0 again.
    void open(TicketModel t) {
        controller.setup(std::move(t), nullptr, nullptr);
        controller.setUuidSource(Counter{});
    }
    QJsonObject request() { return controller.buildRequest(kNow).payload.toJson(); }
    // A fixed moment with an offset and milliseconds: 12:30:05.250 at +02:00 must reach the
    // request as 10:30:05.250Z.
    const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T12:30:05.250+02:00"), Qt::ISODateWithMs);
    SplitTicketModalController controller;
};

TEST_F(SplitChoices, OneOfThreeStaysUnderItsUuidAndMovesUnderANewOne) {
    open(ticketOf({{line("l1", 111, 40, 3)}}));
    // One tap takes one unit of the three: two stay under l1, and the moved one gets a drawn uuid
    // with fromUuid pointing back at l1.
    controller.increase("l1");
    EXPECT_EQ(text(request()), json(R"({
      "splitedCurTicket": {"uuid": "src-ticket", "runner": null, "guests": [
        {"uuid": "guest-1", "products": [{"uuid": "l1", "quantity": 2, "modifiers": [], "exciseStamps": []}]}]},
      "splitedTickets": [{"uuid": "3fa80000-uuid", "number": "S-T1702-3FA8", "runner": null, "createdAt": "2026-12-14T10:30:05.250Z",
        "guests": [{"uuid": "3fa80001-uuid", "fromUuid": "guest-1", "products": [
          {"uuid": "3fa80002-uuid", "fromUuid": "l1", "quantity": 1, "modifiers": [], "exciseStamps": []}]}]}]
    })"));
    // One unit of 40 moves and two stay, so the totals are 40 and 80 and together make the 120 of
    // the whole line.
    EXPECT_DOUBLE_EQ(controller.splitTotal(), 40);
    EXPECT_DOUBLE_EQ(controller.remainingTotal(), 80);
}

TEST_F(SplitChoices, BothPartsOfALineCarryItsModifiers) {
    open(ticketOf({{line("l1", 111, 40, 5, {modifier("m1", 201, 15)})}}));
    // Two of five units move. The modifier keeps its quantity of 1 on both parts, being counted
    // per unit, and the moved copy takes the fourth draw, after the ticket, the guest and the
    // line.
    controller.increase("l1");
    controller.increase("l1");
    EXPECT_EQ(text(request()), json(R"({
      "splitedCurTicket": {"uuid": "src-ticket", "runner": null, "guests": [
        {"uuid": "guest-1", "products": [{"uuid": "l1", "quantity": 3, "exciseStamps": [],
          "modifiers": [{"uuid": "m1", "modifierId": 201, "quantity": 1}]}]}]},
      "splitedTickets": [{"uuid": "3fa80000-uuid", "number": "S-T1702-3FA8", "runner": null, "createdAt": "2026-12-14T10:30:05.250Z",
        "guests": [{"uuid": "3fa80001-uuid", "fromUuid": "guest-1", "products": [
          {"uuid": "3fa80002-uuid", "fromUuid": "l1", "quantity": 2, "exciseStamps": [],
           "modifiers": [{"uuid": "3fa80003-uuid", "fromUuid": "m1", "modifierId": 201, "quantity": 1}]}]}]}]
    })"));
    // (40 + 15) a unit.
    EXPECT_DOUBLE_EQ(controller.splitTotal(), 110);
    // Three units stay at 55 each; with the 110 that move this makes the 275 of the whole line.
    EXPECT_DOUBLE_EQ(controller.remainingTotal(), 165);
}

TEST_F(SplitChoices, LinesOfTwoGuestsMeetUnderOneAndAGuestLeftEmptyIsDropped) {
    open(ticketOf({{line("a1", 111, 40, 1), line("a2", 112, 45, 2)}, {line("b1", 122, 55, 1)}}));
    // The taps run against the ticket's order, b1 before a2, while the moved lines are expected as
    // a2, b1. The only unit of the second guest leaves, so that guest is missing from what stays.
    controller.increase("b1");
    controller.increase("a2");
    // Built once, so that both halves checked below belong to the same request.
    const QJsonObject got = request();
    EXPECT_EQ(text(got["splitedCurTicket"]), json(R"({"uuid": "src-ticket", "runner": null, "guests": [
        {"uuid": "guest-1", "products": [
          {"uuid": "a1", "quantity": 1, "modifiers": [], "exciseStamps": []},
          {"uuid": "a2", "quantity": 1, "modifiers": [], "exciseStamps": []}]}]})"));
    // Moved lines in the order met, whichever guest they came from.
    EXPECT_EQ(text(got["splitedTickets"][0]["guests"]), json(R"([{"uuid": "3fa80001-uuid", "fromUuid": "guest-1", "products": [
        {"uuid": "3fa80002-uuid", "fromUuid": "a2", "quantity": 1, "modifiers": [], "exciseStamps": []},
        {"uuid": "3fa80003-uuid", "fromUuid": "b1", "quantity": 1, "modifiers": [], "exciseStamps": []}]}])"));
}

TEST_F(SplitChoices, TheSplitButtonNeedsSomethingToMoveAndSomethingToKeep) {
    struct Row {
        const char* name;
        TicketModel ticket;
        QStringList taps;
        bool canSplit;
    };
    // Three taps on a line of two show that the choice stops at the line's quantity. In the last
    // row one tap takes all 250 of the weight line, and the split is allowed because l1 stays
    // behind.
    const Row rows[] = {
        {"nothing chosen", ticketOf({{line("l1", 111, 40, 3)}}), {}, false},
        {"one chosen", ticketOf({{line("l1", 111, 40, 3)}}), {"l1"}, true},
        {"everything chosen", ticketOf({{line("l1", 111, 40, 2)}}), {"l1", "l1", "l1"}, false},
        {"a single unit", ticketOf({{line("l1", 111, 40, 1)}}), {"l1"}, false},
        {"a whole weight line of two", ticketOf({{line("w1", 131, 80, 250, {}, true), line("l1", 111, 40, 1)}}), {"w1"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Opening anew drops the choices of the row before, so the rows do not build on each
        // other.
        open(row.ticket);
        for (const QString& uuid : row.taps) controller.increase(uuid);
        EXPECT_EQ(controller.canSplit(), row.canSplit);
    }
    // Everything chosen: nothing is left on this ticket.
    open(ticketOf({{line("l1", 111, 40, 2)}}));
    // Both units are chosen, so 80 moves and the remaining total comes to 0.
    controller.increase("l1");
    controller.increase("l1");
    EXPECT_DOUBLE_EQ(controller.remainingTotal(), 0);
}

TEST_F(SplitChoices, AWeightLineMovesWholeOrNotAtAll) {
    open(ticketOf({{line("w1", 131, 80, 250, {}, true), line("l1", 111, 40, 1)}}));
    // The text shown for w1, the first row of the first guest, read afresh at each call: a tick
    // stands for a chosen weight line where other lines show a count.
    const auto valueOf = [&] {
        return controller.guests().first().toMap()["rows"].toList().first().toMap()["value"].toString();
    };
    EXPECT_EQ(valueOf(), "0");
    controller.increase("w1");
    EXPECT_EQ(controller.chosen("w1"), 250);
    EXPECT_EQ(valueOf(), QStringLiteral("✓"));
    EXPECT_DOUBLE_EQ(controller.splitTotal(), 200);  // 250 g at 80 per 100 g
    // A second tap on a line already taken whole changes nothing, and one step down then gives
    // back all 250 at once.
    controller.increase("w1");
    EXPECT_EQ(controller.chosen("w1"), 250);
    controller.decrease("w1");
    EXPECT_EQ(controller.chosen("w1"), 0);
    EXPECT_EQ(valueOf(), "0");
}

// ---- against the back office ----

class SplitDialog : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal failure in the rig's SetUp returns from that function alone, so it is checked
        // here before the store is used.
        if (HasFatalFailure()) return;
        // The ticket comes first because the lines are added to the current one: two teas at 40
        // and one green tea at 45.
        ticket = created(QStringLiteral("T-9"));
        tea = add(kTea, 2, 40);
        green = add(kGreenTea, 1, 45);
        // The tests read *tea and *green without asking, so a line that could not be added ends
        // the setup here.
        ASSERT_TRUE(tea && green);
    }
    // Takes the current ticket as it stands, so a test sends to the kitchen before it opens the
    // dialog. Here the controller gets the real store and runner record and can carry the split
    // out.
    void openDialog() {
        controller.setup(*st().currentTicket, store.get(), &runners);
        // The counter lives in the lambda and fills the last group with twelve digits. The first
        // draw ends in twelve zeros and goes to the new ticket.
        controller.setUuidSource([n = 0]() mutable {
            return QStringLiteral("5b1e9c2a-0000-4000-8000-%1").arg(n++, 12, 10, QLatin1Char('0'));
        });
    }
    // A send that ended without an answer counts as false, the same as a refused one.
    bool send() { return run(store->sendToRunners(st().currentTicket->uuid)).value.value_or(false); }
    // Equal to the first uuid the dialog draws, so a test can ask the back office for the new
    // ticket by it.
    const QString newTicket = QStringLiteral("5b1e9c2a-0000-4000-8000-000000000000");
    TicketModel ticket;
    std::optional<QString> tea;
    std::optional<QString> green;
    SplitTicketModalController controller;
};

TEST_F(SplitDialog, ALineTheKitchenHasMovesWithItsSentUnits) {
    ASSERT_TRUE(send());
    openDialog();
    controller.increase(*green);
    int finished = 0;
    // Connected before the split starts, so a signal given while it runs is counted.
    QObject::connect(&controller, &SplitTicketModalController::finished, [&] { ++finished; });
    ASSERT_TRUE(run(controller.processSplit()).value.value_or(false)) << st().error.value_or(QString()).toStdString();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(there(newTicket).number, QStringLiteral("S-T-9-5B1E"));

    // Neither ticket reports the moved line as new or as taken back.
    clearRequests();
    // The first send covers the ticket that kept the tea. The new ticket is then loaded and made
    // current, and the second send covers the moved line. The load itself does not count among
    // requests(), or the last check could not hold.
    EXPECT_TRUE(send());
    ASSERT_FALSE(runVoid(store->loadTicketById(newTicket)));
    ASSERT_EQ(st().currentTicket->uuid, newTicket);
    EXPECT_TRUE(send());
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
}

TEST_F(SplitDialog, ARefusedSplitKeepsTheChoicesAndMovesNothing) {
    ASSERT_TRUE(send());
    openDialog();
    controller.increase(*green);
    // Closed at the back office without the store knowing, so the dialog still offers the split
    // and the refusal comes from the other side.
    closeThere(ticket.uuid);
    // An outcome without a value becomes true here and fails the check, so a plain false is what
    // passes.
    EXPECT_FALSE(run(controller.processSplit()).value.value_or(true));
    EXPECT_EQ(controller.chosen(*green), 1);
    EXPECT_FALSE(controller.processing());
    EXPECT_TRUE(controller.canSplit());
    // The runner record is left without an entry for the ticket that was not made, and the choice
    // stays so that the cashier can try again.
    EXPECT_FALSE(runners.hasBeenSent(newTicket));
    EXPECT_TRUE(st().error);
}

// ---- the launcher ----

// The split from the panel's menu, over an offscreen window.
class SplitLauncher : public SplitDialog {
protected:
    void SetUp() override {
        SplitDialog::SetUp();
        if (HasFatalFailure()) return;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(800, 720);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n",
                          QUrl(QStringLiteral("qrc:/launcher_host.qml")));
        // The cast gives null when the component could not be made, and the next line then prints
        // the QML errors.
        host.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        // An item made from a component has no visual parent, and without one the window would not
        // draw it.
        host->setParentItem(view.contentItem());
        host->setSize(QSizeF(800, 720));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // A shared pointer without an owner: the container can hand out the store while the rig
        // keeps it and deletes it.
        container.overrideWith(ticketProvider, std::shared_ptr<TicketNotifier>(std::shared_ptr<void>(), store.get()));
        // The toast is one object for the whole program, so a message left by an earlier test is
        // cleared before this one reads it.
        ToastNotification::dismiss();
    }
    void TearDown() override {
        // The item tree goes before the base TearDown, while the store it was given is still
        // there.
        host.reset();
        ToastNotification::dismiss();
        SplitDialog::TearDown();
    }
    SplitTicketModalController* shownDialog() {
        for (auto* c : view.contentItem()->findChildren<SplitTicketModalController*>()) return c;
        return nullptr;
    }
    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> host;
    state::ProviderContainer container;
};

TEST_F(SplitLauncher, OpensOverThePanelAndSplitsAtTheBackOffice) {
    bool closed = false;
    // The lambda captures nothing and takes all it needs as parameters: those live in the
    // coroutine's frame across the co_await, while captures would live in the lambda object.
    auto launch = [](QQuickItem* where, TicketModel t, TicketNotifier* s, bool* done) -> QCoro::Task<void> {
        co_await showSplitTicketModal(where, std::move(t), *s);
        *done = true;
    };
    // The call runs up to its first wait and returns, so the test can work the dialog while this
    // task is pending.
    QCoro::Task<void> showing = launch(host.get(), *st().currentTicket, store.get(), &closed);
    SplitTicketModalController* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog()) != nullptr; }, 20000));
    dialog->increase(*green);
    dialog->split();
    // Set after the modal's task has ended, so the toast and the back office are read when the
    // split is through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.splitSuccess"));
    const TicketModel kept = there(ticket.uuid);
    ASSERT_EQ(kept.guests.size(), 1);
    EXPECT_EQ(kept.guests.at(0).products.size(), 1);
    EXPECT_EQ(kept.guests.at(0).products.at(0).uuid, *tea);
}

TEST_F(SplitLauncher, ATicketWithoutLinesOpensNothing) {
    TicketPanelActions actions(container);
    actions.setHost(host.get());
    // The new empty ticket becomes the current one, which is the one the menu action looks at.
    created(QStringLiteral("T-empty"));
    int ended = 0;
    QObject::connect(&actions, &TicketPanelActions::actionEnded, [&ended] { ++ended; });
    actions.handleMenuAction(QStringLiteral("splitTicket"));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.noProductsToSplit"));
    // The action has ended: an opening it had queued runs now, or none comes.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog(), nullptr);
    // With lines the menu entry opens the dialog.
    ASSERT_FALSE(runVoid(store->selectTicket(there(ticket.uuid))));
    actions.handleMenuAction(QStringLiteral("splitTicket"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownDialog() != nullptr; }, 20000));
}

}  // namespace
