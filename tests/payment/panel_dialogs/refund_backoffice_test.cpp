// The panel's refund and cancellation against the demo back office: the ids a repeated refund
// is sent with, the refusals and their notices, and who may go ahead without a PIN.
#include "payment/panel_dialogs/panel_rig.h"

#include "domain/tickets/refund_retry.h"

using namespace quenla;
using namespace quenla::test;

namespace {

}  // namespace

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The ids one refund request carried: its own and one per ticket line.
struct SentIds {
    QString refund;
    QHash<QString, QString> lines;  // ticket line uuid -> refund line uuid
    QString comment;
    bool operator==(const SentIds& other) const { return refund == other.refund && lines == other.lines; }
};

SentIds idsOf(const QJsonValue& attempt) {
    const QJsonObject body = attempt["body"].toObject();
    SentIds ids{body["uuid"].toString(), {}, body["comment"].toString()};
    for (const QJsonValue& line : body["products"].toArray())
        ids.lines.insert(line["productUuid"].toString(), line["uuid"].toString());
    return ids;
}

class PanelRefunds : public PanelRig {
protected:
    void refund(const TicketModel& ticket, const QString& reason, RefundSelection selection,
                const QString& comment = QString()) {
        ToastNotification::dismiss();
        ASSERT_FALSE(runVoid(actions->processRefund(ticket, RefundChoice{reason, comment, std::move(selection)})));
    }
};

TEST_F(PanelRefunds, ARepeatedRefundIsSentWithTheSameIdsUntilOneGoesThrough) {
    struct Row {
        const char* name;
        bool madeFirst;  // the failed attempt was made at the back office, its answer lost
        QString reason, comment;
        QList<qint64> units;  // per line of the ticket
        QString againReason, againComment;
        QList<qint64> againUnits;
        bool sameIds;
        int refundsMade;
    };
    const Row rows[] = {
        {"same reason and units", false, "EXPIRED", "", {1, 2}, "EXPIRED", "", {1, 2}, true, 1},
        {"another comment", false, "EXPIRED", "cold", {1, 0}, "EXPIRED", "too cold", {1, 0}, true, 1},
        {"another reason", false, "EXPIRED", "", {1, 0}, "DEFECTIVE", "", {1, 0}, false, 1},
        {"another quantity", false, "OTHER", "", {2, 0}, "OTHER", "", {1, 0}, false, 1},
        {"a line left out is no line", false, "OTHER", "", {1, 0}, "OTHER", "", {1, 0}, true, 1},
        // A refund made whose answer was lost is read back at once: the panel's table of lost
        // answers has it.
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = paidTicket(QStringLiteral("P-%1").arg(++n), {{kPanelTea, 3}, {kPanelGreenTea, 2}});
        const auto selection = [&](const QList<qint64>& units) {
            RefundSelection chosen;
            for (int i = 0; i < units.size(); ++i) chosen.append({lineUuid(t, i), units.at(i)});
            return chosen;
        };
        backoffice.hook("POST", QStringLiteral("refunds"), QJsonObject{{"reset", true}});
        // Read back as not made, a refund goes once more at once: both fail.
        failNextRefunds(2, row.madeFirst);
        refund(t, row.reason, selection(row.units), row.comment);
        EXPECT_EQ(toast(), translate("errors.actionFailed"));
        refund(t, row.againReason, selection(row.againUnits), row.againComment);
        EXPECT_EQ(toast(), translate("ticketPanel.refundSuccess"));
        // The success is forgotten: the next refund is a new one.
        refund(t, "OTHER", row.againUnits.at(0) < 3 ? selection({1, 0}) : selection({0, 1}));
        const QJsonArray sent = attempts();
        ASSERT_EQ(sent.size(), 4);
        EXPECT_EQ(idsOf(sent[0]), idsOf(sent[1])) << "sent once more as it was";
        const SentIds first = idsOf(sent[0]), second = idsOf(sent[2]), third = idsOf(sent[3]);
        EXPECT_EQ(first == second, row.sameIds);
        EXPECT_EQ(first.comment, row.comment);
        EXPECT_EQ(second.comment, row.againComment);
        // Lines of 0 units are not sent.
        EXPECT_EQ(second.lines.size(), qsizetype(std::count_if(row.againUnits.begin(), row.againUnits.end(),
                                                                [](qint64 u) { return u > 0; })));
        EXPECT_NE(third.refund, second.refund);
        for (const QString& id : third.lines) EXPECT_FALSE(second.lines.values().contains(id));
        EXPECT_EQ(there(t.uuid).refunds.size(), row.refundsMade + 1);
    }
}

TEST_F(PanelRefunds, RefusalsAndTheirNotices) {
    struct Row {
        const char* name;
        // Makes the refund of one unit of the first line fail, or not; gives the ticket as the
        // till still holds it.
        std::function<TicketModel(const TicketModel&)> arrange;
        QString notice;
        int refundsAfter;
        bool forgotten;  // the memo's ids were dropped
    };
    const auto oneOfFirst = [](const TicketModel& t) { return RefundSelection{{lineUuid(t, 0), 1}}; };
    const Row rows[] = {
        {"accepted", [](const TicketModel& t) { return t; }, translate("ticketPanel.refundSuccess"), 1, true},
        {"accepted without a fiscal receipt",
         [&](const TicketModel& t) {
             backoffice.hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", true}});
             return t;
         },
         translate("ticketPanel.refundNotFiscalized"), 1, true},
        {"less left than the till thinks",
         [&](const TicketModel& t) {
             const QList<RefundProductPayload> behind{{QStringLiteral("behind-1"), lineUuid(t, 0), 3, 40, true}};
             const auto got = run(store->refundTicket(t.uuid, QStringLiteral("OTHER"), std::nullopt, behind,
                                                      QStringLiteral("behind-refund")));
             EXPECT_TRUE(got.value && got.value->has_value());
             return t;
         },
         translate("ticketPanel.refundNothingLeft"), 1, false},
        {"a line the back office does not have",
         [](const TicketModel& t) {
             TicketModel stale = t;
             TicketProductModel ghost = stale.guests[0].products[0];
             ghost.uuid = QStringLiteral("ghost-line");
             stale.guests[0].products.prepend(ghost);
             return stale;
         },
         translate("ticketPanel.refundRefreshTicket"), 0, false},
        {"a refund line uuid used before",
         [&](const TicketModel& t) {
             // Another refund already went out with the line id this refund will carry.
             const RefundIds ids = RefundRetry::idsFor(t.uuid, QStringLiteral("OTHER"), oneOfFirst(t));
             const QList<RefundProductPayload> other{{ids.lines.value(lineUuid(t, 0)), lineUuid(t, 0), 1, 40, true}};
             const auto got = run(store->refundTicket(t.uuid, QStringLiteral("DEFECTIVE"), std::nullopt, other,
                                                      QStringLiteral("other-refund")));
             EXPECT_TRUE(got.value && got.value->has_value());
             return t;
         },
         translate("ticketPanel.refundRefreshTicket"), 1, false},
        {"any other refusal",
         [&](const TicketModel& t) {
             backoffice.hook("POST", QStringLiteral("refuse"),
                             QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/refund$"}, {"status", 409},
                                                                          {"body", QJsonObject{{"message", "Зміну <b>закрито</b>"}}}}}}});
             return t;
         },
         QStringLiteral("Зміну <b>закрито</b>"), 0, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = paidTicket(QStringLiteral("E-%1").arg(++n), {{kPanelTea, 3}});
        const TicketModel held = row.arrange(t);
        const RefundSelection chosen = row.name == std::string("a line the back office does not have")
                                         ? RefundSelection{{QStringLiteral("ghost-line"), 1}}
                                         : oneOfFirst(t);
        const RefundIds before = RefundRetry::idsFor(t.uuid, QStringLiteral("OTHER"), chosen);
        ASSERT_FALSE(runVoid(actions->processRefund(held, RefundChoice{QStringLiteral("OTHER"), {}, chosen})));
        endHooks();
        backoffice.hook("POST", QStringLiteral("fiscal"), QJsonObject{{"deferred", false}});
        EXPECT_EQ(toast(), row.notice);
        EXPECT_EQ(there(t.uuid).refunds.size(), row.refundsAfter);
        EXPECT_EQ(RefundRetry::idsFor(t.uuid, QStringLiteral("OTHER"), chosen) != before, row.forgotten);
        RefundRetry::finished(t.uuid);
    }
}

// A refund whose outcome cannot be read back (its answer an error status or lost, and the ticket
// unreadable after it) says whether the back office answered: with that status, or not at all.
TEST_F(PanelRefunds, ARefundOfUnknownOutcomeSaysWhetherTheBackOfficeAnswered) {
    const struct Row {
        const char* name;
        int status;  // 0: the answer was lost
    } rows[] = {{"answered 503", 503}, {"answered 500", 500}, {"answered 429", 429}, {"no answer", 0}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = paidTicket(QStringLiteral("U-%1").arg(++n), {{kPanelTea, 3}});
        const RefundSelection chosen{{lineUuid(t, 0), 1}};
        QJsonArray routes{QJsonObject{{"method", "GET"}, {"path", QStringLiteral("^/tickets/%1$").arg(t.uuid)}, {"status", 503}}};
        if (row.status > 0)
            routes.append(QJsonObject{{"method", "PATCH"}, {"path", "/refund$"}, {"status", row.status}, {"count", 1}});
        else
            backoffice.hook("POST", QStringLiteral("lose"), {{"method", "PATCH"}, {"path", "/refund$"}, {"count", 1}, {"when", "before"}});
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", routes}});
        ASSERT_FALSE(runVoid(actions->processRefund(t, RefundChoice{QStringLiteral("OTHER"), {}, chosen})));
        endHooks();
        EXPECT_EQ(toast(), row.status > 0 ? translate("ticketPanel.refundAnsweredUnknown", {{QStringLiteral("status"), QString::number(row.status)}})
                                          : translate("ticketPanel.refundOutcomeUnknown"));
        EXPECT_TRUE(ToastNotification::instance().stays()) << "the refund may have been made: stays until dismissed";
        RefundRetry::finished(t.uuid);
    }
}

// The till moves no money back to a card: a refund of a ticket paid by card says the amount is
// to be returned on the terminal, never that the refund is done; one paid in cash is done.
TEST_F(PanelRefunds, ARefundOfACardPaymentSaysToReturnTheMoneyOnTheTerminal) {
    struct Row {
        const char* name;
        QString payType;
        bool onTerminal;
    };
    const Row rows[] = {
        {"cash", QStringLiteral("cash"), false},
        {"card", QStringLiteral("card"), true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // As the tickets tab hands it over: closed, with how it was paid.
        const TicketModel t = there(paidTicket(QStringLiteral("T-%1").arg(++n), {{kPanelTea, 3}}, 0, row.payType).uuid);
        const RefundSelection chosen{{lineUuid(t, 0), 2}};
        ASSERT_FALSE(runVoid(actions->processRefund(t, RefundChoice{QStringLiteral("OTHER"), {}, chosen})));
        EXPECT_EQ(there(t.uuid).refunds.size(), 1);
        if (row.onTerminal) {
            EXPECT_EQ(toast(), translate("ticketPanel.refundReturnOnTerminal", {{"amount", toCurrency(80)}}));
            EXPECT_EQ(ToastNotification::instance().type(), ToastType::warning);
            EXPECT_TRUE(ToastNotification::instance().stays()) << "money to return by hand: stays until dismissed";
            ToastNotification::dismiss();
        } else {
            EXPECT_EQ(toast(), translate("ticketPanel.refundSuccess"));
            EXPECT_FALSE(ToastNotification::instance().stays());
        }
    }
}

TEST_F(PanelRefunds, WithoutTheRightAPinGoesFirst) {
    struct Row {
        const char* name;
        Signed who;
        bool pin;
        bool asked;
        bool sent;
    };
    const Row rows[] = {
        {"manager", Signed::manager, false, false, true},
        {"owner", Signed::owner, false, false, true},
        {"cashier, PIN refused", Signed::cashier, false, true, false},
        {"cashier, PIN given", Signed::cashier, true, true, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Tickets are made by a manager: without the right no ticket can be opened at all.
        signIn(Signed::manager);
        const TicketModel paid = paidTicket(QStringLiteral("W-%1").arg(++n), {{kPanelTea, 1}});
        const TicketModel open = created(QStringLiteral("C-%1").arg(n));
        signIn(row.who);
        pinAnswer = row.pin;
        const QStringList purpose{translate("pinPidtverdzhennya.dlyaKeruvannyaChekom")};

        pinAsked.clear();
        ASSERT_FALSE(runVoid(actions->processRefund(
            paid, RefundChoice{QStringLiteral("OTHER"), {}, RefundSelection{{lineUuid(paid, 0), 1}}})));
        EXPECT_EQ(pinAsked, row.asked ? purpose : QStringList{});
        EXPECT_EQ(there(paid.uuid).refunds.size(), row.sent ? 1 : 0);

        pinAsked.clear();
        clearRequests();
        ASSERT_FALSE(runVoid(actions->cancelWith(open, CancelChoice{QStringLiteral("staff_mistake"), std::nullopt})));
        EXPECT_EQ(pinAsked, row.asked ? purpose : QStringList{});
        EXPECT_EQ(there(open.uuid).status, row.sent ? TicketStatus::CANCELED : TicketStatus::OPEN);
        EXPECT_EQ(requests().isEmpty(), !row.sent) << requests().join(", ").toStdString();
        EXPECT_EQ(st().currentTicket.has_value(), !row.sent);
    }
}

// A cancellation the back office refuses tells its reason, in the back office's words: the demo
// refuses to cancel a paid ticket.
// A cancel answered with an error that is no refusal (5xx, 408, 429) may have been made: the ticket
// is read back. Cancelled there, the cancel went and is said so; not, it goes once more, and
// answered so again, it failed. Never sent blind.
TEST_F(PanelRefunds, ACancelAnsweredWithAnErrorIsReadBackBeforeAnythingIsSaid) {
    signIn(Signed::manager);
    int n = 0;
    for (const int status : {500, 502, 503, 504, 408, 429})
        for (const bool made : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(status).arg(made ? "made" : "not made").toStdString());
            const TicketModel ticket = created(QStringLiteral("C-%1").arg(++n));
            add(kPanelTea, 1, 40);
            backoffice.hook("POST", QStringLiteral("requests/clear"));
            if (made)
                backoffice.hook("POST", QStringLiteral("lose"),
                                {{"method", "PATCH"}, {"path", "/complete-without-pay$"}, {"count", 1}, {"when", "error"}, {"status", status}});
            else
                backoffice.hook("POST", QStringLiteral("refuse"),
                                {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete-without-pay$"}, {"status", status}, {"count", 2}}}}});
            ToastNotification::dismiss();
            ASSERT_FALSE(runVoid(actions->cancelWith(*st().currentTicket, CancelChoice{QStringLiteral("guest_left"), std::nullopt})));
            backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
            backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
            qsizetype sent = 0;
            for (const QJsonValue& r : backoffice.hook("GET", QStringLiteral("requests")).value("requests").toArray())
                if (r["method"].toString() == QLatin1String("PATCH") && r["path"].toString().endsWith(QStringLiteral("/complete-without-pay")))
                    ++sent;
            EXPECT_EQ(sent, made ? 1 : 2) << "sent again only once read back as not made";
            EXPECT_EQ(there(ticket.uuid).status == TicketStatus::CANCELED, made);
            if (made) {
                EXPECT_EQ(toast(), translate("ticketPanel.ticketCanceledSuccess"));
                EXPECT_FALSE(st().currentTicket) << "the cancelled ticket is let go";
            } else {
                EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
                EXPECT_NE(toast(), translate("ticketPanel.ticketCanceledSuccess"));
            }
        }
}

TEST_F(PanelRefunds, ARefusedCancellationSaysTheBackOfficesReason) {
    signIn(Signed::manager);
    const TicketModel paid = paidTicket(QStringLiteral("X-1"), {{kPanelTea, 1}});
    ToastNotification::dismiss();
    ASSERT_FALSE(runVoid(actions->cancelWith(paid, CancelChoice{QStringLiteral("guest_left"), std::nullopt})));
    EXPECT_EQ(toast(), translate("ticketPanel.ticketCanceledFailedWithReason", {{"reason", "Ticket is closed"}}));
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    EXPECT_EQ(there(paid.uuid).status, TicketStatus::COMPLETED);
}

}  // namespace
