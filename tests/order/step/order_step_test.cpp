// The order step of the open ticket: the line list, its scrolling, the weight sheet and the
// ticket comment, against the real ticket store and the demo back office.
#include "core/config/config.h"
#include "data/models/record_bounds.h"
#include "order/ticket_store/ticket_store_rig.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "core/utils/detached_task.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/widgets/products/product_add_ui.h"
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/order_step_sheets.h"
#include "presentation/widgets/ticket_panel/ticket_empty_state_controller.h"
#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"
#include "presentation/widgets/ticket_panel/weight_edit_sheet_controller.h"
#include "services/currency/currency_service.h"
#include "services/images/image_cache.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/long_lists.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// Options for a line sold by weight. An amount type of weight is written as g on screen; the test
// of poured goods replaces it with ml.
TicketNotifier::LineOptions byWeight() {
    TicketNotifier::LineOptions options;
    options.isWeightGoods = true;
    options.amountType = QStringLiteral("weight");
    return options;
}

template <class T>
std::shared_ptr<T> borrowed(T* object) {
    // The pointer has no owner behind it, so the object is not deleted with the last copy. It must
    // outlive whatever reads it. A fake is passed with its interface spelled out, as in
    // borrowed<TableSelection>, because the provider expects that type.
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

// Global because a Qt message handler is a plain function with no object to store into. show()
// empties it before a window is made, and hide() checks it.
QStringList gOrderStepWarnings;
void collectOrderStepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info lines are dropped; warnings and graver messages are kept for the check that
    // ends each window.
    if (type != QtDebugMsg && type != QtInfoMsg) gOrderStepWarnings << message;
}

// The table sheet as a script: each show takes the next answer (a table id, 0 for the skip,
// none for a dismissal); with none left it answers as the till without a floor plan does.
class ScriptedTables final : public TableSelection {
public:
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool skippingAllowed) override {
        // Noted before the answer is given, so a dismissed sheet is also seen to have been asked
        // for, and with which permission to skip.
        asked << skippingAllowed;
        if (!answers.isEmpty()) co_return answers.takeFirst();
        // With no answers left, a sheet that may be skipped answers 0, which stands for no table,
        // and one that may not gives no answer at all.
        co_return skippingAllowed ? std::optional<qint64>(0) : std::nullopt;
    }
    // Each show uses up the first entry. The tests assign the list anew for each row, so an answer
    // that was not asked for does not reach the next row.
    QList<std::optional<qint64>> answers;
    QList<bool> asked;
};

// A floor plan that records its marks and names the tables it was given.
class RecordingFloor final : public TableHolder {
public:
    // There is no plan to load: the tests fill labels by hand, and a load leaves them untouched.
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 id, std::optional<QString> uuid, std::optional<QString> number) override {
        // A missing uuid or number is written as a dash, so it shows in a comparison instead of
        // leaving a gap.
        marks << QStringLiteral("occupied %1 %2 %3").arg(id).arg(uuid.value_or("-"), number.value_or("-"));
    }
    // The two ways of freeing a table leave different texts, so a test sees which of them was
    // called as well as for which table.
    void clearTableTicket(qint64 id) override { marks << QStringLiteral("free %1").arg(id); }
    void freeTableOf(qint64 id, const QString& uuid) override { marks << QStringLiteral("free %1 of %2").arg(id).arg(uuid); }
    // A table that is not in labels gives no value. The code under test then falls back on the id
    // as text, as the rows with tables 7 and 9 show.
    std::optional<QString> getTableLabelById(qint64 id) const override {
        return labels.contains(id) ? std::optional<QString>(labels.value(id)) : std::nullopt;
    }
    // The callback is dropped and an empty subscription returned, so filling labels tells nobody.
    // The tests insert a label before the action that reads it.
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    // One entry for each call in the order they came, so comparing the whole list also catches a
    // mark that was not expected.
    QStringList marks;
    QHash<qint64, QString> labels;
};

using Institution = state::ValueNotifier<std::optional<SessionInstitution>>;

// The surname may be missing or empty, which are two different inputs for the banner that should
// read the same.
ClientModel person(qint64 id, const QString& name, std::optional<QString> surname) {
    ClientModel client;
    client.id = id;
    client.name = name;
    client.surname = std::move(surname);
    return client;
}

// The flags follow the order of the type numbers used on screen: dine-in is 0, takeaway 1 and
// delivery 2.
SessionInstitution allowing(bool dineIn, bool takeaway, bool delivery) {
    SessionInstitution institution;
    institution.isInTheInstitution = dineIn;
    institution.isTakeaway = takeaway;
    institution.isDelivery = delivery;
    return institution;
}

// Puts the rig's store and catalogue, a scripted table sheet, a recording floor plan and the demo
// customers into one container, which the step's controller reads. The tests act through the
// controller and then compare the store, as st(), with the back office, as there().
class OrderStep : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal failure in the rig's SetUp returns from that function alone, so it is checked
        // before the store and the catalogue are borrowed.
        if (HasFatalFailure()) return;
        // The overrides are in place before any controller exists: controller() makes it at its
        // first call, so it finds these objects from the start.
        container.overrideWith(ticketProvider, borrowed(store.get()));
        container.overrideWith(productProvider, borrowed(catalogue.get()));
        container.overrideWith(tableSelectionProvider, borrowed<TableSelection>(&tableSheet));
        container.overrideWith(tableProvider, borrowed<TableHolder>(&floor));
        clientSource = std::make_unique<ClientRemoteDataSourceImpl>(*client);
        // The notifier is given a function instead of the source, and that function reads
        // clientSource when called. The source therefore has to exist first and stay for as long
        // as the notifier is used.
        clientHolder = std::make_shared<ClientNotifier>([this]() -> ClientRemoteDataSource& { return *clientSource; });
        // The provider is typed by the interface, while the tests keep the concrete notifier to
        // select customers directly.
        container.overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(clientHolder));
        container.overrideWith(currentInstitutionProvider, borrowed<SessionPart<SessionInstitution>>(&institution));
        ticket = created();
    }
    void TearDown() override {
        // The controller follows the store's changes, so it goes before the rig takes the store
        // down.
        step.reset();
        StoreRig::TearDown();
    }
    // Made at the first call and the same one afterwards. A test can therefore fill the ticket
    // first, or call this first to watch how the controller follows.
    TicketStepOneController& controller() {
        if (!step) step = std::make_unique<TicketStepOneController>(container);
        return *step;
    }
    // Waits for the line edit the controller started.
    void settle(QSignalSpy& ended, int count = 1) {
        // The count is the total since the spy was made, not the number of new signals: a test
        // with three edits on one spy waits for 1, 2 and then 3.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() >= count; }, 20000)) << "no line edit ended";
    }
    // Adds a guest at the back office and then gives the store a ticket that includes it. A
    // failure is reported and an empty guest returned, because a function with a return value
    // cannot use ASSERT.
    TicketGuestModel addedGuest() {
        if (!st().currentTicket) {
            ADD_FAILURE() << "no current ticket to add a guest to";
            return {};
        }
        // This goes through the repository, past the store, so the store does not know the guest
        // until the ticket is selected again below.
        auto got = run(repo->addGuest(st().currentTicket->uuid));
        TicketModel now = *st().currentTicket;
        // Two layers: the outer value is missing when the call failed, the inner one when it ended
        // without a guest.
        if (!got.value || !*got.value) {
            ADD_FAILURE() << "no guest added";
            return {};
        }
        now.guests.append(**got.value);
        // Selecting the extended copy brings the store level with the back office, so later edits
        // for this guest have a target on both sides.
        EXPECT_FALSE(runVoid(store->selectTicket(now)));
        return now.guests.last();
    }

    // Kinds of the edits the back office was asked for since the last clear: "add", "remove",
    // "recount" for modifiers, else "METHOD path".
    QStringList modifierCalls() {
        // Shortens the recorded requests to the kind of modifier edit, in the order sent. Anything
        // else is passed on whole, so an edit that should not have been sent shows up in the
        // comparison.
        QStringList kinds;
        for (const QString& r : requests()) {
            if (r.endsWith(QLatin1String("/modifiers/bulk"))) kinds << "add";
            else if (r.contains(QLatin1String("/modifiers/")) && r.endsWith(QLatin1String("/quantity"))) kinds << "recount";
            else if (r.startsWith(QLatin1String("DELETE")) && r.contains(QLatin1String("/modifiers/"))) kinds << "remove";
            else kinds << r;
        }
        return kinds;
    }

    // The two fakes stand above the container in this class, so they are destroyed after it, which
    // borrowed pointers need.
    ScriptedTables tableSheet;
    RecordingFloor floor;
    // The customers of the demo back office.
    std::unique_ptr<ClientRemoteDataSourceImpl> clientSource;
    // The concrete type behind the client provider: the tests call selectClient on it, as the
    // client sheet would.
    std::shared_ptr<ClientNotifier> clientHolder;
    // Starts without an institution, in which case all three ticket types are offered.
    Institution institution{std::nullopt};
    state::ProviderContainer container;
    // Below the container, so it is destroyed first should TearDown not have done so.
    std::unique_ptr<TicketStepOneController> step;
    // The ticket as it was when made. Its uuid and number stay useful, but lines and guests added
    // later are missing here and are read through st() or there().
    TicketModel ticket;
};

// ---- the line list ----

TEST(OrderLines, SectionsAndDeleteMarks) {
    // The title carries tags so that the end of the loop can check that it reaches the row
    // unchanged.
    auto line = [](const QString& uuid) {
        TicketProductModel l;
        l.uuid = uuid;
        l.productId = 111;
        l.title = QStringLiteral("<b>Tea</b>");
        l.price = 40;
        l.quantity = 2;
        return l;
    };
    // One guest with two lines and one with none are enough for the rule: an empty guest can be
    // deleted, but not when it is the sole one.
    TicketGuestModel a{QStringLiteral("ga"), {line("l1"), line("l2")}};
    TicketGuestModel b{QStringLiteral("gb"), {}};
    struct Case {
        const char* name;
        QList<TicketGuestModel> guests;
        QStringList keys;
        QList<bool> deleteMarks;  // per header
    };
    // A key is g: for a guest and l: for a line, followed by the uuid. The marks list has one
    // entry for each header, so the third case expects false for the guest with lines and true for
    // the empty one.
    const Case cases[] = {
        {"one guest with lines", {a}, {"g:ga", "l:l1", "l:l2"}, {false}},
        {"a single empty guest has no mark", {b}, {"g:gb"}, {false}},
        {"the empty one of two is marked", {a, b}, {"g:ga", "l:l1", "l:l2", "g:gb"}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketModel t;
        t.uuid = QStringLiteral("t");
        t.guests = c.guests;
        OrderLinesModel model;
        // Watches the model while it is filled and logs a warning when it breaks the rules of item
        // models, such as wrong row counts around an insertion.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.update(t, c.guests.last(), nullptr);
        QStringList keys;
        QList<bool> marks;
        for (const auto& row : model.rows()) {
            keys << row.key;
            // Line rows have no delete mark of this kind, so headers alone are gathered and the
            // list lines up with the guests.
            if (row.kind == OrderLinesModel::GuestRow) marks << row.data["canDelete"].toBool();
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(marks, c.deleteMarks);
        // The last guest is current; a title stays as it was typed.
        EXPECT_TRUE(model.rows().at(c.keys.lastIndexOf(QRegularExpression("g:.*"))).data["current"].toBool());
        // The second case has no line. In the others row 0 is the header, so row 1 is the first
        // line.
        if (c.guests.first().products.size() > 0) {
            EXPECT_EQ(model.rows().at(1).data["title"].toString(), "<b>Tea</b>");
        }
    }
}

TEST_F(OrderStep, TheEmptyViewUntilALineAndSubtotalsPerGuest) {
    TicketStepOneController& c = controller();
    EXPECT_TRUE(c.hasTicket());
    // A ticket with no lines is still a ticket, but the list gives way to the empty view until the
    // first line comes.
    EXPECT_FALSE(c.listShown());
    add(kTea, 2, 40);
    EXPECT_TRUE(c.listShown());
    const TicketGuestModel second = addedGuest();
    // Chosen through the controller, and the store's current guest follows. The next line added
    // then goes to this guest.
    c.selectGuest(second.uuid);
    EXPECT_EQ(st().currentGuest->uuid, second.uuid);
    add(kGreenTea, 1, 45);
    const auto& rows = c.lines()->rows();
    // The order is first guest, tea, second guest, green tea, which fixes the row numbers used
    // below.
    ASSERT_EQ(rows.size(), 4);
    // Each header sums its own guest: two teas at 40 make 80, and the second guest has 45.
    // Together they give the total of 125.
    EXPECT_EQ(rows.at(0).data["subtotalText"].toString(), toCurrency(80));
    EXPECT_FALSE(rows.at(0).data["current"].toBool());
    EXPECT_EQ(rows.at(2).data["subtotalText"].toString(), toCurrency(45));
    EXPECT_TRUE(rows.at(2).data["current"].toBool());
    // With two guests there is somewhere to move a line to.
    EXPECT_TRUE(rows.at(1).data["canMove"].toBool());
    EXPECT_DOUBLE_EQ(c.total(), 125);
    // Read by its property name, as QML does, so a property that was renamed or not exposed fails
    // here.
    EXPECT_TRUE(c.property("hasLines").toBool());
}

TEST_F(OrderStep, ScrollsOnAnAddedLineOnly) {
    TicketStepOneController& c = controller();
    QSignalSpy scrolls(&c, &TicketStepOneController::lineAdded);
    const QString first = *add(kTea, 1, 40);  // the list is made with it: no scroll
    EXPECT_EQ(scrolls.size(), 0);
    add(kGreenTea, 1, 45);
    EXPECT_EQ(scrolls.size(), 1);
    // The signal carries the row to scroll to: 0 is the guest, 1 the tea, and so 2 the green tea.
    EXPECT_EQ(scrolls.last().first().toInt(), 2);  // after the guest and the first line
    // A changed quantity and a removed line also change the list, but neither may scroll it: the
    // count stays at 1 until the next line is added.
    ASSERT_TRUE(change(3, first));
    EXPECT_EQ(scrolls.size(), 1);
    ASSERT_TRUE(remove(first));
    EXPECT_EQ(scrolls.size(), 1);
    add(kTea, 1, 40);
    EXPECT_EQ(scrolls.size(), 2);
}

TEST_F(OrderStep, StepperStepsAndRemovesAtOneAtTheBackOffice) {
    TicketStepOneController& c = controller();
    QSignalSpy ended(&c, &TicketStepOneController::lineEditEnded);
    const QString tea = *add(kTea, 1, 40);
    // The edit runs on its own after the call, so the test waits for its end before it asks the
    // back office for the quantity.
    c.increase(tea);
    settle(ended, 1);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 2);
    c.decrease(tea);
    settle(ended, 2);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 1);
    // At a quantity of 1 a step down removes the line instead of leaving it at 0, and with the
    // last line gone the list is hidden again.
    c.decrease(tea);
    settle(ended, 3);
    EXPECT_TRUE(there(ticket.uuid).guests.first().products.isEmpty());
    EXPECT_FALSE(c.listShown());
}

TEST_F(OrderStep, AFailedQuantityChangeShowsTheStoresText) {
    TicketStepOneController& c = controller();
    QSignalSpy ended(&c, &TicketStepOneController::lineEditEnded);
    // A ticket the back office does not know refuses every edit.
    TicketModel ghost = ticket;
    // The guest is kept from the real ticket while the ticket uuid is unknown on the other side.
    // Selecting it succeeds, and the first edit is what fails.
    ghost.uuid = QStringLiteral("ghost-ticket");
    TicketProductModel line;
    line.uuid = QStringLiteral("ghost-line");
    line.productId = kTea;
    line.title = QStringLiteral("Tea");
    line.price = 40;
    line.quantity = 2;
    ghost.guests.first().products = {line};
    ASSERT_FALSE(runVoid(store->selectTicket(ghost)));
    // Clears what earlier steps may have shown, so the toast read below belongs to this failure.
    ToastNotification::dismiss();
    c.increase(line.uuid);
    settle(ended);
    // The store still holds 2: the step up has not stayed on the line after the refusal.
    EXPECT_EQ(linesOf().first().quantity, 2);
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    ASSERT_TRUE(st().error);
    // The store keeps the error as a key or text and the toast shows its translation, so both
    // sides are compared after translating.
    EXPECT_EQ(ToastNotification::instance().message(), translate(*st().error));
    ToastNotification::dismiss();
}

TEST_F(OrderStep, KitchenCountsFollowTheSend) {
    TicketStepOneController& c = controller();
    add(kTea, 2, 40);
    // The kitchen mark goes by sent units against the line's quantity: none before the send, full
    // after 2 of 2, and partial once the line is raised to 3 with 2 sent.
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "none");
    ASSERT_TRUE(run(store->sendToRunners(ticket.uuid)).value.value_or(false));
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "full");
    ASSERT_TRUE(change(3, c.lines()->rows().at(1).data["uuid"].toString()));
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "partial");
    // The count names the units the kitchen has, 2, and not the one that still has to be sent.
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchenUnits"].toLongLong(), 2);
}

// A catalogue whose products a test sets.
class SetCatalogue final : public ProductNotifier {
public:
    // Built without sources, so the list holds what put() gives it and starts out empty.
    SetCatalogue() : ProductNotifier(Sources{}) {}
    // Copies the state, replaces the products and sets it again, so that those who follow the
    // notifier are told. A test can therefore change the catalogue under a controller that is
    // already running.
    void put(QList<ProductModel> products) {
        ProductState next = state();
        next.allProducts = std::move(products);
        setState(std::move(next));
    }
};

TEST_F(OrderStep, TheBottleActionOffersEveryOpenableLineInOrder) {
    SetCatalogue bottles;
    // A second container over the same store, because this test needs a catalogue of its own; the
    // fixture's controller is not used here.
    state::ProviderContainer own;
    own.overrideWith(ticketProvider, borrowed(store.get()));
    own.overrideWith(productProvider, borrowed<ProductNotifier>(&bottles));
    const QString first = *add(kTea, 1, 40);
    add(kGreenTea, 1, 45);
    // The second guest gets a tea as well, so the same product stands on two lines at two guests,
    // with the green tea between them.
    const TicketGuestModel second = addedGuest();
    store->setCurrentGuest(second);
    const QString again = *add(kTea, 1, 40);
    TicketStepOneController c(own);
    // The catalogue is still empty, so none of the lines is known to be openable.
    EXPECT_FALSE(c.canOpenBottle());

    ProductModel tea;
    tea.id = QString::number(kTea);
    tea.bottleCanBeOpened = true;
    ProductModel green;
    green.id = QString::number(kGreenTea);
    bottles.put({green, tea});
    // True without any change to the ticket: the controller follows the catalogue as well as the
    // store.
    EXPECT_TRUE(c.canOpenBottle());
    QSignalSpy asked(&c, &TicketStepOneController::openBottleRequested);
    c.openBottle();
    ASSERT_EQ(asked.size(), 1);
    // Both tea lines in the order of the ticket. The catalogue names the green tea first, but it
    // is not openable, so its line is left out.
    EXPECT_EQ(asked.first().first().toStringList(), (QStringList{first, again}));

    bottles.put({green});  // the product left the catalogue
    EXPECT_FALSE(c.canOpenBottle());
    // With nothing to open the call asks for nothing, and the count of signals stays at 1.
    c.openBottle();
    EXPECT_EQ(asked.size(), 1);
}

// ---- the type selector ----

TEST_F(OrderStep, TypeChipsFollowTheInstitution) {
    struct Row {
        const char* name;
        std::optional<SessionInstitution> institution;
        QList<int> types;
    };
    // The numbers are those of the ticket types: 0 dine-in, 1 takeaway, 2 delivery. No institution
    // offers all three, while an institution with every flag off offers none.
    const Row rows[] = {
        {"no institution: all three", std::nullopt, {0, 1, 2}},
        {"no flag missing: all three", allowing(true, true, true), {0, 1, 2}},
        {"takeaway only: one chip", allowing(false, true, false), {1}},
        {"dine-in and delivery", allowing(true, false, true), {0, 2}},
        {"none allowed", allowing(false, false, false), {}},
    };
    TicketStepOneController& c = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set while the controller is running, so each row also shows that the chips follow a
        // change and are not fixed at the start.
        institution.set(row.institution);
        QList<int> types;
        QList<bool> selected;
        for (const QVariant& chip : c.typeChips()) {
            types << chip.toMap()["type"].toInt();
            selected << chip.toMap()["selected"].toBool();
        }
        EXPECT_EQ(types, row.types);
        // The rig's ticket is dine-in.
        for (qsizetype i = 0; i < types.size(); ++i) EXPECT_EQ(selected.at(i), types.at(i) == 0) << types.at(i);
    }
}

TEST(OrderStepSheets, TypeNamesAndPreviews) {
    struct Row {
        const char* name;
        std::optional<TicketType> type;
        QString nameKey;  // empty: the fixed text
        QString text;
        QString previewKey;
    };
    // The preview gives the key itself where the name is already translated. A QR ticket differs
    // between the two: it is named with the fixed text QR, but its preview takes the dine-in key.
    const Row rows[] = {
        {"none reads as dine-in", std::nullopt, "ticketPanel.typeDineIn", {}, "ticketPanel.typeDineIn"},
        {"dine-in", TicketType::IN_THE_INSTITUTION, "ticketPanel.typeDineIn", {}, "ticketPanel.typeDineIn"},
        {"takeaway", TicketType::TAKEAWAY, "ticketPanel.typeTakeaway", {}, "ticketPanel.typeTakeaway"},
        {"delivery", TicketType::DELIVERY, "ticketPanel.typeDelivery", {}, "ticketPanel.typeDelivery"},
        {"QR is named QR and previewed as dine-in", TicketType::QR_SERVICE, {}, "QR", "ticketPanel.typeDineIn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty key in the row means that the name is a fixed text, the same in every language.
        EXPECT_EQ(ticketTypeName(row.type), row.nameKey.isEmpty() ? row.text : translate(row.nameKey));
        EXPECT_EQ(ticketTypePreview(row.type)["shortKey"].toString(), row.previewKey);
    }
}

// ---- line edits: the pure rules ----

TEST(OrderStepSheets, QuantityDialogReadsDigitsOnly) {
    struct Row {
        const char* text;
        QuantityAnswer answer;
    };
    // An empty answer means that nothing is to be done. The quantity already on the line, blanks,
    // letters and a negative number all give that, as do the twenty nines, which do not fit into
    // 64 bits. Zero asks for removal.
    const Row rows[] = {
        {"", {}},
        {"   ", {}},
        {"abc", {}},
        {"3", {}},  // the line's own quantity
        {" 5 ", {QuantityAnswer::Change, 5}},
        {"0", {QuantityAnswer::Remove, 0}},
        {"-2", {}},
        {"99999999999999999999", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The 3 is the quantity on the line at present, which is what makes the typed 3 no change.
        EXPECT_EQ(QuantityEditDialogController::read(QString::fromUtf8(row.text), 3), row.answer);
    }
    QuantityEditDialogController typed;
    typed.setText(QStringLiteral("1a2-3"));
    // Typing is filtered before it is read: the letter and the dash fall out of 1a2-3 and leave
    // 123.
    EXPECT_EQ(typed.text(), "123");
}

TEST(OrderStepSheets, CommentSheetSendsOnlyAChange) {
    struct Row {
        const char* name;
        QString typed;
        std::optional<QString> current;
        std::optional<QString> sent;
    };
    // No value in sent means that no request is made, while an empty text is sent and clears the
    // comment. Blanks typed where there is no comment count as no change, but emptying an existing
    // one is a change.
    const Row rows[] = {
        {"blanks trimmed", "  no onions  ", std::nullopt, QString("no onions")},
        {"unchanged after trimming", "no onions ", QString("no onions"), std::nullopt},
        {"empty on none", "   ", std::nullopt, std::nullopt},
        {"emptied", "", QString("old"), QString("")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProductCommentSheetController::toSend(row.typed, row.current), row.sent);
    }
}

TEST(OrderStepSheets, MoveTargetsKeepTicketOrderAndNumbers) {
    TicketModel t;
    t.guests = {TicketGuestModel{QStringLiteral("a"), {}}, TicketGuestModel{QStringLiteral("b"), {}},
                TicketGuestModel{QStringLiteral("c"), {}}};
    // The number is the guest's place in the ticket counted from 1, not its place among the
    // targets. Leaving out b therefore gives 1 and 3, the numbers the cashier sees on the headers.
    EXPECT_EQ(moveTargets(t, "b"), (QList<MoveTarget>{{"a", 1}, {"c", 3}}));
    EXPECT_EQ(moveTargets(t, "a"), (QList<MoveTarget>{{"b", 2}, {"c", 3}}));
    // Down to one guest, which is the line's own, so there is nowhere to move to.
    t.guests.resize(1);
    EXPECT_TRUE(moveTargets(t, "a").isEmpty());
}

TEST(OrderStepSheets, AModifierIdThatIsNoNumberIsSentAsZero) {
    TicketProductModel line;
    line.uuid = QStringLiteral("l");
    SelectedModifier odd;
    odd.modifierId = QStringLiteral("x1");
    odd.modifierName = QStringLiteral("Odd");
    // Planning is a static function over the line and the choice, so the rule can be checked
    // without a store. The line has no modifiers yet, which makes the odd one an addition.
    const ModifierEditPlan plan = TicketStepOneController::planModifierEdit(line, {odd});
    ASSERT_EQ(plan.add.size(), 1);
    EXPECT_EQ(plan.add.first().modifierId, 0);
    EXPECT_EQ(plan.add.first().title, "Odd");
}

// ---- line edits against the back office ----

SelectedModifier chosen(const char* id, int quantity) {
    // Title and price match what the test below puts on the line, M and the id at 5, so the
    // quantities are the one thing that can differ.
    SelectedModifier m;
    m.modifierId = QString::fromUtf8(id);
    m.modifierName = QStringLiteral("M") + m.modifierId;
    m.price = 5;
    m.quantity = quantity;
    return m;
}

TEST_F(OrderStep, ModifierEditsSendTheDifferenceOnly) {
    struct Row {
        const char* name;
        // One pair for each entry, so the same modifier may stand there twice as two entries of 1.
        QList<std::pair<qint64, qint64>> onLine;  // modifier id, quantity per entry
        QList<SelectedModifier> chosen;
        QStringList calls;
        QMap<qint64, qint64> after;  // modifier id -> units on the line
        std::optional<ToastType> notice;
    };
    // A single entry is recounted in place, while two entries of one modifier are both removed and
    // one entry with the new quantity is added. The last row gives the same choice in another
    // order, which is no change and sends nothing.
    const Row rows[] = {
        {"1 -> 3: one recount", {{11, 1}}, {chosen("11", 3)}, {"recount"}, {{11, 3}}, ToastType::success},
        {"1 + 1 -> 3: two removals, one add", {{11, 1}, {11, 1}}, {chosen("11", 3)}, {"remove", "remove", "add"}, {{11, 3}},
         ToastType::success},
        {"unselected: removed", {{11, 1}, {12, 1}}, {chosen("11", 1)}, {"remove"}, {{11, 1}}, ToastType::success},
        {"newly chosen: added", {{11, 1}}, {chosen("11", 1), chosen("12", 2)}, {"add"}, {{11, 1}, {12, 2}}, ToastType::success},
        {"unchanged: nothing", {{11, 1}, {12, 2}}, {chosen("12", 2), chosen("11", 1)}, {}, {{11, 1}, {12, 2}}, std::nullopt},
    };
    TicketStepOneController& c = controller();
    // Counts on over all rows, so that each entry gets a uuid of its own even when the same
    // modifier comes again on a later line.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on a new line. The lines of earlier rows stay on the ticket, which is why
        // the line is looked up by uuid from here on.
        const QString uuid = *add(kTea, 1, 40);
        QList<ModifierPayload> initial;
        for (const auto& [id, quantity] : row.onLine) {
            ModifierPayload p;
            p.modifierId = id;
            p.title = QStringLiteral("M%1").arg(id);
            p.price = 5;
            p.quantity = quantity;
            p.uuid = QStringLiteral("m-%1-%2").arg(++n).arg(id);
            initial << p;
        }
        // Puts the starting entries on the line. These requests are not part of what is checked
        // and are cleared below.
        ASSERT_TRUE(run(store->addModifiersToProduct(initial, uuid)).value.value_or(false));
        TicketProductModel line;
        for (const TicketProductModel& l : linesOf())
            if (l.uuid == uuid) line = l;
        // As many entries as were sent: two of the same modifier have not been merged, which the
        // second row depends on.
        ASSERT_EQ(line.modifiers.size(), row.onLine.size());
        // From here on the record holds what applyModifiers asks for and nothing else.
        clearRequests();
        ToastNotification::dismiss();
        ASSERT_FALSE(runVoid(c.applyModifiers(line, row.chosen)));
        EXPECT_EQ(modifierCalls(), row.calls);
        // Units are summed by modifier id, since the result counts and not over how many entries
        // it is spread.
        QMap<qint64, qint64> units;
        // Held in a variable so that the lines the loop goes through stay alive while it runs.
        const TicketModel backOffice = there(ticket.uuid);
        for (const TicketProductModel& l : backOffice.guests.first().products)
            if (l.uuid == uuid)
                for (const TicketModifierModel& m : l.modifiers) units[m.modifierId] += m.quantity;
        EXPECT_EQ(units, row.after);
        if (row.notice) {
            EXPECT_EQ(ToastNotification::instance().type(), *row.notice);
            EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.modifiersUpdated"));
        } else {
            // A choice that changed nothing gives no notice. The toast was dismissed before the
            // call, so an empty message proves that none came.
            EXPECT_TRUE(ToastNotification::instance().message().isEmpty()) << ToastNotification::instance().message().toStdString();
        }
    }
    ToastNotification::dismiss();
}

TEST_F(OrderStep, AModifierEntryOfTwoIsLoweredAndOfOneRemoved) {
    TicketStepOneController& c = controller();
    QSignalSpy ended(&c, &TicketStepOneController::lineEditEnded);
    const QString uuid = *add(kTea, 1, 40);
    ModifierPayload syrup;
    syrup.modifierId = 21;
    syrup.title = QStringLiteral("Syrup");
    syrup.price = 10;
    syrup.quantity = 2;
    // A uuid chosen here, so the entry can be named in the calls below.
    syrup.uuid = QStringLiteral("syrup-entry");
    ASSERT_TRUE(run(store->addModifiersToProduct({syrup}, uuid)).value.value_or(false));
    // Reads row 1, the line below the guest's header, anew at each call, because the rows change
    // with each edit.
    const auto rowModifiers = [&] { return c.lines()->rows().at(1).data["modifiers"].toList(); };
    ASSERT_EQ(rowModifiers().size(), 1);
    EXPECT_EQ(rowModifiers().first().toMap()["quantity"].toLongLong(), 2);
    EXPECT_EQ(rowModifiers().first().toMap()["uuid"].toString(), "syrup-entry");

    // The same call twice: the first takes the entry from 2 to 1, the second finds 1 and removes
    // the entry.
    c.removeModifier(uuid, QStringLiteral("syrup-entry"));
    settle(ended, 1);
    ASSERT_EQ(there(ticket.uuid).guests.first().products.first().modifiers.size(), 1);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().modifiers.first().quantity, 1);
    c.removeModifier(uuid, QStringLiteral("syrup-entry"));
    settle(ended, 2);
    EXPECT_TRUE(there(ticket.uuid).guests.first().products.first().modifiers.isEmpty());
}

TEST_F(OrderStep, TheModifiersControlOnlyForProductsWithGroups) {
    // The rig's catalogue is left out so that the test decides whether the tea has modifier
    // groups.
    SetCatalogue groups;
    state::ProviderContainer own;
    own.overrideWith(ticketProvider, borrowed(store.get()));
    own.overrideWith(productProvider, borrowed<ProductNotifier>(&groups));
    const QString tea = *add(kTea, 1, 40);
    TicketStepOneController c(own);
    // The product is not in the catalogue yet, so the line offers no modifiers.
    EXPECT_FALSE(c.lines()->rows().at(1).data["hasGroups"].toBool());
    ProductModel withGroups;
    withGroups.id = QString::number(kTea);
    // One group is enough for the control to appear, even without any content.
    withGroups.modifierGroups = QList<ModifierGroupModel>{ModifierGroupModel{}};
    groups.put({withGroups});
    // The row is read again from the running controller: the ticket has not changed, the catalogue
    // has.
    EXPECT_TRUE(c.lines()->rows().at(1).data["hasGroups"].toBool());
    ToastNotification::dismiss();
    groups.put({});  // the product left the catalogue
    EXPECT_FALSE(c.lines()->rows().at(1).data["hasGroups"].toBool());
    // Called for a product without groups, the dialog ends at once with a notice and no error, so
    // this test gets by without a window.
    ASSERT_FALSE(runVoid(c.showEditModifiersDialog(linesOf().first())));
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.noModifiersAvailable"));
    ToastNotification::dismiss();
    Q_UNUSED(tea);
}

// ---- actions ----

TEST_F(OrderStep, TheClientBannerAndItsRemoval) {
    TicketStepOneController& c = controller();
    EXPECT_FALSE(c.hasClient());
    struct Row {
        const char* name;
        ClientModel client;
        QString shown;
    };
    // A missing and an empty surname both leave the name alone, with no blank after it. Tags in a
    // name come through as typed.
    const Row rows[] = {
        {"name and surname", person(7, "Olena", QString("Koval")), "Olena Koval"},
        {"no surname", person(8, "Petro", std::nullopt), "Petro"},
        {"empty surname", person(9, "Ivan", QString("")), "Ivan"},
        {"markup stays text", person(10, "<b>Max</b>", std::nullopt), "<b>Max</b>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The selection is tied to a ticket: the uuid says for whom the customer was picked, and
        // the banner asks for the one of its own ticket.
        clientHolder->selectClient(row.client, ticket.uuid);
        EXPECT_TRUE(c.hasClient());
        EXPECT_EQ(c.clientName(), row.shown);
    }
    // Another ticket's customer selected: this ticket's own one is still shown.
    clientHolder->selectClient(person(11, "Taras", std::nullopt), QStringLiteral("another-ticket"));
    EXPECT_EQ(c.clientName(), "<b>Max</b>");
    // The ticket needs a customer at the back office before the removal can be seen to reach it.
    // The number 10 is the last customer selected in the rows above.
    ASSERT_TRUE(run(store->changeClient(ticket.uuid, 10)).value.value_or(false));
    c.removeClient();
    // The banner is gone as soon as the call returns, before the back office has answered; the
    // next line waits for that.
    EXPECT_FALSE(c.hasClient());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !there(ticket.uuid).clientId.has_value(); }, 20000));
    EXPECT_FALSE(st().currentTicket->clientId.has_value());
}

TEST_F(OrderStep, AddGuestAddsOneAtTheBackOffice) {
    TicketStepOneController& c = controller();
    // The task is run to its end here, so both sides can be compared at once without waiting.
    ASSERT_FALSE(runVoid(c.addGuestToTicket()));
    EXPECT_EQ(there(ticket.uuid).guests.size(), 2);
    EXPECT_EQ(st().currentTicket->guests.size(), 2);
}

TEST_F(OrderStep, NewTicketWithOrWithoutATable) {
    institution.set(allowing(true, false, false));  // dine-in only: no type dialog
    // Table 5 is on the plan and table 7 is not, which separates the label of the plan from the id
    // used in its place.
    floor.labels.insert(5, QStringLiteral("Terrace 5"));
    struct Row {
        const char* name;
        std::optional<qint64> answer;
        bool made;
        std::optional<qint64> tableId;
        std::optional<QString> tableLabel;
        QStringList marks;  // "%uuid" stands for the new ticket's
    };
    // The answer 0 is a skip and makes a ticket without a table, while no answer is a dismissal
    // and makes none. The marks are templates, because the uuid and number of the new ticket are
    // not known until it is made.
    const Row rows[] = {
        {"skip: no table", 0, true, std::nullopt, std::nullopt, {}},
        {"dismissed: no ticket", std::nullopt, false, std::nullopt, std::nullopt, {}},
        {"table 7, not on the plan: its id as label", 7, true, 7, QString("7"), {"occupied 7 %uuid"}},
        {"table 5 on the plan", 5, true, 5, QString("Terrace 5"), {"occupied 5 %uuid"}},
    };
    TicketStepOneController& c = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        floor.marks.clear();
        tableSheet.answers = {row.answer};
        tableSheet.asked.clear();
        // A customer picked for the ticket now open. It has to stay when the sheet is dismissed
        // and must not pass to the new ticket when one is made.
        clientHolder->selectClient(person(7, QStringLiteral("Olena"), std::nullopt), st().currentTicket->uuid);
        const QString before = st().currentTicket->uuid;
        ToastNotification::dismiss();
        ASSERT_FALSE(runVoid(c.showCreateTicketDialog()));
        // Asked once, with skipping allowed. A change of an existing ticket to dine-in asks
        // without that permission.
        EXPECT_EQ(tableSheet.asked, QList<bool>{true});
        const TicketModel now = *st().currentTicket;
        EXPECT_EQ(now.uuid != before, row.made);
        // The dismissed row ends here: the customer is kept, and the toast stays silent as nothing
        // was done.
        if (!row.made) {
            EXPECT_TRUE(c.hasClient());
            EXPECT_TRUE(ToastNotification::instance().message().isEmpty());
            continue;
        }
        EXPECT_FALSE(c.hasClient());
        EXPECT_EQ(now.type, TicketType::IN_THE_INSTITUTION);
        // The id is checked at the back office. The label is checked in the store alone, where the
        // panel reads it.
        EXPECT_EQ(there(now.uuid).tableId, row.tableId);
        EXPECT_EQ(now.tableLabel, row.tableLabel);
        QStringList marks;
        // The placeholder becomes the uuid and the number with a blank between, so the mark reads
        // as the floor plan recorded it. A row without a table expects no mark.
        for (const QString& m : row.marks) marks << QString(m).replace("%uuid", now.uuid + " " + now.number);
        EXPECT_EQ(floor.marks, marks);
        EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
        // The notice names the ticket by its short number and not by the full one.
        EXPECT_EQ(ToastNotification::instance().message(),
                  translate("ticketPanel.ticketCreated", {{"number", TicketUtils::shortNumber(now.number)}}));
    }
    ToastNotification::dismiss();
}

// ---- the empty view ----

TEST_F(OrderStep, TheEmptyViewOffersAllowedTypesAndHandsThemOver) {
    TicketEmptyStateController view(container);
    // A choice can leave by two signals: one with the type alone, the other with a table as well.
    // The third tells that a table choice has ended, whichever way it went.
    QSignalSpy plain(&view, &TicketEmptyStateController::createRequested);
    QSignalSpy withTable(&view, &TicketEmptyStateController::createWithTableRequested);
    QSignalSpy ended(&view, &TicketEmptyStateController::tableChoiceEnded);
    struct Offer {
        const char* name;
        std::optional<SessionInstitution> institution;
        QList<int> types;
    };
    const Offer offers[] = {
        {"only takeaway", allowing(false, true, false), {1}},
        {"none allowed", allowing(false, false, false), {}},
        {"no institution", std::nullopt, {0, 1, 2}},
    };
    for (const Offer& offer : offers) {
        SCOPED_TRACE(offer.name);
        // Changed under the running view, whose buttons are asked for again each time. The last
        // row leaves all three types allowed for the choices below.
        institution.set(offer.institution);
        QList<int> types;
        for (const QVariant& b : view.buttons()) types << b.toMap()["type"].toInt();
        EXPECT_EQ(types, offer.types);
    }
    // Takeaway needs no table, so it is handed over during the call and no wait is needed.
    view.choose(int(TicketType::TAKEAWAY));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain.first().first().toInt(), int(TicketType::TAKEAWAY));

    floor.labels.insert(7, QStringLiteral("Window 7"));
    struct Pick {
        const char* name;
        std::optional<qint64> answer;
        std::optional<QVariantList> handed;
    };
    // Handed over are the type, the table id and its label. A skip gives id 0 with an empty label,
    // and a table that is not on the plan has its id as label.
    const Pick picks[] = {
        {"skip", 0, QVariantList{0, qint64(0), QString()}},
        {"dismissed", std::nullopt, std::nullopt},
        {"table 7", 7, QVariantList{0, qint64(7), QString("Window 7")}},
        {"table 9 unknown to the plan", 9, QVariantList{0, qint64(9), QString("9")}},
    };
    for (const Pick& pick : picks) {
        SCOPED_TRACE(pick.name);
        withTable.clear();
        tableSheet.answers = {pick.answer};
        tableSheet.asked.clear();
        // Taken before the choice, since the spy goes on counting through all the picks.
        const qsizetype before = ended.size();
        view.choose(int(TicketType::IN_THE_INSTITUTION));
        // The end is signalled for a dismissal too, so the test can tell that nothing was handed
        // over instead of waiting for a signal that does not come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() > before; }, 20000));
        EXPECT_EQ(tableSheet.asked, QList<bool>{true});
        if (!pick.handed) {
            EXPECT_TRUE(withTable.isEmpty());
            continue;
        }
        ASSERT_EQ(withTable.size(), 1);
        EXPECT_EQ(withTable.first(), *pick.handed);
    }
    // Still the one from the takeaway: none of the dine-in picks, skipped or not, came out through
    // the plain signal.
    EXPECT_EQ(plain.size(), 1);
}

// A role that may not open tickets is told so at the tap: no table is asked for, nothing is handed over.
TEST_F(OrderStep, TheEmptyViewTellsARoleThatMayNotOpenTickets) {
    TicketEmptyStateController view(container);
    QSignalSpy plain(&view, &TicketEmptyStateController::createRequested);
    QSignalSpy withTable(&view, &TicketEmptyStateController::createWithTableRequested);
    // The role is taken away after the view was made, so the permission has to be read at the tap.
    session.set(sessionOf(false));
    for (const TicketType type : {TicketType::IN_THE_INSTITUTION, TicketType::TAKEAWAY, TicketType::DELIVERY}) {
        SCOPED_TRACE(int(type));
        ToastNotification::dismiss();
        tableSheet.asked.clear();
        view.choose(int(type));
        // The notice may come a moment after the tap. The comparison that follows prints the text
        // found if the wait ran out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ToastNotification::instance().message() == translate("permissions.noManageTicket"); },
                                    kWaitBoundMs));
        EXPECT_EQ(ToastNotification::instance().message(), translate("permissions.noManageTicket"));
        EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
        // The refusal comes before the table sheet, so the cashier is not asked for a table that
        // could not be used.
        EXPECT_TRUE(tableSheet.asked.isEmpty());
    }
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_TRUE(withTable.isEmpty());
    // Puts the permission back and clears the notice once all three types are done.
    session.set(sessionOf(true));
    ToastNotification::dismiss();
}

// ---- the weight sheet ----

TEST(WeightEditSheet, AmountsUnitsAndChips) {
    struct Case {
        const char* name;
        qint64 opening;
        std::function<void(WeightEditSheetController&)> act;
        QString unit;
        QString text;
        qint64 grams;
        bool valid;
    };
    // Makes an action that types the given text. The pointer is copied into it, which is enough
    // because string literals last for the whole program.
    const auto type = [](const char* t) { return [t](WeightEditSheetController& s) { s.setText(t); }; };
    const auto none = [](WeightEditSheetController&) {};
    // From 1000 g the sheet opens in kilograms with three decimals. A comma is read as a decimal
    // point. A change of unit converts what is there: 1.2346 kg is 1234.6 g and becomes 1235. And
    // 0.4 g rounds to 0, which is not a valid amount.
    const Case cases[] = {
        {"999 g opens in grams", 999, none, "g", "999", 999, true},
        {"1000 g opens in kilograms", 1000, none, "kg", "1.000", 1000, true},
        {"0,5 kg is 500 g", 1000, type("0,5"), "kg", "0,5", 500, true},
        {"250 g in kilograms", 250, [](auto& s) { s.selectUnit("kg"); }, "kg", "0.250", 250, true},
        {"1.2346 kg in grams", 1000, [](auto& s) { s.setText("1.2346"); s.selectUnit("g"); }, "g", "1235", 1235, true},
        {"the 1.0kg chip", 1000, [](auto& s) { s.pickQuickAmount("1.0"); }, "kg", "1.0", 1000, true},
        {"the 250g chip", 100, [](auto& s) { s.pickQuickAmount("250"); }, "g", "250", 250, true},
        {"0.4 g would remove the line", 100, type("0.4"), "g", "0.4", 0, false},
        {"not a number", 100, type("abc"), "g", "abc", 0, false},
        {"empty", 100, type(""), "g", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketProductModel line;
        line.title = QStringLiteral("Truffles");
        line.price = 80;
        line.quantity = c.opening;
        line.isWeightGoods = true;
        int saves = 0;
        // A value no weight can have, so a save that was not called cannot be taken for one of 0
        // g.
        qint64 saved = -1;
        WeightEditSheetController sheet;
        // The first callback takes the saved grams. The second is left empty, as this test follows
        // the saves alone.
        sheet.setup(line, [&](qint64 g) { ++saves; saved = g; }, [] {});
        c.act(sheet);
        EXPECT_EQ(sheet.unit(), c.unit);
        EXPECT_EQ(sheet.text(), c.text);
        EXPECT_EQ(sheet.weightInGrams(), c.grams);
        // The price is for 100 g: 500 g at 80 cost 400. An amount that is not valid has 0 grams
        // and so costs 0.
        EXPECT_DOUBLE_EQ(sheet.totalPrice(), double(c.grams) * 80 / 100);
        EXPECT_EQ(sheet.valid(), c.valid);
        // Save, the end of the sheet and the pending events all run before counting, so neither a
        // late save nor a second one is missed. A refused amount must give none.
        sheet.save();
        sheet.sheetClosed();
        QCoreApplication::processEvents();
        EXPECT_EQ(saves, c.valid ? 1 : 0);
        if (c.valid) {
            EXPECT_EQ(saved, c.grams);
        }
    }
    // A leading zero goes when a digit other than zero follows, but stays before a decimal point
    // and in a plain row of zeros.
    EXPECT_EQ(WeightEditSheetController::filterTyped("007"), "7");
    EXPECT_EQ(WeightEditSheetController::filterTyped("0.5"), "0.5");
    EXPECT_EQ(WeightEditSheetController::filterTyped("00"), "00");
}

// ---- the comment field ----

TEST_F(OrderStep, CommentRules) {
    ModernCommentInputController& input = *controller().commentInput();
    QSignalSpy ended(&input, &ModernCommentInputController::saveEnded);
    // Waits for the end of each save. It is signalled as well when there was nothing to send,
    // which the second save below relies on.
    auto save = [&] {
        const qsizetype before = ended.size();
        input.save();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() > before; }, 20000));
    };
    clearRequests();
    input.setText(QStringLiteral("  no onions  "));
    save();
    EXPECT_EQ(there(ticket.uuid).comment.value_or(""), "no onions");
    // The field takes over the trimmed text, so what is shown equals what is stored.
    EXPECT_EQ(input.text(), "no onions");
    EXPECT_FALSE(input.editing());

    clearRequests();
    // A blank at the end is the one difference, and after trimming there is none, so the save ends
    // without a request.
    input.setText(QStringLiteral("no onions "));
    save();
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();

    input.setText(QString());
    save();
    // The fallback text tells an empty comment from none at all: clearing stores an empty text.
    EXPECT_EQ(there(ticket.uuid).comment.value_or("(none)"), "");
    // The record was last cleared before the second save, so the one request in it is the
    // clearing.
    EXPECT_EQ(requests().size(), 1);
}

TEST_F(OrderStep, AFailedCommentKeepsTheTextAndAnotherTicketResetsIt) {
    ModernCommentInputController& input = *controller().commentInput();
    QSignalSpy ended(&input, &ModernCommentInputController::saveEnded);
    // A ticket the back office does not know refuses every edit.
    TicketModel ghost = ticket;
    ghost.uuid = QStringLiteral("ghost-ticket");
    // A stored comment, so the test can tell the text typed from the text last saved.
    ghost.comment = QStringLiteral("old");
    ASSERT_FALSE(runVoid(store->selectTicket(ghost)));
    // The field follows the store as soon as another ticket is selected.
    EXPECT_EQ(input.text(), "old");
    input.setText(QStringLiteral("typed"));
    input.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
    // What the cashier typed stays for another try, while the saved comment remains the old one: a
    // failed save must not look stored.
    EXPECT_EQ(input.text(), "typed");
    EXPECT_EQ(input.savedComment().value_or(""), "old");
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.commentSaveFailed"));
    ToastNotification::dismiss();

    input.setText(QStringLiteral("still typing"));
    // Here the typed text is dropped on purpose, since it belonged to the ticket that was left.
    ASSERT_FALSE(runVoid(store->selectTicket(ticket)));
    EXPECT_EQ(input.text(), ticket.comment.value_or(""));
    EXPECT_FALSE(input.editing());
}

// ---- on screen ----

// The order step in a window of its own, over the rig's store.
class OrderStepScreen : public OrderStep {
protected:
    // Opens a window around the given QML, by default the step with a margin of 8, so the step is
    // 16 narrower than the window. An assertion that fails in here returns to the caller without
    // stopping it, so callers may check HasFatalFailure.
    void show(bool dark, QSize size = {420, 720},
              const QByteArray& body = "TicketStepOne { objectName: \"step\"; anchors.fill: parent; anchors.margins: 8 }") {
        gOrderStepWarnings.clear();
        // In place before the engine is made, so that warnings from loading are gathered too. The
        // handler found here is put back by whoever closes the window.
        previous = qInstallMessageHandler(collectOrderStepWarnings);
        // The controllers made by the QML get no container passed to them and look for this one,
        // so it is set before the component is created.
        setAppContainer(&container);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The engine takes over the provider and deletes it, while the cache stays with the
        // fixture. Set before the component is made, so the first picture asked for finds it.
        if (pictures) view->engine()->addImageProvider(QStringLiteral("cached"), new CachedImageProvider(*pictures));
        installQmlTranslations(*view->engine());
        view->resize(size);
        mirrorLikeTheRootView(*view);
        QQmlComponent component(view->engine());
        // Mode 2 is the dark look and mode 1 the light one. The body goes into the same rectangle,
        // so anchors in it refer to the window's content.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "Component.onCompleted: Theme.setMode(") +
                              (dark ? "2" : "1") + ")\n" + body + " }\n",
                          QUrl(QStringLiteral("qrc:/step_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        // An item made from a component has no visual parent and would not be drawn without this;
        // its size is not taken from the window either.
        root->setParentItem(view->contentItem());
        root->setSize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        // A test that closed its last window itself leaves view empty, and there is nothing to
        // check a second time.
        if (view) hide();
        OrderStep::TearDown();
    }
    // Closes the window shown, checking its warnings, so the next show starts afresh.
    void hide() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(waitFrame(*view));
        // Pictures still on their way end before the cache goes.
        if (pictures) {
            // Hidden pictures count as well, because they too are being fetched.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !anyPictureLoading(); }, 20000)) << "pictures still loading";
        }
        // Items, then the window with its engine, and the handler last, so warnings given during
        // destruction still land in the list.
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        // Drops the messages that contain one of the expected parts. What remains is a warning
        // nobody announced. A part that did not show up is no failure.
        gOrderStepWarnings.removeIf([&](const QString& w) {
            return std::any_of(expectedLogs.cbegin(), expectedLogs.cend(), [&](const QString& part) { return w.contains(part); });
        });
        EXPECT_TRUE(gOrderStepWarnings.isEmpty()) << gOrderStepWarnings.join(u'\n').toStdString();
    }
    QQuickItem* item(const QString& name) const { return find(view->contentItem(), name); }
    // The item once shown and laid out: a grid's cells come when the view worked out aside has
    // been swapped in, and until the window has laid them out they stand one over another, so
    // a tap before that lands on another cell.
    QQuickItem* shownItem(const QString& name) const {
        // Waits for the item and then for the window to settle. On a timeout it returns null,
        // which the tap or the assertion of the caller reports.
        if (QTest::qWaitFor([&] { return item(name) != nullptr; }, kWaitBoundMs)) {
            EXPECT_TRUE(waitStill(*view));
        }
        // Looked up again after the wait, since the view may have been replaced meanwhile and the
        // item found first may be gone.
        return item(name);
    }
    // The controller of the sheet or dialog of that kind open over the window, once it has come in.
    template <class C>
    C* openSheet(int ms = 5000) {
        C* found = nullptr;
        (void)QTest::qWaitFor([&] {
            // Controllers of sheets already closed can still be in the tree, so they are passed
            // over. Null comes back when none opens within the time.
            for (C* c : view->contentItem()->findChildren<C*>())
                if (!c->isClosed()) found = c;
            return found != nullptr;
        }, ms);
        if (found) {
            EXPECT_TRUE(waitStill(*view));  // it has come in
        }
        return found;
    }
    // The controller that the QML made for itself, which is not the one controller() would make.
    // Tests with a window listen to this one.
    TicketStepOneController* stepController() const { return root->findChild<TicketStepOneController*>(); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    void tap(QQuickItem* target) {
        ASSERT_TRUE(target);
        // A mouse click at the middle of the item in window coordinates, so an item lying over it
        // would take the click and the test would notice.
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(waitFrame(*view));  // what the tap changed is laid out
    }
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        // Checked and drawn once nothing moves, so that an item on its way in is not reported as
        // out of place.
        EXPECT_TRUE(waitStill(*view));
        const QStringList faults = screenFaults(*view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        saveScreenshot(*view, name);
    }

    // The home page as the till shows it after a start or a login: the products tab beside the
    // open ticket, pictures through the picture cache (empty, in a folder of its own), prices
    // with the back office's promotions.
    void showHome(QSize size = {1280, 720}, const QByteArray& besides = {}) {
        // Made at the first call and kept by the fixture, so a second home page finds the
        // overrides and the cache in place.
        if (!pictures) {
            pictureFolder = std::make_unique<QTemporaryDir>();
            // Limited in the size of an answer and to the address of the demo back office.
            pictures = std::make_unique<NetworkImageCache>(pictureFolder->path(), config::kMaxAnswerBytes, QList<QUrl>{backoffice.baseUrl()});
            container.overrideWith(promotionsProvider, borrowed<state::StateNotifier<QList<Promotion>>>(promotions.get()));
            // What a tap on a card asks besides: no shift with a filed Z report, any ticket type,
            // the back office for scanned codes.
            container.overrideWith(promotionsApiClientProvider, borrowed(client.get()));
            container.overrideWith(currentShiftProvider,
                                   std::shared_ptr<SessionPart<Shift>>(
                                       std::make_shared<state::ValueNotifier<std::optional<Shift>>>(std::nullopt)));
        }
        // Set before the page is made, so it opens on the products tab.
        container.read(currentTabProvider).set(1);
        show(false, size, "HomeScreen { anchors.fill: parent }\n" + besides);
        // The home's loads landed: a search typed before the products land gives way to them.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return item("category_1") != nullptr && !catalogue->state().isLoading && !catalogue->state().viewPending;
        }, 20000)) << "no catalogue";
    }
    // The home page gone and made again, as a lock and a login do.
    void showHomeAgain() {
        // The page alone is replaced. The window, the engine, the container and the catalogue
        // stay, so whatever a search left in them is still there when the new page comes up.
        root.reset();
        EXPECT_TRUE(waitFrame(*view));
        QQmlComponent component(view->engine());
        // The theme is not set again, as it is kept by the engine and still has the mode given by
        // show().
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                          "HomeScreen { anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/step_host_again.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view->contentItem());
        root->setSize(view->size());
        // The home's loads landed: a search typed before the products land gives way to them.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return item("category_1") != nullptr && !catalogue->state().isLoading && !catalogue->state().viewPending;
        }, 20000)) << "no catalogue";
    }
    void type(const QString& text) {
        // The keys go to whatever has the focus, so a test taps the field first. Each character is
        // narrowed to Latin-1, which suits the plain words typed here.
        for (const QChar c : text) QTest::keyClick(view.get(), c.toLatin1());
    }
    // The items at or under `from` that `wanted` takes, depth first; hidden branches only when
    // `hiddenToo`.
    static QList<QQuickItem*> itemsUnder(QQuickItem* from, const std::function<bool(QQuickItem*)>& wanted,
                                         bool hiddenToo = false) {
        QList<QQuickItem*> found;
        // Held in a std::function because it calls itself. An item comes before its children, and
        // a hidden one is left out with all that is below it.
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!hiddenToo && !at->isVisible()) return;
            if (wanted(at)) found << at;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        // No start item gives an empty list, so callers can pass the result of a lookup that may
        // have failed.
        if (from) walk(from);
        return found;
    }
    // The texts shown inside the item named `name`.
    QStringList textsIn(const QString& name) const {
        QStringList texts;
        // Hidden texts are left out, and an item that is not there gives no texts.
        for (QQuickItem* text : itemsUnder(item(name), [](QQuickItem* at) { return at->inherits("QQuickText"); }))
            texts << text->property("text").toString();
        return texts;
    }
    // The names of the tiles and cards the products grid shows, in name order.
    std::string gridEntries() const {
        QStringList names;
        // The search starts at the grid and goes by the beginnings of names, so the home page's
        // tabs and crumbs are not counted.
        for (QQuickItem* entry : itemsUnder(item("productsGrid"), [](QQuickItem* at) {
                 return at->objectName().startsWith(QLatin1String("category_")) ||
                        at->objectName().startsWith(QLatin1String("product_"));
             }))
            names << entry->objectName();
        // Sorted, so the result does not depend on the order in which the grid made its cells. A
        // test can compare it with one fixed text.
        names.sort();
        return names.join(u' ').toStdString();
    }
    static bool isPicture(QQuickItem* at) { return at->inherits("QQuickImage"); }
    bool anyPictureLoading() const {
        const auto loading = [](QQuickItem* at) { return isPicture(at) && at->property("status").toInt() == 2; };  // Image.Loading
        // Hidden branches are included: a picture that is not shown can still be loading.
        return !itemsUnder(view->contentItem(), loading, true).isEmpty();
    }
    // The picture of the tile or card named `name`.
    QQuickItem* pictureOf(const QString& name) const {
        // Hidden ones are taken too, so a picture is found before it is visible and the test can
        // then wait for it.
        const QList<QQuickItem*> pictures = itemsUnder(item(name), isPicture, true);
        return pictures.isEmpty() ? nullptr : pictures.first();
    }

    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    QtMessageHandler previous = nullptr;
    // Above the cache in this class, so the cache is destroyed before the folder it writes to.
    std::unique_ptr<QTemporaryDir> pictureFolder;
    std::unique_ptr<NetworkImageCache> pictures;
    // Parts of the app's own log lines that a test expects while its window is shown.
    QStringList expectedLogs;
};

TEST_F(OrderStepScreen, TheListInLightAndDark) {
    // Twelve lines that alternate between green tea at 45 and tea at 40, with quantities of 1 to 3
    // in turn. They are more than the window holds.
    for (int i = 0; i < 12; ++i) add(i % 2 ? kTea : kGreenTea, 1 + i % 3, i % 2 ? 40 : 45);
    ASSERT_TRUE(run(store->sendToRunners(ticket.uuid)).value.value_or(false));
    // Added after the send, so one line without a kitchen mark and sold by weight stands among
    // those the kitchen has.
    add(kTruffles, 250, 80, byWeight());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        show(dark);
        ASSERT_TRUE(item("orderLinesList"));
        EXPECT_FALSE(item("orderEmptyView"));
        // The new line was scrolled into view when it came; here the list starts at its top.
        inspect(dark ? "order_list_dark" : "order_list_light");
        // The window is closed by hand in the same order as in hide(): items, window, handler,
        // container. With view empty, TearDown then finds nothing left to close.
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gOrderStepWarnings.isEmpty()) << gOrderStepWarnings.join(u'\n').toStdString();
    }
}

// The shown items of this name under `from`, in tree order.
void collectShown(QQuickItem* from, const QString& name, QList<QQuickItem*>& found) {
    // Adds to the list it is given instead of returning one, so a test can gather items of several
    // names into it. A null start or a hidden branch adds nothing.
    if (!from || !from->isVisible()) return;
    if (from->objectName() == name) found << from;
    for (QQuickItem* child : from->childItems()) collectShown(child, name, found);
}

TEST_F(OrderStepScreen, AModifierRowStartsWithItsSignInTheReadingDirection) {
    // One name in each script, so in both locales one of the two runs against the reading
    // direction. That is where a leading sign could jump to the other end.
    const QString latin = QStringLiteral("Oat milk");
    const QString arabic = QStringLiteral("حليب الشوفان");
    const QString tea = *add(kTea, 1, 40);
    ASSERT_TRUE(run(store->addModifiersToProduct({{201, latin, 15, 1, std::nullopt}, {202, arabic, 12, 1, std::nullopt}}, tea))
                    .value.value_or(false));
    for (const char* locale : {"ar_SA", "en_US"}) {
        SCOPED_TRACE(locale);
        const bool rightToLeft = locale == std::string_view("ar_SA");
        // Switched before the window is made, so the page is laid out in this direction from the
        // start.
        switchLocale(QString::fromUtf8(locale));
        show(false, {420, 400});
        QList<QQuickItem*> rows;
        collectShown(view->contentItem(), QStringLiteral("lineModifier"), rows);
        ASSERT_EQ(rows.size(), 2);
        for (QQuickItem* row : rows) {
            const QString shown = row->property("text").toString();
            SCOPED_TRACE(shown.toStdString());
            // Contains and not equals, which leaves room for what else the row writes around the
            // sign and the name.
            EXPECT_TRUE(shown.contains(QStringLiteral("+ ") + latin) || shown.contains(QStringLiteral("+ ") + arabic));
            // The text alone does not prove where the sign is drawn, so its place is checked too.
            EXPECT_TRUE(signLeads(*row, rightToLeft));
        }
        inspect(QStringLiteral("order_modifiers_") + QString::fromUtf8(locale));
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gOrderStepWarnings.isEmpty()) << gOrderStepWarnings.join(u'\n').toStdString();
    }
    // The locale belongs to the whole program, so the tests that follow get the default back.
    switchLocale(kFallbackLocale);
}

// A line with modifiers at the widths the panel takes: the controls beside the details only
// where the details keep their room, so no modifier loses its name and the total stays whole.
TEST_F(OrderStepScreen, ALinesModifiersAndTotalKeepTheirRoomAtEveryPanelWidth) {
    const QString tea = *add(kTea, 2, 65);
    ASSERT_TRUE(run(store->addModifiersToProduct({{201, QStringLiteral("Regular milk"), 0, 1, std::nullopt},
                                                  {202, QStringLiteral("Vanilla syrup"), 15, 1, std::nullopt}},
                                                 tea))
                    .value.value_or(false));
    // The widths are those of the line itself. Up to 380 the controls are expected below the
    // details, and from 509 on beside them.
    const struct Row {
        const char* name;
        int lineWidth;
        bool beside;
    } rows[] = {
        {"the drawer of a small phone", 306, false},
        {"the panel of a tablet", 320, false},
        {"the panel of a desk", 380, false},
        {"the drawer of a large phone", 509, true},
        {"a wide panel", 700, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The step's margins take 8 on each side, so a window of 322 gives a line of 306. The
        // check below makes sure of it before anything is measured.
        show(false, {row.lineWidth + 16, 720});
        QQuickItem* line = item("orderLine_" + tea);
        ASSERT_TRUE(line);
        ASSERT_NEAR(line->width(), row.lineWidth, 1);
        EXPECT_EQ(line->property("wide").toBool(), row.beside);
        const QRectF inLine(0, 0, line->width(), line->height());
        // Gives the rectangle of a part in the line's own coordinates, so parts at different
        // depths of the tree can be compared.
        const auto rectOf = [&](QQuickItem* part) { return part->mapRectToItem(line, QRectF(0, 0, part->width(), part->height())); };
        QList<QQuickItem*> texts;
        // The modifiers are gathered and counted first. The title and the amount then join the
        // same list, so one loop checks all the details.
        collectShown(line, QStringLiteral("lineModifier"), texts);
        ASSERT_EQ(texts.size(), 2);
        collectShown(line, QStringLiteral("lineTitle"), texts);
        collectShown(line, QStringLiteral("lineAmount"), texts);
        for (QQuickItem* text : texts) {
            SCOPED_TRACE(text->property("text").toString().toStdString());
            // Two ways to lose text: cut with dots, or squeezed into less width than it asks for.
            EXPECT_FALSE(text->property("truncated").toBool());
            EXPECT_GE(text->width(), text->property("implicitWidth").toReal());
        }
        QQuickItem* total = item("lineTotal");
        ASSERT_TRUE(total);
        EXPECT_TRUE(inLine.contains(rectOf(total)));
        EXPECT_GE(total->width(), total->property("implicitWidth").toReal());
        // The stepper never lies over the details.
        QQuickItem* stepper = item("lineDecrease");
        ASSERT_TRUE(stepper);
        // The minus button stands for the stepper; it must share no space with the title, the
        // amount or a modifier.
        const QRectF controls = rectOf(stepper);
        for (QQuickItem* text : texts)
            EXPECT_FALSE(controls.intersects(rectOf(text)));
        inspect(QStringLiteral("order_line_modifiers_%1").arg(row.lineWidth));
        hide();
    }
}

// Modifiers are a line of small text each under their line's title, so a line with two stays
// close to the height of a plain one, at the widths of the desk's panel and the phone's drawer.
TEST_F(OrderStepScreen, ModifiersAreCompactTextUnderTheirLine) {
    // A line without modifiers, as the measure for the height of the other one.
    const QString plain = *add(kGreenTea, 1, 45);
    const QString tea = *add(kTea, 2, 65);
    ASSERT_TRUE(run(store->addModifiersToProduct({{201, QStringLiteral("Regular milk"), 0, 1, std::nullopt},
                                                  {202, QStringLiteral("Vanilla syrup"), 15, 1, std::nullopt}},
                                                 tea))
                    .value.value_or(false));
    const struct Row {
        const char* name;
        int lineWidth;
    } rows[] = {{"the drawer of a small phone", 306}, {"the panel of a desk", 364}, {"a wide panel", 700}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show(false, {row.lineWidth + 16, 720});
        QQuickItem* line = item("orderLine_" + tea);
        QQuickItem* plainLine = item("orderLine_" + plain);
        ASSERT_TRUE(line && plainLine);
        const auto rectOf = [&](QQuickItem* part) { return part->mapRectToItem(line, QRectF(0, 0, part->width(), part->height())); };
        QList<QQuickItem*> titles;
        collectShown(line, QStringLiteral("lineTitle"), titles);
        ASSERT_EQ(titles.size(), 1);
        QList<QQuickItem*> modifiers;
        collectShown(line, QStringLiteral("lineModifier"), modifiers);
        ASSERT_EQ(modifiers.size(), 2);
        const QRectF inLine(0, 0, line->width(), line->height());
        for (QQuickItem* modifier : modifiers) {
            SCOPED_TRACE(modifier->property("text").toString().toStdString());
            // Below the title and not beside it, while still inside the line's own rectangle.
            EXPECT_GE(rectOf(modifier).top(), rectOf(titles.first()).bottom());
            EXPECT_TRUE(inLine.contains(rectOf(modifier)));
            // The height of one line of small text; a modifier that wrapped or carried a button
            // would be taller.
            EXPECT_LE(rectOf(modifier).height(), 20);
        }
        // No control of its own per modifier.
        EXPECT_TRUE(itemsUnder(line, [](QQuickItem* at) { return at->objectName().startsWith(QLatin1String("modifierRemove_")); })
                        .isEmpty());
        // Two modifiers may add 20 each, so at most 40 over the plain line, whatever the plain
        // height is at this width.
        EXPECT_LE(line->height() - plainLine->height(), 2 * 20);
        inspect(QStringLiteral("order_line_compact_modifiers_%1").arg(row.lineWidth));
        hide();
    }
}

// A line of a thousand modifiers keeps a few lines' height in the order list: only the modifiers
// in sight are made, and the last is reached by scrolling within the line.
TEST_F(OrderStepScreen, ALineOfAThousandModifiersMakesOnlyThoseInSight) {
    constexpr int kModifiers = int(bounds::kLineModifiers);
    const QString tea = *add(kTea, 1, 40);
    QList<ModifierPayload> many;
    // Sent in one call and without uuids. The ids start at 2000, clear of the products and
    // modifiers of the demo data.
    for (int k = 0; k < kModifiers; ++k) many << ModifierPayload{2000 + k, QStringLiteral("Extra %1").arg(k), 1, 1, std::nullopt};
    ASSERT_TRUE(run(store->addModifiersToProduct(many, tea)).value.value_or(false));
    for (const QSize size : {QSize(436, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        show(false, size);
        QQuickItem* line = item("orderLine_" + tea);
        ASSERT_TRUE(line);
        // Counts the rows that exist, in sight or not: a list that made them all would have one
        // for each modifier of the bound.
        EXPECT_LT(test::madeUnder(line, QStringLiteral("lineModifierRow_")), 80) << "modifiers made for one line";
        EXPECT_LT(line->height(), 240) << "the line grows with its modifiers";
        // Looked for inside this line. Its absence means that the modifiers are not in a view that
        // can scroll.
        QQuickItem* modifiers = find(line, QStringLiteral("lineModifierList"));
        ASSERT_TRUE(modifiers) << "no list view";
        EXPECT_TRUE(test::makesOnlyRowsInSight(modifiers, 80));
        inspect(QStringLiteral("order_line_1000_modifiers_%1").arg(size.width()));
        hide();
    }
}

// The panel of a 1280 x 800 desk: a line added to the first of two guests, whose lines run past
// the list's end, is scrolled into view, wherever it lands in the list.
TEST_F(OrderStepScreen, TheLastAddedLineIsInViewWhereverItLands) {
    // Five lines for the first guest and six for the second, so the end of the first guest's lines
    // lies in the middle of the list and not at its bottom.
    for (const qint64 id : {101, 102, 103, 111, 112}) add(id, 1, 50);
    store->setCurrentGuest(addedGuest());
    for (const qint64 id : {121, 111, 112, 101, 102, 103}) add(id, 1, 50);
    show(false, {380, 560});
    QQuickItem* list = item("orderLinesList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitStill(*view));
    // Back to the top, so the place where the list stands before the first addition is known.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(waitFrame(*view));
    // Tapping the header makes the first guest current, so the next lines are added in the middle
    // of the list.
    tap(item("guestTap_1"));
    ASSERT_EQ(st().currentGuest->uuid, st().currentTicket->guests.first().uuid);
    const struct {
        const char* name;
        qint64 product;
    } adds[] = {{"to the first guest", 122}, {"again to the first guest", 103}};
    for (const auto& a : adds) {
        SCOPED_TRACE(a.name);
        const std::optional<QString> added = add(a.product, 1, 55);
        ASSERT_TRUE(added);
        // The scroll's run: the line comes into view, and the list stops.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Looked up at each try, because the list makes a row when it comes near the view and
            // there may be none at first.
            QQuickItem* at = item("orderLine_" + *added);
            return at && list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                             .contains(at->mapRectToScene(QRectF(0, 0, at->width(), at->height())));
        }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(*view));
        QQuickItem* line = item("orderLine_" + *added);
        ASSERT_TRUE(line) << "the added line is not drawn";
        // Compared once more at rest: the line could have passed through the view while the list
        // was moving and ended outside it.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF drawn = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
        EXPECT_TRUE(shown.contains(drawn)) << "line " << drawn.top() << "-" << drawn.bottom() << " list " << shown.top() << "-"
                                           << shown.bottom();
    }
    inspect("order_list_added_to_first_guest");
}

TEST_F(OrderStepScreen, TheWeightSheetChangesTheLineAtTheBackOffice) {
    const QString truffles = *add(kTruffles, 250, 80, byWeight());
    show(false);
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
    ASSERT_TRUE(waitStill(*view));
    tap(item("lineIncrease"));  // a weight line opens the sheet instead of stepping
    QQuickItem* input = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (input = item("weightEditInput")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(*view));  // the sheet's entry
    // The line has 250 g, which is below 1000, so the sheet opens in grams.
    EXPECT_EQ(input->property("text").toString(), "250");
    // The quick amount replaces the text: 500 g at 80 for 100 g make the 400 expected in the
    // total.
    tap(item("weightEditQuick_500"));
    EXPECT_EQ(item("weightEditTotal")->property("text").toString(), toCurrency(400));
    inspect("order_weight_sheet");
    tap(item("weightEditSave"));
    settle(ended);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 500);
    // The saved weight changed the line in place: the row the controller shows is still that of
    // the first line in the store.
    EXPECT_EQ(linesOf().first().uuid, c->lines()->rows().at(1).data["uuid"].toString());
    Q_UNUSED(truffles);
}

TEST_F(OrderStepScreen, AnAddedLineIsScrolledIntoViewAndHeadersAnswerTaps) {
    for (const qint64 id : {101, 102, 103, 111, 112, 121}) add(id, 1, 50);
    const TicketGuestModel second = addedGuest();  // empty, so it carries the delete mark
    // Low enough for six lines and two headers to run past the end, which the check of atYEnd
    // below confirms.
    show(false, {340, 420});
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QQuickItem* list = item("orderLinesList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitStill(*view));
    EXPECT_FALSE(list->property("atYEnd").toBool());
    inspect("order_list_narrow");

    QSignalSpy deletes(c, &TicketStepOneController::deleteGuestRequested);
    // The second header is out of sight at the start, and the list makes rows near the view, so it
    // is brought in before the tap.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");  // to the second guest
    ASSERT_TRUE(waitFrame(*view));
    tap(item("guestDelete_2"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().first().toString(), second.uuid);
    // The first guest has lines, so its header offers no deletion.
    EXPECT_FALSE(item("guestDelete_1"));

    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(waitFrame(*view));
    tap(item("guestTap_1"));
    EXPECT_EQ(st().currentGuest->uuid, st().currentTicket->guests.first().uuid);

    // A new line on the last guest: the list runs to its end. (One on an earlier guest is shown
    // where it lands: TheLastAddedLineIsInViewWhereverItLands.)
    store->setCurrentGuest(*std::find_if(st().currentTicket->guests.cbegin(), st().currentTicket->guests.cend(),
                                         [&](const TicketGuestModel& g) { return g.uuid == second.uuid; }));
    // The second guest is last in the ticket, so this line becomes the last row and bringing it
    // into view means going to the end.
    add(122, 1, 55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("atYEnd").toBool(); }, 20000));
    // Rows that grow once it has got there (the kitchen marks) leave the list at its end.
    ASSERT_TRUE(waitStill(*view));
    // The send gives the rows a mark and so makes them taller while the list stands at its end.
    ASSERT_TRUE(run(store->sendToRunners(ticket.uuid)).value.value_or(false));
    // Every line marked as with the kitchen (guest rows carry no mark), then drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto rows = c->lines()->rows();
        return std::all_of(rows.cbegin(), rows.cend(), [](const auto& r) {
            const QString kitchen = r.data["kitchen"].toString();
            return kitchen.isEmpty() || kitchen == QLatin1String("full");
        });
    }, 20000));
    ASSERT_TRUE(waitStill(*view));
    EXPECT_TRUE(list->property("atYEnd").toBool());
    inspect("order_list_kitchen_marks_at_end");
    // A quantity change leaves the list where it is.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(waitFrame(*view));
    // Taken at rest after the jump to the top, and compared exactly after the change: even a small
    // scroll would show.
    const qreal top = list->property("contentY").toReal();
    ASSERT_TRUE(change(2, linesOf().first().uuid));
    // The change is drawn and the list still: a scroll it started would have run.
    ASSERT_TRUE(waitStill(*view));
    EXPECT_EQ(list->property("contentY").toReal(), top);
}

// The home page with an open ticket: the panel beside the products on a desk, on the leading
// side; on a phone the products with the ticket's lines and total in a strip that opens the
// panel in a drawer from the end.
TEST_F(OrderStepScreen, TheHomePageShowsTheOpenTicketAndTheProductsAtEveryWidth) {
    const QString tea = *add(kTea, 1, 40);
    const struct {
        QSize size;
        bool beside;
    } rows[] = {{{1280, 720}, true}, {{800, 600}, true}, {{600, 720}, true}, {{400, 720}, false}, {{360, 740}, false}};
    // The panel stands beside the products from 600 on; at 400 and 360 it moves into the drawer.
    // The two middle sizes keep the change pinned between 400 and 600.
    for (const auto& row : rows) {
        const QString name = QStringLiteral("order_home_%1").arg(row.size.width());
        SCOPED_TRACE(name.toStdString());
        showHome(row.size);
        ASSERT_FALSE(HasFatalFailure());
        QQuickItem* products = item("homeTabView");
        ASSERT_TRUE(products);
        if (row.beside) {
            // The ticket panel in the slot beside the content, its order step showing the ticket.
            QQuickItem* panel = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = item("ticketPanel")) != nullptr; }, 20000));
            EXPECT_FALSE(panel->property("isOverlay").toBool());
            // The right edge of the panel lies at or before the left edge of the products, with
            // one pixel allowed for rounding.
            EXPECT_LE(panel->mapToScene({panel->width(), 0}).x(), products->mapToScene({0, 0}).x() + 1);
            // The panel is made beside the first frame.
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("orderLine_" + tea) != nullptr; }, 20000));
            EXPECT_TRUE(item("ticketStepOne"));
            // A panel that is part of the page has nothing to close, and the strip with the total
            // would say the same thing twice.
            EXPECT_FALSE(item("ticketPanelClose"));
            EXPECT_FALSE(item("homeSummary"));
            inspect(name);
        } else {
            QQuickItem* summary = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (summary = item("homeSummary")) != nullptr; }, 20000));
            // The strip shows the ticket's total while the panel itself has not been made.
            EXPECT_EQ(item("homeSummaryTotal")->property("text").toString(), toCurrency(40));
            EXPECT_FALSE(item("ticketPanel"));
            inspect(name + "_products");

            tap(summary);
            QQuickItem* panel = nullptr;
            // The item can exist before the drawer has given it any width, so both are waited for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = item("ticketPanel")) != nullptr && panel->width() > 0; }, 20000));
            ASSERT_TRUE(waitStill(*view));  // the drawer slides in
            EXPECT_TRUE(panel->property("isOverlay").toBool());
            // The drawer takes 85 % of the window: 340 of 400 and 306 of 360.
            EXPECT_NEAR(panel->width(), row.size.width() * 0.85, 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("orderLine_" + tea) != nullptr; }, 20000));
            inspect(name + "_ticket");
            // The panel's close button closes the drawer.
            tap(item("ticketPanelClose"));
            // The item disappears once the drawer has slid out, so this is waited for and not read
            // at once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !item("ticketPanel"); }, 20000));
        }
        hide();
    }
    // The interim notice of the slot is gone with its text.
    EXPECT_EQ(translate("home.paymentNotYet"), QStringLiteral("home.paymentNotYet"));
}

// The controls at or under `from` as a finger meets them: buttons, drop-downs and text fields
// that are shown and enabled; a control inside another counts with the outer one.
QList<QQuickItem*> controlsUnder(QQuickItem* from) {
    QList<QQuickItem*> found;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        // Something invisible, fully transparent or without size cannot be tapped, and the branch
        // below it is not searched.
        if (!at->isVisible() || at->opacity() <= 0 || at->width() <= 0 || at->height() <= 0) return;
        if (at->isEnabled() && (at->inherits("QQuickAbstractButton") || at->inherits("QQuickComboBox") ||
                                at->inherits("QQuickTextField"))) {
            found << at;
            // The walk stops at a control, so what lies inside it is not counted again.
            return;
        }
        for (QQuickItem* child : at->childItems()) walk(child);
    };
    if (from) walk(from);
    return found;
}

QString nameOf(QQuickItem* at) {
    // For the failure texts: a control without a name is at least told by its class.
    return at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : at->objectName();
}

QRectF sceneRect(QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); }

// The part of the item that shows past its clipping ancestors.
QRectF shownRect(QQuickItem* at) {
    QRectF shown = sceneRect(at);
    // Cut down by each clipping ancestor in turn. A row scrolled out of its list ends up with an
    // empty rectangle and so cannot overlap anything.
    for (QQuickItem* up = at->parentItem(); up; up = up->parentItem())
        if (up->clip()) shown &= sceneRect(up);
    return shown;
}

// A text item that shows words, not an icon's glyph.
bool showsWords(QQuickItem* at) {
    // Icons are drawn as text in an icon font, so they are told apart by the font family. Without
    // this, every icon button would seem to have a label.
    return at->inherits("QQuickText") && !at->property("text").toString().trimmed().isEmpty() &&
           !at->property("font").value<QFont>().family().contains(QLatin1String("Material"));
}

// Pairs of those controls under `area` whose rectangles share more than a pixel each way; a
// control set wholly inside a larger one (a card's own button) is meant to lie there.
QStringList overlappingControls(QQuickItem* area) {
    QStringList faults;
    const QList<QQuickItem*> controls = controlsUnder(area);
    // Each pair is looked at once, as the inner loop starts behind the outer index.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QRectF a = shownRect(controls[i]);
            const QRectF b = shownRect(controls[j]);
            if (a.isEmpty() || b.isEmpty()) continue;
            const QRectF shared = a.intersected(b);
            // Neighbours that touch share at most a pixel in one direction and pass. Two controls
            // sharing 10 by 1 pass as well, while 10 by 2 is a fault unless one contains the
            // other.
            if (shared.width() <= 1 || shared.height() <= 1 || a.contains(b) || b.contains(a)) continue;
            faults << nameOf(controls[i]) + " over " + nameOf(controls[j]);
        }
    return faults;
}

// A QML expression read in the item's own scope, as `Accessible.name` or `ToolTip.text`.
QString readInScope(QQuickItem* at, const QString& expression) {
    // Attached properties are resolved through the item's own context, where its imports are
    // known; an item made without QML has none and gives an empty text.
    QQmlContext* context = qmlContext(at);
    if (!context) return {};
    QQmlExpression read(context, at, expression);
    const QVariant value = read.evaluate();
    // An expression that fails reads as empty, so the caller counts it as a missing name.
    return read.hasError() ? QString() : value.toString();
}

// Buttons under `area` that draw no text of their own and are neither read out nor explained by
// a tool tip.
QStringList unnamedIconButtons(QQuickItem* area) {
    QStringList faults;
    for (QQuickItem* control : controlsUnder(area)) {
        // Drop-downs and text fields are left out: the rule is about buttons that show nothing but
        // an icon.
        if (!control->inherits("QQuickAbstractButton")) continue;
        bool drawsText = false;
        // Looks through the whole button for a visible text with words in it, at any depth.
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible()) return;
            if (showsWords(at)) drawsText = true;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(control);
        if (drawsText) continue;
        // Either one is enough: a name read out or a tool tip. A button with neither is listed.
        if (readInScope(control, QStringLiteral("Accessible.name")).isEmpty() &&
            readInScope(control, QStringLiteral("ToolTip.text")).isEmpty())
            faults << nameOf(control);
    }
    return faults;
}

// A tap on a line's modifiers opens a sheet of them, each with a control: one of two or more
// comes off, a single one goes; the sheet and the drawn line follow, and the sheet closes with
// the last. At a desk's width and a small phone's.
TEST_F(OrderStepScreen, ALinesModifiersSheetTakesThemOff) {
    // Each screen takes its own product, as both lines end up on the same ticket.
    const struct {
        const char* name;
        QSize size;
        qint64 product;
    } screens[] = {{"a desk", {1280, 800}, kTea}, {"a small phone", {360, 720}, kGreenTea}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        const QString tea = *add(screen.product, 1, 65);
        // The milk has one unit and the syrup two, so the steps below cover lowering a count,
        // removing an entry and removing the last one.
        ASSERT_TRUE(run(store->addModifiersToProduct({{201, QStringLiteral("Regular milk"), 0, 1, std::nullopt},
                                                      {202, QStringLiteral("Vanilla syrup"), 15, 2, std::nullopt}},
                                                     tea))
                        .value.value_or(false));
        // The line's modifiers at the back office: "id quantity", in id order.
        const auto leftThere = [&] {
            QStringList left;
            const TicketModel now = there(ticket.uuid);
            for (const TicketProductModel& line : now.guests.first().products)
                if (line.uuid == tea)
                    for (const TicketModifierModel& m : line.modifiers) left << QStringLiteral("%1 %2").arg(m.modifierId).arg(m.quantity);
            // Sorted as text, which for these ids puts 201 before 202, so the result can be
            // compared with one string.
            left.sort();
            return left.join(u',').toStdString();
        };
        // The modifiers were added without uuids, so the ones they got are read from the store.
        // The buttons in the sheet are named after them.
        QString milk, syrup;
        for (const TicketProductModel& line : linesOf())
            if (line.uuid == tea)
                for (const TicketModifierModel& m : line.modifiers) (m.modifierId == 201 ? milk : syrup) = m.uuid;
        ASSERT_FALSE(milk.isEmpty() || syrup.isEmpty());
        show(false, screen.size);
        auto* c = stepController();
        ASSERT_TRUE(c);
        QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
        QQuickItem* opener = nullptr;
        ASSERT_TRUE(item("orderLine_" + tea));
        // Looked for under this line, since the line of the round before may be in the list as
        // well.
        opener = find(item("orderLine_" + tea), QStringLiteral("lineModifiersOpen"));
        ASSERT_TRUE(opener) << "the line's modifiers take no tap";
        // The opener is an area over small text, so it needs a spoken name of its own.
        EXPECT_FALSE(readInScope(opener, QStringLiteral("Accessible.name")).isEmpty());
        tap(opener);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("lineModifiersRows") != nullptr; }, 20000)) << "no sheet";
        ASSERT_TRUE(waitStill(*view));  // the sheet's entry
        const QString listed = textsIn("lineModifiersRows").join(u'|');
        EXPECT_TRUE(listed.contains("Regular milk")) << listed.toStdString();
        EXPECT_TRUE(listed.contains("Vanilla syrup")) << listed.toStdString();
        EXPECT_TRUE(unnamedIconButtons(item("lineModifiersRows")).isEmpty());
        inspect(QStringLiteral("order_line_modifiers_sheet_%1").arg(screen.size.width()));

        // The steps build on each other: syrup from 2 to 1 leaves both lines drawn, then the milk
        // goes, then the last unit of syrup.
        const struct {
            const char* name;
            QString tapped;
            std::string left;
            qsizetype drawn;
        } steps[] = {
            {"two of the syrup come down to one", syrup, "201 1,202 1", 2},
            {"the milk goes", milk, "202 1", 1},
            {"the last goes", syrup, "", 0},
        };
        // The spy counts on through all the steps, so each one waits for one signal more than the
        // step before.
        int edits = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            tap(item("modifierRemove_" + step.tapped));
            settle(ended, ++edits);
            EXPECT_EQ(leftThere(), step.left);
            // The back office has answered by now; the drawn line may follow a little later.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                QList<QQuickItem*> shown;
                collectShown(item("orderLine_" + tea), QStringLiteral("lineModifier"), shown);
                return shown.size() == step.drawn;
            }, kWaitBoundMs));
            ASSERT_TRUE(waitFrame(*view));
            // Gathered again after the wait so that a failure can print the texts that are left.
            QList<QQuickItem*> drawn;
            collectShown(item("orderLine_" + tea), QStringLiteral("lineModifier"), drawn);
            QStringList drawnTexts;
            for (QQuickItem* text : drawn) drawnTexts << text->property("text").toString();
            EXPECT_EQ(drawn.size(), step.drawn) << drawnTexts.join(u'|').toStdString();
            if (step.drawn > 0) {
                // The sheet follows the line: the milk is listed while both modifiers are there
                // and gone once one is left. After the last one there is no sheet to read.
                EXPECT_EQ(textsIn("lineModifiersRows").join(u'|').contains("Regular milk"), step.drawn == 2);
            }
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return item("lineModifiersRows") == nullptr; }, 20000)) << "the sheet stays open";
        hide();
    }
}

// The home page of a 360 px phone: the products with their way down the categories, the ticket
// in its drawer, a notice over each. Every control keeps its label (or, for an icon, its tool
// tip and spoken name), no two lie over each other, the current category stays in sight and a
// notice keeps clear of the bottom bar and the ticket's total.
TEST_F(OrderStepScreen, AtPhoneWidthEveryControlIsNamedAndNothingOverlaps) {
    add(kTea, 1, 40);
    // The host for notices is added beside the page, so that they are drawn in this window.
    showHome({360, 740}, "ToastHost {}");
    ASSERT_FALSE(HasFatalFailure());
    // Two steps down the categories, so the row of crumbs has a way to show that is longer than
    // the phone is wide.
    tap(shownItem("category_1"));
    tap(shownItem("category_3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("product_111") != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(*view));
    {
        SCOPED_TRACE("the products");
        // The last crumb, where the cashier is, whole inside the window and the crumbs' row.
        QList<QQuickItem*> crumbs;
        collectShown(view->contentItem(), QStringLiteral("breadcrumb_1"), crumbs);
        ASSERT_EQ(crumbs.size(), 1);
        QQuickItem* row = item("breadcrumbRow");
        ASSERT_TRUE(row);
        const QRectF crumb = sceneRect(crumbs.first());
        // One pixel is allowed on each side for rounding. The text printed on a failure gives the
        // edges of both.
        EXPECT_TRUE(sceneRect(row).adjusted(-1, -1, 1, 1).contains(crumb))
            << crumb.left() << "-" << crumb.right() << " in " << sceneRect(row).left() << "-" << sceneRect(row).right();
        EXPECT_FALSE(crumbs.first()->property("text").toString().isEmpty());
        // No crumb is cut at the row's start: those that do not fit fold into "…".
        EXPECT_LE(row->property("contentWidth").toDouble(), row->width() + 1);
        EXPECT_TRUE(item("breadcrumbFolded")) << "the way is longer than a phone's row";
        EXPECT_TRUE(overlappingControls(item("homeScreen")).isEmpty()) << overlappingControls(item("homeScreen")).join(u'\n').toStdString();
        EXPECT_TRUE(unnamedIconButtons(item("homeScreen")).isEmpty()) << unnamedIconButtons(item("homeScreen")).join(u'\n').toStdString();
        ToastNotification::info(QStringLiteral("A notice of two lines at most, long enough to take the window's width"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return item("toast"); }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(*view));  // the notice's entry
        QQuickItem* toast = item("toast");
        ASSERT_TRUE(toast);
        // The bar and the strip with the total lie at the bottom, where the notice comes in as
        // well.
        for (const char* kept : {"homeBottomBar", "homeSummary"}) {
            SCOPED_TRACE(kept);
            ASSERT_TRUE(item(QString::fromLatin1(kept)));
            EXPECT_FALSE(sceneRect(toast).intersects(sceneRect(item(QString::fromLatin1(kept)))));
        }
        inspect("order_phone_360_products");
        // Cleared before the drawer is opened, so the notice checked there is the new one.
        ToastNotification::dismiss();
    }
    {
        SCOPED_TRACE("the ticket's drawer");
        tap(item("homeSummary"));
        QQuickItem* panel = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = item("ticketPanel")) != nullptr && panel->width() > 0; }, 20000));
        // The panel's content is made after the panel itself, so the footer is waited for before
        // anything is measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("orderFooter") != nullptr; }, 20000));
        ASSERT_TRUE(waitStill(*view));  // the drawer slides in
        EXPECT_TRUE(overlappingControls(panel).isEmpty()) << overlappingControls(panel).join(u'\n').toStdString();
        EXPECT_TRUE(unnamedIconButtons(panel).isEmpty()) << unnamedIconButtons(panel).join(u'\n').toStdString();
        // The type chips, the actions and the kitchen send say what they do.
        QList<QQuickItem*> labelled =
            itemsUnder(panel, [](QQuickItem* at) { return at->objectName().startsWith(QLatin1String("typeChip_")); });
        // The number of chips depends on the institution, so at least two are asked for, which
        // guards against a search that found none.
        EXPECT_GE(labelled.size(), 2);
        // A name that is not found puts a null into the list, and the loop stops the test at it.
        for (const char* name : {"clientChip", "addGuestChip", "newTicketChip", "orderFooterKitchen"}) labelled << item(QString::fromLatin1(name));
        for (QQuickItem* control : labelled) {
            ASSERT_TRUE(control);
            SCOPED_TRACE(control->objectName().toStdString());
            QStringList texts;
            // Texts in the icon font do not count here, so a chip reduced to its icon fails.
            for (QQuickItem* text : itemsUnder(control, showsWords)) texts << text->property("text").toString();
            EXPECT_FALSE(texts.isEmpty()) << "an icon without its label";
        }
        ToastNotification::info(QStringLiteral("A notice of two lines at most, long enough to take the window's width"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return item("toast"); }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(*view));  // the notice's entry
        QQuickItem* toast = item("toast");
        ASSERT_TRUE(toast);
        // In the drawer the total and the kitchen button are in the footer, so that is what has to
        // stay clear.
        EXPECT_FALSE(sceneRect(toast).intersects(sceneRect(item("orderFooter"))))
            << sceneRect(toast).top() << "-" << sceneRect(toast).bottom() << " footer from " << sceneRect(item("orderFooter")).top();
        inspect("order_phone_360_ticket");
        ToastNotification::dismiss();
    }
}

// ---- the products tab on the home page, over the demo catalogue ----

// The first screen after a start: nothing was fetched ahead, yet every root tile shows its
// picture (a coloured disc from the back office) once it has arrived.
TEST_F(OrderStepScreen, TheRootTilesShowTheirPicturesOnceTheyArrive) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    // The colour each disc should have, so a tile that shows another tile's picture fails as well
    // as an empty one.
    const QList<std::pair<QString, QColor>> tiles = {
        {"category_1", QColor("#8D6E63")}, {"category_4", QColor("#F9A825")}, {"category_5", QColor("#AD1457")}};
    for (const auto& [tile, colour] : tiles) {
        SCOPED_TRACE(tile.toStdString());
        // Found whether shown or not, since the picture may still be on its way at this point.
        QQuickItem* picture = pictureOf(tile);
        ASSERT_TRUE(picture);
        const auto ready = [&] { return picture->property("status").toInt() == 1; };  // Image.Ready
        EXPECT_TRUE(QTest::qWaitFor(ready, 20000)) << "status " << picture->property("status").toInt();
        ASSERT_TRUE(waitFrame(*view));
        // The middle of the disc is one plain colour, well away from its edge.
        const QPoint centre = picture->mapToScene({picture->width() / 2, picture->height() / 2}).toPoint();
        const QColor shown = view->grabWindow().pixelColor(centre);
        // The differences of the three channels are added up and must stay under 24 in all, which
        // allows for scaling and compression but not for another colour.
        EXPECT_LT(std::abs(shown.red() - colour.red()) + std::abs(shown.green() - colour.green()) +
                      std::abs(shown.blue() - colour.blue()), 24)
            << shown.name().toStdString();
    }
    inspect("order_home_pictures");
}

// The card shows the catalogue price in every view, with a promotion running and a ticket
// open; the line added from it gets the promotion price.
TEST_F(OrderStepScreen, ProductCardsShowTheCataloguePriceInEveryView) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    tap(shownItem("category_1"));
    tap(shownItem("category_3"));
    ASSERT_TRUE(shownItem("product_111"));
    tap(shownItem("product_111"));  // black tea, 10 % off tea
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesOf().isEmpty(); }, 20000)) << "no line added";
    EXPECT_EQ(linesOf().first().productId, kTea);
    // The line gets the promotion's price, 40 less 10 %, which is 36, and the card must go on
    // showing 40.
    EXPECT_DOUBLE_EQ(linesOf().first().price, 36);

    const QString listed = toCurrency(40);  // the catalogue price
    // Gives the expected price if the card shows it, and otherwise all the texts on the card, so
    // that a failed comparison says what was there.
    const auto shownPrice = [&] {
        (void)QTest::qWaitFor([&] { return textsIn("product_111").contains(listed); }, kWaitBoundMs);
        const QStringList texts = textsIn("product_111");
        return texts.contains(listed) ? listed : texts.join(u'|');
    };
    {
        SCOPED_TRACE("its category");
        EXPECT_EQ(shownPrice(), listed);
    }
    {
        SCOPED_TRACE("a search");
        // Back to the root first, so the search is not begun inside a category.
        tap(item("breadcrumbRoot"));
        tap(item("productsSearch"));
        type("black");
        // The typed text is searched after a pause that runs on the rig's clock, so the clock is
        // moved on by hand.
        clock.advance(300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gridEntries() == "product_111"; }, 20000)) << gridEntries();
        EXPECT_EQ(shownPrice(), listed);
    }
    inspect("order_home_search");
}

// The root shows the root categories only, as every demo product has a category. A search left
// behind by a tab switch or by a lock and a login ends whole: empty field, no clear mark, the
// tiles back.
TEST_F(OrderStepScreen, TheRootShowsItsTilesAndASearchEndsWithTheTab) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    // In name order, as gridEntries() gives them.
    const std::string rootTiles = "category_1 category_4 category_5";
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridEntries() == rootTiles; }, kWaitBoundMs)) << gridEntries();

    struct Row {
        const char* name;
        std::function<void()> leaveAndComeBack;
    };
    // Leaving the tab takes the search field away and brings it back; the lock makes the whole
    // page anew. In both cases the catalogue lives on and could still hold the search.
    const Row rows[] = {
        {"another tab",
         [&] {
             tap(item("homeTab_0"));
             EXPECT_FALSE(item("productsSearch"));
             tap(item("homeTab_1"));
         }},
        {"a lock and a login", [&] { showHomeAgain(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tap(item("productsSearch"));
        type("tea");
        clock.advance(300);
        // Waits for the result of the search, so there is a filtered grid that has to be undone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gridEntries() == "product_111 product_112"; }, 20000)) << gridEntries();
        // The clear mark is there while the field has text. Its absence is checked later, so it
        // has to be seen first.
        ASSERT_TRUE(item("productsSearchClear"));

        row.leaveAndComeBack();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("productsSearch") != nullptr; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return item("productsSearch") && item("productsSearch")->property("text").toString().isEmpty() &&
                   !item("productsSearchClear") && gridEntries() == rootTiles;
        }, kWaitBoundMs));
        // The conditions just waited for, one by one: if the wait ran out, this shows which of
        // them did not hold.
        EXPECT_EQ(item("productsSearch")->property("text").toString(), "");
        EXPECT_FALSE(item("productsSearchClear"));
        // The query is gone from the catalogue too and not from the field alone, or the grid would
        // still be filtered.
        EXPECT_FALSE(catalogue->state().searchQuery);
        EXPECT_EQ(gridEntries(), rootTiles);
    }
    inspect("order_home_root");
}

// A weight line reads as its amount and the price of 100 units, as the weight sheets write it;
// "250 g x 80.00" alone read as a piece price (20 000).
TEST_F(OrderStepScreen, AWeightLineShowsThePriceOf100Units) {
    const QString truffles = *add(kTruffles, 250, 80, byWeight());
    // The same options with another unit, so the text has to take the unit from the line and
    // cannot have grams built in.
    TicketNotifier::LineOptions poured = byWeight();
    poured.amountType = QStringLiteral("ml");
    const QString tea = *add(kGreenTea, 330, 45, poured);
    const QString pieces = *add(kTea, 2, 40);
    // Lines sold by weight or volume name the price for 100 units; the two pieces are written as a
    // plain count and price.
    const QList<std::pair<QString, QString>> expected = {
        {truffles, QStringLiteral("250 g x %1 / 100g").arg(toCurrency(80))},
        {tea, QStringLiteral("330 ml x %1 / 100ml").arg(toCurrency(45))},
        {pieces, QStringLiteral("2 x %1").arg(toCurrency(40))},
    };
    for (const int width : {1280, 360}) {
        SCOPED_TRACE(width);
        show(false, {width, 720});
        for (const auto& [uuid, text] : expected) {
            QQuickItem* line = item("orderLine_" + uuid);
            ASSERT_TRUE(line);
            // Searched under the line with this uuid, as each of the three has an item of that
            // name.
            QQuickItem* amount = find(line, QStringLiteral("lineAmount"));
            ASSERT_TRUE(amount);
            EXPECT_EQ(amount->property("text").toString(), text);
        }
        inspect(QStringLiteral("order_weight_lines_%1").arg(width));
        hide();
    }
}

// Prices past the cap or below 0 never reach the menu: one priced 1e308 once made the ticket
// total read 0.00 after a single "+", and its 309 digits spilled over the cards.
TEST_F(OrderStepScreen, HostilePricesNeverReachTheMenu) {
    // Three rows are added to the demo catalogue, all in one category: one far too dear, one below
    // zero and one with an ordinary price. The third shows that the load goes on after a refused
    // row.
    backoffice.hook("POST", QStringLiteral("catalogue"),
                    QJsonObject{{"add", QJsonArray{QJsonObject{{"id", 901}, {"title", "Gold truffles"}, {"price", 1e308}, {"category_id", 5}},
                                                   QJsonObject{{"id", 902}, {"title", "Refund truffles"}, {"price", -80}, {"category_id", 5}},
                                                   QJsonObject{{"id", 903}, {"title", "Rum truffles"}, {"price", 95}, {"category_id", 5}}}}});
    // Loaded directly first, which checks the list of products without any screen.
    ASSERT_FALSE(runVoid(catalogue->loadProducts(nullptr)));
    QStringList ids;
    for (const ProductModel& p : catalogue->state().allProducts) ids << p.id;
    EXPECT_FALSE(ids.contains("901"));
    EXPECT_FALSE(ids.contains("902"));
    EXPECT_TRUE(ids.contains("903"));

    // The products tab reads the catalogue again and logs the refused rows.
    expectedLogs << QStringLiteral("Expected a price from 0 to") << QStringLiteral("skipped 2 unparsable products");
    // Opens the category and compares all of its cards: the two that were there before and the one
    // accepted row. It is used for both widths.
    const auto sweetsShown = [&](const QString& picture) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogue->state().isLoading && item("category_5") != nullptr; }, 20000));
        tap(shownItem("category_5"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("product_903") != nullptr; }, 20000));
        EXPECT_EQ(gridEntries(), "product_131 product_132 product_903");
        inspect(picture);
    };
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    sweetsShown(QStringLiteral("order_products_prices_1280"));
    hide();
    // The tab alone on a phone's width: the home page has no phone layout yet.
    show(false, {360, 720}, "ProductsTab { anchors.fill: parent; anchors.margins: 8 }");
    sweetsShown(QStringLiteral("order_products_prices_360"));
}

// The step with the real footer and dialogs: an empty guest goes through its confirmation, and
// the kitchen button through the runner comment prompt.
TEST_F(OrderStepScreen, TheFooterAndDialogsAreWiredIn) {
    add(kTea, 2, 40);
    // The second guest stays empty, so its header offers the deletion that the dialog then asks
    // about.
    addedGuest();
    show(false, {420, 720});
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QQuickItem* list = item("orderLinesList");
    ASSERT_TRUE(list);
    // Brings the second header into view, since the lines and the headers share one list.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(waitFrame(*view));
    tap(item("guestDelete_2"));
    QQuickItem* yes = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (yes = item("guestRemovalYes")) != nullptr; }, 20000));
    tap(yes);
    // The back office is asked first and the store second: the guest has to be gone on both sides,
    // and the two do not change in the same moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return there(ticket.uuid).guests.size() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return st().currentTicket->guests.size() == 1; }, 20000));

    QQuickItem* kitchen = item("orderFooterKitchen");
    ASSERT_TRUE(kitchen);
    EXPECT_TRUE(kitchen->isEnabled());
    tap(kitchen);
    // The button opens a prompt for a comment before anything is sent, and the send goes out from
    // there.
    QQuickItem* send = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (send = item("runnerCommentSend")) != nullptr; }, 20000));
    tap(send);
    // The mark on the line turns full after the send has been accepted, so it shows that the
    // prompt reached the store.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->lines()->rows().at(1).data["kitchen"].toString() == "full"; }, 20000));
    ToastNotification::dismiss();
}

// ---- the step's dialogs on screen, over the back office ----

TEST_F(OrderStepScreen, TypeChangesThroughTheConfirmationAndTheTableSheet) {
    struct Row {
        const char* name;
        // Brings the new ticket into its starting state before the chip is tapped. Its requests
        // and marks are not part of what is checked.
        std::function<void()> prepare;
        TicketType chosen;
        bool confirm;
        std::optional<qint64> table;  // the sheet's answer, when it is asked
        std::optional<TicketType> typeAfter;
        std::optional<qint64> tableAfter;
        QStringList marks;
        QStringList messageHas;
        // Answered with an error and not made there: shown here, kept for the back office, said so.
        bool kept = false;
    };
    // Puts the ticket on table 7 through the store, as a start for the rows in which a table is
    // left or kept.
    const auto onTable7 = [&] { ASSERT_TRUE(run(store->changeTable(7, ticket.uuid)).value.value_or(false)); };
    // Turns the ticket into a takeaway first, so that the way back to dine-in can be taken.
    const auto takeaway = [&] { ASSERT_TRUE(run(store->changeTicketType(TicketType::TAKEAWAY)).value.value_or(false)); };
    // A refusal with 409 is final: type and table stay as they were and nothing is freed. An
    // answer of 503 keeps the change here for later, so the panel shows delivery without a table
    // while the back office still has dine-in at table 7.
    const Row rows[] = {
        {"cancelled: nothing", [] {}, TicketType::TAKEAWAY, false, {}, TicketType::IN_THE_INSTITUTION, {}, {},
         {translate("ticketPanel.typeDineIn"), translate("ticketPanel.typeTakeaway")}},
        {"dine-in on table 7 to takeaway frees it once accepted", onTable7, TicketType::TAKEAWAY, true, {},
         TicketType::TAKEAWAY, {}, {"free 7"}, {}},
        {"dine-in on table 7 to delivery frees it too", onTable7, TicketType::DELIVERY, true, {}, TicketType::DELIVERY, {},
         {"free 7"}, {}},
        {"refused: type and table 7 stay", [&] { onTable7(); refuse("PATCH", "/fields$", 409); }, TicketType::DELIVERY, true, {},
         TicketType::IN_THE_INSTITUTION, 7, {}, {}},
        {"answered 503: delivery here, kept for the back office", [&] { onTable7(); refuse("PATCH", "/fields$", 503); },
         TicketType::DELIVERY, true, {}, TicketType::DELIVERY, {}, {"free 7"}, {}, true},
        {"to dine-in, sheet dismissed: type kept", takeaway, TicketType::IN_THE_INSTITUTION, true, std::nullopt,
         TicketType::TAKEAWAY, {}, {}, {}},
        {"to dine-in at table 7", takeaway, TicketType::IN_THE_INSTITUTION, true, 7, TicketType::IN_THE_INSTITUTION, 7,
         {"occupied 7 %t"}, {}},
        {"back to dine-in at table 4: table 7 was left with the takeaway", [&] { onTable7(); takeaway(); },
         TicketType::IN_THE_INSTITUTION, true, 4, TicketType::IN_THE_INSTITUTION, 4, {"occupied 4 %t"}, {}},
        {"back to dine-in at its table 7", [&] { onTable7(); takeaway(); }, TicketType::IN_THE_INSTITUTION, true, 7,
         TicketType::IN_THE_INSTITUTION, 7, {"occupied 7 %t"}, {}},
    };
    // Two rows provoke error answers, which the app logs as warnings. They are named here so that
    // the check at the end lets them pass.
    expectedLogs << QStringLiteral("Refused by test hook") << QStringLiteral("HTTP 409") << QStringLiteral("HTTP 503");
    show(false, {420, 720});
    TicketStepOneController* c = stepController();
    ASSERT_TRUE(c);
    QSignalSpy ended(c, &TicketStepOneController::stepActionEnded);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A ticket of its own for each row, numbered from T-2, so that tables and types of earlier
        // rows have no effect. The fixture's ticket is replaced with it.
        ticket = created(QStringLiteral("T-%1").arg(++n + 1));
        row.prepare();
        // A lambda's failed assertion returns from the lambda alone, so the test itself stops
        // here.
        ASSERT_FALSE(HasFatalFailure());
        // Cleared after the preparation, which puts the ticket on a table and may leave marks of
        // its own.
        floor.marks.clear();
        tableSheet.asked.clear();
        // Given even in rows that do not ask. The assignment replaces what is left over, so no
        // answer carries on into the next row.
        tableSheet.answers = {row.table};
        const qsizetype before = ended.size();
        ToastNotification::dismiss();
        ASSERT_TRUE(waitStill(*view));
        tap(item(QStringLiteral("typeChip_%1").arg(int(row.chosen))));
        // The tap on the chip changes nothing yet; it opens the confirmation, and the row decides
        // which button is taken.
        auto* dialog = openSheet<ChangeTypeDialogController>();
        ASSERT_TRUE(dialog);
        for (const QString& part : row.messageHas) EXPECT_TRUE(dialog->message().contains(part)) << dialog->message().toStdString();
        if (row.confirm) tap(item("changeTypeConfirm"));
        else tap(item("changeTypeCancel"));
        // The end is signalled after a cancelled or refused change too, so one wait serves all
        // rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() > before; }, 20000));
        // The refusals end with the row, before the back office is read and the next ticket is
        // made.
        endHooks();
        // A table is asked for when the ticket becomes dine-in, and then without the choice to
        // skip. The other types do not ask.
        EXPECT_EQ(tableSheet.asked, row.chosen == TicketType::IN_THE_INSTITUTION ? QList<bool>{false} : QList<bool>{});
        EXPECT_EQ(st().currentTicket->type, row.typeAfter);
        EXPECT_EQ(there(ticket.uuid).type, row.kept ? TicketType::IN_THE_INSTITUTION : row.typeAfter);
        EXPECT_EQ(st().currentTicket->tableId, row.tableAfter);
        // For the change kept here, the back office still has table 7, while the panel has already
        // let it go.
        EXPECT_EQ(there(ticket.uuid).tableId, row.kept ? std::optional<qint64>(7) : row.tableAfter);
        if (row.kept) {
            EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.changeKept"));
        }
        QStringList marks;
        for (const QString& m : row.marks)
            marks << QString(m).replace("%t", ticket.uuid + " " + ticket.number).replace("%u", ticket.uuid);
        // The list is compared as a whole: a row without marks must not have touched the floor
        // plan.
        EXPECT_EQ(floor.marks, marks);
    }
}

TEST_F(OrderStepScreen, TheCurrentTypeAndAQrTicket) {
    show(false, {420, 720});
    TicketStepOneController* c = stepController();
    ASSERT_TRUE(c);
    // The chip of the current type opens nothing.
    tap(item("typeChip_0"));
    // The tap has been handled and the window is still: a dialog would show by now.
    ASSERT_TRUE(waitStill(*view));
    EXPECT_TRUE(view->contentItem()->findChildren<ChangeTypeDialogController*>().isEmpty());

    // A copy of the current ticket under the same uuid with the type changed in the store alone,
    // which is enough for what the screen shows.
    TicketModel qr = *st().currentTicket;
    qr.type = TicketType::QR_SERVICE;
    ASSERT_FALSE(runVoid(store->selectTicket(qr)));
    // The chips cover the three ordinary types, so for a QR ticket none is marked as the current
    // one. The tap below therefore opens the dialog for takeaway.
    for (const QVariant& chip : c->typeChips()) EXPECT_FALSE(chip.toMap()["selected"].toBool());
    tap(item("typeChip_1"));
    auto* dialog = openSheet<ChangeTypeDialogController>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->message().contains("QR")) << dialog->message().toStdString();
    // The old side of the preview falls back on dine-in, while the message above still says QR.
    EXPECT_EQ(dialog->fromPreview()["shortKey"].toString(), "ticketPanel.typeDineIn");
    EXPECT_EQ(dialog->toPreview()["shortKey"].toString(), "ticketPanel.typeTakeaway");
    inspect("order_type_change_qr");
    // Cleared just before the cancel, so the empty record at the end speaks for the cancel alone.
    clearRequests();
    tap(item("changeTypeCancel"));
    // The dialog has gone and the window is still: a change would have been sent by now.
    ASSERT_TRUE(waitStill(*view));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(OrderStepScreen, TheQuantityDialogSavesChangesOnly) {
    struct Row {
        const char* name;
        std::function<void(QuantityEditDialogController&)> act;
        const char* button;
        std::optional<qint64> quantity;  // none: the line is gone
        bool sends;
    };
    // The last two rows remove the line in two ways: by typing 0 and by the delete button. A
    // closed dialog drops the 10 picked in it.
    const Row rows[] = {
        {"quick 5", [](auto& d) { d.pickQuick(5); }, "quantityEditSave", 5, true},
        {"unchanged", [](auto& d) { d.setText("2"); }, "quantityEditSave", 2, false},
        {"empty", [](auto& d) { d.setText(""); }, "quantityEditSave", 2, false},
        {"closed", [](auto& d) { d.pickQuick(10); }, "quantityEditClose", 2, false},
        {"0 removes", [](auto& d) { d.setText("0"); }, "quantityEditSave", std::nullopt, true},
        {"delete", [](auto&) {}, "quantityEditDelete", std::nullopt, true},
    };
    show(false, {420, 720});
    TicketStepOneController* c = stepController();
    ASSERT_TRUE(c);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new line of 2 for each row; whatever survives is removed at the end of the round, so
        // the next one starts with an empty ticket.
        const QString uuid = *add(kTea, 2, 40);
        ASSERT_TRUE(waitFrame(*view));
        QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
        // After the line was added, so its request is not counted with what the dialog sends.
        clearRequests();
        c->editQuantity(uuid);
        auto* dialog = openSheet<QuantityEditDialogController>();
        ASSERT_TRUE(dialog);
        // The dialog opens with the quantity of the line, so saving at once would change nothing.
        EXPECT_EQ(dialog->text(), "2");
        row.act(*dialog);
        tap(item(QString::fromUtf8(row.button)));
        // Nothing to send: the dialog has gone and the window is still, a change would be sent by now.
        if (row.sends) {
            settle(ended);
        } else {
            ASSERT_TRUE(waitStill(*view));
        }
        EXPECT_EQ(!requests().isEmpty(), row.sends) << requests().join(", ").toStdString();
        // Stays empty when the back office no longer has the line, which is what the two removing
        // rows expect.
        std::optional<qint64> quantity;
        const TicketModel backOffice = there(ticket.uuid);
        for (const TicketProductModel& l : backOffice.guests.first().products)
            if (l.uuid == uuid) quantity = l.quantity;
        EXPECT_EQ(quantity, row.quantity);
        if (quantity) {
            ASSERT_TRUE(remove(uuid));
        }
    }
}

TEST_F(OrderStepScreen, TheCommentSheetTrimsClearsAndSendsChangesOnly) {
    show(false, {420, 720});
    TicketStepOneController* c = stepController();
    ASSERT_TRUE(c);
    const QString uuid = *add(kTea, 1, 40);
    QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
    struct Row {
        const char* name;
        const char* typed;  // none: "clear"
        // Clearing is offered when the line has a comment, so not before the first row has stored
        // one.
        bool clearOffered;
        std::optional<QString> stored;
        bool sends;
    };
    // The rows build on each other: the comment stored by the first is typed again in the second
    // and cleared in the third, so their order matters.
    const Row rows[] = {
        {"typed with blanks", "  no onions  ", false, QString("no onions"), true},
        {"the same again", "no onions ", true, QString("no onions"), false},
        {"cleared", nullptr, true, QString(""), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearRequests();
        // Taken for each row, because the spy keeps the signals of the rows before.
        const qsizetype before = ended.size();
        tap(item("lineCommentEdit"));
        auto* sheet = openSheet<ProductCommentSheetController>();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(item("productCommentClear") != nullptr, row.clearOffered);
        if (row.typed) {
            QQuickItem* input = item("productCommentInput");
            ASSERT_TRUE(input);
            // Set as a property instead of typed key by key, which keeps the blanks at both ends
            // exactly as given.
            input->setProperty("text", QString::fromUtf8(row.typed));
            tap(item("productCommentSave"));
        } else {
            tap(item("productCommentClear"));
        }
        // Nothing to send: the sheet has gone and the window is still, a change would be sent by now.
        if (row.sends) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() > before; }, 20000));
        } else {
            ASSERT_TRUE(waitStill(*view));
        }
        EXPECT_EQ(!requests().isEmpty(), row.sends) << requests().join(", ").toStdString();
        // A missing comment and an empty one count as the same here, since a cleared comment is
        // stored as an empty text.
        EXPECT_EQ(there(ticket.uuid).guests.first().products.first().comment.value_or(""), row.stored.value_or(""));
    }
}

TEST_F(OrderStepScreen, TheMoveSheetListsTheOtherGuestsInOrder) {
    // Three guests with the line at the middle one, so its targets lie on both sides and the
    // numbers have a gap.
    add(kTea, 1, 40);
    const TicketGuestModel second = addedGuest();
    store->setCurrentGuest(second);
    const QString moved = *add(kGreenTea, 1, 45);
    const TicketGuestModel third = addedGuest();
    show(false, {420, 720});
    TicketStepOneController* c = stepController();
    ASSERT_TRUE(c);
    QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
    QQuickItem* line = item("orderLine_" + moved);
    ASSERT_TRUE(line);
    // A secondary click opens it.
    QTest::mouseClick(view.get(), Qt::RightButton, {}, line->mapToScene({20, 10}).toPoint());
    auto* sheet = openSheet<MoveProductSheetController>();
    ASSERT_TRUE(sheet);
    QStringList shown;
    for (const QVariant& t : sheet->targets()) shown << QStringLiteral("%1:%2").arg(t.toMap()["number"].toInt()).arg(t.toMap()["guestUuid"].toString());
    // The line's own guest, number 2, is left out, and the third keeps its number 3.
    EXPECT_EQ(shown, (QStringList{"1:" + st().currentTicket->guests.at(0).uuid, "3:" + third.uuid}));
    inspect("order_move_sheet");
    // The entries are named by the guest's number and not by their place in the sheet.
    tap(item("moveTarget_3"));
    settle(ended);
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.productMoved"));
    ToastNotification::dismiss();
    const TicketModel backOffice = there(ticket.uuid);
    ASSERT_EQ(backOffice.guests.size(), 3);
    // Taken from the second guest and put with the third under the same uuid: the line was moved
    // and not made again.
    EXPECT_TRUE(backOffice.guests.at(1).products.isEmpty());
    ASSERT_EQ(backOffice.guests.at(2).products.size(), 1);
    EXPECT_EQ(backOffice.guests.at(2).products.first().uuid, moved);
}

TEST_F(OrderStepScreen, OneGuestOffersNoMoveGesture) {
    const QString tea = *add(kTea, 1, 40);
    show(false, {420, 720});
    QQuickItem* line = item("orderLine_" + tea);
    ASSERT_TRUE(line);
    // The area that takes the gesture exists but is switched off, so both its state and the click
    // are checked.
    QQuickItem* gestures = find(line, "lineGestures");
    ASSERT_TRUE(gestures);
    EXPECT_FALSE(stepController()->lines()->rows().at(1).data["canMove"].toBool());
    EXPECT_FALSE(gestures->property("enabled").toBool());
    QTest::mouseClick(view.get(), Qt::RightButton, {}, line->mapToScene({20, 10}).toPoint());
    // The click has been handled and the window is still: a sheet would show by now.
    ASSERT_TRUE(waitStill(*view));
    // Any sheet of this kind counts, even one not yet drawn, because its controller would be in
    // the tree.
    EXPECT_TRUE(view->contentItem()->findChildren<MoveProductSheetController*>().isEmpty());
}

// The step's new parts in light, dark and Arabic, on a phone and wide: the type selector, a
// client banner, icon-only chips below 300 px, a line with modifiers and a comment.
TEST_F(OrderStepScreen, TheStepsPartsAreReadableInEveryLook) {
    SetCatalogue groups;
    const QString tea = *add(kTea, 2, 40);
    ModifierPayload syrup;
    syrup.modifierId = 21;
    // Tags in the title, so that a look in which they were taken for markup would show in the
    // picture.
    syrup.title = QStringLiteral("Syrup <i>maple</i>");
    syrup.price = 10;
    syrup.quantity = 2;
    ASSERT_TRUE(run(store->addModifiersToProduct({syrup}, tea)).value.value_or(false));
    ASSERT_TRUE(run(store->changeProductComment(QStringLiteral("no sugar"), tea)).value.value_or(false));
    // The second guest stays empty and so brings a header with its delete mark into the pictures.
    addedGuest();
    clientHolder->selectClient(person(7, QStringLiteral("Olena"), QStringLiteral("Koval")), ticket.uuid);
    const QList<QSize> sizes = {{280, 720}, {360, 720}, {1280, 720}};
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const QSize& size : sizes) {
            const QString name = QStringLiteral("order_step_%1_%2").arg(look.name).arg(size.width());
            SCOPED_TRACE(name.toStdString());
            show(look.dark, size);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(item("clientBanner"));
            EXPECT_EQ(item("clientBannerName")->property("text").toString(), "Olena Koval");
            EXPECT_EQ(item("clientChip")->property("iconOnly").toBool(), size.width() - 16 < 200);
            // The step is 16 narrower than the window, so the three widths leave 264, 344 and
            // 1264, and the caption is expected at the last of them alone.
            EXPECT_EQ(item("typeSelectorCaption") != nullptr, size.width() - 16 >= 350);
            inspect(name);
            hide();
        }
    }
    // Restores the default for the tests that follow, as the locale is shared by the program.
    switchLocale(kFallbackLocale);
    Q_UNUSED(groups);
}

// The empty view at each height band: below 300 only the title and the compact row.
TEST_F(OrderStepScreen, TheTicketEmptyStateByHeight) {
    struct Band {
        int height;
        bool badge;
        bool hint;
    };
    // At 250 the badge and the hint make room for the buttons; at 350 and 500 both are shown.
    const Band bands[] = {{250, false, false}, {350, true, true}, {500, true, true}};
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            for (const Band& band : bands) {
                const QString name = QStringLiteral("order_empty_state_%1_%2x%3").arg(look.name).arg(width).arg(band.height);
                SCOPED_TRACE(name.toStdString());
                // The empty state stands alone in the window without margins, so the height of the
                // window is the height it has to fit into.
                show(look.dark, {width, band.height}, "TicketEmptyState { anchors.fill: parent }");
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(item("emptyStateBadge") != nullptr, band.badge);
                EXPECT_EQ(item("emptyStateHint") != nullptr, band.hint);
                // The buttons for the types are there in every band, since they are what the view
                // is for. No institution is set, so all types are offered.
                EXPECT_TRUE(item("emptyStateType_0"));
                EXPECT_TRUE(item("emptyStateType_2"));
                inspect(name);
                hide();
            }
        }
    }
    switchLocale(kFallbackLocale);
}

// The outer optional is filled when the dialog has ended, the inner one when a type was chosen.
// The result is shared with the test, so it stays valid for whichever of the two lasts longer.
QCoro::Task<void> chooseInto(QQuickItem* host, Institution* institution, std::shared_ptr<std::optional<std::optional<TicketType>>> out) {
    auto choosing = chooseTicketType(host, institution);
    *out = co_await std::move(choosing);
}

// The type dialog of a new ticket reads the flags while it is open; a tap outside it chooses
// nothing, as cancel does.
TEST_F(OrderStepScreen, TheTypeDialogFollowsTheInstitutionAndATapOutsideChoosesNothing) {
    show(false, {420, 720});
    institution.set(allowing(true, true, true));
    auto chosen = std::make_shared<std::optional<std::optional<TicketType>>>();
    // Started and left to run, because the test has to act on the dialog while the choice is still
    // open.
    startDetached(chooseInto(root.get(), &institution, chosen), QStringLiteral("type choice"));
    auto* dialog = openSheet<TicketTypeDialogController>();
    ASSERT_TRUE(dialog);
    // Asks the dialog anew at each call, so the change of the institution below is seen without
    // opening it again.
    const auto offered = [&] {
        QList<int> types;
        for (const QVariant& o : dialog->options()) types << o.toMap()["type"].toInt();
        return types;
    };
    EXPECT_EQ(offered(), (QList<int>{0, 1, 2}));
    // Takeaway is withdrawn while the dialog is open: the options change at once, and the drawn
    // button follows within the wait.
    institution.set(allowing(true, false, true));  // no takeaway any more
    EXPECT_EQ(offered(), (QList<int>{0, 2}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("ticketType_1"); }, kWaitBoundMs));
    ASSERT_TRUE(waitStill(*view));
    EXPECT_FALSE(item("ticketType_1"));
    // A point in the corner of the window, outside the dialog.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen->has_value(); }, 20000));
    // The dialog has ended and the inner value is empty, so nothing was chosen.
    EXPECT_FALSE(chosen->value().has_value());
}

// The client chip opens the add-client sheet over the demo customers; the one picked shows in
// the banner, is attached to the ticket at the back office, and the chip reads "change".
TEST_F(OrderStepScreen, TheClientChipAttachesADemoCustomer) {
    show(false, {420, 720});
    ASSERT_TRUE(item("clientChip"));
    // The label is compared with its translation at each stage, as the same chip serves to add and
    // to change a customer.
    EXPECT_EQ(item("clientChip")->property("label").toString(), translate("ticketPanel.addClient"));
    EXPECT_FALSE(item("clientBanner"));
    tap(item("clientChip"));
    auto* sheet = openSheet<AddClientModalController>();
    ASSERT_TRUE(sheet);
    // The customers are fetched after the sheet has opened, so the list is empty at first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->shownClients().isEmpty(); }, 20000)) << "no demo customers";
    // The sheet selects by position, while the test knows the customer's id, so the position is
    // looked up. A value of -1 means that the list does not have it.
    int melnyk = -1;
    for (qsizetype i = 0; i < sheet->shownClients().size(); ++i)
        if (sheet->shownClients().at(i).id == 501) melnyk = int(i);
    ASSERT_GE(melnyk, 0);
    sheet->selectAt(melnyk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("clientBanner") != nullptr; }, 20000));
    EXPECT_EQ(item("clientBannerName")->property("text").toString(), "Iryna Melnyk");
    EXPECT_EQ(item("clientChip")->property("label").toString(), translate("ticketPanel.zminytyKlienta"));
    // The banner shows the customer before the back office has attached it, so that is waited for
    // on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return there(ticket.uuid).clientId == 501; }, 20000));
    inspect("order_client_banner");

    // The removal undoes all three: the banner goes, the chip offers to add again, and the ticket
    // at the back office is left without a customer.
    tap(item("clientBannerRemove"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("clientBanner"); }, 20000));
    EXPECT_EQ(item("clientChip")->property("label").toString(), translate("ticketPanel.addClient"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !there(ticket.uuid).clientId.has_value(); }, 20000));
}

TEST_F(OrderStepScreen, TheEmptyView) {
    show(false, {360, 640});
    // The ticket has no lines yet, so the empty view takes the place of the list, and the footer
    // stays below it.
    EXPECT_TRUE(item("orderEmptyView"));
    EXPECT_TRUE(item("orderFooter"));
    inspect("order_empty");
}

}  // namespace
