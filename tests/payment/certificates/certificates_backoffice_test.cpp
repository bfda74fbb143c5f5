// Gift certificates against the demo back office: the lookups and holds of the client, and the
// certificate dialog's check and hold driven through its controller.
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/retry_keys.h"
#include "data/datasources/remote/certificate_api.h"
#include "data/repositories/certificate_holds.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace quenla;
using namespace quenla::test;

namespace {

// The status of the back office's answer to a failed request.
std::optional<int> statusOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.status();
    } catch (...) {
        return std::nullopt;
    }
}

// The certificate client of this till, with what happens at the back office just before its hold
// goes out (another till's hold on the same certificate, a read-back answer changed).
class MovedMeanwhile final : public CertificateApi {
public:
    using CertificateApi::CertificateApi;
    std::function<QCoro::Task<void>()> meanwhile;
    // Before the first hold only: a hold sent once more goes on its own.
    QCoro::Task<void> hold(QString ticketUuid, QString code, money::Kopecks amount) override {
        if (const std::function<QCoro::Task<void>()> once = std::exchange(meanwhile, {})) co_await once();
        co_await CertificateApi::hold(std::move(ticketUuid), std::move(code), amount);
    }
};

// The demo back office, started once for the cases below; each case ends its refusals.
class CertificatesAgainstBackoffice : public ::testing::Test {
protected:
    static inline const QString kToken = QStringLiteral("certificates-test-token");
    static inline BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        client.setupAuthInterceptor(tokens, cutOff);
        backoffice->hook("POST", QStringLiteral("requests/clear"));
    }
    void TearDown() override { refuse({}); }

    // Routes answering as told: {method, path (RegExp), status, body?, drop?}.
    void refuse(const QJsonArray& routes) { backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", routes}}); }
    static QJsonObject rule(const char* method, const char* path, int status, std::optional<QJsonValue> body = std::nullopt) {
        QJsonObject r{{"method", method}, {"path", path}, {"status", status}};
        if (body) r.insert("body", *body);
        return r;
    }
    static QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }
    // The paths the back office received, in order, as "METHOD path".
    QStringList received() {
        QStringList seen;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            seen << r["method"].toString() + u' ' + r["path"].toString();
        return seen;
    }
    double balanceOf(const QString& code) {
        const auto got = run(api.find(code));
        EXPECT_FALSE(got.error);
        return got.value && *got.value ? (*got.value)->balance : -1;
    }
    static QString newTicket() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // A dialog's controller for a ticket and amount, code typed.
    std::unique_ptr<CertificateDialogController> dialog(const QString& ticket, qint64 cents, const QString& typed) {
        auto d = std::make_unique<CertificateDialogController>();
        d->setup(ticket, money::Kopecks{cents}, &api);
        d->codeEdited(typed);
        return d;
    }

    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{settingsFor(backoffice->baseUrl())};
    CertificateApi api{client};
};

TEST_F(CertificatesAgainstBackoffice, LookupsByCode) {
    struct Case {
        const char* what;
        QString code;
        std::optional<GiftCertificate> found;
        QString path;  // as the back office received it
    };
    const Case cases[] = {
        {"a small valid one", "DEMO-5", GiftCertificate{"DEMO-5", 5, "dejstvuet"}, "/certificates/DEMO-5"},
        {"used", "DEMO-USED", GiftCertificate{"DEMO-USED", 0, "ispolzovan"}, "/certificates/DEMO-USED"},
        {"expired", "DEMO-OLD", GiftCertificate{"DEMO-OLD", 25, "prosrochen"}, "/certificates/DEMO-OLD"},
        {"the back office's own form", "DEMO5", GiftCertificate{"DEMO-5", 5, "dejstvuet"}, "/certificates/DEMO5"},
        {"unknown", "NOPE", std::nullopt, "/certificates/NOPE"},
        {"a dot segment with a slash", "../X", std::nullopt, "/certificates/..%2FX"},
        {"a slash", "A/B", std::nullopt, "/certificates/A%2FB"},
        {"a query mark", "A?B", std::nullopt, "/certificates/A%3FB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        const auto got = run(api.find(c.code));
        ASSERT_FALSE(got.error) << describeError(got.error).toStdString();
        EXPECT_EQ(*got.value, c.found);
        EXPECT_EQ(received(), QStringList{QStringLiteral("GET ") + c.path});
    }
}

TEST_F(CertificatesAgainstBackoffice, ACodeThatCannotBeOneSegmentIsNotSent) {
    for (const char* code : {"", ".", ".."}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(std::rethrow_exception(run(api.find(QString::fromLatin1(code))).error), ValidationException);
    }
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(CertificatesAgainstBackoffice, FailedLookups) {
    struct Case {
        const char* what;
        QJsonObject rule;
        std::optional<int> status;  // of the ApiError; none: another failure
        bool readable;              // false: the answer could not be read
    };
    const Case cases[] = {
        {"server error", rule("GET", "^/certificates/", 500), 500, true},
        {"a dropped connection", QJsonObject{{"method", "GET"}, {"path", "^/certificates/"}, {"drop", true}}, std::nullopt, true},
        {"a refusal", rule("GET", "^/certificates/", 403, QJsonObject{{"message", "no"}}), 403, true},
        {"a list", rule("GET", "^/certificates/", 200, QJsonArray{parsed(R"({"kod":"DEMO-5"})")}), std::nullopt, false},
        {"no body", QJsonObject{{"method", "GET"}, {"path", "^/certificates/"}, {"status", 200}, {"empty", true}}, std::nullopt,
         false},
        {"a text balance", rule("GET", "^/certificates/", 200, parsed(R"({"kod":"DEMO-5","ostatok":"5"})")), std::nullopt, false},
        {"a number expiry", rule("GET", "^/certificates/", 200, parsed(R"({"kod":"DEMO-5","srok_do":1})")), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse({c.rule});
        const auto got = run(api.find(QStringLiteral("DEMO-5")));
        ASSERT_TRUE(got.error);
        try {
            std::rethrow_exception(got.error);
        } catch (const ApiError& error) {
            EXPECT_TRUE(c.readable);
            EXPECT_EQ(error.status(), c.status);
        } catch (const FormatException&) {
            EXPECT_FALSE(c.readable);
        }
    }
}

TEST_F(CertificatesAgainstBackoffice, AHoldLowersTheBalanceOnceAndNeverBeyondIt) {
    const QString ticket = newTicket();
    const double before = balanceOf(QStringLiteral("DEMO-100"));
    ASSERT_GE(before, 3);
    struct Step {
        const char* what;
        QString ticket;
        QString code;
        qint64 cents;
        std::optional<int> refusedWith;
        double taken;  // in total after the step
    };
    const Step steps[] = {
        {"a hold", ticket, "DEMO-100", 150, std::nullopt, 1.5},
        {"the same hold again", ticket, "DEMO-100", 150, std::nullopt, 1.5},
        {"another amount for the ticket", ticket, "DEMO-100", 100, std::nullopt, 2.5},
        {"beyond the balance", newTicket(), "DEMO-100", qint64(before * 100) + 100, 400, 2.5},
        {"the typed form, not the back office's kod", newTicket(), "DEMO100", 100, 404, 2.5},
        {"a used certificate", newTicket(), "DEMO-USED", 100, 409, 2.5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::exception_ptr error = runVoid(api.hold(s.ticket, s.code, money::Kopecks{s.cents}));
        if (s.refusedWith) {
            ASSERT_TRUE(error);
            EXPECT_EQ(statusOf(error), s.refusedWith);
        } else {
            EXPECT_FALSE(error) << describeError(error).toStdString();
        }
        EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - s.taken, 1e-9);
    }
}

TEST_F(CertificatesAgainstBackoffice, TheDialogsCheckShowsWhatTheBackOfficeSaid) {
    struct Case {
        const char* what;
        QString typed;
        qint64 cents;
        std::optional<QJsonObject> rule;
        QString messageKey;
        bool showBalance;
        bool canRedeem;
    };
    const auto answer = [](const char* json) { return rule("GET", "^/certificates/", 200, parsed(json)); };
    const Case cases[] = {
        {"valid and enough", "demo-5", 500, std::nullopt, "", true, true},
        {"valid, not enough", "demo-5", 501, std::nullopt, "certificate.notEnough", true, false},
        {"used", "demo-used", 100, std::nullopt, "certificate.state.ispolzovan", false, false},
        {"expired", "DEMO-OLD", 100, std::nullopt, "certificate.state.prosrochen", false, false},
        {"unknown", "nope", 100, std::nullopt, "certificate.notFound", false, false},
        {"a slash in the code", "a/b", 100, std::nullopt, "certificate.notFound", false, false},
        {"server error", "demo-5", 100, rule("GET", "^/certificates/", 500), "certificate.error", false, false},
        {"no connection", "demo-5", 100, QJsonObject{{"method", "GET"}, {"path", "^/certificates/"}, {"drop", true}},
         "certificate.error", false, false},
        {"an unreadable balance", "demo-5", 100, answer(R"({"kod":"DEMO-5","ostatok":"5","sostoyanie":"dejstvuet"})"),
         "certificate.error", false, false},
        {"an unreadable expiry", "demo-5", 100,
         answer(R"({"kod":"DEMO-5","ostatok":5,"sostoyanie":"dejstvuet","srok_do":false})"), "certificate.error", false,
         false},
        {"a balance within the tolerance", "x", 10000,
         answer(R"({"kod":"X","ostatok":99.99995,"sostoyanie":"dejstvuet"})"), "", true, true},
        {"a balance a cent short", "x", 10000, answer(R"({"kod":"X","ostatok":99.99,"sostoyanie":"dejstvuet"})"),
         "certificate.notEnough", true, false},
        {"a state the till has no text for", "x", 100, answer(R"({"kod":"X","ostatok":9,"sostoyanie":"zamorozhen"})"),
         "certificate.state.zamorozhen", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse(c.rule ? QJsonArray{*c.rule} : QJsonArray{});
        auto d = dialog(newTicket(), c.cents, c.typed);
        EXPECT_FALSE(d->canRedeem());
        EXPECT_TRUE(d->mainEnabled());
        runVoid(d->checkCertificate());
        EXPECT_EQ(d->messageKey(), c.messageKey);
        EXPECT_EQ(d->showBalance(), c.showBalance);
        EXPECT_EQ(d->canRedeem(), c.canRedeem);
        EXPECT_FALSE(d->busy());
        EXPECT_TRUE(d->mainEnabled());
        EXPECT_FALSE(d->isFinished());
    }
}

TEST_F(CertificatesAgainstBackoffice, AnEmptyCodeChecksNothing) {
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(typed);
        auto d = dialog(newTicket(), 100, QString::fromLatin1(typed));
        EXPECT_FALSE(d->mainEnabled());
        d->main();
        runVoid(d->checkCertificate());
        EXPECT_FALSE(d->busy());
        EXPECT_TRUE(d->messageKey().isEmpty());
    }
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(CertificatesAgainstBackoffice, EditingTheCodeBringsBackTheCheck) {
    auto d = dialog(newTicket(), 100, QStringLiteral("demo-5"));
    runVoid(d->checkCertificate());
    ASSERT_TRUE(d->canRedeem());
    d->codeEdited(QStringLiteral("demo-50"));
    EXPECT_FALSE(d->canRedeem());
    EXPECT_FALSE(d->showBalance());
    EXPECT_FALSE(d->certificate());
    EXPECT_TRUE(d->messageKey().isEmpty());
    EXPECT_TRUE(d->mainEnabled());
}

TEST_F(CertificatesAgainstBackoffice, TheHoldSendsTheReturnedCodeAndAFailedOneIsRepeated) {
    const QString ticket = newTicket();
    const double before = balanceOf(QStringLiteral("DEMO-100"));
    // Typed on a Cyrillic layout, without the dash the back office writes.
    auto d = dialog(ticket, 200, QStringLiteral("вуьщ100"));
    runVoid(d->checkCertificate());
    ASSERT_TRUE(d->canRedeem());
    EXPECT_EQ(d->certificate()->code, QStringLiteral("DEMO-100"));

    refuse({rule("POST", "^/certificates/hold$", 400)});
    runVoid(d->redeem());
    EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.error"));
    EXPECT_FALSE(d->isFinished());
    EXPECT_FALSE(d->busy());
    EXPECT_TRUE(d->canRedeem());

    refuse({});
    runVoid(d->redeem());
    EXPECT_TRUE(d->isFinished());
    EXPECT_EQ(d->answer(), true);
    EXPECT_TRUE(d->messageKey().isEmpty());
    // Each hold goes out right after the balance it is read back against.
    EXPECT_EQ(received(), (QStringList{"GET /certificates/DEMO-100", "GET /certificates/DEMO100", "GET /certificates/DEMO-100",
                                       "POST /certificates/hold", "GET /certificates/DEMO-100", "POST /certificates/hold"}));
    EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - 2, 1e-9);
}

// A hold whose answer was lost is read back from the balance read right before it went out:
// unchanged, it was not held and goes once more. The balance carries nothing of the request, so a
// fall by exactly the amount may be another till's hold of the same amount: like any other
// movement or a read-back without a balance, it may have been held, said so, never read as held
// and never held a second time.
TEST_F(CertificatesAgainstBackoffice, AHoldWhoseAnswerWasLostIsReadBackNotResentBlind) {
    enum class Other { none, beforeTheTap, whileOurs, sameWhileOurs };
    enum class Outcome { held, notHeld, unknown };
    const struct Row {
        const char* name;
        const char* when;  // the hold's connection closes before or after it was handled
        Other other;       // another till holds 3.00 on the same certificate (the same 2.00: sameWhileOurs)
        bool readBack;     // false: the balance cannot be read back
        bool balanceInReadBack;
        int holdsTaken;    // ours, 2.00 each
        Outcome outcome;
        int sent = 1;      // our holds that went out
    } rows[] = {
        {"handled, the answer lost: the balance fell as another till's hold of the amount would", "after", Other::none, true, true, 1,
         Outcome::unknown},
        {"lost before it was handled: read back as not held, sent once more", "before", Other::none, true, true, 1,
         Outcome::held, 2},
        {"handled, the balance cannot be read", "after", Other::none, false, true, 1, Outcome::unknown},
        {"lost before, another till held between the check and the tap", "before", Other::beforeTheTap, true, true, 1,
         Outcome::held, 2},
        {"handled, another till held between the check and the tap", "after", Other::beforeTheTap, true, true, 1,
         Outcome::unknown},
        {"lost before, another till held while ours went out", "before", Other::whileOurs, true, true, 0, Outcome::unknown},
        {"handled, another till held while ours went out", "after", Other::whileOurs, true, true, 1, Outcome::unknown},
        {"lost before, another till held the same amount while ours went out: never read as ours", "before",
         Other::sameWhileOurs, true, true, 0, Outcome::unknown},
        {"lost before, the read-back has no balance", "before", Other::none, true, false, 0, Outcome::unknown},
        {"handled, the read-back has no balance", "after", Other::none, true, false, 1, Outcome::unknown},
    };
    CertificateApi anotherTill(client);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double before = balanceOf(QStringLiteral("DEMO-100"));
        MovedMeanwhile api(client);
        auto d = std::make_unique<CertificateDialogController>();
        d->setup(newTicket(), money::Kopecks{200}, &api);
        d->codeEdited(QStringLiteral("DEMO-100"));
        runVoid(d->checkCertificate());
        ASSERT_TRUE(d->canRedeem());
        if (row.other == Other::beforeTheTap) {
            ASSERT_FALSE(runVoid(anotherTill.hold(newTicket(), QStringLiteral("DEMO-100"), money::Kopecks{300})));
        }
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        // Another till's hold just before ours goes out is the first hold the back office sees.
        const bool whileOurs = row.other == Other::whileOurs || row.other == Other::sameWhileOurs;
        const qint64 otherCents = row.other == Other::sameWhileOurs ? 200 : 300;
        const int skip = whileOurs ? 1 : 0;
        api.meanwhile = [&]() -> QCoro::Task<void> {
            if (whileOurs) co_await anotherTill.hold(newTicket(), QStringLiteral("DEMO-100"), money::Kopecks{otherCents});
            if (!row.balanceInReadBack)
                refuse({rule("GET", "^/certificates/", 200, parsed(R"({"kod":"DEMO-100","sostoyanie":"dejstvuet"})"))});
            if (!row.readBack)  // Qt tries a lost GET again
                backoffice->hook("POST", QStringLiteral("lose"),
                                 {{"method", "GET"}, {"path", "^/certificates/"}, {"count", 5}, {"when", "before"}});
        };
        backoffice->hook("POST", QStringLiteral("lose"),
                         {{"method", "POST"}, {"path", "^/certificates/hold$"}, {"count", 1}, {"skip", skip}, {"when", row.when}});
        runVoid(d->redeem());
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        refuse({});
        EXPECT_EQ(received().count(QStringLiteral("POST /certificates/hold")), row.sent + skip) << "never a second hold";
        const double others = row.other == Other::none ? 0 : otherCents / 100.0;
        EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - others - 2 * row.holdsTaken, 1e-9);
        switch (row.outcome) {
        case Outcome::held:
            EXPECT_TRUE(d->isFinished());
            EXPECT_EQ(d->answer(), true);
            EXPECT_TRUE(d->messageKey().isEmpty());
            break;
        case Outcome::notHeld:
            EXPECT_FALSE(d->isFinished());
            EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.error"));
            EXPECT_TRUE(d->canRedeem()) << "offered again";
            EXPECT_FALSE(d->holdUnknown());
            break;
        case Outcome::unknown:
            EXPECT_FALSE(d->isFinished()) << "never read as held";
            EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.outcomeUnknown"));
            EXPECT_FALSE(d->canRedeem()) << "no second hold";
            EXPECT_TRUE(d->holdUnknown());
            break;
        }
    }
}

// After a hold of unknown outcome the dialog offers what the payment step offers: Pay with it,
// "Mark as settled", and Check, which reads that hold back through the data layer first. The
// balance fallen by the amount still cannot tell it from another till's: it stays may-have-been-
// held and Pay goes on with it, no second hold sent. The balance where it was before the hold:
// not held, and the certificate may be held again, once.
TEST_F(CertificatesAgainstBackoffice, AfterAHoldOfUnknownOutcomeCheckReadsItBackAndPayGoesOnWithIt) {
    const struct Row {
        const char* name;
        const char* when;  // the hold's connection closes before or after it was handled
        bool heldAfterCheck;  // Check read it back as not held, and the hold went again
    } rows[] = {
        {"handled, the answer lost: the balance fell by the amount", "after", false},
        {"lost before it was handled, the balance unreadable then", "before", true},
    };
    // A dialog whose hold of 2.00 on DEMO-100 lost its answer (`when`), the balance unreadable then.
    const auto lostHold = [this](MovedMeanwhile& api, const char* when) {
        auto d = std::make_unique<CertificateDialogController>();
        d->setup(newTicket(), money::Kopecks{200}, &api);
        d->codeEdited(QStringLiteral("DEMO-100"));
        runVoid(d->checkCertificate());
        EXPECT_TRUE(d->canRedeem());
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        api.meanwhile = [this]() -> QCoro::Task<void> {
            // Qt tries a lost GET again.
            backoffice->hook("POST", QStringLiteral("lose"), {{"method", "GET"}, {"path", "^/certificates/"}, {"count", 5}, {"when", "before"}});
            co_return;
        };
        backoffice->hook("POST", QStringLiteral("lose"), {{"method", "POST"}, {"path", "^/certificates/hold$"}, {"count", 1}, {"when", when}});
        runVoid(d->redeem());
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        return d;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double before = balanceOf(QStringLiteral("DEMO-100"));
        MovedMeanwhile api(client);
        const std::unique_ptr<CertificateDialogController> d = lostHold(api, row.when);
        ASSERT_TRUE(d->holdUnknown());
        EXPECT_TRUE(d->mainEnabled()) << "Pay with it";
        EXPECT_FALSE(d->canRedeem()) << "no second hold";

        runVoid(d->checkCertificate());
        EXPECT_EQ(d->holdUnknown(), !row.heldAfterCheck);
        EXPECT_EQ(d->canRedeem(), row.heldAfterCheck);
        if (row.heldAfterCheck) {
            EXPECT_TRUE(d->messageKey().isEmpty());
            runVoid(d->redeem());
            EXPECT_TRUE(d->isFinished());
            EXPECT_EQ(d->answer(), true);
            EXPECT_EQ(d->lostHoldChoice(), CertificateHoldOutcome::unknown) << "a hold of its own";
            EXPECT_EQ(received().count(QStringLiteral("POST /certificates/hold")), 2);
        } else {
            EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.outcomeUnknown"));
            d->main();
            EXPECT_TRUE(d->isFinished());
            EXPECT_EQ(d->answer(), true);
            EXPECT_EQ(d->lostHoldChoice(), CertificateHoldOutcome::payWithIt);
            EXPECT_EQ(received().count(QStringLiteral("POST /certificates/hold")), 1);
        }
        EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - 2, 1e-9) << "held once";
    }
    // "Mark as settled" ends the dialog with that choice, holding nothing.
    MovedMeanwhile api(client);
    const std::unique_ptr<CertificateDialogController> d = lostHold(api, "after");
    ASSERT_TRUE(d->holdUnknown());
    d->markSettled();
    EXPECT_TRUE(d->isFinished());
    EXPECT_EQ(d->answer(), false);
    EXPECT_EQ(d->lostHoldChoice(), CertificateHoldOutcome::settle);
    EXPECT_EQ(received().count(QStringLiteral("POST /certificates/hold")), 1);
}

// A hold answered with an error that is no refusal (5xx, 408, 429; a 404 from the back office
// that found the certificate a moment ago) may have been made: it is read back from the balance
// like a lost answer. The balance unmoved, it was not held and goes once more, and answered so
// again and still unmoved, it is offered again; fallen by the amount (which another till's hold
// could do) or unreadable, it is kept as may be held. Each says the back office answered with
// that status, never that it could not be reached.
TEST_F(CertificatesAgainstBackoffice, AHoldAnsweredWithAnErrorIsReadBackNotResentBlind) {
    const struct Row {
        const char* name;
        int status;
        bool handled;  // the back office made the hold before it answered so
        bool readBack = true;  // false: the balance cannot be read after it
    } rows[] = {
        {"500, held", 500, true},  {"500, not held", 500, false}, {"502, held", 502, true},
        {"502, not held", 502, false}, {"503, held", 503, true},  {"503, not held", 503, false},
        {"504, held", 504, true},  {"504, not held", 504, false}, {"408, held", 408, true},
        {"408, not held", 408, false}, {"429, held", 429, true},  {"429, not held", 429, false},
        {"404 for a certificate found a moment ago, held", 404, true},
        {"404 for a certificate found a moment ago, not held", 404, false},
        {"503, not held, the balance unreadable", 503, false, false},
        {"503, held, the balance unreadable", 503, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double before = balanceOf(QStringLiteral("DEMO-100"));
        MovedMeanwhile holding(client);
        auto d = std::make_unique<CertificateDialogController>();
        d->setup(newTicket(), money::Kopecks{200}, &holding);
        d->codeEdited(QStringLiteral("DEMO-100"));
        runVoid(d->checkCertificate());
        ASSERT_TRUE(d->canRedeem());
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        holding.meanwhile = [&]() -> QCoro::Task<void> {
            // Once the balance before the hold is read: the read-back is refused too.
            if (!row.readBack && row.handled) refuse({rule("GET", "^/certificates/", 503)});
            if (!row.readBack && !row.handled) refuse({rule("GET", "^/certificates/", 503), rule("POST", "^/certificates/hold$", row.status)});
            co_return;
        };
        if (row.handled)
            backoffice->hook("POST", QStringLiteral("lose"),
                             {{"method", "POST"}, {"path", "^/certificates/hold$"}, {"count", 1}, {"when", "error"},
                              {"status", row.status}});
        else
            refuse({rule("POST", "^/certificates/hold$", row.status)});
        runVoid(d->redeem());
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        refuse({});
        EXPECT_EQ(received().count(QStringLiteral("POST /certificates/hold")), row.handled || !row.readBack ? 1 : 2)
            << "sent again only when read back as not held";
        EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - (row.handled ? 2 : 0), 1e-9);
        const QHash<QString, QString> status{{QStringLiteral("status"), QString::number(row.status)}};
        if (!row.readBack || row.handled) {
            // Unreadable, or fallen by the amount as another till's hold would: never read as held.
            EXPECT_FALSE(d->isFinished()) << "never read as held";
            EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.outcomeUnknown"));
            EXPECT_EQ(d->messageText(), translate(QStringLiteral("certificate.answeredUnknown"), status));
            EXPECT_TRUE(d->holdUnknown());
        } else {
            EXPECT_FALSE(d->isFinished());
            EXPECT_EQ(d->messageKey(), QStringLiteral("certificate.error"));
            EXPECT_EQ(d->messageText(), translate(QStringLiteral("certificate.answeredError"), status));
            EXPECT_TRUE(d->canRedeem()) << "offered again";
            EXPECT_FALSE(d->holdUnknown());
        }
    }
}

// A hold is kept with the balance it went after before it goes out (a run killed before its
// answer reads it back before it holds again) and settled by its answer.
TEST_F(CertificatesAgainstBackoffice, AHoldOnItsWayIsKeptWithTheBalanceBeforeIt) {
    RetryKeys::keepIn(nullptr);
    const QString ticket = newTicket();
    const double before = balanceOf(QStringLiteral("DEMO-100"));
    const QString signature = QStringLiteral("%1|DEMO-100|200").arg(ticket);
    MovedMeanwhile holding(client);
    QString keptOnItsWay;
    holding.meanwhile = [&]() -> QCoro::Task<void> {
        keptOnItsWay = RetryKeys(QStringLiteral("certificate")).keyFor(signature, {});
        co_return;
    };
    CertificateHolds holds(holding);
    const CertificateHold held = run(holds.hold(ticket, QStringLiteral("DEMO-100"), money::Kopecks{200})).value.value();
    EXPECT_TRUE(held.result);
    EXPECT_EQ(keptOnItsWay, QString::number(money::Kopecks::fromAmount(before)->value));
    EXPECT_EQ(RetryKeys(QStringLiteral("certificate")).keyFor(signature, {}), QString());
    EXPECT_NEAR(balanceOf(QStringLiteral("DEMO-100")), before - 2, 1e-9);
}

TEST_F(CertificatesAgainstBackoffice, CancelAnswersFalse) {
    auto d = dialog(newTicket(), 100, QStringLiteral("demo-5"));
    d->cancel();
    EXPECT_TRUE(d->isFinished());
    EXPECT_EQ(d->answer(), false);
}

}  // namespace
