// Every road that opens a ticket or takes money, against the demo back office, in each state of
// the shift. The roads that open a ticket are the callers of the creation request (every way to a
// new ticket goes through the store's creation) and of the split, which opens one too: none, closed here, closed at another till, and offline with the shift kept here
// (open: the road goes on and keeps its work; closed: refused). The store's one guard decides
// them all; a refusal names the shift and, for a staff member who may open shifts, offers "Open
// shift". A shift closed at another till is learnt from the register list and closed here.
#include "online/qr_rig.h"

#include "core/localization/localization.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "presentation/screens/products/scan_handler.h"
#include "presentation/screens/tables/table_details.h"
#include "presentation/screens/tickets/tickets_tab_controller.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/products/product_add_ui.h"
#include "presentation/widgets/ticket_panel/payment_step_model.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_empty_state_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"
#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"
#include "services/session/shift_hold.h"
#include "support/open_shift.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::kInstitution;
using test::kStoreToken;
using test::openShift;
using test::QrRig;
using test::run;
using test::runVoid;
using test::settingsFor;
using test::thrown;

// Where a ticket is opened or money taken.
enum class Road {
    // This road and scanner share one ProductAddFlow in take(); the scanner only puts a
    // ScanHandler in front of it.
    productTile,
    scanner,
    panelNewTicket,
    panelNewTicketAtTable,
    emptyPanelButton,
    stepOneNewTicket,
    ticketsTab,
    dashboard,
    floorPlan,
    floorPlanCheckIn,
    qrOrder,
    siteDelivery,
    payCash,
    payCard,
    payCertificate,
    split,
};

// The shift as the till finds it when the road is taken.
enum class Shift_ { none, closedHere, closedElsewhere, offlineOpen, offlineClosed };

// One test parameter. The name also becomes the suffix of the test name, so it must be unique and
// hold only letters, digits and underscores, as GoogleTest requires.
struct RoadRow {
    const char* name;
    Road road;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const RoadRow& row, std::ostream* out) { *out << row.name; }

// A row of the loop inside the test, not a GoogleTest parameter. The refusal is a translation key:
// the test compares the notice with translate(refusal), and an empty key selects the branch where
// the road must succeed.
struct State {
    const char* name;
    Shift_ shift;
    // The refusal said, empty when the road goes on.
    const char* refusal;
};

// Each row starts again from an open shift and a reachable back office, so the order is free. The
// offline row with a closed shift expects the same key as the shift closed here, since the till
// then has only its own copy of the shift to judge by.
const State kStates[] = {
    {"no shift", Shift_::none, "sale.noShift"},
    {"a closed shift", Shift_::closedHere, "sale.shiftClosed"},
    {"a shift closed at another till", Shift_::closedElsewhere, "sale.shiftClosedElsewhere"},
    {"offline with the cached shift open", Shift_::offlineOpen, ""},
    {"offline with the cached shift closed", Shift_::offlineClosed, "sale.shiftClosed"},
};

// Stands in for the table picker and answers table 4 at once, so a road that asks for a table goes
// on without a dialog.
class AnyTable final : public TableSelection {
public:
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool) override { co_return 4; }
};

// Stands in for the dialog that opens a shift. It only counts its calls and returns false, so
// acting on a notice never changes the shift of the row under test.
class CountedOpenShift final : public OpenShiftOpener {
public:
    QCoro::Task<bool> show(QQuickItem*) override {
        ++shown;
        co_return false;
    }
    int shown = 0;
};

// The ids given here are the ones take() passes to selectMethod(), so both must change together.
// Answering locally also keeps the payment step usable while the back office is off line.
class ShiftRoadMethods final : public PaymentMethodRemoteDataSource {
public:
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
        co_return QList<PaymentMethod>{{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                                       {QStringLiteral("card"), QStringLiteral("Card"), FiscalForm::card, true},
                                       {QStringLiteral("certificate"), QStringLiteral("Certificate"), FiscalForm::none, false}};
    }
};

// A floor with no tables: loading ends at once, updates are dropped and no label is found. It lets
// the controllers run without reading a floor plan from the back office.
class NoFloor final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64, std::optional<QString>, std::optional<QString>) override {}
    void clearTableTicket(qint64) override {}
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
};

// Wraps an object owned elsewhere in a shared_ptr whose deleter does nothing, because the
// container takes shared_ptrs while the fixture and the rig own the objects. The pointer does not
// keep the object alive, so nobody may use it after the owner has destroyed the object.
template <class T>
std::shared_ptr<T> borrowedBy(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

// Joins the rig, which has the back office, store and session, with a real ShiftHold and a
// provider container. The controllers resolve their parts from that container and so work on the
// very objects the test changes. The parameter comes through WithParamInterface because the rig is
// already a test fixture.
class SaleShift : public QrRig, public ::testing::WithParamInterface<RoadRow> {
protected:
    void SetUp() override {
        QrRig::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so this one must
        // stop by itself before it uses a rig that is half built.
        if (HasFatalFailure()) return;
        // The notice is a single shared instance that outlives a test, so one left by an earlier
        // test is dismissed here. The locale is fixed so that the texts shown and the texts from
        // translate() are in one language.
        switchLocale(kFallbackLocale);
        ToastNotification::dismiss();
        // The register list as a till reads it: institution header only.
        plain = std::make_unique<ApiClient>(settingsFor(backoffice.baseUrl()));
        ShiftHold::Parts parts;
        // Read at each call rather than copied once, so the hold sees each session the test sets
        // later.
        parts.session = [this] { return session.state(); };
        parts.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return kStoreToken; };
        parts.registers = [this] { return registers(); };
        // Writes a shift reported by the hold back into the session: copy the context, replace its
        // shift, set it again. With no session it does nothing. The row for a shift closed at
        // another till checks the result of this step.
        parts.takeShift = [this](Shift shift) -> QCoro::Task<void> {
            if (std::optional<SessionContext> now = session.state()) {
                now->shift = std::move(shift);
                session.set(now);
            }
            co_return;
        };
        // Only records the reason and leaves the session in place, so the test can still look at
        // the closed shift in it afterwards.
        parts.endLogin = [this](AccessLoss reason) -> QCoro::Task<void> {
            endedLogins << reason;
            co_return;
        };
        hold = std::make_unique<ShiftHold>(std::move(parts), *network);
        // Asks the hold at each call, so the answer follows the session and the network as the
        // test changes them. The hold must therefore outlive whatever calls this.
        shiftStanding = [this] { return hold->standing(); };
        makeStore();

        // From here the container hands out the fixture's own objects instead of building new
        // ones. A road that resolved its own store or session would not see the state set by
        // enter(), and the checks on st() would look at the wrong ticket.
        container.overrideWith(ticketProvider, borrowedBy(*store));
        container.overrideWith<SessionSource>(sessionSourceProvider, borrowedBy(session));
        // The same session object is registered a second time, so those who read the session as a
        // source and those who read it as a state part cannot disagree.
        container.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, borrowedBy(session));
        container.overrideWith(qrNotifierProvider, borrowedBy(*qr));
        container.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(std::make_shared<NoFloor>()));
        container.overrideWith(tableSelectionProvider, std::static_pointer_cast<TableSelection>(std::make_shared<AnyTable>()));
        // The opener is shared with the test, so a dialog opened through a controller is counted
        // in the same opener->shown as one opened through parts passed by hand.
        container.overrideWith(openShiftOpenerProvider, std::static_pointer_cast<OpenShiftOpener>(opener));
        container.overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(borrowedBy(clients)));
        container.overrideWith(paymentMemoProvider, memo);
        container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider,
                                                              std::make_shared<ShiftRoadMethods>());
        container.overrideWith(promotionsProvider, std::static_pointer_cast<state::StateNotifier<QList<Promotion>>>(borrowedBy(*promotions)));
    }
    void TearDown() override {
        ToastNotification::dismiss();
        // The last row of the state loop leaves the back office off line, so it is brought back
        // before the rig is taken down.
        if (!backofficeOnLine) {
            backoffice.setOnLine(true);
        }
        // The store goes before the hold because shiftStanding reads through the hold pointer,
        // which must stay valid as long as the store may ask.
        store.reset();
        hold.reset();
        QrRig::TearDown();
    }

    // Sends the list request through the plain client with the institution header and reads the
    // array under "data". An answer without that array gives an empty list, since Qt's JSON
    // conversions return empty values for a wrong type.
    QCoro::Task<QList<CashRegister>> registers() {
        ApiRequest request;
        request.path = QStringLiteral("/cashRegisters");
        request.headers.set("Institution", kInstitution.toUtf8());
        const ApiResponse answer = co_await plain->send(std::move(request));
        QList<CashRegister> list;
        for (const QJsonValue& r : answer.json().toObject().value(QStringLiteral("data")).toArray())
            list << CashRegister::fromJson(r.toObject());
        co_return list;
    }

    // The session of the cashier of register 1 in an institution that sells takeaway only (no
    // type to choose), with `shift`.
    static SessionContext cashierWith(std::optional<Shift> shift) {
        SessionContext s = test::sessionOf(true);
        s.cashRegister.id = 1;
        s.cashRegister.name = QStringLiteral("Main hall");
        s.institution.isInTheInstitution = false;
        s.institution.isDelivery = false;
        s.institution.isTakeaway = true;
        s.shift = std::move(shift);
        return s;
    }
    // Takes the shift by value and changes only its status and closing time, so the result keeps
    // the id of the shift that was open.
    static Shift closed(Shift shift) {
        shift.status = QStringLiteral("CLOSED");
        shift.closedAt = QStringLiteral("2026-12-17T18:00:00.000+02:00");
        return shift;
    }

    // A shift opened at the back office on register 1, made the session's; its id.
    qint64 openThere() {
        // One left open by the row before is closed first.
        run(client->post(QStringLiteral("/shifts/close"), QJsonObject{{"amount", 500}, {"closeStaffShift", false}}));
        // The answer to the close above is ignored because there may be no open shift to close.
        // This one must succeed, or the row would start without the shift it relies on.
        const auto got = run(client->post(QStringLiteral("/shifts/open"), QJsonObject{{"amount", 500}}));
        EXPECT_TRUE(got.value) << thrown(got.error).message.toStdString();
        // JSON numbers are read as double and then narrowed. On a failed request the id is 0, and
        // the expectation above has already recorded the failure.
        const qint64 id = got.value ? qint64(got.value->json()["data"]["shift"]["id"].toDouble()) : 0;
        Shift shift = openShift(id);
        session.set(cashierWith(shift));
        return id;
    }
    // Another till of the register closes its shift.
    void closeThere() {
        // Closes the shift at the back office only and leaves the session as it is. That gap
        // between the two is exactly the state of a shift closed at another till.
        const auto got = run(client->post(QStringLiteral("/shifts/close"), QJsonObject{{"amount", 500}, {"closeStaffShift", false}}));
        EXPECT_TRUE(got.value) << thrown(got.error).message.toStdString();
    }
    void offline() {
        // Both sides are switched: what the till believes about the network, and the server
        // itself. A request sent in spite of the flag would therefore fail instead of quietly
        // reaching the back office.
        connectivity->set(false);
        ASSERT_TRUE(backoffice.setOnLine(false));
        backofficeOnLine = false;
    }
    void online() {
        // The server returns before the till is told it is on line, so nothing that reacts to the
        // flag meets a dead server. When the server is already up only the flag is set again.
        if (!backofficeOnLine) {
            ASSERT_TRUE(backoffice.setOnLine(true));
        }
        backofficeOnLine = true;
        connectivity->set(true);
    }

    // Puts the till in `state` (the shift of the session open at the back office before).
    void enter(Shift_ state) {
        // A copy, because session.set() below replaces the context it came from. The session must
        // hold a shift here, so openThere() has to come first.
        const Shift shift = *session.state()->shift;
        switch (state) {
        // The shift is closed at the back office as well as removed from the session, so asking
        // the register list could not bring an open one back.
        case Shift_::none:
            closeThere();
            session.set(cashierWith(std::nullopt));
            break;
        case Shift_::closedHere:
            closeThere();
            session.set(cashierWith(closed(shift)));
            break;
        // The session still shows an open shift, so the refusal can only come from asking the back
        // office.
        case Shift_::closedElsewhere:
            closeThere();
            break;
        case Shift_::offlineOpen:
            offline();
            break;
        // The close needs a reachable server, so it must come before offline().
        case Shift_::offlineClosed:
            closeThere();
            session.set(cashierWith(closed(shift)));
            offline();
            break;
        }
    }

    // The shift's end took the ticket off the panel: the cashier opens it again from the list.
    void openAgain(const std::optional<TicketModel>& ticket) {
        // Does nothing for a road that needs no ticket, or when the panel has kept its ticket.
        if (!ticket || st().currentTicket) return;
        ASSERT_FALSE(runVoid(store->selectTicket(*ticket)));
        ASSERT_TRUE(st().currentTicket);
    }

    // A ticket with `teas` teas, current in the store, made while the shift is open.
    TicketModel ticketToPay(qint64 teas = 1) {
        // The ticket must be made before enter(), since its creation passes the same guard that
        // the test later expects to refuse.
        auto made = run(store->createSimpleTicket(QStringLiteral("T1797498552773"), QStringLiteral("takeaway")));
        EXPECT_TRUE(made.value && *made.value) << st().error.value_or(QString()).toStdString();
        auto adding = run(store->addProductToCurrentTicket(111, teas, QStringLiteral("Black tea"), 40, {}));
        EXPECT_TRUE(adding.value && *adding.value);
        // Returns a copy, so the test can still select this ticket after the store has dropped its
        // current one.
        return *st().currentTicket;
    }
    // A plain product of the catalogue: no choices, sold by the piece, with a code to scan.
    ProductModel plainProduct() const {
        // Takes the first match. Weight goods and products with modifiers are passed over because
        // they would ask the cashier something first, and a non-empty code is needed because the
        // scanner road reads it.
        for (const ProductModel& p : catalogue->state().allProducts)
            if (!p.isWeightGoods && !needsModifiersDialog(p) && p.isAvailable && p.sku && !p.sku->isEmpty()) return p;
        ADD_FAILURE() << "no plain product";
        return {};
    }
    // Finds the first waiting order of the given source and wire type, such as "dine_in" or
    // "delivery". The orders must have been loaded before; with no match the test is marked failed
    // and the id is empty.
    QString pendingOf(QrSource source, const char* type) const {
        for (const QrOrder& o : qs().forSource(source).pendingOrders)
            if (toWire(o.orderType) == QLatin1String(type)) return o.uuid;
        ADD_FAILURE() << "no waiting " << type << " order";
        return {};
    }

    // Takes the road; the money paths count what reached the completion and the certificate.
    void take(Road road) {
        // Each case builds its controller anew and waits until its action has ended, so no
        // controller outlives its road. A fatal assertion in here leaves only take(), and the
        // calling test runs on to its own checks.
        switch (road) {
        case Road::productTile:
        case Road::scanner: {
            ProductAddFlow::Sources sources;
            sources.tickets = store.get();
            sources.clients = &clients;
            sources.step = &container.read(ticketPanelStepProvider);
            sources.shift = &container.read(currentShiftProvider);
            sources.institution = &container.read(currentInstitutionProvider);
            sources.promotions = promotions.get();
            sources.tables = &container.read(tableSelectionProvider);
            // The opener passed here is what lets the refusal on this road offer "Open shift",
            // since this flow is wired by hand and not through the container.
            sources.ui = makeScreenProductAddUi(&host, sources.institution, opener.get());
            sources.host = &host;
            auto flow = std::make_shared<ProductAddFlow>(std::move(sources));
            const ProductModel product = plainProduct();
            if (road == Road::productTile) {
                ASSERT_FALSE(runVoid(flow->addProductAsTile(product)));
            } else {  // the scanner
                ScanHandler::Sources scan;
                scan.catalogue = catalogue.get();
                scan.tickets = store.get();
                scan.clients = &clients;
                scan.addFlow = flow;
                // A scan that finds nothing would speak through this info notice, and its text
                // would then fail the comparison with the expected refusal.
                scan.tell = [](const QString& key, const ScanHandler::Substitutions&) { ToastNotification::info(translate(key)); };
                auto handler = std::make_shared<ScanHandler>(std::move(scan));
                ASSERT_FALSE(runVoid(handler->handleScan(*product.sku)));
            }
            break;
        }
        case Road::panelNewTicket:
        case Road::panelNewTicketAtTable: {
            TicketPanelController panel(container);
            panel.setHost(&host);
            const bool atTable = road == Road::panelNewTicketAtTable;
            // The table road passes id 4 and label "4"; the takeaway road passes neither.
            ASSERT_FALSE(run(panel.createTicket(atTable ? TicketType::IN_THE_INSTITUTION : TicketType::TAKEAWAY,
                                                 atTable ? std::optional<qint64>(4) : std::nullopt,
                                                 atTable ? std::optional<QString>(QStringLiteral("4")) : std::nullopt))
                             .error);
            break;
        }
        case Road::emptyPanelButton: {
            // The empty panel's takeaway button hands the type to the panel, as the view wires it.
            TicketPanelController panel(container);
            panel.setHost(&host);
            TicketEmptyStateController empty(container);
            empty.setHost(&host);
            std::optional<int> handed;
            // Connected without a context object, the lambda runs directly inside choose(), so the
            // value is set by the time choose() returns. If the empty panel refuses by itself,
            // nothing is handed over and the panel is not called.
            QObject::connect(&empty, &TicketEmptyStateController::createRequested, [&](int type) { handed = type; });
            empty.choose(int(TicketType::TAKEAWAY));
            if (handed) {
                ASSERT_FALSE(run(panel.createTicket(TicketType(*handed), std::nullopt, std::nullopt)).error);
            }
            break;
        }
        case Road::stepOneNewTicket: {
            TicketStepOneController step(container);
            step.setHost(&host);
            // The spy must exist before the action starts, because a refusal may end it at once.
            // The count is checked first for the same reason: wait() looks only for a further
            // signal and would run into its 10 seconds.
            QSignalSpy ended(&step, &TicketStepOneController::stepActionEnded);
            step.newTicket();
            ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
            break;
        }
        case Road::ticketsTab: {
            TicketsTabController tab(container);
            tab.setHost(&host);
            QSignalSpy ended(&tab, &TicketsTabController::creationEnded);
            tab.createTicket(int(TicketType::TAKEAWAY));
            ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
            break;
        }
        case Road::dashboard: {
            DashboardController dashboard(container);
            dashboard.setHost(&host);
            QSignalSpy ended(&dashboard, &DashboardController::newTicketEnded);
            dashboard.newTicket();
            ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
            break;
        }
        case Road::floorPlan:
        case Road::floorPlanCheckIn: {
            TableDetailsSheetController sheet(container);
            sheet.setHost(&host);
            // The element's id 104 differs from the table's id 4, so a mix-up of the two would
            // name another table.
            TableElement element;
            element.id = 104;
            element.properties.id = 4;
            element.properties.label = QStringLiteral("4");
            sheet.setup(element, {}, {});
            if (road == Road::floorPlan) {
                ASSERT_FALSE(runVoid(sheet.createTicketForTable()));
            } else {
                ASSERT_FALSE(runVoid(sheet.checkInGuest()));
            }
            break;
        }
        case Road::qrOrder:
        case Road::siteDelivery: {
            QrTabController tab(container);
            tab.setHost(&host);
            // The tab must show the source the order belongs to, so this choice and the one in
            // pendingOf() below go together.
            tab.setSource(road == Road::qrOrder ? QStringLiteral("qr") : QStringLiteral("site"));
            const QString uuid = road == Road::qrOrder ? pendingOf(QrSource::qr, "dine_in") : pendingOf(QrSource::site, "delivery");
            ASSERT_FALSE(runVoid(tab.acceptOrder(uuid, false, QrTabController::TableTicket::second)));
            break;
        }
        case Road::payCash:
        case Road::payCard:
        case Road::payCertificate: {
            PaymentStepModel step(container);
            step.setHost(&host);
            // Records the payment and reports success without sending anything, so on the money
            // roads completions shows whether the guard let the payment through.
            step.setOnComplete([this](PaymentCompletion c) -> QCoro::Task<bool> {
                completions << c.payType;
                co_return true;
            });
            // Counts the hold and reports it as made, so a certificate payment goes on to its
            // completion. Such a payment thus leaves one hold and one completion.
            step.setCertificateHold([this](QQuickItem*, QString, money::Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
                ++holds;
                co_return CertificateHoldOutcome::held;
            });
            // The payment methods arrive asynchronously. The step must become payable even in the
            // refused states, which shows that the refusal comes from payment() and not from a
            // step that never got ready.
            ASSERT_TRUE(QTest::qWaitFor([&] { return step.canComplete(); }, 20000)) << "the step cannot pay";
            step.selectMethod(road == Road::payCash ? QStringLiteral("cash")
                              : road == Road::payCard ? QStringLiteral("card")
                                                      : QStringLiteral("certificate"));
            ASSERT_FALSE(runVoid(step.payment()));
            break;
        }
        case Road::split: {
            // One of the two teas moves to a new ticket, as the split dialog sends it.
            ASSERT_TRUE(st().currentTicket);
            SplitTicketModalController dialog;
            dialog.setup(*st().currentTicket, store.get(), nullptr);
            dialog.setShiftOpener(opener.get(), &host);
            // One call moves one of the two teas, so one stays on the old ticket and one goes to
            // the new. This is why ticketFor() makes two for this road.
            dialog.increase(st().currentTicket->guests.first().products.first().uuid);
            ASSERT_TRUE(dialog.canSplit());
            ASSERT_FALSE(run(dialog.processSplit()).error);
            break;
        }
        }
    }

    // Lets what the flows started without waiting for it run on.
    static void settle() {
        // Several passes, because a handled event may queue another. processEvents() does not wait
        // for events still to come, so this suits work already queued, not a slow answer.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    static bool takesMoney(Road road) { return road == Road::payCash || road == Road::payCard || road == Road::payCertificate; }
    static bool isQr(Road road) { return road == Road::qrOrder || road == Road::siteDelivery; }
    // The roads that need a ticket made before: those that take money for it, and the split.
    static bool withTicket(Road road) { return takesMoney(road) || road == Road::split; }
    // A ticket of two teas for the split, of one for the money roads.
    TicketModel ticketFor(Road road) { return ticketToPay(road == Road::split ? 2 : 1); }

    std::unique_ptr<ApiClient> plain;
    std::unique_ptr<ShiftHold> hold;
    QList<AccessLoss> endedLogins;
    state::ProviderContainer container;
    std::shared_ptr<CountedOpenShift> opener = std::make_shared<CountedOpenShift>();
    std::shared_ptr<PaymentMemo> memo = std::make_shared<PaymentMemo>();
    QQuickItem host;
    QStringList completions;
    int holds = 0;
    // Follows the server's switch, not the till's network flag. online() and TearDown() read it to
    // restore the server only when it is down, and the test reads it before asking for the list of
    // requests.
    bool backofficeOnLine = true;
};

TEST_P(SaleShift, EveryRoadThatOpensATicketOrTakesMoneyNeedsAShiftTheBackOfficeHolds) {
    const Road road = GetParam().road;
    for (const State& state : kStates) {
        SCOPED_TRACE(state.name);
        // An acceptance and a split need the back office.
        if ((isQr(road) || road == Road::split) && state.shift == Shift_::offlineOpen) continue;
        // The row before may have ended off line, and openThere() needs the server, so the
        // connection comes back first.
        online();
        openThere();
        if (isQr(road)) load();
        const std::optional<TicketModel> made = withTicket(road) ? std::optional<TicketModel>(ticketFor(road)) : std::nullopt;
        // Roads that open a ticket start with none, so a current ticket found afterwards was
        // opened by the road.
        if (!made) store->clearCurrentTicket();
        completions.clear();
        holds = 0;
        endedLogins.clear();
        opener->shown = 0;
        enter(state.shift);
        openAgain(made);
        // Cleared last, so the requests of the preparation, such as the creation of the ticket to
        // pay, are not taken for the road's own.
        clearRequests();
        ToastNotification::dismiss();

        take(road);
        settle();

        const QString refusal = QString::fromLatin1(state.refusal);
        // Read before the notice is acted on. While the back office is off line the list stays
        // empty, and the checks on the local state have to carry the row.
        const QStringList changes = backofficeOnLine ? requests() : QStringList{};
        if (refusal.isEmpty()) {
            // Offline with the shift kept here: the road goes on and its work is kept.
            EXPECT_FALSE(ToastNotification::instance().shown() && ToastNotification::instance().type() == ToastType::error)
                << ToastNotification::instance().message().toStdString();
            if (takesMoney(road)) {
                // Cash and card give one completion and no hold, so 1. A certificate gives one
                // completion and one hold, so 2.
                EXPECT_EQ(completions.size() + holds, road == Road::payCertificate ? 2 : 1);
            } else {
                ASSERT_TRUE(st().currentTicket) << "no ticket opened";
                // The prefix marks a ticket the till made by itself, which proves that the road
                // did not wait for the back office.
                EXPECT_TRUE(st().currentTicket->uuid.startsWith(QStringLiteral("offline-"))) << st().currentTicket->uuid.toStdString();
            }
            continue;
        }
        // Refused: said with "Open shift", nothing opened or taken, nothing sent.
        EXPECT_EQ(ToastNotification::instance().message(), translate(refusal));
        EXPECT_EQ(ToastNotification::instance().actionLabel(), translate(QStringLiteral("shift.openShift")));
        EXPECT_TRUE(completions.isEmpty());
        EXPECT_EQ(holds, 0);
        // Only the requests that create, complete, accept or split are barred. Others may appear,
        // since the guard may have to ask the back office about the shift.
        for (const QString& change : changes) {
            EXPECT_FALSE(change == QLatin1String("POST /tickets")) << change.toStdString();
            EXPECT_FALSE(change.endsWith(QLatin1String("/complete"))) << change.toStdString();
            EXPECT_FALSE(change.endsWith(QLatin1String("/accept"))) << change.toStdString();
            EXPECT_FALSE(change.endsWith(QLatin1String("/split"))) << change.toStdString();
        }
        if (!takesMoney(road)) {
            // Catches a ticket opened locally, which would leave no request behind and so slip
            // past the loop above.
            EXPECT_FALSE(st().currentTicket && st().currentTicket->uuid.startsWith(QStringLiteral("offline-")));
        }
        // Presses the notice's button. The dialog may open from a queued call, hence the settle()
        // before counting; the counter was reset for this row, so 1 means exactly one dialog.
        ToastNotification::instance().act();
        settle();
        EXPECT_EQ(opener->shown, 1) << "Open shift did not open the dialog";
        if (state.shift == Shift_::closedElsewhere) {
            // Learnt from the register list: the shift is closed here, the login ends with the reason.
            ASSERT_TRUE(session.state() && session.state()->shift);
            // The shift stays in the session but as a closed one, put there through takeShift.
            EXPECT_FALSE(session.state()->shift->isOpen());
            EXPECT_EQ(endedLogins, QList<AccessLoss>{AccessLoss::shiftGone});
        }
    }
}

// Without the right to open shifts the refusal comes without "Open shift".
TEST_P(SaleShift, TheRefusalOffersNoOpenShiftToWhoMayNotOpenOne) {
    const Road road = GetParam().road;
    openThere();
    if (isQr(road)) load();
    const std::optional<TicketModel> made = withTicket(road) ? std::optional<TicketModel>(ticketFor(road)) : std::nullopt;
    enter(Shift_::none);
    // The right is taken away only now, because enter() sets a new session with the full role. The
    // ticket was also made before, while the cashier still had a shift.
    SessionContext waiter = *session.state();
    waiter.user.role.openShift = false;
    session.set(waiter);
    openAgain(made);
    ToastNotification::dismiss();
    take(road);
    settle();
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("sale.noShift")));
    EXPECT_TRUE(ToastNotification::instance().actionLabel().isEmpty());
    EXPECT_TRUE(completions.isEmpty());
}

// A shift opened by any road takes back a refusal still shown for want of one; a refusal by the
// staff member's rights, or a notice shown after the refusal, stays.
TEST(SaleRefusalNotice, AShiftOpenedWithdrawsOnlyTheRefusalForWantOfOne) {
    // withOpener gives the refusal its button, laterNotice puts another notice over it, and
    // staysShown is what must be left after the withdrawal.
    struct Case {
        const char* what;
        const char* key;
        bool withOpener;
        bool laterNotice;
        bool staysShown;
    };
    const Case cases[] = {
        {"no shift, with Open shift", "sale.noShift", true, false, false},
        {"no shift, no right to open one", "sale.noShift", false, false, false},
        {"shift closed elsewhere", "sale.shiftClosedElsewhere", true, false, false},
        {"Z report filed", "errors.zReportFiled", true, false, false},
        {"no right to open tickets", "permissions.noManageTicket", false, false, true},
        {"another notice came after it", "sale.noShift", true, true, true},
    };
    QQuickItem host;
    CountedOpenShift opener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToastNotification::dismiss();
        // The opener is passed only in the rows that offer the button, so the flag in the refusal
        // and the pointer always agree.
        saySaleRefusal(SaleRefusal{QString::fromLatin1(c.key), c.withOpener}, c.withOpener ? &opener : nullptr, &host);
        ASSERT_TRUE(ToastNotification::instance().shown());
        if (c.laterNotice) ToastNotification::error(QStringLiteral("The printer is out of paper"));
        // Read after the later notice, if there is one. In the last row this is the printer text,
        // so the check below proves that the withdrawal left that notice alone and did not bring
        // the refusal back.
        const QString shown = ToastNotification::instance().message();
        withdrawSaleRefusal();
        EXPECT_EQ(ToastNotification::instance().shown(), c.staysShown);
        if (c.staysShown) {
            EXPECT_EQ(ToastNotification::instance().message(), shown);
        }
    }
    // The shared notice would otherwise stay up for the next test: the last row leaves one shown.
    ToastNotification::dismiss();
}

// Sixteen roads with two tests each give 32 tests. A new road needs a row here and a case in
// take(), and also a place in withTicket() if it works on a ticket made before.
INSTANTIATE_TEST_SUITE_P(
    Roads, SaleShift,
    ::testing::Values(RoadRow{"ProductTile", Road::productTile}, RoadRow{"Scanner", Road::scanner},
                      RoadRow{"PanelNewTicket", Road::panelNewTicket}, RoadRow{"PanelNewTicketAtTable", Road::panelNewTicketAtTable},
                      RoadRow{"EmptyPanelButton", Road::emptyPanelButton}, RoadRow{"StepOneNewTicket", Road::stepOneNewTicket},
                      RoadRow{"TicketsTab", Road::ticketsTab}, RoadRow{"Dashboard", Road::dashboard},
                      RoadRow{"FloorPlan", Road::floorPlan}, RoadRow{"FloorPlanCheckIn", Road::floorPlanCheckIn},
                      RoadRow{"QrOrder", Road::qrOrder}, RoadRow{"SiteDelivery", Road::siteDelivery},
                      RoadRow{"PayCash", Road::payCash}, RoadRow{"PayCard", Road::payCard},
                      RoadRow{"PayCertificate", Road::payCertificate}, RoadRow{"Split", Road::split}),
    [](const ::testing::TestParamInfo<RoadRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenla
