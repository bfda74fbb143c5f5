// Small measures against their floors, with Google Benchmark: one REST round trip through the
// till's client, the session context read from and written to JSON, the offline PIN check, a
// 200-line ticket read from and written to JSON, and that ticket's totals; a 20 000-product
// catalogue (Cyrillic and Latin names) searched and loaded from the box store; 10 000 loaded
// clients filtered offline.
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "core/network/network_info_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "data/models/kitchen_board.h"
#include "data/models/session_context.h"
#include "domain/kitchen/kitchen_rules.h"
#include "data/models/ticket_model.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/product_provider.h"
#include "services/auth/auth_service.h"
#include "services/auth/offline_pin.h"
#include "data/datasources/local/box_store_service.h"
#include "services/storage/local_stores.h"
#include "services/storage/storage_service.h"
#include "support/backoffice_process.h"
#include "support/collector.h"
#include "support/rows.h"
#include "support/saved_institution.h"
#include "support/task_result.h"
#include "support/program_end.h"

#include <benchmark/benchmark.h>

#include <array>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quenla;

// A coroutine that ignores its number and finishes at once. prepare() hands it to AuthService,
// whose constructor takes such a callback, so a call to it changes nothing in the bench.
QCoro::Task<void> noSwitch(qint64) { co_return; }

// The till's stores and client as they stand after a login against the demo back office.
struct Till {
    // The order of the members matters. They are destroyed in reverse, so auth goes before the
    // api, storage and offlinePin objects it was built from, and storage goes before the two
    // stores under it.
    std::unique_ptr<prefs::PreferencesStore> preferences;
    std::unique_ptr<securestore::SecureStore> secure;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflinePin> offlinePin;
    std::unique_ptr<AuthService> auth;
    SessionCutOff sessionCutOff;
    bench::SavedInstitution saved;
    QUrl backoffice;
    // The saved session context as UTF-8 text, read once in prepare(). All four session benchmarks
    // start from it, and prepare() refuses to go on when it is empty.
    QByteArray sessionJson;
    QByteArray admissionSalt;
    // Stays 0 when the stored admission list is absent or has no count. prepare() then fails, so
    // pinFloor() is not run with a meaningless count.
    int admissionIterations = 0;
};

// Points to the Till local to main(). The benchmarks are registered as plain function pointers and
// carry no context of their own, so they reach the stores through this global. main() sets it
// before registering them and clears it after the run; the benchmarks use it unchecked.
Till* till = nullptr;

// Returns the length of the answer's "data" array. JSON without such an array gives 0 and not an
// error, which restTill() therefore has to check separately.
QCoro::Task<int> tillGet() {
    const ApiResponse response = co_await till->api->get(QStringLiteral("/cashRegisters"));
    co_return int(response.json().toObject().value(QStringLiteral("data")).toArray().size());
}

void restTill(benchmark::State& state) {
    for (auto _ : state) {
        const test::Got<int> got = test::run(tillGet());
        // The error is tested first, because the value is only dereferenced when there is none.
        // Zero registers also count as a failure: an answer without data would otherwise be timed
        // as a good round trip.
        if (got.error || *got.value == 0) {
            state.SkipWithError("the till's request failed");
            // SkipWithError() only records the failure and does not leave the loop, so the break
            // is needed here and in the benchmarks below.
            break;
        }
        // Keeps the optimiser from dropping work whose result nobody reads. The other benchmarks
        // end their rounds with the same call for the same reason.
        benchmark::DoNotOptimize(got.value);
    }
}

// The manager and the request are made once, outside the timed loop, so the manager can reuse its
// connection between rounds. A round pays only for the request, the wait and the reading of the
// body.
void restBare(benchmark::State& state) {
    QNetworkAccessManager network;
    // The path is absolute, so it replaces any path of the back office URL. It gives the same
    // address as the till's client, whose base path is "/pos-api" and which asks for
    // "/cashRegisters".
    QNetworkRequest request(till->backoffice.resolved(QUrl(QStringLiteral("/pos-api/cashRegisters"))));
    request.setRawHeader("Institution", till->saved.institutionToken.toUtf8());
    for (auto _ : state) {
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop runs only while the reply is unfinished. Had finished() been emitted already,
        // no later signal would call quit() and exec() would wait for good.
        if (!reply->isFinished()) loop.exec();
        if (reply->error() != QNetworkReply::NoError) {
            state.SkipWithError("the bare request failed");
            break;
        }
        QByteArray body = reply->readAll();
        if (body.isEmpty()) {
            state.SkipWithError("the bare request got no answer");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
}

// Parses the text and then fills a SessionContext from it. sessionReadFloor() does the parsing
// alone, so the gap between the two is the cost of the model.
void sessionReadTill(benchmark::State& state) {
    for (auto _ : state) {
        SessionContext context = SessionContext::fromJson(QJsonDocument::fromJson(till->sessionJson).object());
        benchmark::DoNotOptimize(context);
    }
}

void sessionReadFloor(benchmark::State& state) {
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(till->sessionJson);
        benchmark::DoNotOptimize(document);
    }
}

void sessionWriteTill(benchmark::State& state) {
    // Read before the loop, so a round covers only toJson() and the writing of the text.
    const SessionContext context = SessionContext::fromJson(QJsonDocument::fromJson(till->sessionJson).object());
    for (auto _ : state) {
        QByteArray json = QJsonDocument(context.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json);
    }
}

void sessionWriteFloor(benchmark::State& state) {
    // The object comes from the stored text and is already complete. The floor therefore pays for
    // writing the text but not for building an object out of a model's fields.
    const QJsonObject object = QJsonDocument::fromJson(till->sessionJson).object();
    for (auto _ : state) {
        QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json);
    }
}

void pinTill(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<AdmissionResult> result = till->offlinePin->byAdmission(till->saved.pin, till->saved.institutionToken);
        // An empty optional and a result without a staff member both mean that the PIN was not
        // accepted. Either one stops the run, so a refused PIN is not timed as an accepted one.
        if (!result || !result->staff) {
            state.SkipWithError("the admission list did not let the PIN in");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void pinFloor(benchmark::State& state) {
    const QByteArray pin = till->saved.pin.toUtf8();
    for (auto _ : state) {
        // One PBKDF2 derivation of a 32-byte key with the salt and the iteration count of the
        // stored admission list. The time grows with that count, so the floor has to use the
        // till's own number and not a fixed one.
        QByteArray digest = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin, till->admissionSalt,
                                                               till->admissionIterations, 32);
        benchmark::DoNotOptimize(digest);
    }
}

// A ticket of 10 guests with 20 lines each: every fifth line weighed, every third with two modifiers.
TicketModel bigTicket() {
    TicketModel ticket;
    ticket.uuid = QStringLiteral("bench-ticket");
    ticket.number = QStringLiteral("T1765700000000");
    ticket.status = TicketStatus::OPEN;
    ticket.type = TicketType::IN_THE_INSTITUTION;
    ticket.tableId = 12;
    ticket.staffId = 3;
    ticket.discountPercent = 7.5;
    // The date, like the other values here, is fixed, so the ticket and its JSON text have the
    // same content in each run.
    ticket.createdAt = QStringLiteral("2026-12-14T10:00:00.000Z");
    ticket.staff = TicketStaffModel{3, QStringLiteral("Ola"), QStringLiteral("Nowak")};
    for (int g = 0; g < 10; ++g) {
        TicketGuestModel guest{QStringLiteral("guest-%1").arg(g), {}};
        for (int l = 0; l < 20; ++l) {
            const int n = g * 20 + l;
            TicketProductModel line;
            line.uuid = QStringLiteral("line-%1").arg(n);
            line.productId = 1000 + n;
            line.title = QStringLiteral("Product number %1").arg(n);
            line.isWeightGoods = n % 5 == 0;
            line.price = line.isWeightGoods ? 89.9 : 12.5 + n % 7;
            // A weighed line takes its quantity from another range: n = 45 gives 295 at a price of
            // 89.9, while a line sold by the piece has 1 to 3.
            line.quantity = line.isWeightGoods ? 250 + n : 1 + n % 3;
            line.amountType = line.isWeightGoods ? QStringLiteral("kg") : QStringLiteral("piece");
            line.workShop = 1 + n % 3;
            if (n % 3 == 0) {
                // Applies to n = 0, 3, ... 198, which is 67 lines. Every fifteenth line is both
                // weighed and modified. The identifiers carry n, so they do not repeat within the
                // ticket.
                line.modifiers = {{QStringLiteral("mod-%1-a").arg(n), 11, QStringLiteral("Cheese"), 1.5, 1},
                                  {QStringLiteral("mod-%1-b").arg(n), 12, QStringLiteral("Sauce"), 0.75, 2}};
            }
            guest.products.append(line);
        }
        ticket.guests.append(guest);
    }
    return ticket;
}

struct TicketBench {
    // Must stay declared before json, whose initialiser serialises this ticket; members are
    // initialised in the order of their declaration.
    TicketModel ticket = bigTicket();
    QByteArray json = QJsonDocument(ticket.toJson()).toJson(QJsonDocument::Compact);
    std::vector<double> lineValues;
};

TicketBench& ticketBench() {
    // Built by the lambda on the first call and then shared by the ticket benchmarks. They all
    // call this function before their loops, so the building is not timed.
    static TicketBench bench = [] {
        TicketBench made;
        // Takes lineTotal() of all 10 x 20 = 200 lines once. ticketTotalsFloor() then adds up
        // finished numbers and does no arithmetic on prices or quantities.
        for (const TicketGuestModel& guest : made.ticket.guests)
            for (const TicketProductModel& line : guest.products) made.lineValues.push_back(line.lineTotal());
        return made;
    }();
    return bench;
}

void ticketReadTill(benchmark::State& state) {
    // The text is the compact JSON of bigTicket(), so the till and its floor parse the same bytes;
    // only the till then builds the guests and lines from them.
    const QByteArray& json = ticketBench().json;
    for (auto _ : state) {
        TicketModel ticket = TicketModel::fromJson(QJsonDocument::fromJson(json).object());
        benchmark::DoNotOptimize(ticket);
    }
}

void ticketReadFloor(benchmark::State& state) {
    const QByteArray& json = ticketBench().json;
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document);
    }
}

void ticketWriteTill(benchmark::State& state) {
    const TicketModel& ticket = ticketBench().ticket;
    for (auto _ : state) {
        QByteArray json = QJsonDocument(ticket.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json);
    }
}

void ticketWriteFloor(benchmark::State& state) {
    // Parsed back from the text once, so a round turns a ready object into text and does not walk
    // through the ticket.
    const QJsonObject object = QJsonDocument::fromJson(ticketBench().json).object();
    for (auto _ : state) {
        QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json);
    }
}

// Everything the payment step and the receipt show: subtotal, discount, total, still to pay and
// the two printed figures.
void ticketTotalsTill(benchmark::State& state) {
    const TicketModel& ticket = ticketBench().ticket;
    for (auto _ : state) {
        // The percentage passed to the calls is the ticket's own 7.5. All six results are kept in
        // one array, so a single DoNotOptimize() below covers every call.
        double figures[] = {ticket.subtotal(),
                            ticket.discountAmount(ticket.discountPercent),
                            ticket.totalAfterDiscount(ticket.discountPercent),
                            ticket.amountDue(ticket.bonusDiscount, ticket.discountPercent),
                            ticket.printedDiscount(ticket.discountPercent),
                            ticket.printedTotal(ticket.discountPercent)};
        benchmark::DoNotOptimize(figures);
    }
}

// Floor: one sum over the 200 line values, already computed.
void ticketTotalsFloor(benchmark::State& state) {
    const std::vector<double>& values = ticketBench().lineValues;
    for (auto _ : state) {
        double sum = 0.0;
        for (double value : values) sum += value;
        benchmark::DoNotOptimize(sum);
    }
}

// The back office's list of 500 tickets (two guests of three lines each) saved into a real box
// store, and one queued edit made durable; the floors write the same rows to a file of the same
// settings (WAL, full sync) with bare prepared statements in one transaction.
struct StoreBench {
    // Declared first because the initialiser of boxes asks it for the two folder paths.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("documents"))}};
    std::unique_ptr<TicketLocalDataSource> tickets;
    std::unique_ptr<OperationQueueBox> queue;
    QList<TicketModel> list;
    QList<std::pair<QString, QString>> rows;  // the same tickets as the box stores them
    QJsonObject operation;
    QString connection = QStringLiteral("bench-floor");
    // Shared by the till's queue benchmark and its floor and never reset, so each write gets a key
    // not used before. If the till stops after edit-99, the floor goes on with ops_edit-100.
    int edits = 0;
};

StoreBench& storeBench() {
    // The object is made on the first call and held by a pointer that is never deleted, so no
    // destructor of the stores or the database connection runs while statics are torn down after
    // main().
    static StoreBench* bench = [] {
        auto* made = new StoreBench;
        // The boxes are initialised and opened before the data source and the queue are built over
        // them.
        made->boxes.init();
        made->boxes.openBoxes();
        made->tickets = std::make_unique<TicketLocalDataSource>(made->boxes);
        made->queue = std::make_unique<OperationQueueBox>(made->boxes);
        for (int t = 0; t < 500; ++t) {
            TicketModel ticket;
            ticket.uuid = QStringLiteral("ticket-%1").arg(t);
            // The literal is too large for 32 bits, so the sum is made in 64 bits: t = 3 gives
            // T1765700000003.
            ticket.number = QStringLiteral("T%1").arg(1765700000000 + t);
            ticket.status = TicketStatus::OPEN;
            ticket.createdAt = QStringLiteral("2026-12-14T10:00:00.000Z");
            for (int g = 0; g < 2; ++g) {
                TicketGuestModel guest{QStringLiteral("%1-g%2").arg(ticket.uuid).arg(g), {}};
                for (int l = 0; l < 3; ++l) {
                    TicketProductModel line;
                    // The identifiers nest, as in ticket-4, ticket-4-g1, ticket-4-g1-l2, so all
                    // 500 x 2 x 3 = 3000 lines have different ones although their products and
                    // titles repeat.
                    line.uuid = QStringLiteral("%1-l%2").arg(guest.uuid).arg(l);
                    line.productId = 1000 + l;
                    line.title = QStringLiteral("Product number %1").arg(l);
                    line.price = 12.5 + l;
                    line.quantity = 1 + l;
                    line.amountType = QStringLiteral("piece");
                    guest.products.append(line);
                }
                ticket.guests.append(guest);
            }
            made->list.append(ticket);
            // The text is made here, outside any timed loop. ticketsSaveFloor() therefore measures
            // the writing of the rows, while the till is handed the models.
            made->rows.append({ticket.uuid, QString::fromUtf8(QJsonDocument(ticket.toJson()).toJson(QJsonDocument::Compact))});
        }
        // The values match the second line of a guest in the list above: l = 1 gives product 1001,
        // "Product number 1" and 12.5 + 1 = 13.5. The guest named is the first one of ticket-0.
        made->operation = QJsonObject{{QStringLiteral("vid"), QStringLiteral("poziciya+")},
                                      {QStringLiteral("gost"), QStringLiteral("ticket-0-g0")},
                                      {QStringLiteral("poziciya"), QStringLiteral("8b1f0e4e-5f5e-4c38-9a0e-3a1d2b6c7d8e")},
                                      {QStringLiteral("productId"), 1001},
                                      {QStringLiteral("title"), QStringLiteral("Product number 1")},
                                      {QStringLiteral("price"), 13.5},
                                      {QStringLiteral("quantity"), 1}};
        // A connection with a name of its own, by which the floors find it again. It opens a
        // separate file, so the floors do not compete with the box store for locks.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), made->connection);
        db.setDatabaseName(made->dir.filePath(QStringLiteral("floor.sqlite")));
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // SQLite keeps the WAL mode in the file, but the synchronous setting belongs to the
        // connection. The floors must therefore go on using this connection; a new one to the same
        // file would start from the default.
        query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // The primary key is what lets INSERT OR REPLACE overwrite a row with the same key.
        // Without it each round of ticketsSaveFloor() would add another 500 rows.
        query.exec(QStringLiteral("CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
        return made;
    }();
    return *bench;
}

void ticketsSaveTill(benchmark::State& state) {
    StoreBench& bench = storeBench();
    // The same 500 tickets are handed over in each round, so only the first round deals with
    // identifiers that are new to the store.
    for (auto _ : state) bench.tickets->saveTickets(bench.list);
}

void ticketsSaveFloor(benchmark::State& state) {
    StoreBench& bench = storeBench();
    QSqlDatabase db = QSqlDatabase::database(bench.connection);
    for (auto _ : state) {
        // One transaction holds all the rows, so the synchronous write to disk is paid once at the
        // commit and not 500 times.
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)"));
        for (const auto& [key, value] : bench.rows) {
            // The values are bound by position, so the key has to be added before the value, in
            // the order of the statement's columns.
            query.addBindValue(key);
            query.addBindValue(value);
            if (!query.exec()) state.SkipWithError("insert failed");
        }
        if (!db.commit()) state.SkipWithError("commit failed");
    }
}

void queuedEditTill(benchmark::State& state) {
    StoreBench& bench = storeBench();
    for (auto _ : state) bench.queue->append(QStringLiteral("edit-%1").arg(bench.edits++), bench.operation);
}

void queuedEditFloor(benchmark::State& state) {
    StoreBench& bench = storeBench();
    QSqlDatabase db = QSqlDatabase::database(bench.connection);
    // Made once before the loop, so the floor does not pay for serialising the operation. The
    // operation sits alone in an "ops" array.
    const QString value = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("ops"), QJsonArray{bench.operation}}}).toJson(QJsonDocument::Compact));
    for (auto _ : state) {
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)"));
        query.addBindValue(QStringLiteral("ops_edit-%1").arg(bench.edits++));
        query.addBindValue(value);
        // The commit is tried only when the insert succeeded. Each edit has a transaction of its
        // own, so every round waits for its own write to disk.
        if (!query.exec() || !db.commit()) state.SkipWithError("write failed");
    }
}

// A catalogue of 20 000 products in 200 categories, half the names Cyrillic, half Latin, saved
// into a real box store; the till reads it through an offline repository into the holder.
class OfflineSource final : public ConnectivitySource {
public:
    // None is the only kind reported, so the network service made in open() is told of no
    // connection and the repository over it works without the back office.
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::None}; }
};

struct CatalogueBench {
    QTemporaryDir dir;
    // Kept apart from the store so that open() can make a new store over the same two folders. It
    // must follow dir, which supplies the paths.
    BoxStoreService::Folders folders{dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("documents"))};
    QList<ProductModel> products;
    QList<CategoryModel> categories;
    // The till's own products file. catalogueLoadFloor() reads it through a second connection, so
    // both sides load the same stored rows.
    QString boxFile;
    QString connection = QStringLiteral("bench-catalogue-floor");
    QStringList queries;
    // Only grows; the remainder by the number of queries picks the text. With 8 queries the
    // eleventh search has the number 10 and takes index 2. The till and the floor share it, so one
    // goes on where the other stopped.
    qsizetype nextQuery = 0;
    // The holder searched by the search pair, loaded once.
    std::unique_ptr<BoxStoreService> boxes;
    std::unique_ptr<NetworkInfoService> network;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ProductRemoteDataSourceImpl> remote;
    std::unique_ptr<ProductLocalDataSourceImpl> local;
    std::unique_ptr<ProductRepositoryImpl> repository;
    std::unique_ptr<GetProductsUseCase> getProducts;
    std::unique_ptr<GetCategoriesUseCase> getCategories;
    std::unique_ptr<prefs::MemoryPreferencesStore> preferences;
    std::unique_ptr<ProductNotifier> holder;

    // The till's chain over a freshly opened box store of the folder.
    void open() {
        // Taken down from the user to the used: the holder has raw pointers to the use cases,
        // which stand on the repository, which stands on the local source, which stands on the
        // boxes. Another order would leave objects referring to something already destroyed.
        holder.reset();
        getProducts.reset();
        getCategories.reset();
        repository.reset();
        local.reset();
        // Closes the old store before the new one exists. With the assignment alone, make_unique
        // would build the second store over the folder while the first was still alive.
        boxes.reset();
        boxes = std::make_unique<BoxStoreService>(folders);
        boxes->init();
        boxes->openBoxes();
        // These parts do not depend on the boxes, so they are made on the first opening and kept
        // for later ones. The repository is rebuilt each time and refers to the same remote source
        // and network service.
        if (!network) {
            network = std::make_unique<NetworkInfoService>(std::make_unique<OfflineSource>());
            network->init();
            client = std::make_unique<ApiClient>(ApiSettings{QUrl(QStringLiteral("http://127.0.0.1:9/pos-api")), 1000, 1000});
            remote = std::make_unique<ProductRemoteDataSourceImpl>(*client);
            preferences = std::make_unique<prefs::MemoryPreferencesStore>();
        }
        local = std::make_unique<ProductLocalDataSourceImpl>(*boxes);
        repository = std::make_unique<ProductRepositoryImpl>(*remote, *local, *network);
        getProducts = std::make_unique<GetProductsUseCase>(*repository);
        getCategories = std::make_unique<GetCategoriesUseCase>(*repository);
        renewHolder();
    }
    // A holder with the default state over the same chain.
    void renewHolder() {
        // The holder gets plain pointers and does not own the use cases or the preferences. They
        // must outlive it, which is why open() drops the holder first.
        holder = std::make_unique<ProductNotifier>(
            ProductNotifier::Sources{getProducts.get(), getCategories.get(), preferences.get(), nullptr});
    }
};

CatalogueBench& catalogueBench() {
    static CatalogueBench* bench = [] {
        // Held by a pointer that is never deleted, like the store bench. The 20 000 products are
        // made and saved once, on the first call, which each catalogue benchmark makes before its
        // timed loop.
        auto* made = new CatalogueBench;
        const QStringList cyrillic = {QStringLiteral("Борщ"),     QStringLiteral("Вареники"), QStringLiteral("Капучино"),
                                      QStringLiteral("Сирники"),  QStringLiteral("Чай"),      QStringLiteral("Деруни"),
                                      QStringLiteral("Голубці"),  QStringLiteral("Узвар"),    QStringLiteral("Пампушки"),
                                      QStringLiteral("Млинці")};
        const QStringList cyrillicKinds = {QStringLiteral("домашній"), QStringLiteral("великий"), QStringLiteral("гострий"),
                                           QStringLiteral("зелений"), QStringLiteral("класичний")};
        const QStringList latin = {QStringLiteral("Pizza"),  QStringLiteral("Latte"),    QStringLiteral("Burger"),
                                   QStringLiteral("Salad"),  QStringLiteral("Espresso"), QStringLiteral("Bagel"),
                                   QStringLiteral("Muffin"), QStringLiteral("Risotto"),  QStringLiteral("Tiramisu"),
                                   QStringLiteral("Lemonade")};
        const QStringList latinKinds = {QStringLiteral("Classic"), QStringLiteral("Large"), QStringLiteral("Spicy"),
                                        QStringLiteral("Green"), QStringLiteral("House")};
        for (int c = 0; c < 200; ++c) {
            CategoryModel category;
            category.id = QString::number(c + 1);
            category.name = (c % 2 ? QStringLiteral("Розділ ") : QStringLiteral("Section ")) + QString::number(c + 1);
            // The first 20 categories have the parent "0", an id no category has. The others hang
            // under them in turn: c = 47 has id 48 and parent 8. Each of the 20 gets 9 children,
            // and every such parent exists.
            category.parentId = c < 20 ? QStringLiteral("0") : QString::number(c % 20 + 1);
            made->categories << category;
        }
        for (int i = 0; i < 20000; ++i) {
            const bool inCyrillic = i % 2 == 0;
            ProductModel product;
            product.id = QString::number(100000 + i);
            // The name changes every 2 products and the kind every 20, so the pairs repeat after
            // 100; the number at the end keeps each name unique. For i = 46 the indexes are 23 %
            // 10 = 3 and 2 % 5 = 2, which gives "Сирники гострий 46"; i = 47 gives "Salad Spicy
            // 47".
            product.name = inCyrillic ? cyrillic[i / 2 % 10] + u' ' + cyrillicKinds[i / 20 % 5] + u' ' + QString::number(i)
                                      : latin[i / 2 % 10] + u' ' + latinKinds[i / 20 % 5] + u' ' + QString::number(i);
            // Only every third product has a description. The query "порція" occurs in no name,
            // just in the descriptions of Cyrillic products, those whose i divides by 6.
            if (i % 3 == 0) product.description = inCyrillic ? QStringLiteral("Страва дня, порція 300 г") : QStringLiteral("Dish of the day, 300 g");
            // Pads i with zeros to 8 digits, so every code has 13 characters: i = 47 gives
            // 4820000000047.
            product.sku = QStringLiteral("48200%1").arg(i, 8, 10, QLatin1Char('0'));
            product.price = 40 + i % 200;
            // Spreads the products evenly, 100 to each of the 200 categories, with ids from 1 to
            // 200 that all exist.
            product.categoryId = QString::number(i % 200 + 1);
            product.sortOrder = i % 50;
            made->products << product;
        }
        // The queries differ in script, case and yield: beginnings of words, two words out of
        // order, digits, a word found only in descriptions, one with no match and a single letter.
        made->queries = {QStringLiteral("капу"), QStringLiteral("latte"), QStringLiteral("ГОСТРИЙ"), QStringLiteral("Spicy Bur"),
                         QStringLiteral("1234"), QStringLiteral("порція"), QStringLiteral("zzz"), QStringLiteral("а")};
        // Must come before the saves, since the local source exists only after it.
        made->open();
        made->local->saveCategories(made->categories);
        made->local->saveProducts(made->products);
        made->boxFile = QDir(made->boxes->storeFolder()).filePath(boxstore::BoxStore::fileName(QStringLiteral("products")));
        // Opened after the products are saved, so the file and its rows are already there for the
        // floor's query.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), made->connection);
        db.setDatabaseName(made->boxFile);
        db.open();
        return made;
    }();
    return *bench;
}

// Loads the catalogue from the open boxes into a new holder, as the products tab's first load
// does (the boxes open at start-up, before any screen), up to its search index built aside:
// each load runs to its end in the loop and leaves no task behind.
void catalogueLoadTill(benchmark::State& state) {
    CatalogueBench& bench = catalogueBench();
    for (auto _ : state) {
        // Counted before the load starts, so settleTasks() is given the number of tasks that were
        // running without this load.
        const int running = runningDetachedTasks();
        // A fresh holder in each round; otherwise rounds after the first would begin with the
        // catalogue already in the state.
        bench.renewHolder();
        // The steps run in order and the first failure stops the rest. The count at the end
        // catches a load that reports no error but brings fewer or more than the 20 000 products.
        if (test::runVoid(bench.holder->loadCategories(nullptr)) || test::runVoid(bench.holder->loadProducts(nullptr)) ||
            bench.holder->state().allProducts.size() != bench.products.size()) {
            state.SkipWithError("the catalogue did not load");
            break;
        }
        // Inside the timed loop on purpose of the figure: the index is made by a task of its own,
        // so without this wait its cost would be left out and its work could run into the next
        // round.
        if (!bench::settleTasks(running)) {
            state.SkipWithError("the search index was not built");
            break;
        }
    }
}

// Floor: the same rows read with one bare query and decoded as JSON documents.
void catalogueLoadFloor(benchmark::State& state) {
    CatalogueBench& bench = catalogueBench();
    QSqlDatabase db = QSqlDatabase::database(bench.connection);
    for (auto _ : state) {
        QSqlQuery query(db);
        // Tells the driver that the rows are read once from first to last, so it need not cache
        // them for going back.
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT key, value FROM entries ORDER BY key"))) state.SkipWithError("select failed");
        QList<QJsonObject> rows;
        rows.reserve(bench.products.size());
        while (query.next()) rows << QJsonDocument::fromJson(query.value(1).toString().toUtf8()).object();
        // Checks that the whole table was read, so a short result is not timed as a fast one.
        if (rows.size() != bench.products.size()) {
            state.SkipWithError("the floor read another number of rows");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
}

// One query of the search field over the whole catalogue, the queries taken in turn.
void catalogueSearchTill(benchmark::State& state) {
    CatalogueBench& bench = catalogueBench();
    // Usually the load benchmark has run before and left a loaded holder, which is used as it
    // stands. When it has not, the catalogue is loaded here, ahead of the timed loop.
    if (bench.holder->state().allProducts.isEmpty() &&
        (test::runVoid(bench.holder->loadCategories(nullptr)) || test::runVoid(bench.holder->loadProducts(nullptr)))) {
        state.SkipWithError("the catalogue did not load");
        return;
    }
    for (auto _ : state) {
        // Only starts the search. The wait for the view that follows belongs to the timed round as
        // well, so the figure reaches from the typed text to the published result.
        bench.holder->searchProducts(bench.queries[bench.nextQuery++ % bench.queries.size()]);
        // The result is made aside: until it is in the state.
        if (test::runVoid(bench.holder->viewShown()) || bench.holder->viewPending()) {
            state.SkipWithError("the search never landed");
            break;
        }
        benchmark::DoNotOptimize(bench.holder->state().found);
    }
}

// Floor: a case-blind match of the names alone, counted.
void catalogueSearchFloor(benchmark::State& state) {
    CatalogueBench& bench = catalogueBench();
    for (auto _ : state) {
        const QString& query = bench.queries[bench.nextQuery++ % bench.queries.size()];
        int found = 0;
        // Tests for one unbroken piece of the name. "latte" finds 1000 products, but "Spicy Bur"
        // finds none, since the names read "Burger Spicy 45", and neither does "порція", which
        // stands only in descriptions.
        for (const ProductModel& product : bench.products)
            if (product.name.contains(query, Qt::CaseInsensitive)) ++found;
        benchmark::DoNotOptimize(found);
    }
}

// 10 000 loaded clients (Cyrillic and Latin names, phones) and the texts a cashier types.
struct ClientFilterBench {
    QList<ClientModel> clients;
    // The floor's rows: name, surname and phone already lower-cased.
    QList<std::array<QString, 3>> lowered;
    QStringList queries{QStringLiteral("an"), QStringLiteral("ко"), QStringLiteral("0671"), QStringLiteral("шевч"),
                        QStringLiteral("ivan"), QStringLiteral("zz")};
    // Advanced by the till's filter and by its floor alike, so both walk through the six queries
    // in the same cycle.
    qsizetype nextQuery = 0;
};

ClientFilterBench& clientFilterBench() {
    static ClientFilterBench* bench = [] {
        auto* made = new ClientFilterBench;
        const QStringList names{QStringLiteral("Anna"), QStringLiteral("Ivan"), QStringLiteral("Олена"), QStringLiteral("Тарас"),
                                QStringLiteral("Iryna"), QStringLiteral("Богдан"), QStringLiteral("Kateryna"), QStringLiteral("Микола")};
        const QStringList surnames{QStringLiteral("Kovalenko"), QStringLiteral("Шевченко"), QStringLiteral("Bondar"),
                                   QStringLiteral("Мельник"), QStringLiteral("Tkachenko"), QStringLiteral("Кравчук")};
        for (int i = 0; i < 10000; ++i) {
            ClientModel client;
            client.id = i + 1;
            // Eight names combined with 97 numbers: i = 10 gives "Олена10" and i = 11 gives
            // "Тарас11".
            client.name = names[i % names.size()] + QString::number(i % 97);
            // Every fifth client has no surname and every third no phone, so the filter also meets
            // absent fields.
            if (i % 5 != 0) client.surname = surnames[i % surnames.size()];
            // The product and the remainder are taken before the sum, so the number stays between
            // 670000000 and 699999998 and always has 9 digits. For i = 10 it is 670079190, for i =
            // 5000 it wraps to 679595001. The largest product, 9999 x 7919, still fits in 32 bits.
            if (i % 3 != 0) client.phone = QStringLiteral("+380%1").arg(670000000 + i * 7919 % 29999999);
            made->clients << client;
            // An absent surname or phone becomes an empty text, in which none of the queries is
            // found, so the floor's loop needs no test for missing fields.
            made->lowered.append({client.name.toLower(), client.surname.value_or(QString()).toLower(),
                                  client.phone.value_or(QString()).toLower()});
        }
        return made;
    }();
    return *bench;
}

// One keystroke of the offline search: the loaded list filtered by the typed text.
void clientFilterTill(benchmark::State& state) {
    ClientFilterBench& bench = clientFilterBench();
    for (auto _ : state) {
        const QString& query = bench.queries[bench.nextQuery++ % bench.queries.size()];
        // Called straight on the list without a notifier, so no state change or request is part of
        // the figure.
        benchmark::DoNotOptimize(ClientNotifier::filterLocally(bench.clients, query).size());
    }
}

// Floor: a plain loop over the same names already lower-cased, counted.
void clientFilterFloor(benchmark::State& state) {
    ClientFilterBench& bench = clientFilterBench();
    for (auto _ : state) {
        // The query is lowered once per round to match the rows, so the comparisons below can be
        // plain and case-sensitive.
        const QString query = bench.queries[bench.nextQuery++ % bench.queries.size()].toLower();
        int found = 0;
        for (const auto& row : bench.lowered)
            if (row[0].contains(query) || row[1].contains(query) || row[2].contains(query)) ++found;
        benchmark::DoNotOptimize(found);
    }
}

// A kitchen board of 1000 items over 120 tickets, two workshops, times a second apart.
struct KitchenBoardBench {
    // The text and the board come from the same object, so the till's cards and the floor's
    // parsing deal with the same 1000 items.
    QByteArray json;
    KitchenBoard board;
};

KitchenBoardBench& kitchenBoardBench() {
    static KitchenBoardBench bench = [] {
        QJsonArray items;
        // A fixed moment in UTC, so the board does not depend on the clock or the time zone of the
        // machine.
        const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC);
        for (int i = 0; i < 1000; ++i) {
            // The ids fall from 1000 to 1 as i grows. Runner and ticket repeat together after 600
            // items, so i = 1 and i = 601 both have r1 and t1. 7919 shares no factor with 1000, so
            // the offsets are the seconds 0 to 999, each once and out of order: i = 1 is sent 919
            // seconds after the start, at 11:15:19.
            items.append(QJsonObject{{"id", 1000 - i}, {"runnerUuid", QStringLiteral("r%1").arg(i % 150)},
                                     {"ticketUuid", QStringLiteral("t%1").arg(i % 120)}, {"ceh", 1 + i % 2},
                                     {"kolichestvo", 1 + i % 3}, {"status", i % 4 == 0 ? "cooking" : "new"},
                                     {"otpravleno", start.addSecs((i * 7919) % 1000).toString(Qt::ISODate)},
                                     {"kommentarijBegunka", i % 5 == 0 ? QStringLiteral("c%1").arg(i % 3) : QString()},
                                     {"nazvanie", QStringLiteral("Dish %1").arg(i)}, {"nomerCheka", QStringLiteral("T%1").arg(i % 120)}});
        }
        const QJsonObject object{{"ekran", QJsonObject{{"id", 1}, {"preduprezhdenie", 10}, {"opozdanie", 20}}},
                                 {"sejchas", "2024-05-01T12:00:00Z"}, {"pozicii", items}};
        KitchenBoardBench made;
        made.json = QJsonDocument(object).toJson(QJsonDocument::Compact);
        made.board = KitchenBoard::fromJson(object);
        return made;
    }();
    return bench;
}

// The cards of the whole board, each with its urgency.
void kitchenCardsTill(benchmark::State& state) {
    const KitchenBoard& board = kitchenBoardBench().board;
    // Taken from the board and not from the clock, so the urgency of each card comes out the same
    // in every run.
    const qint64 now = kitchenMs(board.serverNow);
    for (auto _ : state) {
        const QList<KitchenCard> cards = cardsOf(board.items, std::nullopt);
        // Counting the late cards makes use of every urgencyOf() result, so none of the calls can
        // be optimised away.
        int late = 0;
        for (const KitchenCard& card : cards)
            if (urgencyOf(card, now, board.screen) == Urgency::late) ++late;
        benchmark::DoNotOptimize(late);
    }
}

// Floor: reading the same board's JSON text into a document.
void kitchenCardsFloor(benchmark::State& state) {
    // This floor is a yardstick and not a part of the till's work: it parses the text, while
    // kitchenCardsTill() starts from a board already read.
    const QByteArray& json = kitchenBoardBench().json;
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document);
    }
}

using quenla::bench::Collector;

// Ties a till benchmark to its floor. The names till and floor are the keys by which main() finds
// the times after the run, so they must be unique over the whole table; figure is only the label
// of the printed row.
struct Pair {
    const char* figure;
    const char* till;
    void (*tillFunction)(benchmark::State&);
    const char* floor;
    void (*floorFunction)(benchmark::State&);
    // The text printed with the row. It has to name the same unit as timeUnit, which is the one
    // the benchmark is registered with; nothing checks that they agree.
    const char* unit;
    benchmark::TimeUnit timeUnit;
};

// The order here is the order of registration and of the printed rows. The catalogue load stands
// before the search, which then finds the holder loaded.
const Pair kPairs[] = {
    {"REST round trip (GET /cashRegisters)", "rest_till", restTill, "rest_bare", restBare, "us", benchmark::kMicrosecond},
    {"session context read from JSON", "session_read_till", sessionReadTill, "session_read_floor", sessionReadFloor, "us",
     benchmark::kMicrosecond},
    {"session context written to JSON", "session_write_till", sessionWriteTill, "session_write_floor",
     sessionWriteFloor, "us", benchmark::kMicrosecond},
    {"offline PIN check (admission list)", "pin_till", pinTill, "pin_floor", pinFloor, "ms", benchmark::kMillisecond},
    {"200-line ticket read from JSON", "ticket_read_till", ticketReadTill, "ticket_read_floor", ticketReadFloor, "us",
     benchmark::kMicrosecond},
    {"200-line ticket written to JSON", "ticket_write_till", ticketWriteTill, "ticket_write_floor", ticketWriteFloor,
     "us", benchmark::kMicrosecond},
    {"200-line ticket totals (floor: 200 sums)", "ticket_totals_till", ticketTotalsTill, "ticket_totals_floor",
     ticketTotalsFloor, "us", benchmark::kMicrosecond},
    {"500 tickets saved to the local store", "tickets_save_till", ticketsSaveTill, "tickets_save_floor",
     ticketsSaveFloor, "ms", benchmark::kMillisecond},
    {"one queued edit made durable", "queued_edit_till", queuedEditTill, "queued_edit_floor", queuedEditFloor, "us",
     benchmark::kMicrosecond},
    {"20 000 products loaded from the open boxes, search index built (floor: bare SQL)", "catalogue_load_till", catalogueLoadTill,
     "catalogue_load_floor", catalogueLoadFloor, "ms", benchmark::kMillisecond},
    {"one search over 20 000 products", "catalogue_search_till", catalogueSearchTill, "catalogue_search_floor",
     catalogueSearchFloor, "ms", benchmark::kMillisecond},
    {"offline client search over 10 000 loaded clients", "client_filter_till", clientFilterTill, "client_filter_floor",
     clientFilterFloor, "ms", benchmark::kMillisecond},
    {"kitchen board of 1000 items into cards with urgency (floor: its JSON read)", "kitchen_cards_till", kitchenCardsTill,
     "kitchen_cards_floor", kitchenCardsFloor, "us", benchmark::kMicrosecond},
};

bool prepare(Till& state, const QString& folder, const QUrl& backoffice) {
    try {
        // Failures here come as exceptions and are turned into a message and false, so that main()
        // can end with its own exit code.
        state.saved = bench::prepareSavedInstitution(folder, backoffice);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_micro: %s\n", error.what());
        return false;
    }
    state.backoffice = backoffice;
    // Both stores are opened on the folder in which the institution was just saved, so they must
    // come after that step.
    state.preferences = openPreferencesStore(folder);
    state.secure = openSecureStore(folder);
    state.storage = std::make_unique<StorageService>(*state.secure, *state.preferences);
    QUrl base = backoffice;
    // The client's base path; with it "/cashRegisters" in tillGet() reaches the same resource as
    // the full path in restBare().
    base.setPath(QStringLiteral("/pos-api"));
    state.api = std::make_unique<ApiClient>(ApiSettings{base, 10000, 10000});
    state.offlinePin = std::make_unique<OfflinePin>(PinSecureStore(*state.secure));
    state.auth = std::make_unique<AuthService>(*state.api, *state.storage, noSwitch, *state.offlinePin);
    // The service is built with the client, and the client needs the service for its interceptor.
    // The circle is closed here, once both exist.
    state.api->setupAuthInterceptor(*state.auth, state.sessionCutOff);
    state.sessionJson = state.storage->getSessionContext().value_or(QString()).toUtf8();
    const QJsonObject list =
        QJsonDocument::fromJson(state.secure->read(OfflinePin::admissionKey(state.saved.institutionToken))
                                    .value_or(QString())
                                    .toUtf8())
            .object();
    // The salt is stored as base64 text, while pinFloor() needs the raw bytes.
    state.admissionSalt = QByteArray::fromBase64(list.value(QStringLiteral("sol")).toString().toLatin1());
    state.admissionIterations = list.value(QStringLiteral("iteracii")).toInt();
    // Absent values have become an empty text or 0 by now, so this one test catches a missing
    // session context as well as a missing or unreadable admission list.
    return !state.sessionJson.isEmpty() && state.admissionIterations > 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must exist before the back office, the network classes and the event loops used below.
    QCoreApplication application(argc, argv);
    const bool quick = bench::initializeBenchmarks(argc, argv);

    // Declared before the back office and the Till, so it is destroyed after them and the folder
    // is still there when the stores in it are closed.
    QTemporaryDir folder;
    test::BackofficeProcess backoffice;
    // The back office is started only when the folder could be made. Exit code 2 stands for a
    // failed preparation, 1 for a failed run.
    if (!folder.isValid() || !backoffice.start()) {
        std::fprintf(stderr, "bench_micro: the demo back office did not start\n%s\n", qPrintable(backoffice.output()));
        return 2;
    }
    Till state;
    if (!prepare(state, folder.path(), backoffice.baseUrl())) return 2;
    till = &state;

    for (const Pair& pair : kPairs) {
        // Registers the till's function and directly after it the floor's, so the two are timed
        // one after the other under similar conditions.
        for (const auto& [name, function] : {std::pair{pair.till, pair.tillFunction}, std::pair{pair.floor, pair.floorFunction}}) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
            // Wall-clock time is used because much of the work waits for the network, the disk or
            // tasks made aside, and the processor time of this thread would not show that.
            registered->Unit(pair.timeUnit)->UseRealTime();
            // A quick run makes one round of each benchmark, enough to show that they work.
            // Otherwise each is repeated five times and only the aggregates are reported.
            if (quick) registered->Iterations(1);
            else registered->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    Collector collector;
    // The reporter writes its text to standard error, which keeps it out of standard output.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // Nothing calls the benchmarks after this point, so the pointer is cleared while the Till it
    // named still exists.
    till = nullptr;
    // One failed benchmark is enough to end the program without printing any row.
    if (collector.failed) return 1;

    for (const Pair& pair : kPairs) {
        const auto own = collector.times.find(pair.till);
        const auto floor = collector.times.find(pair.floor);
        // A row needs both times. A pair with a benchmark that left no time ends the program with
        // 1, after the rows before it have been printed.
        if (own == collector.times.end() || floor == collector.times.end()) return 1;
        bench::printRow(pair.figure, own->second, floor->second, pair.unit);
    }
    return quenla::bench::endProgram("bench_micro", 0);
}
