// bench_replay: the replay of queued ticket edits against the demo back office. 1 000 queued
// edits of 50 tickets (and 250 of 50, to show that the run grows with the edits) replayed by
// the till's repository, against the same requests sent back to back by a bare Qt client.
// Prints rows for scripts/bench; --quick measures each once.
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "data/datasources/local/box_store_service.h"
#include "support/backoffice_process.h"
#include "support/rows.h"
#include "support/task_result.h"
#include "support/program_end.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace quenla;

// The same token goes to three places: the back office's --test-token argument, the till's token
// provider and the floor's Authorization header. Both sides must present the token the server was
// started with.
const QString kToken = QStringLiteral("bench-replay-token");
const QString kInstitution = QStringLiteral("bench-institution");
const QString kInstitutionToken = QStringLiteral("bench-institution-token");

// Reports one fixed Ethernet link, so what the network service sees does not depend on the links
// of the machine running the bench.
class Wired final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

// Fixed answers in place of a login. refreshToken gives false, so no new token is ever offered
// here. Register 3 is the number that owner() and storedOwner also carry.
class Tokens final : public TokenProvider {
public:
    QCoro::Task<std::optional<QString>> getInstitutionToken() override { co_return kInstitutionToken; }
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return kToken; }
    QCoro::Task<std::optional<QString>> getDeviceToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> getCashRegisterId() override { co_return 3; }
    QCoro::Task<bool> refreshToken() override { co_return false; }
    QCoro::Task<void> endSession() override { co_return; }
};

// Handed to the repository as a function that it can call for the current owner. The institution
// is given here in plain text, while the record stored beside the queued edits holds its digest.
QCoro::Task<QJsonObject> owner() {
    QJsonObject record{{QStringLiteral("institution"), kInstitution},
                       {QStringLiteral("cashRegisterId"), 3},
                       {QStringLiteral("staffId"), QJsonValue()}};
    co_return record;
}

// Both ids come from the back office's answer to createTicket, so the paths built from them name a
// ticket and a guest that the server knows.
struct Ticket {
    QString uuid;
    QString guest;
};

// Per ticket: lines added, each then changed in quantity three times.
QList<QJsonObject> editsOf(const Ticket& ticket, int edits) {
    QList<QJsonObject> ops;
    // Kept outside the loop so that the quantity changes reach the line added before them. Each
    // call makes new uuids, so the floor, the till and every round add lines of their own to the
    // same tickets.
    QString line;
    for (int i = 0; i < edits; ++i) {
        // Every fourth edit opens a line: 20 edits make 5 lines with 3 changes each. With 5 edits,
        // indices 0 to 3 are one full line and index 4 adds a second that is never changed.
        if (i % 4 == 0) {
            line = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ops << QJsonObject{{"vid", "poziciya+"}, {"gost", ticket.guest}, {"poziciya", line}, {"productId", 40},
                               {"title", "Tea"},     {"price", 30},         {"quantity", 1},    {"workShop", 2},
                               {"isWeightGoods", false}, {"amountType", "piece"}};
        } else {
            // i % 4 is 1, 2 or 3 here, so the quantity goes to 2, 3 and then 4, and each change
            // differs from the value before it.
            ops << QJsonObject{{"vid", "kolichestvo"}, {"gost", ticket.guest}, {"poziciya", line}, {"quantity", i % 4 + 1}};
        }
    }
    return ops;
}

// The request an edit becomes: method, path under /pos-api and body.
struct Request {
    QByteArray method;
    QString path;
    QJsonObject body;
};

// Turns one queued edit into the bare client's request. Any kind other than "poziciya+" becomes a
// quantity PATCH, so a new kind in editsOf needs a branch here. The product fields are written out
// again, not copied from the edit, and must be kept equal to those in editsOf.
Request requestOf(const QString& ticket, const QJsonObject& op) {
    const QString line = QStringLiteral("/tickets/%1/guests/%2/products").arg(ticket, op["gost"].toString());
    if (op["vid"] == QLatin1String("poziciya+"))
        return {"POST", line,
                QJsonObject{{"uuid", op["poziciya"]}, {"productId", 40}, {"title", "Tea"}, {"price", 30}, {"quantity", 1},
                            {"workShop", 2}, {"isWeightGoods", false}, {"amountType", "piece"}, {"weight", QJsonValue()}}};
    return {"PATCH", line + "/" + op["poziciya"].toString() + "/quantity", QJsonObject{{"quantity", op["quantity"]}}};
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Members are destroyed in reverse order: the repository goes before the data sources, queue and
// network service it was built on, and the temporary folder goes last, after the boxes stored in
// it.
struct Bench {
    QTemporaryDir folder;
    test::BackofficeProcess backoffice;
    std::unique_ptr<BoxStoreService> boxes;
    std::unique_ptr<TicketLocalDataSource> local;
    std::unique_ptr<OperationQueueBox> queue;
    std::unique_ptr<NetworkInfoService> network;
    std::unique_ptr<ApiClient> client;
    Tokens tokens;
    SessionCutOff cutOff;
    std::unique_ptr<TicketRemoteDataSourceImpl> remote;
    std::unique_ptr<TicketRepositoryImpl> repo;
    QList<Ticket> tickets;
    QJsonObject storedOwner;

    // Sets up everything the timed parts share; till() and floor() need it to have returned true.
    // False means that the folder, the server or a ticket could not be made.
    bool prepare(int ticketCount) {
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        if (!folder.isValid() || !backoffice.start()) return false;
        boxes = std::make_unique<BoxStoreService>(
            BoxStoreService::Folders{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))});
        boxes->init();
        boxes->openBoxes();
        local = std::make_unique<TicketLocalDataSource>(*boxes);
        queue = std::make_unique<OperationQueueBox>(*boxes);
        network = std::make_unique<NetworkInfoService>(std::make_unique<Wired>());
        network->init();
        QUrl base = backoffice.baseUrl();
        base.setPath(QStringLiteral("/pos-api"));
        client = std::make_unique<ApiClient>(ApiSettings{base, 30000, 30000});
        // Set before the first createTicket below, which already goes through this client.
        client->setupAuthInterceptor(tokens, cutOff);
        remote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        repo = std::make_unique<TicketRepositoryImpl>(owner, *local, *network, *queue, *remote);
        // The owner record that till() stores with each ticket: the same register and empty staff
        // id as owner() gives, but the institution as the hex SHA-256 of its name.
        storedOwner = QJsonObject{
            {QStringLiteral("institution"),
             QString::fromLatin1(QCryptographicHash::hash(kInstitution.toUtf8(), QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("cashRegisterId"), 3},
            {QStringLiteral("staffId"), QJsonValue()}};
        for (int i = 0; i < ticketCount; ++i) {
            const auto created = test::run(remote->createTicket(std::nullopt, QString::number(i), QStringLiteral("takeaway")));
            if (!created.value) return false;
            // The local copy is needed later: till() reads each ticket back by uuid and
            // dereferences the result without a check.
            local->saveTicket(*created.value);
            tickets << Ticket{created.value->uuid, created.value->guests.value(0).uuid};
        }
        return true;
    }

    // The till: the edits queued as an offline session leaves them, then one replay.
    double till(int editsPerTicket) {
        for (const Ticket& t : tickets) {
            QJsonArray ops;
            for (const QJsonObject& op : editsOf(t, editsPerTicket)) ops.append(op);
            // The ticket, its owner record and its queued edits are handed over in one call, under
            // the keys that the data source and the queue themselves define.
            local->saveTicketWithRecords(*local->getTicketById(t.uuid),
                                         {{TicketLocalDataSource::ownerKey(t.uuid), storedOwner},
                                          {OperationQueueBox::storageKey(t.uuid), QJsonObject{{QStringLiteral("ops"), ops}}}},
                                         true);
        }
        // The clock starts once all tickets are queued, so building and storing the edits is not
        // counted.
        const auto start = std::chrono::steady_clock::now();
        const auto got = test::run(repo->syncPendingTickets());
        const double ms = msSince(start);
        // Three checks in order: the task gave a value, that value holds a count, and the count
        // equals the number of tickets. A partial replay would look too fast, so it yields -1,
        // which main tells from a time by its sign.
        if (!got.value || !*got.value || **got.value != tickets.size()) {
            std::fprintf(stderr, "bench_replay: the replay did not sync every ticket\n");
            return -1;
        }
        return ms;
    }

    // The floor: the same requests, one after another, by a bare client.
    double floor(int editsPerTicket) {
        // The requests are put together before the clock starts; only turning each body into JSON
        // and the exchange itself are timed.
        QList<Request> requests;
        for (const Ticket& t : tickets)
            for (const QJsonObject& op : editsOf(t, editsPerTicket)) requests << requestOf(t.uuid, op);
        QNetworkAccessManager manager;
        const auto start = std::chrono::steady_clock::now();
        for (const Request& r : requests) {
            QNetworkRequest request(backoffice.baseUrl().resolved(QUrl(QStringLiteral("/pos-api") + r.path)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
            std::unique_ptr<QNetworkReply> reply(
                manager.sendCustomRequest(request, r.method, QJsonDocument(r.body).toJson(QJsonDocument::Compact)));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Waiting here keeps the requests strictly one after another. The check matters
            // because a reply that had already finished would not emit the signal again, and the
            // loop would never quit.
            if (!reply->isFinished()) loop.exec();
            if (reply->error() != QNetworkReply::NoError) {
                std::fprintf(stderr, "bench_replay: a bare request failed: %s\n", qPrintable(reply->errorString()));
                return -1;
            }
        }
        return msSince(start);
    }
};

// Takes a copy because it sorts. The list must not be empty; five rounds give index 2, the middle
// one, and a single quick round gives index 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int rounds = quick ? 1 : 5;
    Bench bench;
    if (!bench.prepare(50)) {
        std::fprintf(stderr, "bench_replay: the demo back office did not start\n%s\n", qPrintable(bench.backoffice.output()));
        return 2;
    }
    // The second number is edits per ticket: 50 x 20 = 1000 and 50 x 5 = 250, which must match the
    // printed label.
    for (const auto& [figure, edits] : {std::pair{"replay of 1000 queued edits (50 tickets)", 20},
                                       std::pair{"replay of 250 queued edits (50 tickets)", 5}}) {
        std::vector<double> own;
        std::vector<double> bare;
        for (int i = 0; i < rounds; ++i) {
            // Both sides work on the same 50 tickets, so the server's tickets grow with every
            // round.
            bare.push_back(bench.floor(edits));
            own.push_back(bench.till(edits));
            // One failed side ends the program before this figure's row is printed, so no median
            // is ever taken over a -1.
            if (own.back() < 0 || bare.back() < 0) return 1;
        }
        quenla::bench::printRow(figure, median(own), median(bare), "ms");
    }
    // The store is closed after the last replay, while the temporary folder is still in place.
    bench.boxes->store().closeAll();
    return quenla::bench::endProgram("bench_replay", 0);
}
