// Tips against the demo back office: recording and totals through the client, the provider's
// total fetched again after an invalidation, and the tips dialog's save through its controller.
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/tips_api.h"
#include "presentation/providers/payment/tips_provider.h"
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

using namespace quenla;
using namespace quenla::test;

namespace {

// The tips client of this till; another till saves its tip on the same ticket just before this
// till's save goes out.
class AnotherTillFirst final : public TipsApi {
public:
    using TipsApi::TipsApi;
    std::optional<money::Kopecks> other;
    QString otherMethod = QStringLiteral("card");
    std::function<void()> meanwhile;
    // Before the first save only: a save sent once more goes on its own.
    QCoro::Task<void> record(qint64 ticketId, QString method, money::Kopecks amount) override {
        if (const std::optional<money::Kopecks> first = std::exchange(other, std::nullopt))
            co_await TipsApi::record(ticketId, otherMethod, *first);
        if (const std::function<void()> once = std::exchange(meanwhile, {})) once();
        co_await TipsApi::record(ticketId, std::move(method), amount);
    }
};

// The demo back office, started once for the cases below; each case ends its refusals and uses
// tickets of its own.
class TipsAgainstBackoffice : public ::testing::Test {
protected:
    static inline const QString kToken = QStringLiteral("tips-test-token");
    static inline BackofficeProcess* backoffice = nullptr;
    static inline qint64 lastTicket = 7000;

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
        client->setupAuthInterceptor(tokens, cutOff);
        container.overrideWith<TipsApi>(tipsApiProvider, api);
        backoffice->hook("POST", QStringLiteral("requests/clear"));
    }
    void TearDown() override { refuse({}); }

    void refuse(const QJsonArray& routes) { backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", routes}}); }
    static QJsonObject rule(const char* method, const char* path, int status, std::optional<QJsonValue> body = std::nullopt) {
        QJsonObject r{{"method", method}, {"path", path}, {"status", status}};
        if (body) r.insert("body", *body);
        return r;
    }
    QStringList received() {
        QStringList seen;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            seen << r["method"].toString() + u' ' + r["path"].toString();
        return seen;
    }
    // The tips the back office keeps for a ticket, as it answers them.
    QJsonArray tipsOf(qint64 ticketId) {
        ApiResponse response = QCoro::waitFor(client->get(QStringLiteral("/tips/ticket/") + QString::number(ticketId)));
        return QJsonDocument::fromJson(response.body).array();
    }
    static bool settle(const TicketTips::Watch& watch) {
        return QTest::qWaitFor([&] { return !watch.state().isLoading(); }, 20000);
    }

    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>(settingsFor(backoffice->baseUrl()));
    std::shared_ptr<TipsApi> api = std::make_shared<TipsApi>(*client);
    state::ProviderContainer container;
    const qint64 ticket = ++lastTicket;
};

TEST_F(TipsAgainstBackoffice, RecordedTipsAddUpToTheTotal) {
    struct Step {
        const char* method;
        qint64 cents;
        qint64 total;
    };
    const Step steps[] = {{"card", 5000, 5000}, {"cash", 1250, 6250}, {"cash", 1, 6251}};
    EXPECT_EQ(run(api->ticketTotal(ticket)).value->value, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.total);
        ASSERT_FALSE(runVoid(api->record(ticket, QString::fromLatin1(s.method), money::Kopecks{s.cents})));
        EXPECT_EQ(run(api->ticketTotal(ticket)).value->value, s.total);
    }
    const QJsonArray kept = tipsOf(ticket);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0]["summa"].toDouble(), 50);
    EXPECT_EQ(kept[0]["sposob"].toString(), QStringLiteral("card"));
    EXPECT_EQ(kept[1]["summa"].toDouble(), 12.5);
    EXPECT_EQ(kept[1]["sposob"].toString(), QStringLiteral("cash"));
    EXPECT_EQ(received().first(), QStringLiteral("GET /tips/ticket/") + QString::number(ticket));
    EXPECT_TRUE(received().contains(QStringLiteral("POST /tips")));
}

TEST_F(TipsAgainstBackoffice, AnUnreadableOrFailedTotalFails) {
    struct Case {
        const char* what;
        QJsonObject rule;
    };
    const Case cases[] = {
        {"an object", rule("GET", "^/tips/ticket/", 200, QJsonObject{{"summa", 50}})},
        {"an entry that is not a map", rule("GET", "^/tips/ticket/", 200, QJsonArray{QJsonObject{{"summa", 5}}, 5})},
        {"a text amount", rule("GET", "^/tips/ticket/", 200, QJsonArray{QJsonObject{{"summa", "5"}}})},
        {"server error", rule("GET", "^/tips/ticket/", 500)},
        {"a dropped connection", QJsonObject{{"method", "GET"}, {"path", "^/tips/ticket/"}, {"drop", true}}},
    };
    ASSERT_FALSE(runVoid(api->record(ticket, QStringLiteral("cash"), money::Kopecks{700})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse({c.rule});
        EXPECT_TRUE(run(api->ticketTotal(ticket)).error);
        // The provider holds no total: the button counts 0.
        const auto watch = container.read(ticketTipsProvider).watch(ticket);
        ASSERT_TRUE(settle(watch));
        EXPECT_TRUE(watch.state().hasError());
        EXPECT_FALSE(watch.state().value);
    }
    // An empty body is no tips.
    refuse({QJsonObject{{"method", "GET"}, {"path", "^/tips/ticket/"}, {"status", 200}, {"empty", true}}});
    EXPECT_EQ(run(api->ticketTotal(ticket)).value->value, 0);
}

TEST_F(TipsAgainstBackoffice, TheTotalIsFetchedAgainAfterAnInvalidation) {
    TicketTips& family = container.read(ticketTipsProvider);
    const auto watch = family.watch(ticket);
    const auto other = family.watch(ticket + 1000);
    ASSERT_TRUE(settle(watch));
    ASSERT_TRUE(settle(other));
    EXPECT_EQ(watch.state().value, money::Kopecks{0});
    ASSERT_FALSE(runVoid(api->record(ticket, QStringLiteral("card"), money::Kopecks{5000})));
    EXPECT_EQ(watch.state().value, money::Kopecks{0});
    family.invalidate(ticket);
    // The old total stays shown while the new one comes.
    EXPECT_TRUE(watch.state().isLoading());
    EXPECT_EQ(watch.state().value, money::Kopecks{0});
    ASSERT_TRUE(settle(watch));
    EXPECT_EQ(watch.state().value, money::Kopecks{5000});
    const QString path = QStringLiteral("GET /tips/ticket/") + QString::number(ticket);
    EXPECT_EQ(received().count(path), 2);
    // Another ticket and an unwatched one are not fetched.
    family.invalidate(ticket + 2000);
    // A later fetch has gone and come back: one for the unwatched ticket would have gone first.
    family.invalidate(ticket);
    ASSERT_TRUE(settle(watch));
    EXPECT_EQ(received().count(path), 3);
    EXPECT_EQ(received().count(QStringLiteral("GET /tips/ticket/") + QString::number(ticket + 1000)), 1);
    EXPECT_EQ(received().count(QStringLiteral("GET /tips/ticket/") + QString::number(ticket + 2000)), 0);
}

TEST_F(TipsAgainstBackoffice, ARefusedSaveKeepsTheAmountAndMethodAndTheNextSaveSendsThem) {
    TipDialogController dialog;
    dialog.setup(ticket, api.get());
    dialog.amountEdited(QStringLiteral(" 12,5 "));
    dialog.chooseMethod(QStringLiteral("card"));
    ASSERT_TRUE(dialog.canSave());

    refuse({rule("POST", "^/tips$", 400)});
    runVoid(dialog.record());
    EXPECT_TRUE(dialog.error());
    EXPECT_FALSE(dialog.busy());
    EXPECT_FALSE(dialog.isFinished());
    EXPECT_EQ(dialog.amountText(), QStringLiteral(" 12,5 "));
    EXPECT_EQ(dialog.method(), QStringLiteral("card"));
    EXPECT_TRUE(dialog.canSave());
    EXPECT_TRUE(tipsOf(ticket).isEmpty());

    refuse({});
    runVoid(dialog.record());
    EXPECT_FALSE(dialog.error());
    EXPECT_TRUE(dialog.isFinished());
    EXPECT_EQ(dialog.answer(), true);
    const QJsonArray kept = tipsOf(ticket);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]["summa"].toDouble(), 12.5);
    EXPECT_EQ(kept[0]["sposob"].toString(), QStringLiteral("card"));
    EXPECT_EQ(kept[0]["ticketId"].toInteger(), ticket);
}

// A save whose answer was lost is read back from the ticket's tips. A tip carries nothing of the
// request that saved it (the ticket, the amount, the method): the one tip of a ticket that held
// none before the save, of this amount and method, is this save's; an entry like it beside other
// tips may be another till's, and the till says it cannot tell; none there, it was not saved and
// goes once more; the tips unreadable, it cannot tell either, and the retry reads it back. Save
// stays usable. Another till's tip of another amount or method is no evidence either way.
TEST_F(TipsAgainstBackoffice, ASaveWhoseAnswerWasLostIsReadBackNotResentBlind) {
    const struct Row {
        const char* name;
        const char* when;         // our POST's connection closes before or after it was handled
        const char* other;        // another till saves a tip of this amount just before ours; none: nullptr
        const char* otherMethod;  // ... by this method
        bool tipsReadable;
        qsizetype kept;           // tips the back office keeps after the save, the earlier and the other's included
        qsizetype sent;           // POSTs the back office saw, the other's included
        bool saved;               // the dialog closes as saved
        bool earlier = false;     // the ticket held a tip of 5.00 by card before the save
    } rows[] = {
        {"handled, then the answer lost: the ticket's only tip is this one", "after", nullptr, "card", true, 1, 1, true},
        {"handled, then the answer lost, beside an earlier tip: may be another till's", "after", nullptr, "card", true, 2, 1, false, true},
        {"lost before it was handled: read back as not saved, sent once more", "before", nullptr, "card", true, 1, 2, true},
        {"handled, and the tips cannot be read", "after", nullptr, "card", false, 1, 1, false},
        {"lost before, another tip raised the total meanwhile", "before", "30", "card", true, 2, 3, true},
        {"handled, another tip saved meanwhile", "after", "30", "card", true, 2, 2, false},
        {"handled, another till saved the same tip meanwhile: two like it", "after", "20", "cash", true, 2, 2, false},
        {"lost before, another tip of the same amount by card", "before", "20", "card", true, 2, 3, true},
        {"lost before, another till saved the same tip beside an earlier one: never read back as this one", "before", "20", "cash",
         true, 2, 2, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qint64 id = ++lastTicket;
        if (row.earlier) {
            ASSERT_FALSE(runVoid(api->record(id, QStringLiteral("card"), money::Kopecks{500})));
        }
        AnotherTillFirst tips(*client);
        tips.other = row.other ? parseTipAmount(QString::fromLatin1(row.other)) : std::nullopt;
        tips.otherMethod = QString::fromLatin1(row.otherMethod);
        tips.meanwhile = [&] {
            if (!row.tipsReadable)  // any read after the save (Qt tries a lost GET again)
                backoffice->hook("POST", QStringLiteral("lose"),
                                 {{"method", "GET"}, {"path", "^/tips/ticket/"}, {"count", 5}, {"when", "before"}});
        };
        TipDialogController dialog;
        dialog.setup(id, &tips);
        dialog.amountEdited(QStringLiteral("20"));
        ASSERT_EQ(dialog.method(), QStringLiteral("cash"));
        backoffice->hook("POST", QStringLiteral("requests/clear"));
        backoffice->hook("POST", QStringLiteral("lose"),
                         {{"method", "POST"}, {"path", "^/tips$"}, {"count", 1}, {"skip", row.other ? 1 : 0}, {"when", row.when}});
        runVoid(dialog.record());
        backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
        EXPECT_EQ(tipsOf(id).size(), row.kept);
        EXPECT_EQ(received().count(QStringLiteral("POST /tips")), row.sent) << "sent only after the read-back showed it not saved";
        EXPECT_EQ(dialog.isFinished(), row.saved);
        EXPECT_EQ(dialog.outcomeUnknown(), !row.saved) << "said so";
        if (row.saved) continue;
        EXPECT_FALSE(dialog.error());
        // A tip like it there is said so; else no answer came.
        EXPECT_EQ(dialog.message(), translate(QString::fromLatin1(row.tipsReadable ? "tips.alikeThere" : "tips.outcomeUnknown")));
        EXPECT_TRUE(dialog.canSave()) << "usable again once the tips were checked";
        if (!row.tipsReadable) {
            // The cashier's retry in a new dialog reads it back first, against the tips read
            // before the first save: the ticket's only tip now, it is that save's; nothing goes.
            TipDialogController again;
            again.setup(id, api.get());
            again.amountEdited(QStringLiteral("20"));
            runVoid(again.record());
            EXPECT_TRUE(again.isFinished());
            EXPECT_EQ(received().count(QStringLiteral("POST /tips")), row.sent);
            continue;
        }
        // The cashier's retry in a new dialog reads it back first: still not told apart, it is
        // said so again and nothing goes; the Save after that is the cashier's, who looked.
        for (const qsizetype sent : {row.sent, row.sent + 1}) {
            TipDialogController again;
            again.setup(id, api.get());
            again.amountEdited(QStringLiteral("20"));
            runVoid(again.record());
            EXPECT_EQ(received().count(QStringLiteral("POST /tips")), sent);
            EXPECT_EQ(again.isFinished(), sent > row.sent);
            EXPECT_EQ(again.outcomeUnknown(), sent == row.sent);
            if (sent == row.sent) {
                EXPECT_EQ(again.message(), translate(QStringLiteral("tips.alikeThere")));
            }
        }
    }
}

// A save answered with an error that is no refusal (5xx, 408, 429; a 404 from the back office
// that held the ticket a moment ago) may have been recorded: it is read back like a lost answer.
// Recorded on a ticket that held no tip, it is the ticket's only tip: saved; beside an earlier
// tip, one like it may be another till's: the till says the tip may be saved. Not there, it goes
// once more, and refused so again it is not saved: the error is said. Save stays usable.
TEST_F(TipsAgainstBackoffice, ASaveAnsweredWithAnErrorIsReadBackNotResentBlind) {
    const struct Row {
        const char* name;
        int status;
        bool handled;  // the back office recorded the tip before it answered so
    } rows[] = {
        {"500, recorded", 500, true},  {"500, not recorded", 500, false}, {"502, recorded", 502, true},
        {"502, not recorded", 502, false}, {"503, recorded", 503, true},  {"503, not recorded", 503, false},
        {"504, recorded", 504, true},  {"504, not recorded", 504, false}, {"408, recorded", 408, true},
        {"408, not recorded", 408, false}, {"429, recorded", 429, true},  {"429, not recorded", 429, false},
        {"404 for a ticket held a moment ago, recorded", 404, true},
        {"404 for a ticket held a moment ago, not recorded", 404, false},
    };
    for (const Row& row : rows)
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1%2").arg(QString::fromLatin1(row.name), earlier ? QStringLiteral(", beside an earlier tip") : QString())
                             .toStdString());
            const qint64 id = ++lastTicket;
            if (earlier) {
                ASSERT_FALSE(runVoid(api->record(id, QStringLiteral("card"), money::Kopecks{500})));
            }
            TipDialogController dialog;
            dialog.setup(id, api.get());
            dialog.amountEdited(QStringLiteral("20"));
            backoffice->hook("POST", QStringLiteral("requests/clear"));
            if (row.handled)
                backoffice->hook("POST", QStringLiteral("lose"),
                                 {{"method", "POST"}, {"path", "^/tips$"}, {"count", 1}, {"when", "error"}, {"status", row.status}});
            else
                refuse({rule("POST", "^/tips$", row.status)});
            runVoid(dialog.record());
            backoffice->hook("POST", QStringLiteral("lose"), {{"clear", true}});
            refuse({});
            EXPECT_EQ(tipsOf(id).size(), (row.handled ? 1 : 0) + (earlier ? 1 : 0));
            EXPECT_EQ(received().count(QStringLiteral("POST /tips")), row.handled ? 1 : 2) << "sent again only when read back as not saved";
            const bool saved = row.handled && !earlier;
            EXPECT_EQ(dialog.isFinished(), saved) << "taken as saved only as the ticket's only tip";
            EXPECT_EQ(dialog.outcomeUnknown(), row.handled && earlier);
            EXPECT_EQ(dialog.error(), !row.handled) << "read back twice as not saved";
            if (!saved) {
                EXPECT_EQ(dialog.message(), translate(QString::fromLatin1(row.handled ? "tips.alikeThere" : "tips.error")));
                EXPECT_TRUE(dialog.canSave());
            }
        }
}

TEST_F(TipsAgainstBackoffice, AnAmountThatIsNoneSendsNothing) {
    TipDialogController dialog;
    dialog.setup(ticket, api.get());
    for (const char* typed : {"", "0", "0.00", "1.234", "5.", "-3"}) {
        SCOPED_TRACE(typed);
        dialog.amountEdited(QString::fromLatin1(typed));
        EXPECT_FALSE(dialog.canSave());
        // Enter in the field.
        dialog.save();
        runVoid(dialog.record());
        EXPECT_FALSE(dialog.busy());
        EXPECT_FALSE(dialog.isFinished());
    }
    EXPECT_TRUE(received().isEmpty());
}

}  // namespace
