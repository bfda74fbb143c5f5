// Adding a line to a 200-line ticket: the time from the call to the publication of the line
// shown at once, against the floor of one copy of that state with the line appended and
// published through a bare holder. The repository answers afterwards (offline, from a box
// store in a temporary folder) and is not timed.
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/ticket_panel/order_lines_model.h"
#include "presentation/screens/products/products_tab_controller.h"
#include "prefs/preferences_store.h"
#include "presentation/screens/tickets/ticket_cards_model.h"
#include "data/datasources/local/box_store_service.h"
#include "support/collector.h"
#include "support/rows.h"
#include "support/program_end.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <iostream>

namespace {

using namespace quenla;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 200;

class NoConnection final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::None}; }
};

QCoro::Task<QJsonObject> owner() { co_return QJsonObject{{"institution", "bench"}, {"cashRegisterId", 1}, {"staffId", 1}}; }

TicketModel bigTicket() {
    TicketModel ticket;
    ticket.uuid = QStringLiteral("offline-bench");
    ticket.number = QStringLiteral("T-1");
    ticket.status = TicketStatus::OPEN;
    TicketGuestModel guest{QStringLiteral("guest-1"), {}};
    for (int i = 0; i < kLines; ++i) {
        TicketProductModel line;
        line.uuid = QStringLiteral("line-%1").arg(i);
        line.productId = 1000 + i;
        line.title = QStringLiteral("Product %1").arg(i);
        line.price = 10 + i;
        line.quantity = 1 + i % 3;
        line.workShop = 1;
        if (i % 10 == 0) line.modifiers << TicketModifierModel{QStringLiteral("m-%1").arg(i), 7, QStringLiteral("Extra"), 5, 1};
        guest.products << line;
    }
    ticket.guests << guest;
    return ticket;
}

ProductState catalogueOf(int count) {
    ProductState state;
    for (int i = 0; i < count; ++i) {
        ProductModel product;
        product.id = QString::number(1000 + i);
        product.name = QStringLiteral("Product %1").arg(i);
        product.price = 10 + i;
        product.workShop = 1;
        state.allProducts << product;
    }
    return state;
}

// The store over a repository that keeps tickets offline in a temporary box folder.
struct Rig {
    Rig() {
        boxes.init();
        boxes.openBoxes();
        network.init();
        TicketNotifier::Sources sources;
        sources.createTicket = &createTicket;
        sources.getTickets = &getTickets;
        sources.getTicketById = &getTicketById;
        sources.pendingSyncCount = &pendingCount;
        sources.repository = [this]() -> TicketRepository& { return repo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = &catalogue;
        sources.promotions = &promotions;
        store = std::make_unique<TicketNotifier>(std::move(sources));
    }
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource local{boxes};
    OperationQueueBox queue{boxes};
    NetworkInfoService network{std::make_unique<NoConnection>()};
    ApiClient client{ApiSettings{}};
    TicketRemoteDataSourceImpl remote{client};
    TicketRepositoryImpl repo{owner, local, network, queue, remote};
    CreateTicketUseCase createTicket{repo};
    GetTicketsUseCase getTickets{repo};
    GetTicketByIdUseCase getTicketById{repo};
    GetPendingSyncCountUseCase pendingCount{repo};
    state::ValueNotifier<std::optional<SessionContext>> session{std::nullopt};
    InMemoryClientHolder clients;
    state::ValueNotifier<ProductState> catalogue{catalogueOf(300)};
    state::ValueNotifier<QList<Promotion>> promotions{QList<Promotion>{}};
    std::unique_ptr<TicketNotifier> store;
};

void addLineTill(benchmark::State& state) {
    Rig rig;
    const TicketModel ticket = bigTicket();
    for (auto _ : state) {
        QCoro::waitFor(rig.store->selectTicket(ticket));
        Clock::time_point shown{};
        auto subscription = rig.store->listen([&](const TicketState&, const TicketState&) {
            if (shown == Clock::time_point{}) shown = Clock::now();
        });
        const Clock::time_point start = Clock::now();
        const std::optional<QString> uuid = QCoro::waitFor(
            rig.store->addProductToCurrentTicket(1000 + kLines + 5, 1, QStringLiteral("New"), 12.5));
        benchmark::DoNotOptimize(uuid);
        if (shown == Clock::time_point{}) state.SkipWithError("nothing was published");
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}

// Floor: the same state copied with one line appended, published through a bare holder.
void addLineFloor(benchmark::State& state) {
    TicketState base;
    base.currentTicket = bigTicket();
    base.currentGuest = base.currentTicket->guests.first();
    state::ValueNotifier<TicketState> holder{base};
    TicketProductModel line;
    line.uuid = QStringLiteral("temp-1-1205");
    line.productId = 1205;
    line.title = QStringLiteral("New");
    line.price = 12.5;
    line.quantity = 1;
    for (auto _ : state) {
        holder.set(base);
        Clock::time_point shown{};
        auto subscription = holder.listen([&](const TicketState&, const TicketState&) { shown = Clock::now(); });
        const Clock::time_point start = Clock::now();
        TicketState next = holder.state();
        next.currentTicket->guests[0].products.append(line);
        next.currentGuest = next.currentTicket->guests[0];
        holder.set(std::move(next));
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}

// ---- order step line list ----
// The line list of the order step brought up to date after a line was added to a 200-line
// ticket: its rows rebuilt and the one new row inserted.
void listUpdateTill(benchmark::State& state) {
    const TicketModel before = bigTicket();
    TicketModel after = before;
    TicketProductModel line;
    line.uuid = QStringLiteral("temp-1-1205");
    line.productId = 1205;
    line.title = QStringLiteral("New");
    line.price = 12.5;
    line.quantity = 1;
    after.guests[0].products.append(line);
    OrderLinesModel model;
    // As the step asks it: every product of the ticket looked up in the catalogue's table.
    QHash<qint64, bool> groups;
    for (const TicketProductModel& l : after.guests.first().products) groups.insert(l.productId, l.productId % 2 == 0);
    const HasModifierGroups hasGroups = [&groups](qint64 id) { return groups.value(id, false); };
    for (auto _ : state) {
        model.update(before, before.guests.first(), nullptr, hasGroups);
        const Clock::time_point start = Clock::now();
        model.update(after, after.guests.first(), nullptr, hasGroups);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Floor: the rows of the longer ticket copied once, with nothing compared or drawn.
void listUpdateFloor(benchmark::State& state) {
    TicketModel after = bigTicket();
    after.guests[0].products.append(after.guests[0].products.first());
    const QList<OrderLinesModel::Row> rows = OrderLinesModel::build(after, after.guests.first(), nullptr);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        QList<OrderLinesModel::Row> copy;
        copy.reserve(rows.size());
        for (const OrderLinesModel::Row& row : rows) copy.append(row);
        benchmark::DoNotOptimize(copy);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// ---- end order step line list ----

// ---- tickets tab filter ----
// 2,000 loaded tickets, every fourth paid: the tickets tab's rows brought up to date after the
// filter changed from all to active (the kept tickets counted, 10 cards built and swapped in).
QList<TicketModel> shiftTickets() {
    QList<TicketModel> tickets;
    const TicketModel big = bigTicket();
    for (int i = 0; i < 2000; ++i) {
        TicketModel t;
        t.uuid = QStringLiteral("t-%1").arg(i);
        t.number = QStringLiteral("20261215-%1").arg(i);
        t.status = i % 4 == 0 ? TicketStatus::PAID : TicketStatus::OPEN;
        t.type = TicketType::TAKEAWAY;
        t.createdAt = QStringLiteral("2026-12-15T08:30:00Z");
        t.guests = {big.guests.first()};
        t.guests.first().products.resize(5);
        tickets << t;
    }
    return tickets;
}

void filterSwitchTill(benchmark::State& state) {
    const QList<TicketModel> tickets = shiftTickets();
    TicketCardsModel model;
    for (auto _ : state) {
        model.update(TicketCardsModel::build(tickets, TicketFilter::all, 10, {}));
        const Clock::time_point start = Clock::now();
        model.update(TicketCardsModel::build(tickets, TicketFilter::active, 10, {}));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Floor: the same 2,000 tickets copied one by one, nothing kept out or built.
void filterSwitchFloor(benchmark::State& state) {
    const QList<TicketModel> tickets = shiftTickets();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        QList<TicketModel> copy;
        copy.reserve(tickets.size());
        for (const TicketModel& t : tickets) copy.append(t);
        benchmark::DoNotOptimize(copy);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// ---- end tickets tab filter ----

// ---- root view of the products grid ----
// 2,000 products, half of them without category, 20 root categories and 40 pins: the root view
// built again when the cashier comes back from a category (tiles, pins and the products without
// category, as the grid is handed them).
class MemoryCatalogue final : public ProductRepository {
public:
    MemoryCatalogue() {
        for (int c = 0; c < 20; ++c) {
            CategoryModel category;
            category.id = QString::number(c + 1);
            category.name = QStringLiteral("Category %1").arg(c);
            category.parentId = QStringLiteral("0");
            categories << category;
        }
        for (int i = 0; i < 2000; ++i) {
            ProductModel product;
            product.id = QString::number(1000 + i);
            product.name = QStringLiteral("Product %1").arg((i * 7919) % 2000);
            product.price = 10 + i;
            product.categoryId = i % 2 ? QString::number(1 + i % 20) : QStringLiteral("0");
            products << product;
        }
    }
    // A copy first: the list itself must stay for the next load.
    QCoro::Task<Result<QList<ProductModel>>> getProducts() override {
        const Result<QList<ProductModel>> answer = products;
        co_return answer;
    }
    QCoro::Task<Result<QList<CategoryModel>>> getCategories() override {
        const Result<QList<CategoryModel>> answer = categories;
        co_return answer;
    }
    QCoro::Task<Result<void>> syncProducts() override { co_return Result<void>{}; }
    QCoro::Task<Result<QList<ProductModel>>> keepProducts(Take) override { return getProducts(); }
    QCoro::Task<Result<QList<CategoryModel>>> keepCategories(Take) override { return getCategories(); }
    QList<ProductModel> products;
    QList<CategoryModel> categories;
};

struct GridRig {
    GridRig() {
        const int running = runningDetachedTasks();
        notifier = std::make_shared<ProductNotifier>(ProductNotifier::Sources{&getProducts, &getCategories, &preferences, nullptr});
        container.overrideWith(productProvider, notifier);
        QCoro::waitFor(notifier->loadCategories(nullptr));
        QCoro::waitFor(notifier->loadProducts(nullptr));
        // The search index built aside is done before anything is measured.
        ready = quenla::bench::settleTasks(running);
        for (int i = 0; i < 40; ++i) notifier->togglePinProduct(QString::number(1000 + i * 37));
        tab = std::make_unique<ProductsTabController>(container);
        tab->start();
        // The load the tab starts lands off the event loop: it is done before anything is measured.
        ready = ready && quenla::bench::settleTasks(running);
    }
    MemoryCatalogue catalogue;
    GetProductsUseCase getProducts{catalogue};
    GetCategoriesUseCase getCategories{catalogue};
    prefs::MemoryPreferencesStore preferences;
    state::ProviderContainer container;
    std::shared_ptr<ProductNotifier> notifier;
    std::unique_ptr<ProductsTabController> tab;
    bool ready = false;
};

void gridRootTill(benchmark::State& state) {
    GridRig rig;
    if (rig.notifier->state().allProducts.size() != 2000 || !rig.tab->rootView() || !rig.ready) state.SkipWithError("no catalogue");
    for (auto _ : state) {
        const int running = runningDetachedTasks();
        rig.tab->openCategory(QStringLiteral("1"));
        if (!quenla::bench::settleTasks(running)) state.SkipWithError("the category never showed");
        const Clock::time_point start = Clock::now();
        rig.tab->root();
        // Until the root is in the grid: it is worked out on the grid's worker.
        if (!quenla::bench::settleTasks(running)) state.SkipWithError("the root never showed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (rig.tab->pinnedGrid()->rowCount() != 40 || rig.tab->grid()->rowCount() != 1000) state.SkipWithError("not the root");
    }
}

// Floor: the same lists copied one by one: the catalogue, the categories and the pinned products.
void gridRootFloor(benchmark::State& state) {
    GridRig rig;
    const ProductState& shown = rig.notifier->state();
    const QList<ProductModel> pinned = rig.notifier->getPinnedProducts();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        QList<ProductModel> products;
        products.reserve(shown.allProducts.size());
        for (const ProductModel& p : shown.allProducts) products.append(p);
        QList<CategoryModel> categories;
        for (const CategoryModel& c : shown.categories) categories.append(c);
        QList<ProductModel> pins;
        for (const ProductModel& p : pinned) pins.append(p);
        benchmark::DoNotOptimize(products);
        benchmark::DoNotOptimize(categories);
        benchmark::DoNotOptimize(pins);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// ---- end products grid ----

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const bool quick = quenla::bench::initializeBenchmarks(argc, argv);
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> measures[] = {{"order_add_line_till", addLineTill},
                                                         {"order_add_line_floor", addLineFloor},
                                                         {"order_list_update_till", listUpdateTill},
                                                         {"order_list_update_floor", listUpdateFloor},
                                                         {"tickets_filter_switch_till", filterSwitchTill},
                                                         {"tickets_filter_switch_floor", filterSwitchFloor},
                                                         {"products_grid_root_till", gridRootTill},
                                                         {"products_grid_root_floor", gridRootFloor}};
    for (const auto& [name, function] : measures) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kMicrosecond)->UseManualTime();
        if (quick) registered->Iterations(1);
        else registered->Repetitions(5)->ReportAggregatesOnly(true);
    }
    quenla::bench::Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (collector.failed) return 1;
    const auto own = collector.times.find("order_add_line_till");
    const auto floor = collector.times.find("order_add_line_floor");
    if (own == collector.times.end() || floor == collector.times.end()) return 1;
    quenla::bench::printRow("Line shown on a 200-line ticket", own->second, floor->second, "us");
    const auto list = collector.times.find("order_list_update_till");
    const auto listFloor = collector.times.find("order_list_update_floor");
    if (list == collector.times.end() || listFloor == collector.times.end()) return 1;
    quenla::bench::printRow("Line list updated on a 200-line ticket", list->second, listFloor->second, "us");
    const auto filter = collector.times.find("tickets_filter_switch_till");
    const auto filterFloor = collector.times.find("tickets_filter_switch_floor");
    if (filter == collector.times.end() || filterFloor == collector.times.end()) return 1;
    quenla::bench::printRow("Tickets tab filter switched over 2,000 tickets", filter->second, filterFloor->second, "us");
    const auto grid = collector.times.find("products_grid_root_till");
    const auto gridFloor = collector.times.find("products_grid_root_floor");
    if (grid == collector.times.end() || gridFloor == collector.times.end()) return 1;
    quenla::bench::printRow("Products root view, 2,000 products, 40 pins", grid->second, gridFloor->second, "us");
    return quenla::bench::endProgram("bench_order", 0);
}
