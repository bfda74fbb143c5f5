// The rows of money and people: cash operations, points, clients, staff shifts.
#include "core/changes/change_roads_support.h"

#include "data/datasources/remote/client_remote_data_source.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "core/localization/localization.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/providers/transaction_provider.h"

namespace quenla::test::changes {

namespace {

// The random amount is the operation's fingerprint: 10 to 9009 with .25 added, such as 4510.25.
// The signature "rows|4510.25" looks it up among the unsettled operations, and made counts the
// transactions that carry it.
Attempt cashOperation(Rig& rig, Fault fault) {
    auto source = std::make_shared<TransactionRemoteDataSourceImpl>(rig.link(fault).client);
    const QString amount = QString::number(10 + QRandomGenerator::global()->bounded(9000)) + QStringLiteral(".25");
    const QString signature = QStringLiteral("rows|") + amount;
    Attempt a;
    // Both attempts share the source, amount and signature but not the notifier, so a retry can go
    // under the first key only if the unsettled operation outlives the notifier that sent it.
    a.act = [source, amount, signature] {
        // A new dialog each time, with a new key of its own; asked, the cashier says the one that
        // may have been recorded is this one, and it goes under that one's key.
        TransactionNotifier holder(*source);
        TransactionCreatePayload payload;
        payload.type = TransactionType::income;
        payload.summ = amount;
        payload.category = 1;
        payload.comment = QStringLiteral("tips jar");
        payload.idempotencyKey = uuid();
        const QList<UnsettledOperation> like = holder.unsettledLike(signature);
        const auto got = run(holder.createTransaction(payload, signature, like.isEmpty() ? QString() : like.first().key));
        if (got.value && *got.value) return Said::done;
        // A false result does not say which kind it is: an error text that starts with
        // kOutcomeUnknown is what sets "may have been made" apart from failed.
        const std::optional<QString> error = holder.state().error;
        return error && error->startsWith(TransactionNotifier::kOutcomeUnknown) ? Said::mayHaveBeenMade : Said::failed;
    };
    a.made = [&rig, amount] {
        int n = 0;
        // A fraction of .25 is exact in binary, so the amount read back as a double prints as the
        // same two-decimal text it was sent as.
        for (const QJsonValue& t : rig.backoffice.hook("GET", "transactions").value("transactions").toArray())
            if (QString::number(t.toObject().value("amount").toDouble(), 'f', 2) == amount) ++n;
        return n;
    };
    return a;
}

Attempt redemption(Rig& rig, Fault fault) {
    const TicketModel ticket = heldTicket(rig);
    auto source = std::make_shared<LoyaltyRemoteDataSourceImpl>(rig.link(fault).client);
    auto holder = std::make_shared<LoyaltyNotifier>(*source);
    Attempt a;
    // The retry pays with the points left: another key.
    auto points = std::make_shared<qint64>(100);
    // For ticket T the first key is redeem:T:501:100 and the retry's is redeem:T:501:90. The
    // points drop after the call whatever it said, so the key alone cannot stop a second
    // redemption.
    a.act = [source, holder, ticket, points] {
        const QString key = QStringLiteral("redeem:%1:501:%2").arg(ticket.uuid).arg(*points);
        const auto got = run(holder->redeemPoints(501, key, *points, ticket.uuid));
        *points -= 10;
        if (!got.value) return Said::failed;
        if (got.value->redeemed) return Said::done;
        return got.value->unknown ? Said::mayHaveBeenMade : Said::failed;
    };
    // Counts by ticket and not by key, so redemptions of 100 and of 90 points for this ticket
    // would come to 2 and fail the walk.
    a.made = [&rig, ticket] {
        int n = 0;
        for (const QJsonValue& r : rig.backoffice.hook("POST", "loyalty").value("redemptions").toArray())
            if (r.toObject().value("ticketUuid").toString() == ticket.uuid) ++n;
        return n;
    };
    return a;
}


Attempt newClient(Rig& rig, Fault fault) {
    auto source = std::make_shared<ClientRemoteDataSourceImpl>(rig.link(fault).client);
    auto holder = std::make_shared<ClientNotifier>([source]() -> ClientRemoteDataSource& { return *source; });
    // Seven random digits from 1000000 to 9999998 give each case a phone of its own, which made
    // then searches for through the patient client.
    const QString phone = QStringLiteral("+38050%1").arg(QRandomGenerator::global()->bounded(1000000, 9999999));
    Attempt a;
    a.act = [holder, phone] {
        const auto got = run(holder->addClient(std::nullopt, QStringLiteral("Olena"), QStringLiteral("Shevchuk"), false,
                                               std::nullopt, phone, std::nullopt));
        return saidByHolder(got.value && *got.value, holder->state().error);
    };
    a.made = [&rig, phone] {
        ClientRemoteDataSourceImpl reader(rig.patient->client);
        return static_cast<int>(run(reader.searchClients(phone)).value.value_or(QList<ClientModel>{}).size());
    };
    // Another till adds a client with the same phone.
    CreateClientPayload theirs;
    theirs.firstName = QStringLiteral("Oksana");
    theirs.lastName = QStringLiteral("Bondar");
    theirs.phone = phone;
    a.alike = OtherTill{"POST", "/clients", theirs.toJson()};
    return a;
}

Attempt staffShiftClose(Rig& rig, Fault fault) {
    const qint64 id = rig.backoffice.hook("POST", "shifts", QJsonObject{{"openStaffShift", QJsonObject{{"staffId", 3}}}})
                          .value("id")
                          .toInteger();
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function that returns
    // an Attempt cannot do.
    EXPECT_GT(id, 0);
    auto source = std::make_shared<StaffShiftRemoteDataSourceImpl>(rig.link(fault).client);
    auto holder = std::make_shared<StaffShiftsNotifier>(*source);
    Attempt a;
    a.act = [source, holder, id] {
        const auto got = run(holder->closeStaffShift(3, id));
        return saidByHolder(got.value && *got.value, holder->state().error);
    };
    // The shift counts as closed once its id is gone from the list of staff shifts. The answer is
    // 0 or 1, since one shift cannot leave the list twice.
    a.made = [&rig, id] {
        StaffShiftRemoteDataSourceImpl again(rig.patient->client);
        const QList<StaffShift> still = run(again.getStaffShifts()).value.value_or(QList<StaffShift>{});
        return std::any_of(still.cbegin(), still.cend(), [id](const StaffShift& s) { return s.id == id; }) ? 0 : 1;
    };
    // Another till closes the same staff shift.
    a.alike = OtherTill{"POST", "/staffShifts/close", QJsonObject{{"staffShiftId", id}}};
    return a;
}

}  // namespace

// A change whose evidence is its repeat (a cash operation under its key): answered 429 with a wait,
// the repeat is a send, so it does not go before the wait; the cashier is told it may have been
// made, and the retry goes under the same key and makes it once.
TEST(ChangeRoads, ARepeatDoesNotGoBeforeTheWaitAskedFor) {
    Rig rig;
    rig.start();
    // The fault here goes no further than rig.link: nothing arms it, and the 429 set up below is
    // the refusal the attempt meets.
    Attempt attempt = cashOperation(rig, Fault::error503);
    rig.disarm();
    rig.backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"status", 429},
                                                           {"count", 1}, {"retryAfter", 30}}}}});
    EXPECT_EQ(attempt.act(), Said::mayHaveBeenMade);
    // The refusal has a count of 1, so a repeat sent too early would get through to the back
    // office. The number of requests shows that none went.
    EXPECT_EQ(rig.answered().count(QStringLiteral("POST /accounts/transactions")), 1) << "sent again before the wait";
    rig.disarm();
    EXPECT_EQ(attempt.act(), Said::done);
    EXPECT_EQ(attempt.made(), 1);
    rig.stop();
}

QList<ChangeRow> moneyRows() {
    // The first flag says the path or body names something the back office holds, and lets the
    // notFoundHeld case run; the last accepts a bare 202 or 204 as done without a read-back.
    // Patterns must begin with ^, as the walk cuts the first character to put the method in front:
    // ^/clients$ becomes ^POST /clients$.
    return {
        {"POST", "/accounts/transactions", "^/accounts/transactions$", false, cashOperation, true},
        {"POST", "/loyalty/redeem", "^/loyalty/redeem$", false, redemption},
        {"POST", "/clients", "^/clients$", false, newClient},
        {"POST", "/staffShifts/close", "^/staffShifts/close$", true, staffShiftClose},
    };
}

}  // namespace quenla::test::changes
