// bench_backlog: the offline backlog. An offline line add, an offline ticket creation, a
// pending mark and the pending count, through the till's repository and store, with 5 000
// offline tickets kept against the same with 50 kept; the replay of 5 000 offline tickets to
// the demo back office against four replays of 1 250. The log on stderr gives the medians of
// each till (--survey adds tills of 500 and 2 000) and the first start of each, which moves
// the pending record of older tills to marks. Prints rows for scripts/bench; --quick measures
// each once, and replays a tenth of the tickets.
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "support/backoffice_process.h"
#include "support/program_end.h"
#include "support/rows.h"
#include "support/task_result.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace quenla;

const QString kToken = QStringLiteral("bench-backlog-token");
const QString kInstitutionToken = QStringLiteral("bench-institution-token");

// Online or not, as the bench says.
class Switch final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {online ? ConnectionKind::Ethernet : ConnectionKind::None}; }
    void set(bool value) {
        online = value;
        emit changed(currentKinds());
    }
    bool online = false;
};

class Tokens final : public TokenProvider {
public:
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return kInstitutionToken; }
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return kToken; }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return 3; }
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }
};

QCoro::Task<QJsonObject> owner() {
    QJsonObject record{{QStringLiteral("institution"), QStringLiteral("bench-institution")},
                       {QStringLiteral("cashRegisterId"), 3},
                       {QStringLiteral("staffId"), 7}};
    co_return record;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_backlog: %s\n", what);
    std::exit(1);
}

// The till's store and repository on a box folder of their own, offline unless switched.
struct Till {
    explicit Till(const QUrl& backoffice) {
        if (!folder.isValid()) fail("no temporary folder");
        boxes = std::make_unique<BoxStoreService>(
            BoxStoreService::Folders{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))});
        boxes->init();
        boxes->openBoxes();
        auto source = std::make_unique<Switch>();
        connectivity = source.get();
        network = std::make_unique<NetworkInfoService>(std::move(source));
        network->init();
        QUrl base = backoffice;
        base.setPath(QStringLiteral("/pos-api"));
        client = std::make_unique<ApiClient>(ApiSettings{base, 30000, 30000});
        client->setupAuthInterceptor(tokens, cutOff);
        remote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        start();
    }

    // The store and repository as a start of the till makes them.
    void start() {
        repo.reset();
        queue.reset();
        local.reset();
        boxes->store().closeAll();
        boxes->openBoxes();
        local = std::make_unique<TicketLocalDataSource>(*boxes);
        queue = std::make_unique<OperationQueueBox>(*boxes);
        repo = std::make_unique<TicketRepositoryImpl>(owner, *local, *network, *queue, *remote);
    }

    TicketModel create() {
        const auto made = test::run(repo->createTicket(QStringLiteral("takeaway"), QString::number(++numbers), std::nullopt));
        if (!made.value || !made.value->has_value()) fail("an offline creation failed");
        return **made.value;
    }

    QString addLine(const TicketModel& ticket) {
        const auto added = test::run(repo->addProductToGuest(ticket.uuid, ticket.guests.first().uuid, 40,
                                                             QStringLiteral("Tea"), 30, 1, std::nullopt, 2, false,
                                                             QStringLiteral("piece")));
        if (!added.value || !added.value->has_value()) fail("an offline line add failed");
        return (*added.value)->uuid;
    }

    void deleteLine(const TicketModel& ticket, const QString& line) {
        const auto deleted = test::run(repo->deleteProduct(ticket.guests.first().uuid, line, ticket.uuid));
        if (!deleted.value || !deleted.value->has_value()) fail("an offline line delete failed");
    }

    // `count` offline tickets kept, each as an offline day leaves it: three lines, closed, with
    // its completion, owner record and pending mark. One is made through the repository, the
    // others are its copies under new uuids, written in one batch per box with their pending
    // set in the one record of older tills; the start after it moves that to a mark per ticket.
    // Gives the start's time in ms.
    double keep(int count) {
        const TicketModel model = create();
        for (int i = 0; i < 3; ++i) addLine(model);
        const auto closed = test::run(repo->completeTicket(model.uuid, QStringLiteral("takeaway"), QStringLiteral("cash"),
                                                           false, std::nullopt, 0, std::nullopt, true, true));
        if (!closed.value || !closed.value->has_value()) fail("an offline completion failed");
        const auto sync = boxes->getBox(QStringLiteral("sync_queue"));
        const QJsonObject ticket = *boxes->getBox(QStringLiteral("tickets"))->get(model.uuid);
        const QJsonObject ownerRecord = *sync->get(TicketLocalDataSource::ownerKey(model.uuid));
        const QJsonObject completion = *sync->get(TicketLocalDataSource::completionKey(model.uuid));
        QJsonArray uuids{model.uuid};
        QMap<QString, QJsonObject> tickets;
        QMap<QString, QJsonObject> records;
        for (int i = 1; i < count; ++i) {
            const QString uuid = QStringLiteral("offline-1765700000000-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            QJsonObject copy = ticket;
            copy.insert(QStringLiteral("uuid"), uuid);
            copy.insert(QStringLiteral("number"), QString::number(++numbers));
            tickets.insert(uuid, copy);
            records.insert(TicketLocalDataSource::ownerKey(uuid), ownerRecord);
            records.insert(TicketLocalDataSource::completionKey(uuid), completion);
            uuids.append(uuid);
        }
        records.insert(QStringLiteral("pending_tickets"), QJsonObject{{QStringLiteral("uuids"), uuids}});
        boxes->getBox(QStringLiteral("tickets"))->putAll(tickets);
        sync->putAll(records);
        const auto started = std::chrono::steady_clock::now();
        start();
        const double ms = msSince(started);
        const auto moved = boxes->getBox(QStringLiteral("sync_queue"));
        if (moved->contains(QStringLiteral("pending_tickets")) ||
            !moved->contains(TicketLocalDataSource::pendingKey(uuids.last().toString())))
            fail("the start did not move the pending set");
        return ms;
    }

    QTemporaryDir folder;
    std::unique_ptr<BoxStoreService> boxes;
    Switch* connectivity = nullptr;
    std::unique_ptr<NetworkInfoService> network;
    Tokens tokens;
    SessionCutOff cutOff;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TicketRemoteDataSourceImpl> remote;
    std::unique_ptr<TicketLocalDataSource> local;
    std::unique_ptr<OperationQueueBox> queue;
    std::unique_ptr<TicketRepositoryImpl> repo;
    int numbers = 0;
};

// One till with its backlog and its measures, in ms.
struct Kept {
    Kept(const QUrl& backoffice, int count) : till(backoffice) {
        moved = till.keep(count);
        working = till.create();  // the ticket the cashier works on, kept like the others
    }

    // One measure of each kind; what it made is taken back, untimed.
    void lineAdd() {
        const auto start = std::chrono::steady_clock::now();
        const QString line = till.addLine(working);
        adds.push_back(msSince(start));
        till.deleteLine(working, line);
    }
    void creation() {
        const auto start = std::chrono::steady_clock::now();
        const TicketModel made = till.create();
        creations.push_back(msSince(start));
        till.local->deleteTicket(made.uuid);
        till.local->removeTicketOwner(made.uuid);
    }
    void mark(int i) {
        const QString marked = QStringLiteral("server-ticket-%1").arg(i);
        const auto start = std::chrono::steady_clock::now();
        till.local->markTicketForSync(marked);
        marks.push_back(msSince(start));
        till.local->removeTicketFromSync(marked);
    }
    void count() {
        const auto start = std::chrono::steady_clock::now();
        const auto got = test::run(till.repo->getPendingSyncCount());
        counts.push_back(msSince(start));
        if (!got.value || !got.value->has_value()) fail("the pending count failed");
    }

    Till till;
    TicketModel working;
    double moved = 0;  // the first start, that moved the pending set of older tills
    std::vector<double> adds, creations, marks, counts;
};

// The replay of `count` offline tickets kept, in ms: each is made on the back office with its
// lines and closed there.
double replay(const QUrl& backoffice, int count) {
    Till till(backoffice);
    till.keep(count);
    till.connectivity->set(true);
    const auto start = std::chrono::steady_clock::now();
    const auto got = test::run(till.repo->syncPendingTickets());
    const double ms = msSince(start);
    if (!got.value || !got.value->has_value() || **got.value != count) fail("the replay did not deliver every ticket");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const bool survey = application.arguments().contains(QStringLiteral("--survey"));
    const int rounds = quick ? 1 : 31;
    test::BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
    if (!backoffice.start()) {
        std::fprintf(stderr, "bench_backlog: the demo back office did not start\n%s\n", qPrintable(backoffice.output()));
        return 2;
    }
    // The tills take turns, measure by measure, so that the machine's noise falls on all of
    // them; each kind has its own phase, so that no measure pays for another's writes.
    std::map<int, std::unique_ptr<Kept>> tills;
    for (const int kept : survey ? std::vector<int>{50, 500, 2000, 5000} : std::vector<int>{50, 5000})
        tills[kept] = std::make_unique<Kept>(backoffice.baseUrl(), kept);
    for (const auto& measure : std::vector<std::function<void(Kept&, int)>>{
             [](Kept& k, int) { k.lineAdd(); }, [](Kept& k, int) { k.creation(); },
             [](Kept& k, int i) { k.mark(i); }, [](Kept& k, int) { k.count(); }})
        for (int i = 0; i < rounds; ++i)
            for (auto& [kept, till] : tills) measure(*till, i);
    for (const auto& [kept, k] : tills)
        std::fprintf(stderr,
                     "bench_backlog: %d kept: line add %.2f ms, creation %.2f ms, pending mark %.2f ms, pending count %.3f ms; "
                     "the first start, moving the older pending record: %.0f ms\n",
                     kept, median(k->adds), median(k->creations), median(k->marks), median(k->counts), k->moved);
    const Kept& many = *tills.at(5000);
    const Kept& few = *tills.at(50);
    bench::printRow("offline line add, 5 000 tickets kept (floor: 50 kept)", median(many.adds), median(few.adds), "ms");
    bench::printRow("offline ticket creation, 5 000 kept (floor: 50 kept)", median(many.creations), median(few.creations), "ms");
    bench::printRow("pending mark, 5 000 kept (floor: 50 kept)", median(many.marks), median(few.marks), "ms");
    bench::printRow("pending count, 5 000 kept (floor: 50 kept)", median(many.counts), median(few.counts), "ms");
    tills.clear();

    // The replay: once each, it is long (--quick: a tenth of the tickets).
    const int whole = quick ? 500 : 5000;
    const double once = replay(backoffice.baseUrl(), whole);
    double quarters = 0;
    for (int i = 0; i < 4; ++i) quarters += replay(backoffice.baseUrl(), whole / 4);
    std::fprintf(stderr, "bench_backlog: replay of %d: %.0f ms (%.2f a ticket); 4 of %d: %.0f ms (%.2f a ticket)\n", whole,
                 once, once / whole, whole / 4, quarters, quarters / whole);
    bench::printRow(quick ? "replay of 500 offline tickets (floor: 4 x 125)" : "replay of 5 000 offline tickets (floor: 4 x 1 250)",
                    once, quarters, "ms");
    return bench::endProgram("bench_backlog", 0);
}
