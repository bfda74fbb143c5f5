// ticket_soak_make BOXES URL ACCESS_TOKEN INSTITUTION_TOKEN CASH_REGISTER SEED COUNT OFF_SALE_EVERY OUT
// Makes COUNT tickets in the box folder BOXES as a till working offline would, through the
// ticket repository, from the seed SEED: sales paid in cash, by card or both, and cancelled
// tickets, with guests, lines, modifiers, comments, quantity changes, kitchen sends and
// removals. About one in eight is made while the back office at URL answers (it holds the
// ticket and its first line), then edited and closed offline. Every OFF_SALE_EVERY-th paid sale
// (0: none) gets a guest of its own with one line of a product taken off sale (id 99). OUT
// gets one JSON line per ticket: what the till holds of it (the soak's check reads it).
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "prefs/preferences_store.h"

#include "backoffice_link.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

using namespace quenla;

namespace {

// Connectivity source whose state the program sets by hand. It starts offline, and make() flips it
// around each ticket's creation, which is how one process plays both a connected till and one cut
// off.
class SwitchedConnection final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {_online ? ConnectionKind::Ethernet : ConnectionKind::None}; }
    void set(bool online) {
        _online = online;
        // Announces the change with the new kinds, so a listener on the signal learns of the
        // switch without polling currentKinds().
        emit changed(currentKinds());
    }

private:
    bool _online = false;
};

struct Product {
    qint64 id;
    const char* title;
    double price;
    qint64 workShop;
};

// make() picks from this table with below(7), so that bound must change together with the number
// of rows.
const Product kProducts[] = {
    {40, "Tea", 30.00, 2},   {41, "Cake", 55.50, 1},  {42, "Soup", 64.90, 1}, {43, "Latte", 47.25, 2},
    {44, "Salad", 89.99, 1}, {45, "Juice", 35.10, 2}, {46, "Bread", 12.35, 1},
};
// Kept out of kProducts so that a random pick can never choose it: only a ticket flagged offSale
// gets this product.
const Product kOffSale{99, "Seasonal tart", 71.40, 1};
// Picked with below(3) in make(), so the bound there must match the number of rows here.
const ModifierPayload kModifiers[] = {
    {5, QStringLiteral("Lemon"), 4.00, 1, std::nullopt},
    {6, QStringLiteral("Syrup"), 7.50, 1, std::nullopt},
    {7, QStringLiteral("Extra cheese"), 12.20, 1, std::nullopt},
};

// Unwraps a result or ends the program with exit code 1, so callers go on only with a real value.
// It returns by value, so what is kept does not depend on the temporary result it was read from.
template <typename T>
T must(const Result<T>& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(result.error().toString()));
        std::exit(1);
    }
    return *result;
}

// The same stop on failure for operations that yield no value, where must() would have nothing to
// return.
void mustVoid(const Result<void>& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(result.error().toString()));
        std::exit(1);
    }
}

// What the kitchen is sent, by what it tells lines apart by (product and modifier ids counted
// by their quantities), as the back office keys it.
QString kitchenKey(qint64 productId, const QList<RunnerModifierPayload>& modifiers) {
    // Each modifier id is repeated by its quantity (at least once) and the ids are sorted, so the
    // order in which modifiers were added does not matter. Product 42 with modifier 6 once and
    // modifier 5 twice gives 6,5,5, then "42|5,5,6"; without modifiers the key is "42|".
    QList<qint64> ids;
    for (const RunnerModifierPayload& m : modifiers)
        for (qint64 k = 0; k < std::max<qint64>(1, m.quantity); ++k) ids << m.modifierId;
    std::sort(ids.begin(), ids.end());
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return QString::number(productId) + QLatin1Char('|') + parts.join(QLatin1Char(','));
}

// Makes tickets one at a time. It only borrows the repository, the local store, the connection and
// the kitchen calculator, so main() must keep them alive while a task runs. Edits go through repo;
// the state they lead to is read back through local.
struct Maker {
    TicketRepositoryImpl& repo;
    TicketLocalDataSource& local;
    SwitchedConnection& connection;
    RunnerDeltaCalculator& kitchen;
    // The single source of every random choice. An added, removed or reordered draw shifts all the
    // draws after it, so the same seed then makes different tickets.
    std::mt19937_64 rng;

    // Uniform over 0 to n - 1, so n must be at least 1: below(3) gives 0, 1 or 2.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Reads the ticket from the local store and returns a copy. The copy does not follow later
    // edits, so callers read again after changing something. A ticket that is not there ends the
    // program.
    TicketModel current(const QString& uuid) {
        const auto t = local.getTicketById(uuid);
        if (!t) {
            std::fprintf(stderr, "ticket %s not cached\n", qPrintable(uuid));
            std::exit(1);
        }
        return *t;
    }

    // A line as the ticket panel adds it (no comment: a comment is an edit of its own).
    QCoro::Task<TicketProductModel> addLine(QString t, QString guest, const Product& p) {
        const qint64 quantity = 1 + below(4);
        auto added = repo.addProductToGuest(t, guest, p.id, QString::fromUtf8(p.title), p.price, quantity, std::nullopt,
                                            p.workShop, false, QStringLiteral("piece"));
        const TicketProductModel line = must(co_await std::move(added), "add a line");
        // The model returned below is the one from the add, without this comment; make() uses only
        // its uuid.
        if (chance(0.25)) {
            auto comment = repo.changeProductComment(t, guest, line.uuid, line.quantity, QStringLiteral("no ice, please"));
            must(co_await std::move(comment), "a line comment");
        }
        co_return line;
    }

    QCoro::Task<void> sendToKitchen(QString t, QJsonObject& sent) {
        const RunnerDeltaResult delta = kitchen.calculateDelta(current(t), t);
        // With nothing new for the kitchen there is no send, no change to the tally and no random
        // draw for a comment.
        if (!delta.hasChanges || delta.products.isEmpty()) co_return;
        const std::optional<QString> comment = chance(0.3) ? std::optional<QString>(QStringLiteral("quickly")) : std::nullopt;
        auto send = repo.sendToRunners(t, comment, delta.products);
        const Result<void> done = co_await std::move(send);
        mustVoid(done, "a kitchen send");
        // Tallied only after the send has succeeded. Quantities add up per key over all sends of
        // the ticket: a first send of 2 and a later one of 1 under the same key leave 3. A key not
        // seen before starts from 0.
        for (const RunnerProductPayload& p : delta.products) {
            const QString key = kitchenKey(p.productId, p.modifiers);
            sent.insert(key, sent.value(key).toInteger() + p.quantity);
        }
    }

    // One ticket from its making to its closing; the record of what the till holds of it.
    QCoro::Task<QJsonObject> make(int k, bool offSale) {
        const QString number = QStringLiteral("S%1").arg(k);
        const bool online = chance(0.12);
        // An off-sale ticket is never cancelled, since it must end as a paid sale. The short
        // circuit also skips the draw for it, so changing OFF_SALE_EVERY changes the random
        // sequence too.
        const bool cancelled = !offSale && chance(0.15);
        // Set before the creation, so that the repository sees this ticket's connection state from
        // its first operation.
        connection.set(online);
        auto create = repo.createTicket(chance(0.5) ? QStringLiteral("takeaway") : QStringLiteral("in_the_institution"), number,
                                        std::nullopt);
        const TicketModel made = must(co_await std::move(create), "create a ticket");
        const QString t = made.uuid;
        QStringList guests{made.guests.at(0).uuid};
        // Added before the connection drops, so the first guest of an online ticket gets this line
        // on top of the one to three added below.
        if (online) co_await addLine(t, guests.at(0), kProducts[below(7)]);
        connection.set(false);
        // Zero to two guests more, so a ticket has one to three before any off-sale guest.
        for (int g = below(3); g > 0; --g) {
            auto add = repo.addGuest(t);
            guests << must(co_await std::move(add), "add a guest").uuid;
        }
        for (const QString& guest : guests)
            for (int n = 1 + below(3); n > 0; --n) {
                const TicketProductModel line = co_await addLine(t, guest, kProducts[below(7)]);
                if (chance(0.3)) {
                    QList<ModifierPayload> mods{kModifiers[below(3)]};
                    if (chance(0.3)) mods << kModifiers[below(3)];
                    // Two picks of the same modifier would list it twice, so the second is
                    // dropped: 6 and 6 leave a single 6.
                    if (mods.size() == 2 && mods.at(0).modifierId == mods.at(1).modifierId) mods.removeLast();
                    auto add = repo.addModifiers(t, guest, line.uuid, mods);
                    must(co_await std::move(add), "add modifiers");
                }
            }
        QJsonObject sent;
        if (chance(0.5)) co_await sendToKitchen(t, sent);
        if (chance(0.2)) {
            const TicketModel now = current(t);
            const TicketGuestModel& guest = now.guests.at(below(static_cast<int>(now.guests.size())));
            if (!guest.products.isEmpty()) {
                const TicketProductModel& line = guest.products.at(below(static_cast<int>(guest.products.size())));
                // The new quantity is absolute and always higher: a line of 3 becomes 4 or 5, so
                // this edit never empties a line.
                auto change = repo.changeProductQuantity(guest.uuid, line.uuid, line.quantity + 1 + below(2), t);
                must(co_await std::move(change), "change a quantity");
            }
        }
        if (chance(0.25)) {
            // A line taken off, at times after the kitchen had it and told so again.
            const TicketModel now = current(t);
            // Takes the last line of the first guest that qualifies, then stops. A lone guest must
            // have more than one line; with several guests a single line is enough, as the others
            // still have theirs. The ticket so never loses its last line, though one guest may end
            // up with none.
            for (const TicketGuestModel& guest : now.guests)
                if (guest.products.size() > 1 || (guests.size() > 1 && !guest.products.isEmpty())) {
                    auto drop = repo.deleteProduct(guest.uuid, guest.products.last().uuid, t);
                    mustVoid(co_await std::move(drop), "take a line off");
                    break;
                }
            if (chance(0.6)) co_await sendToKitchen(t, sent);
        }
        if (chance(0.15)) {
            auto change = repo.changeComment(t, QStringLiteral("table by the window"));
            must(co_await std::move(change), "a ticket comment");
        }
        if (chance(0.1)) {
            const TicketModel now = current(t);
            const TicketGuestModel& guest = now.guests.at(0);
            // The removal above may have left the first guest without lines.
            if (!guest.products.isEmpty()) {
                const TicketProductModel& line = guest.products.first();
                auto change = repo.changeProductComment(t, guest.uuid, line.uuid, line.quantity, QStringLiteral("well done"));
                must(co_await std::move(change), "a line comment");
            }
        }
        // Stays empty for an ordinary ticket, and is recorded so.
        QString offSaleGuest;
        // Comes after the random edits, so none of them can change or remove the off-sale line,
        // and its guest holds nothing else.
        if (offSale) {
            auto add = repo.addGuest(t);
            offSaleGuest = must(co_await std::move(add), "add a guest").uuid;
            co_await addLine(t, offSaleGuest, kOffSale);
        }
        if (!cancelled && chance(0.3)) co_await sendToKitchen(t, sent);

        QJsonObject record{{"uuid", t}, {"number", number}, {"online", online}, {"offSale", offSale}, {"offSaleGuest", offSaleGuest}};
        if (cancelled) {
            auto cancel = repo.deleteTicket(t, QStringLiteral("left early"), QStringLiteral("guest_left"));
            mustVoid(co_await std::move(cancel), "a cancel");
            record.insert("status", "CANCELED");
        } else {
            const TicketModel now = current(t);
            const qint64 total = now.totalKopecks(0).value_or(money::Kopecks{-1}).value;
            const int way = below(3);
            QString payType = way == 0 ? QStringLiteral("cash") : way == 1 ? QStringLiteral("card") : QStringLiteral("mixed");
            QList<PaymentLine> payments;
            QJsonArray paid;
            // A split needs at least 2 kopecks, one for each part; it also keeps the upper bound
            // of the draw below from going negative.
            if (way == 2 && total >= 2) {
                // Cash is between 1 and total - 1, so neither part is zero. Of a total of 6000, a
                // draw of 2499 gives 2500 in cash and 3500 by card.
                const qint64 cash = 1 + std::uniform_int_distribution<qint64>(0, total - 2)(rng);
                // The repository takes amounts as fractions of the main unit (25.00 and 35.00
                // here), while the record keeps whole kopecks, which compare exactly.
                payments << PaymentLine{QStringLiteral("cash"), cash / 100.0} << PaymentLine{QStringLiteral("card"), (total - cash) / 100.0};
                paid << QJsonArray{"cash", cash} << QJsonArray{"card", total - cash};
            } else {
                // Too small to split: the type falls back to cash, so it agrees with the single
                // payment line.
                if (way == 2) payType = QStringLiteral("cash");
                payments << PaymentLine{payType, total / 100.0};
                paid << QJsonArray{payType, total};
            }
            auto complete = repo.completeTicket(t, now.type == TicketType::TAKEAWAY ? QStringLiteral("takeaway")
                                                                                      : QStringLiteral("in_the_institution"),
                                                payType, false, payments, 0, std::nullopt, true, true);
            must(co_await std::move(complete), "a completion");
            record.insert("status", "COMPLETED");
            record.insert("payType", payType);
            record.insert("payments", paid);
            record.insert("total", total);
        }
        // The ticket is closed and no send follows, so the calculator's state for it can go.
        kitchen.clearTicketState(t);
        // Read again after closing, so the record shows the ticket as stored at the end and not as
        // the steps above meant it to be.
        const TicketModel held = current(t);
        QJsonArray guestList;
        for (const TicketGuestModel& guest : held.guests) {
            QJsonArray lines;
            for (const TicketProductModel& line : guest.products) {
                QJsonArray mods;
                // Each modifier is a pair of id and quantity, such as [5,1].
                for (const TicketModifierModel& m : line.modifiers) mods << QJsonArray{m.modifierId, m.quantity};
                lines << QJsonObject{{"uuid", line.uuid},
                                     {"productId", line.productId},
                                     {"quantity", line.quantity},
                                     {"comment", line.comment ? QJsonValue(*line.comment) : QJsonValue()},
                                     {"modifiers", mods}};
            }
            guestList << QJsonObject{{"uuid", guest.uuid}, {"lines", lines}};
        }
        record.insert("guests", guestList);
        // A missing comment is written as null, so the key is present in each record.
        record.insert("comment", held.comment ? QJsonValue(*held.comment) : QJsonValue());
        record.insert("kitchen", sent);
        co_return record;
    }
};

}  // namespace

// Builds the till's parts from storage upwards, then makes the tickets one after another and
// writes each record as it is done. Exit code 2 means wrong usage or an output that cannot be
// opened; a failed ticket step exits with 1 from within Maker.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name and its nine arguments.
    if (args.size() != 10) {
        std::fprintf(stderr, "usage: ticket_soak_make BOXES URL ACCESS_TOKEN INSTITUTION_TOKEN CASH_REGISTER SEED COUNT "
                             "OFF_SALE_EVERY OUT\n");
        return 2;
    }
    const QDir folder(args.at(1));
    BoxStoreService boxes({folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))});
    boxes.init();
    boxes.openBoxes();
    TicketLocalDataSource local(boxes);
    OperationQueueBox queue(boxes);
    auto source = std::make_unique<SwitchedConnection>();
    // Taken before ownership moves to the network service. The move hands over the pointer and not
    // the object, so the reference stays good while the service keeps the source.
    SwitchedConnection& connection = *source;
    NetworkInfoService network(std::move(source));
    network.init();

    tools::BackofficeLink link(args.at(2), args.at(3), args.at(4), args.at(5).toLongLong());
    TicketRepositoryImpl repo(link.owner, local, network, queue, link.remote);
    prefs::MemoryPreferencesStore prefs;
    RunnerDeltaCalculator kitchen(prefs);
    QCoro::waitFor(kitchen.ensureLoaded());

    QFile out(args.at(9));
    // Opened before the first ticket is made, so an unwritable path leaves no tickets without
    // records. Earlier contents are discarded.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(9)));
        return 2;
    }
    Maker maker{repo, local, connection, kitchen, std::mt19937_64(args.at(6).toULongLong())};
    const int count = args.at(7).toInt();
    const int offSaleEvery = args.at(8).toInt();
    for (int k = 1; k <= count; ++k) {
        // Counting starts at 1, so with 5 the tickets 5 and 10 are off-sale ones. The test for a
        // positive value comes first, as a remainder by 0 is undefined.
        const bool offSale = offSaleEvery > 0 && k % offSaleEvery == 0;
        const QJsonObject record = QCoro::waitFor(maker.make(k, offSale));
        // Compact JSON holds no line breaks, so each record takes exactly one line.
        out.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    }
    out.close();
    // Closed only after the last ticket, since every step of make() works on the open boxes.
    boxes.store().closeAll();
    std::printf("made %d\n", count);
    return 0;
}
