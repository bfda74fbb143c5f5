/*
 * Checks the till's side of a card operation, one layer above the link. The verdict tests hand
 * built JSON straight to ssiTillVerdict(), which decides whether an answer approves the operation
 * asked. The others run a whole SsiTerminal over a real TCP link to the fake terminal: learn the
 * merchant, send the operation, poll the status until the terminal is idle, then fetch the result.
 * Replies queued with onMethod() are used up one by one before the standing reply of
 * alwaysOnMethod(), so a test lists the course of events first and then lets drive() run it by
 * turns of event loop and fake clock.
 */
#include "services/terminals/ssi_terminal.h"
#include "core/utils/outside_text.h"

#include "services/terminals/ssi_link_tcp.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "terminals/fake_ssi_terminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quenla {
namespace {

using test::FakeSsiTerminal;
using Reaction = FakeSsiTerminal::Reaction;

// Has the shape ssiTransactionUid() gives for ticket 7: prefix, ticket, milliseconds since the
// epoch. The verdict tells one operation from another by this string.
const QString kUid = QStringLiteral("quenla-7-1714564800000");

// Parameters of a complete result, which tests then alter field by field. The amount is in
// kopecks, "12550" for the 125.5 the payments ask. The code stays "00" whatever the word, so a
// declined result reads "DECLINED 00" unless the test changes it.
QJsonObject resultParams(const QString& word, const QString& uid = kUid, const QString& operation = QStringLiteral("Purchase")) {
    return QJsonObject{{"transactionResult", word}, {"responseCode", "00"}, {"originalTrnName", operation},
                       {"transactionUid", uid}, {"authCode", "A1"}, {"rrn", "R1"}, {"transAmount", "12550"},
                       {"pan", QString::fromLatin1(test::TestCard::pan)}, {"cardholderName", QString::fromLatin1(test::TestCard::holder)},
                       {"expiryDate", QString::fromLatin1(test::TestCard::expiry)}};
}

Reaction answer(const QString& method, const QJsonObject& params) {
    return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method, params));
}

// The id "M1" comes back as merchantId in the requests the tests compare byte for byte.
Reaction merchants() {
    return answer("GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}});
}

// A task running on the event loop while the test moves the fake clock.
template <class T>
struct SsiRunning {
    // Shared with keepSsi(), which writes it after start() has returned; empty until the task
    // ends.
    std::shared_ptr<std::optional<test::Got<T>>> got = std::make_shared<std::optional<test::Got<T>>>();
    bool done() const { return got->has_value(); }
    // Unchecked: valid only after done() and when the task did not throw.
    const T& value() const { return *(*got)->value; }
};

// Turns a task of any result type into Task<void>, so that one vector can hold payments, reports
// and interrupts alike.
template <class T>
QCoro::Task<void> keepSsi(QCoro::Task<T> task, std::shared_ptr<std::optional<test::Got<T>>> out) {
    *out = co_await test::capture(std::move(task));
}

class SsiTerminalTest : public ::testing::Test {
public:
    // The merchant list is answered from the script once, since a terminal object keeps the id it
    // learnt. The standing S00 means idle, so unless a test says otherwise the first poll ends the
    // waiting.
    SsiTerminalTest() {
        fake.onMethod("GetMerchantList", merchants());
        fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
    }

    // The task is already running when it arrives here, because QCoro starts it on creation;
    // replies must be scripted before the call that makes it.
    template <class T>
    SsiRunning<T> start(QCoro::Task<T> task) {
        SsiRunning<T> running;
        _tasks.push_back(keepSsi(std::move(task), running.got));
        return running;
    }
    static void settle() {
        for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // Moves the clock in steps until the task ends; the watchdog counts steps, not time.
    template <class T>
    T drive(QCoro::Task<T> task, qint64 stepMs = 50) {
        SsiRunning<T> running = start(std::move(task));
        // The network gets its turns before each step of the clock. In the other order a time
        // limit could run out while the answer already lay in the socket.
        for (int steps = 0; !running.done(); ++steps) {
            settle();
            if (running.done()) break;
            // At the default step this allows about 1000 s of fake time, far beyond the 180 s an
            // operation may poll.
            if (steps > 20000) {
                ADD_FAILURE() << "the operation never ended";
                return T{};
            }
            clock.advance(stepMs);
        }
        // Operations report their failures inside the result, so an exception that comes out is
        // itself a failure of the test.
        if ((*running.got)->error) {
            ADD_FAILURE() << "the operation threw";
            return T{};
        }
        return running.value();
    }

    test::FakeClock clock;
    FakeSsiTerminal fake;
    // Takes the port from the fake, which must therefore be declared above; the terminal is also
    // destroyed before it.
    SsiTerminal terminal{makeSsiLink(QStringLiteral("127.0.0.1"), fake.port())};
    std::vector<QCoro::Task<void>> _tasks;
};

// ---- Verdict and states --------------------------------------------------------------------------

TEST(SsiVerdict, ApprovalBelongingAndMessages) {
    struct Row {
        const char* name;
        QJsonObject answer;
        bool success;
        const char* message;  // when not successful
    };
    // Puts the parameters beside top-level keys such as "error", which belong to the answer and
    // not to its params.
    const auto withParams = [](QJsonObject p, QJsonObject answer = {}) {
        answer["params"] = p;
        return answer;
    };
    QJsonObject hyphen = resultParams("approved-online");
    QJsonObject zeros = resultParams("");
    // Without a word the response code decides: "000" approves, while a single "0" does not and is
    // itself the message.
    zeros.remove("transactionResult");
    zeros["responseCode"] = "000";
    QJsonObject oneZero = zeros;
    oneZero["responseCode"] = "0";
    QJsonObject lowerName = resultParams("APPROVED", kUid, "purchase");
    // Names another transaction and no operation, so the message ends in empty brackets.
    QJsonObject noName = resultParams("APPROVED", "quenla-other");
    noName.remove("originalTrnName");
    QJsonObject declined = resultParams("DECLINED");
    declined["responseCode"] = "05";
    // An error flag outweighs an approving word, also when it comes as the text "true". A result
    // of another transaction or operation is refused even though it says APPROVED. Params that are
    // not an object count as empty.
    const Row rows[] = {
        {"lower case and hyphens", withParams(hyphen), true, ""},
        {"no word, code 000", withParams(zeros), true, ""},
        {"no word, code 0", withParams(oneZero), false, "0"},
        {"operation name in lower case", withParams(lowerName), true, ""},
        {"error as text", withParams(resultParams("APPROVED"), QJsonObject{{"error", "true"}, {"errorCode", "E9"}}), false, "E9"},
        {"error without a code", withParams(resultParams("APPROVED"), QJsonObject{{"error", true}}), false,
         "SSI: операция не подтверждена"},
        {"another UID", withParams(resultParams("APPROVED", "quenla-8-1")), false,
         "SSI: терминал вернул результат другой операции (Purchase)"},
        {"another operation", withParams(resultParams("APPROVED", kUid, "Refund")), false,
         "SSI: терминал вернул результат другой операции (Refund)"},
        {"another UID, no name", withParams(noName), false, "SSI: терминал вернул результат другой операции ()"},
        {"declined", withParams(declined), false, "DECLINED 05"},
        {"empty params", withParams(QJsonObject{}), false, "SSI: операция не подтверждена"},
        {"params not an object", QJsonObject{{"params", "APPROVED"}}, false, "SSI: операция не подтверждена"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PosTerminalPurchaseResponse r = ssiTillVerdict(row.answer, "Purchase", kUid);
        EXPECT_EQ(r.success, row.success);
        if (row.success) {
            EXPECT_FALSE(r.errorMessage);
        } else {
            EXPECT_EQ(r.errorMessage.value_or("<none>"), QString::fromUtf8(row.message));
        }
    }
}

// The amount an approval names is compared with the one asked, to the kopeck: another is no sale
// but money taken (its amount and references kept), one that cannot be read leaves the outcome
// unknown; an answer naming no amount, or an operation asked without one, is not compared.
TEST(SsiVerdict, AnApprovalForAnotherAmountIsNoSale) {
    const QString other = QString::fromLatin1(PosTerminalPurchaseResponse::kApprovedOtherAmount);
    const QString unknown = QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown);
    // A null in the changes removes the key, any other value replaces it; this is how a row says
    // that the terminal did not name a field.
    const auto paramsWith = [](QJsonObject changes) {
        QJsonObject p = resultParams("APPROVED");
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull()) p.remove(it.key());
            else p.insert(it.key(), it.value());
        }
        return QJsonObject{{"params", p}};
    };
    struct Row {
        const char* name;
        QJsonObject answer;
        std::optional<qint64> asked;
        bool success;
        QString message;  // when not successful
        std::optional<QString> amount;
    };
    // Amounts are read as kopecks, from text or number: "125" is 1.25, not the 125.50 asked. "12
    // 550" has a space and is not read as a number, so the outcome is unknown. A declined answer
    // keeps its own message, because amounts are compared only for an approval.
    const Row rows[] = {
        {"the amount asked", paramsWith({}), 12550, true, {}, QStringLiteral("125.50")},
        {"a hundredth of it", paramsWith({{"transAmount", "125"}}), 12550, false, other, QStringLiteral("1.25")},
        {"a kopeck and no transaction named", paramsWith({{"transAmount", "1"}, {"transactionUid", QJsonValue::Null}}), 12550, false,
         other, QStringLiteral("0.01")},
        {"a kopeck more", paramsWith({{"transAmount", 12551}}), 12550, false, other, QStringLiteral("125.51")},
        {"no amount named", paramsWith({{"transAmount", QJsonValue::Null}}), 12550, true, {}, std::nullopt},
        {"an amount that is none", paramsWith({{"transAmount", "12 550"}}), 12550, false, unknown, std::nullopt},
        {"an operation asked without an amount", paramsWith({{"transAmount", "125"}}), std::nullopt, true, {}, QStringLiteral("1.25")},
        {"declined for another amount", paramsWith({{"transAmount", "125"}, {"transactionResult", "DECLINED"}, {"responseCode", "05"}}),
         12550, false, QStringLiteral("DECLINED 05"), QStringLiteral("1.25")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PosTerminalPurchaseResponse r = ssiTillVerdict(row.answer, "Purchase", kUid, row.asked);
        EXPECT_EQ(r.success, row.success);
        if (!row.success) {
            EXPECT_EQ(r.errorMessage.value_or("<none>"), row.message);
        }
        // Money was taken here, so the references needed to find that payment must survive in the
        // failed response.
        if (row.message == other) {
            EXPECT_TRUE(approvedOtherAmount(r));
            EXPECT_EQ(r.rrn, QStringLiteral("R1"));
            EXPECT_EQ(r.approvalCode, QStringLiteral("A1"));
        }
        if (row.message != unknown) {
            EXPECT_EQ(r.amount, row.amount);
        }
    }
}

// An approval belongs to the operation asked when it names the operation's transaction or its
// amount; one that names neither is the unknown outcome, for an operation asked with an amount and
// for one without (a void), whose only mark is its transaction.
TEST(SsiVerdict, AnApprovalNamingNothingOfTheOperationIsAnUnknownOutcome) {
    const QString unknown = QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown);
    struct Row {
        const char* name;
        const char* operation;
        std::optional<qint64> asked;
        bool namesAmount;
        bool namesUid;
        bool success;
    };
    // The operation's name is present in every row and is not enough by itself. The void asked no
    // amount, so the amount in its answer vouches for nothing and only the transaction counts.
    const Row rows[] = {
        {"a purchase, both named", "Purchase", 12550, true, true, true},
        {"a purchase, only the transaction", "Purchase", 12550, false, true, true},
        {"a purchase, only the amount", "Purchase", 12550, true, false, true},
        {"a purchase, neither", "Purchase", 12550, false, false, false},
        {"a refund, neither", "Refund", 12550, false, false, false},
        {"a void, its transaction", "Void", std::nullopt, false, true, true},
        {"a void, an amount but no transaction", "Void", std::nullopt, true, false, false},
        {"a void, neither", "Void", std::nullopt, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject p = resultParams("APPROVED", kUid, QString::fromLatin1(row.operation));
        if (!row.namesAmount) p.remove("transAmount");
        if (!row.namesUid) p.remove("transactionUid");
        const PosTerminalPurchaseResponse r = ssiTillVerdict(QJsonObject{{"params", p}}, QString::fromLatin1(row.operation), kUid, row.asked);
        EXPECT_EQ(r.success, row.success);
        if (!row.success) {
            EXPECT_EQ(r.errorMessage.value_or("<none>"), unknown);
        }
    }
}

TEST(SsiVerdict, FieldsOfTheResult) {
    QJsonObject p = resultParams("approved_offline");
    // The holder's name is also accepted under the spelling with a capital H, here the only one
    // present.
    p.remove("cardholderName");
    p["cardHolderName"] = "HOLDER TWO";
    // Numbers are taken as well as text: 150 kopecks become "1.50", and the invoice number 42
    // below becomes "42".
    p["discount"] = 150;
    p["binName"] = "VISA";
    p["invoiceNum"] = 42;
    const PosTerminalPurchaseResponse r = ssiTillVerdict(QJsonObject{{"params", p}}, "Purchase", kUid);
    ASSERT_TRUE(r.success);
    // The word is raised to upper case, its underscore stays, and the offline form counts as
    // approved.
    EXPECT_EQ(r.trnStatus, "APPROVED_OFFLINE");
    EXPECT_EQ(r.amount, "125.50");
    EXPECT_EQ(r.discount, "1.50");
    EXPECT_EQ(r.approvalCode, "A1");
    EXPECT_EQ(r.rrn, "R1");
    EXPECT_EQ(r.invoiceNumber, "42");
    EXPECT_EQ(r.cardHolderName, "HOLDER TWO");
    EXPECT_EQ(r.cardExpiryDate, test::TestCard::expiry);
    EXPECT_EQ(r.paymentSystem, "VISA");
    EXPECT_EQ(r.txnType, "Purchase");
    EXPECT_FALSE(r.receipt);
}

TEST(SsiStateTest, StatusCodes) {
    // Spaces around the code and its case do not matter.
    EXPECT_EQ(ssiStateFromCode(QJsonValue(" s01 ")), SsiState::busy);
    EXPECT_EQ(ssiStateFromCode(QJsonValue("S08")), SsiState::waitingForSecondStep);
    EXPECT_EQ(ssiStateFromCode(QJsonValue("S09")), SsiState::unknown);
    EXPECT_EQ(ssiStateFromCode(QJsonValue("")), SsiState::unknown);
    EXPECT_EQ(ssiStateFromCode(QJsonValue()), SsiState::unknown);
    // Undefined is what a QJsonObject returns for a key it lacks, so an answer without a status
    // reads as unknown and not as idle.
    EXPECT_EQ(ssiStateFromCode(QJsonValue(QJsonValue::Undefined)), SsiState::unknown);
}

TEST(SsiUid, TicketOrNoTicket) {
    // Must exist before the identifiers are made, which take their milliseconds from it. It does
    // not move by itself, so both calls below see the same time.
    test::FakeClock clock;
    const QString ms = QString::number(clock.now().toMSecsSinceEpoch());
    EXPECT_EQ(ssiTransactionUid(QStringLiteral("T-15")), "quenla-T-15-" + ms);
    EXPECT_EQ(ssiTransactionUid(), "quenla-bez-cheka-" + ms);
}

// ---- Purchase --------------------------------------------------------------------------------------

TEST_F(SsiTerminalTest, PurchaseApprovedByUidAloneWithItsExactBytes) {
    const QString uid = ssiTransactionUid(QStringLiteral("7"));
    // These two replies go first and the standing S00 ends the polling, which makes three
    // GetStatus requests. The code "s03 " also checks that case and spaces are ignored.
    fake.onMethod("GetStatus", FakeSsiTerminal::status("S02"));
    fake.onMethod("GetStatus", FakeSsiTerminal::status("s03 "));
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED", uid)));
    QList<SsiState> states;
    QObject::connect(&terminal, &SsiTerminal::states, [&](SsiState s) { states.append(s); });

    const PosTerminalPurchaseResponse r = drive(terminal.pay(uid, 125.5));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.amount, "125.50");
    // The whole course of a payment in order: the result is asked only after the terminal has gone
    // idle, and an approval found by UID needs no GetLastResult.
    EXPECT_EQ(fake.methods(), QStringList({"GetMerchantList", "Purchase", "GetStatus", "GetStatus", "GetStatus",
                                           "GetResultByUid"}));
    // One signal for each poll, in the order of the replies.
    EXPECT_EQ(states, QList<SsiState>({SsiState::waitingForCard, SsiState::waitingForPin, SsiState::idle}));
    EXPECT_TRUE(QRegularExpression("^quenla-7-[0-9]+$").match(uid).hasMatch());
    // Payload 0 is the merchant list, so the purchase is payload 1. The amount 125.5 goes out as
    // the text "12550", and the keys keep the order in which they were added.
    EXPECT_EQ(fake.payloads()[1], QStringLiteral(R"({"method":"Purchase","params":{"transAmount":"12550","transCurrency":"980","merchantId":"M1","transactionUid":"%1"}})")
                                      .arg(uid)
                                      .toUtf8());
    EXPECT_EQ(fake.payloads()[5], QStringLiteral(R"({"method":"GetResultByUid","params":{"transactionUid":"%1"}})").arg(uid).toUtf8());
    EXPECT_EQ(fake.payloads()[0], R"({"method":"GetMerchantList"})");
}

TEST_F(SsiTerminalTest, ResultWhenTheUidIsUnknownOrDeclined) {
    struct Row {
        const char* name;
        Reaction byUid;
        QJsonObject last;
        bool success;
        const char* message;
    };
    const Reaction e05 = FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("GetResultByUid", "E05", "unknown uid"));
    const Reaction declined = answer("GetResultByUid", resultParams("DECLINED"));
    // When the lookup by UID is refused or declined, the last result is asked too, and it counts
    // only if it carries this operation's UID. An approval of quenla-6-1 must never pay for this
    // sale. The two rows with a foreign result differ in their text: after E05 it is named as
    // another operation's, after a decline the sale was simply not carried out.
    const Row rows[] = {
        {"E05, last result the same UID approved", e05, resultParams("APPROVED"), true, ""},
        {"E05, last result another UID", e05, resultParams("APPROVED", "quenla-6-1"), false,
         "SSI: терминал вернул результат другой операции (Purchase)"},
        {"declined, last result another UID", declined, resultParams("APPROVED", "quenla-6-1"), false,
         "SSI: операция не проведена"},
        {"declined, last result the same declined", declined, resultParams("DECLINED"), false, "DECLINED 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.onMethod("GetResultByUid", row.byUid);
        fake.onMethod("GetLastResult", answer("GetLastResult", row.last));
        const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
        EXPECT_EQ(r.success, row.success);
        EXPECT_EQ(r.errorMessage.value_or(""), QString::fromUtf8(row.message));
        // Shows that the second question was asked even after a plain decline by UID.
        EXPECT_EQ(fake.methods().last(), "GetLastResult");
    }
    // The merchant id was learnt once.
    EXPECT_EQ(fake.methods().count("GetMerchantList"), 1);
}

TEST_F(SsiTerminalTest, RefusalsAndMissingMerchant) {
    fake.onMethod("Purchase", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("Purchase", "E02", "нет бумаги")));
    PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    EXPECT_EQ(r.errorMessage, "E02 нет бумаги");
    // A refused purchase never began, so there is nothing to poll for.
    EXPECT_FALSE(fake.methods().contains("GetStatus"));
    // A request the terminal does not know is answered as "Unknown", without a code.
    fake.onMethod("Purchase", FakeSsiTerminal::answer(QJsonObject{{"method", "Unknown"}, {"error", true}}));
    r = drive(terminal.pay(kUid, 125.5));
    EXPECT_EQ(r.errorMessage, "SSI: ошибка терминала");
    EXPECT_FALSE(fake.methods().contains("GetStatus"));

    // A new object has learnt no merchant yet and asks again. The fixture's scripted list was used
    // up by the first payment, so this one meets the empty list.
    SsiTerminal second(makeSsiLink(QStringLiteral("127.0.0.1"), fake.port()));
    fake.onMethod("GetMerchantList", answer("GetMerchantList", QJsonObject{{"merchantList", QJsonArray{}}}));
    r = drive(second.pay(kUid, 125.5));
    EXPECT_EQ(r.errorMessage, "SSI: на терминале не найден торговец (GetMerchantList)");
    // Without a merchant id the purchase must not be sent at all.
    EXPECT_EQ(fake.methods().last(), "GetMerchantList");
}

// A terminal's error text is cut to the bound where it is read, on every road it takes to the
// sale's outcome: a refused request, an error in the result, a bank terminal's answer.
TEST_F(SsiTerminalTest, ATerminalsErrorTextOfAnyLengthIsCut) {
    const QString words(30'000, u'e');  // code and description about fill one frame
    fake.onMethod("Purchase", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("Purchase", words, words)));
    const PosTerminalPurchaseResponse refused = drive(terminal.pay(kUid, 125.5));
    ASSERT_TRUE(refused.errorMessage);
    // The bound covers the joined message, code and description together, not each part by itself.
    EXPECT_LE(refused.errorMessage->size(), kOutsideTextChars);

    QJsonObject failed{{"error", true}, {"errorCode", words}, {"errorDescription", words}};
    // The approving params change nothing: the error flag decides, and its text makes the message.
    failed["params"] = resultParams("APPROVED");
    const PosTerminalPurchaseResponse verdict = ssiTillVerdict(failed, "Purchase", kUid);
    ASSERT_TRUE(verdict.errorMessage);
    EXPECT_LE(verdict.errorMessage->size(), kOutsideTextChars);

    // This road has no link and no verdict function, so the cut has to happen in fromJson() as
    // well.
    const PosTerminalPurchaseResponse bank = PosTerminalPurchaseResponse::fromJson(
        QJsonObject{{"method", "Purchase"}, {"error", true}, {"errorDescription", words}});
    ASSERT_TRUE(bank.errorMessage);
    EXPECT_LE(bank.errorMessage->size(), kOutsideTextChars);
}

TEST_F(SsiTerminalTest, RefundSendsRrnAndAuthCodeOnlyWhenGiven) {
    struct Row {
        const char* authCode;
        const char* rrn;
        const char* params;
    };
    // An empty string leaves its key out altogether; the terminal is never sent an empty
    // reference.
    const Row rows[] = {
        {"A7", "R7", R"("transAmount":"12550","transCurrency":"980","rrn":"R7","authCode":"A7","merchantId":"M1")"},
        {"A7", "", R"("transAmount":"12550","transCurrency":"980","authCode":"A7","merchantId":"M1")"},
        {"", "", R"("transAmount":"12550","transCurrency":"980","merchantId":"M1")"},
    };
    const QString uid = QStringLiteral("quenla-bez-cheka-1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED", uid, "Refund")));
        // Authorisation code and RRN are neighbouring strings and easy to swap. The different
        // values A7 and R7 would show it in the bytes compared below.
        const PosTerminalPurchaseResponse r = drive(terminal.refund(row.authCode, row.rrn, uid, 125.5));
        EXPECT_TRUE(r.success);
        // The last refund sent is this row's.
        QByteArray refund;
        // Payloads pile up over the rows, so the search runs to the end and keeps the last match.
        for (const QByteArray& payload : fake.payloads())
            if (payload.contains("\"Refund\"")) refund = payload;
        EXPECT_EQ(refund, QByteArray(R"({"method":"Refund","params":{)") + row.params +
                              R"(,"transactionUid":"quenla-bez-cheka-1"}})");
    }
}

// ---- Lost link, time-outs, broken frames -------------------------------------------------------

TEST_F(SsiTerminalTest, DropAfterThePurchaseIsRecoveredByPollingAndTheResult) {
    // The terminal has received the purchase before it cuts the connection, so the money may have
    // been taken.
    fake.onMethod("Purchase", FakeSsiTerminal::closeConnection());
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED")));
    const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    // Purchase stands here once. After a drop the operation is taken up again with a status poll
    // on a new connection and never sent a second time, which could charge the card twice.
    EXPECT_EQ(fake.methods(), QStringList({"GetMerchantList", "Purchase", "GetStatus", "GetResultByUid"}));
    EXPECT_EQ(fake.connections(), 2);
}

TEST_F(SsiTerminalTest, StillUnreachableAfterThreeAttemptsIsAnUnknownOutcome) {
    fake.onMethod("Purchase", FakeSsiTerminal::closeConnection());
    // Replaces the standing S00 of the fixture, so each attempt to take the operation up again is
    // cut off.
    fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::closeConnection());
    const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    // The purchase went out and nobody can say how it ended. Reporting a plain failure would
    // invite a second charge.
    EXPECT_TRUE(outcomeUnknown(r)) << r.toString().toStdString();
    EXPECT_EQ(fake.methods().count("GetStatus"), 3);
    EXPECT_FALSE(fake.methods().contains("GetResultByUid"));
}

TEST_F(SsiTerminalTest, DropWhileFetchingTheResultIsRecoveredToo) {
    // Two replies are queued for the same method: the first lookup is cut off, the repeated one
    // gets the approval.
    fake.onMethod("GetResultByUid", FakeSsiTerminal::closeConnection());
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED")));
    const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(fake.methods().count("GetResultByUid"), 2);
}

TEST(SsiTerminalUnreachable, FailsAtOnceWithoutRecovery) {
    test::FakeClock clock;
    const quint16 port = test::freedPort();
    for (const bool purchase : {true, false}) {
        SCOPED_TRACE(purchase ? "purchase" : "void");
        SsiTerminal terminal(makeSsiLink(QStringLiteral("127.0.0.1"), port));
        // The clock stands still in this test, so the operation has to end without waiting for
        // time to pass, unlike the recovery after a drop.
        const test::Got<PosTerminalPurchaseResponse> got =
            test::run(purchase ? terminal.pay(kUid, 125.5) : terminal.cancel(QStringLiteral("12"), kUid));
        ASSERT_FALSE(got.error);
        EXPECT_FALSE(got.value->success);
        EXPECT_TRUE(got.value->errorMessage.value_or("").startsWith("SSI: нет связи — ")) << got.value->toString().toStdString();
        // Nothing was sent, so the cashier can be told plainly that there was no sale.
        EXPECT_FALSE(outcomeUnknown(*got.value));
    }
}

TEST_F(SsiTerminalTest, BusyFor180sIsUnknownAndS06AsksForTheZReport) {
    fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S01"));
    // Steps of one second cover the 180 s of polling in about 180 rounds; the default step would
    // need 3600.
    PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5), 1000);
    EXPECT_TRUE(outcomeUnknown(r));
    // While the terminal is still busy its result is not asked for; the outcome stays open.
    EXPECT_FALSE(fake.methods().contains("GetResultByUid"));

    fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S06"));
    r = drive(terminal.pay(kUid, 125.5));
    EXPECT_EQ(r.errorMessage, SsiTerminal::kZReportNeeded);
    // The terminal has named its reason for not going on, so this is a definite refusal.
    EXPECT_FALSE(outcomeUnknown(r));
}

TEST_F(SsiTerminalTest, ABrokenFrameIsSkipped) {
    // Claims that the terminal is idle. Were it taken, the first state would be idle, and the busy
    // frame behind it would not set the order checked below.
    const QByteArray broken = test::ssiFrameBytes(R"({"method":"GetStatus","status":"S00"})", 0x00);
    const QByteArray busy = test::ssiFrameOf(QJsonObject{{"method", "GetStatus"}, {"status", "S01"}});
    fake.onMethod("GetStatus", FakeSsiTerminal::bytes({broken + busy}));
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED")));
    QList<SsiState> states;
    QObject::connect(&terminal, &SsiTerminal::states, [&](SsiState s) { states.append(s); });
    const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(states, QList<SsiState>({SsiState::busy, SsiState::idle}));
}

// ---- Interrupt ---------------------------------------------------------------------------------

TEST_F(SsiTerminalTest, InterruptBeforeTheVerdictCancelsButNeverAnApproval) {
    // The approved pass comes second on the same terminal, so counts are compared with what the
    // first pass left.
    for (const bool approved : {false, true}) {
        SCOPED_TRACE(approved ? "approved" : "declined");
        fake.onMethod("GetStatus", FakeSsiTerminal::status("S02"));
        fake.onMethod("GetStatus", FakeSsiTerminal::status("S02"));
        fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams(approved ? "APPROVED" : "DECLINED")));
        // A declined lookup by UID is followed by a question for the last result, so both replies
        // are scripted as declined.
        fake.onMethod("GetLastResult", answer("GetLastResult", resultParams("DECLINED")));
        const qsizetype polled = fake.methods().count("GetStatus");
        SsiRunning<PosTerminalPurchaseResponse> payment = start(terminal.pay(kUid, 125.5));
        // Waits for the first status poll of this payment, so the interrupt falls after the
        // purchase was sent and before its result is known. At most 2000 steps of 50 ms, or 100 s
        // of fake time.
        for (int i = 0; i < 2000 && fake.methods().count("GetStatus") == polled; ++i) {
            settle();
            clock.advance(50);
        }
        SsiRunning<bool> interrupt = start(terminal.interrupt());
        // The two tasks share one link and its gap, so both are driven together until each has
        // ended.
        for (int i = 0; i < 2000 && !(payment.done() && interrupt.done()); ++i) {
            settle();
            clock.advance(50);
        }
        ASSERT_TRUE(payment.done() && interrupt.done());
        EXPECT_TRUE(interrupt.value());
        // An approval found afterwards wins over the interrupt, because the card has been charged.
        // Without one, the payment ends as "cancelled" and not with the decline's own text.
        EXPECT_EQ(payment.value().success, approved);
        if (!approved) {
            EXPECT_EQ(payment.value().errorMessage, "cancelled");
        }
        EXPECT_TRUE(fake.methods().contains("Interrupt"));
    }
}

TEST_F(SsiTerminalTest, InterruptRefusedOrUnanswered) {
    fake.onMethod("Interrupt", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("Interrupt", "E1", "no")));
    EXPECT_FALSE(drive(terminal.interrupt()));
    fake.onMethod("Interrupt", FakeSsiTerminal::silence());
    // No reply ever comes, so the call ends by its time limit; the larger step gets there in fewer
    // rounds. The call after it has no script and is accepted, which shows that the silence did no
    // lasting harm.
    EXPECT_FALSE(drive(terminal.interrupt(), 500));
    EXPECT_TRUE(drive(terminal.interrupt()));
}

// ---- Reports and checks ------------------------------------------------------------------------

TEST_F(SsiTerminalTest, ReportTotalsAndFailures) {
    // Counts are read from text or number, and "x" gives 0. An amount that is missing gives
    // "0.00". The text "true" does not make the batch empty, unlike the error flag of a result,
    // which accepts it.
    fake.onMethod("GetLastReport", answer("GetLastReport", QJsonObject{{"totalSaleCount", "3"}, {"totalSaleAmount", "30050"},
                                                                      {"totalRefundCount", 1}, {"totalRefundAmount", 100},
                                                                      {"totalVoidCount", "x"}, {"isBatchEmpty", "true"}}));
    SsiReport report = drive(terminal.report(true));
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.totalSaleCount, 3);
    EXPECT_EQ(report.totalSaleAmount, "300.50");
    EXPECT_EQ(report.totalRefundCount, 1);
    EXPECT_EQ(report.totalRefundAmount, "1.00");
    EXPECT_EQ(report.totalVoidCount, 0);
    EXPECT_EQ(report.totalVoidAmount, "0.00");
    EXPECT_FALSE(report.isBatchEmpty);
    // The argument true asks for the Z report and false for the X report; both carry the merchant
    // id.
    EXPECT_TRUE(fake.payloads().contains(R"({"method":"ZReport","params":{"merchantId":"M1"}})"));

    fake.onMethod("GetLastReport", answer("GetLastReport", QJsonObject{{"isBatchEmpty", true}}));
    report = drive(terminal.report(false));
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.totalSaleAmount, "0.00");
    EXPECT_TRUE(report.isBatchEmpty);
    EXPECT_TRUE(fake.payloads().contains(R"({"method":"XReport","params":{"merchantId":"M1"}})"));

    // Used by a single poll, after which the standing reply applies again.
    fake.onMethod("GetStatus", FakeSsiTerminal::status("S06"));
    EXPECT_EQ(drive(terminal.report(false)), SsiReport::failure(SsiTerminal::kZReportNeeded));

    // Never goes idle, so the report runs out of time and fails with "srok". A report has no
    // unknown outcome as a payment has.
    fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S04"));
    EXPECT_EQ(drive(terminal.report(true), 1000), SsiReport::failure("srok"));

    // The cut ends the report with the link's own message. Polling on would have met the standing
    // S04 and ended in "srok" instead.
    fake.onMethod("XReport", FakeSsiTerminal::closeConnection());
    report = drive(terminal.report(false));
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(report.text.value_or("").startsWith("SSI: нет связи — "));
}

TEST_F(SsiTerminalTest, Check) {
    EXPECT_EQ(drive(terminal.check()), (SsiCheck{true, std::nullopt, std::nullopt}));
    // Without an error code the description alone becomes the text, with no space before it.
    fake.onMethod("PingDevice", FakeSsiTerminal::answer(QJsonObject{{"method", "PingDevice"}, {"error", true},
                                                                   {"errorDescription", "занят"}}));
    EXPECT_EQ(drive(terminal.check()), (SsiCheck{false, SsiFailure::other, QStringLiteral("занят")}));
    fake.onMethod("PingDevice", FakeSsiTerminal::silence());
    const SsiCheck silent = drive(terminal.check(), 1000);
    // A terminal that connects but stays mute is told apart from one that reports an error, whose
    // kind is "other".
    EXPECT_EQ(silent.kind, SsiFailure::silent);
    // The ping goes through again after the silent one, so a time-out does not leave the terminal
    // object stuck.
    EXPECT_TRUE(drive(terminal.ping()));
}

TEST_F(SsiTerminalTest, CardDataOfResultsNeverReachesTheLog) {
    test::LogCapture log;
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED")));
    const PosTerminalPurchaseResponse r = drive(terminal.pay(kUid, 125.5));
    ASSERT_TRUE(r.success);
    // The record keeps the first six and last four digits with the middle masked; the log shows
    // only the last four.
    EXPECT_EQ(r.pan, "000011******3333") << "the record keeps a whole card number";
    const QString all = log.lines().join('\n');
    // Proves that the result did pass through the log, so the absence checks below have something
    // to examine.
    EXPECT_TRUE(all.contains("****3333")) << all.toStdString();
    for (const char* secret : {test::TestCard::pan, test::TestCard::holder, test::TestCard::expiry})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

TEST_F(SsiTerminalTest, ClosedStreamPublishesNothing) {
    QList<SsiState> states;
    QObject::connect(&terminal, &SsiTerminal::states, [&](SsiState s) { states.append(s); });
    // Called before the payment, so the states of the coming polls find the stream closed.
    EXPECT_FALSE(test::runVoid(terminal.close()));
    EXPECT_TRUE(terminal.statesClosed());
    fake.onMethod("GetResultByUid", answer("GetResultByUid", resultParams("APPROVED")));
    // Its polling would publish at least the idle state on an open stream. The result is not
    // looked at, but drive() still fails the test if the payment throws or never ends.
    drive(terminal.pay(kUid, 125.5));
    EXPECT_TRUE(states.isEmpty());
}

}  // namespace
}  // namespace quenla
