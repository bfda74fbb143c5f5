// The ticket panel's menu dialogs on an offscreen window against the demo back office: the
// refund rows, the cancellation and its clean-up, the comment, the staff hand-over, the table
// change, the PIN before a hand-over, and their looks.
#include "payment/panel_dialogs/panel_rig.h"

#include "domain/tickets/refund_remainders.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_source_provider.h"
#include "presentation/widgets/ticket_panel/payment_step_model.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_dialogs.h"
#include "services/currency/currency_service.h"
#include "support/four_payment_methods.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSet>
#include <QTest>

using namespace quenla;
using namespace quenla::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QStringList gPanelDialogsViewWarnings;
void collectPanelDialogsViewWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:"))) gPanelDialogsViewWarnings << message;
}

class PanelDialogs : public PanelRig {
protected:
    void SetUp() override {
        PanelRig::SetUp();
        if (HasFatalFailure()) return;
        gPanelDialogsViewWarnings.clear();
        previous = qInstallMessageHandler(collectPanelDialogsViewWarnings);
        makeView({1280, 720}, false);
        QObject::connect(actions.get(), &TicketPanelActions::actionEnded, [this](const QString& value) { ended << value; });
    }
    void TearDown() override {
        view.reset();
        qInstallMessageHandler(previous);
        switchLocale(kFallbackLocale);
        EXPECT_TRUE(gPanelDialogsViewWarnings.isEmpty()) << gPanelDialogsViewWarnings.join(u'\n').toStdString();
        PanelRig::TearDown();
    }

    void makeView(QSize size, bool dark) {
        root.reset();
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QQmlComponent component(view->engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") + "}\n",
                          QUrl(QStringLiteral("qrc:/panel_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view->contentItem());
        root->setSize(size);
        mirrorLikeTheRootView(*view);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        actions->setHost(root.get());
    }

    // The open dialog with a controller of type C.
    template <class C>
    C* dialog() {
        C* found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            for (C* c : view->contentItem()->findChildren<C*>())
                if (!c->isClosed()) found = c;
            return found != nullptr;
        }, 20000);
        EXPECT_TRUE(shown);
        return found;
    }
    // Runs a menu entry on the current ticket up to its dialog.
    template <class C>
    C* open(const QString& value) {
        ended.clear();
        ToastNotification::dismiss();
        actions->handleMenuAction(value);
        return dialog<C>();
    }
    bool waitEnded(const QString& value) { return QTest::qWaitFor([&] { return ended.contains(value); }, 20000); }
    QQuickItem* item(QObject*, const QString& name) { return findShown(view->contentItem(), name); }
    // Closes the dialog a controller belongs to, as a tap outside it would.
    static void closeDialogOf(QObject* controller) {
        for (QObject* o = controller; o; o = o->parent()) {
            if (o->inherits("QQuickPopup")) {
                QMetaObject::invokeMethod(o, "close");
                return;
            }
        }
        ADD_FAILURE() << "no dialog around the controller";
    }

    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    QtMessageHandler previous = nullptr;
    QStringList ended;
};

// The refund dialog names the ticket as everything else does: "#52773", not the whole number.
TEST_F(PanelDialogs, TheRefundDialogNamesTheTicketByItsShortNumber) {
    paidTicket(QStringLiteral("T1797498552773"), {{kPanelTea, 1}});
    auto* c = open<RefundDialogController>(QStringLiteral("refund"));
    ASSERT_TRUE(c);
    QQuickItem* number = item(c->parent(), QStringLiteral("refundTicketNumber"));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->property("text").toString(), QStringLiteral("#52773"));
    closeDialogOf(c);
}

TEST_F(PanelDialogs, RefundRowsFollowWhatIsLeft) {
    const TicketModel t = paidTicket(QStringLiteral("R-1"), {{kPanelTea, 3}, {kPanelTruffles, 350}});
    const QString tea = lineUuid(t, 0), truffles = lineUuid(t, 1);
    const QList<RefundProductPayload> earlier{{QStringLiteral("earlier-1"), tea, 1, 40, true}};
    ASSERT_TRUE(run(store->refundTicket(t.uuid, QStringLiteral("OTHER"), std::nullopt, earlier,
                                        QStringLiteral("earlier-refund"))).value.value_or(std::nullopt).has_value());

    auto* c = open<RefundDialogController>(QStringLiteral("refund"));
    ASSERT_TRUE(c);
    QObject* shown = c->parent();
    // The lines are a list view's rows: made at its next layout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(shown, QStringLiteral("refundRow_") + truffles); }, 5000));
    EXPECT_EQ(c->chosen(tea), 2);
    EXPECT_EQ(c->chosen(truffles), 350);
    const QVariantList rows = c->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["amountText"], QStringLiteral("2 / 2"));
    EXPECT_FALSE(rows[0].toMap()["canIncrease"].toBool());
    EXPECT_TRUE(rows[1].toMap()["weight"].toBool());
    // The weight line has its box only, the piece line its steppers only.
    EXPECT_TRUE(item(shown, QStringLiteral("refundWhole_") + truffles));
    EXPECT_FALSE(item(shown, QStringLiteral("refundMinus_") + truffles));
    EXPECT_TRUE(item(shown, QStringLiteral("refundMinus_") + tea));
    EXPECT_FALSE(item(shown, QStringLiteral("refundWhole_") + tea));
    EXPECT_EQ(c->reasonCode(), QStringLiteral("OTHER"));
    const TicketModel held = *st().currentTicket;
    EXPECT_DOUBLE_EQ(c->total(), selectionAmount(held, {{tea, 2}, {truffles, 350}}));

    // Unticking the weight line leaves it out; two minuses leave nothing and fade the button.
    c->setWhole(truffles, false);
    EXPECT_EQ(c->chosen(truffles), 0);
    EXPECT_DOUBLE_EQ(c->total(), selectionAmount(held, {{tea, 2}}));
    c->decrease(tea);
    c->decrease(tea);
    EXPECT_EQ(c->chosen(tea), 0);
    EXPECT_FALSE(c->canRefund());
    QQuickItem* button = item(shown, QStringLiteral("refundConfirm"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    c->refund();
    EXPECT_FALSE(c->confirmed());
    EXPECT_EQ(dialog<RefundDialogController>(), c);

    c->increase(tea);
    c->chooseReason(QStringLiteral("DEFECTIVE"));
    c->setComment(QStringLiteral("  cold  "));
    c->refund();
    ASSERT_TRUE(waitEnded(QStringLiteral("refund")));
    EXPECT_EQ(toast(), translate("ticketPanel.refundSuccess"));
    const QJsonObject sent = attempts().last()["body"].toObject();
    EXPECT_EQ(sent["reasonType"].toString(), QStringLiteral("DEFECTIVE"));
    EXPECT_EQ(sent["comment"].toString(), QStringLiteral("cold"));
    const QJsonArray lines = sent["products"].toArray();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]["productUuid"].toString(), tea);
    EXPECT_EQ(lines[0]["quantity"].toInt(), 1);
    EXPECT_EQ(lines[0]["price"].toDouble(), 40);
    EXPECT_TRUE(lines[0]["returnToStock"].toBool());
}

// A ticket paid partly with bonus points: the dialog hands back in money only what was paid in
// money, shows the points' share apart, and shares the points out to the kopeck over partial
// refunds. The request carries what it always did: lines with their units and unit price.
TEST_F(PanelDialogs, PointsPaidAreShownApartAndNotHandedBackInMoney) {
    const auto drawn = [this](const char* name) {
        QQuickItem* shown = item(nullptr, QString::fromLatin1(name));
        return shown ? shown->property("text").toString().toStdString() : std::string("<not shown>");
    };
    const auto sentAsEver = [this](qint64 units) {
        const QJsonObject sent = attempts().last()["body"].toObject();
        const QStringList sentKeys = sent.keys();
        EXPECT_EQ(QSet<QString>(sentKeys.begin(), sentKeys.end()),
                  (QSet<QString>{"uuid", "reasonType", "comment", "products", "actionAt"}));
        const QJsonArray lines = sent["products"].toArray();
        ASSERT_EQ(lines.size(), 1);
        const QJsonObject line = lines[0].toObject();
        const QStringList lineKeys = line.keys();
        EXPECT_EQ(QSet<QString>(lineKeys.begin(), lineKeys.end()),
                  (QSet<QString>{"uuid", "productUuid", "quantity", "price", "returnToStock"}));
        EXPECT_EQ(line["quantity"].toInt(), units);
        EXPECT_EQ(line["price"].toDouble(), 40);
    };

    // 5 teas, 200.00: 100.00 in money and 1000 points (100.00).
    const TicketModel t = paidTicket(QStringLiteral("B-1"), {{kPanelTea, 5}}, 1000);
    ASSERT_DOUBLE_EQ(t.bonusDiscount, 100);
    const QString tea = lineUuid(t, 0);
    auto* c = open<RefundDialogController>(QStringLiteral("refund"));
    ASSERT_TRUE(c);
    EXPECT_EQ(drawn("refundTotalLabel"), translate("ticketPanel.refundInMoney").toStdString());
    EXPECT_EQ(drawn("refundTotal"), toCurrency(100.0).toStdString());
    EXPECT_EQ(drawn("refundPointsLabel"), translate("ticketPanel.refundPaidWithPoints").toStdString());
    EXPECT_EQ(drawn("refundPoints"), toCurrency(100.0).toStdString());
    // Four teas: 160.00, half of it in points.
    c->decrease(tea);
    EXPECT_EQ(drawn("refundTotal"), toCurrency(80.0).toStdString());
    EXPECT_EQ(drawn("refundPoints"), toCurrency(80.0).toStdString());
    // One: 40.00.
    for (int i = 0; i < 3; ++i) c->decrease(tea);
    EXPECT_EQ(drawn("refundTotal"), toCurrency(20.0).toStdString());
    EXPECT_EQ(drawn("refundPoints"), toCurrency(20.0).toStdString());
    c->refund();
    ASSERT_TRUE(waitEnded(QStringLiteral("refund")));
    EXPECT_EQ(toast(), translate("ticketPanel.refundSuccess"));
    sentAsEver(1);

    // 3 teas, 120.00 with 100.00 in points, refunded a tea at a time: 40.00 each, of which
    // 33.33, 33.34 and 33.33 in points and 6.67, 6.66 and 6.67 in money.
    const TicketModel odd = paidTicket(QStringLiteral("B-2"), {{kPanelTea, 3}}, 1000);
    ASSERT_DOUBLE_EQ(odd.bonusDiscount, 100);
    const QString oddTea = lineUuid(odd, 0);
    const QList<std::pair<double, double>> pieces = {{6.67, 33.33}, {6.66, 33.34}, {6.67, 33.33}};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i + 1);
        auto* d = open<RefundDialogController>(QStringLiteral("refund"));
        ASSERT_TRUE(d);
        while (d->chosen(oddTea) > 1) d->decrease(oddTea);
        EXPECT_EQ(drawn("refundTotal"), toCurrency(pieces[i].first).toStdString());
        EXPECT_EQ(drawn("refundPoints"), toCurrency(pieces[i].second).toStdString());
        d->refund();
        ASSERT_TRUE(waitEnded(QStringLiteral("refund")));
        EXPECT_EQ(toast(), translate("ticketPanel.refundSuccess"));
        sentAsEver(1);
    }
    EXPECT_TRUE(allRefunded(*st().currentTicket));

    // Without points the amount is the refund amount, and no points row shows.
    paidTicket(QStringLiteral("B-3"), {{kPanelTea, 2}});
    ASSERT_TRUE(open<RefundDialogController>(QStringLiteral("refund")));
    EXPECT_EQ(drawn("refundTotalLabel"), translate("ticketPanel.totalAmount").toStdString());
    EXPECT_EQ(drawn("refundTotal"), toCurrency(80.0).toStdString());
    EXPECT_EQ(drawn("refundPoints"), "<not shown>");
}

TEST_F(PanelDialogs, ACancellationFreesTheTableAndEmptiesThePanel) {
    struct Row {
        const char* name;
        std::optional<qint64> table;
        QString reason;   // empty: the preselected one
        QString comment;  // typed
        bool refused;
        QString sentReason;
        std::optional<QString> sentComment;
        QStringList marks;
    };
    const Row rows[] = {
        {"preselected, no comment, table 7", 7, "", "", false, "GUEST_LEFT", std::nullopt, {"cleared 7"}},
        {"another reason, a comment, no table", std::nullopt, "staff_mistake", "  spilt tea  ", false, "STAFF_MISTAKE",
         QStringLiteral("spilt tea"), {}},
        {"blanks only are no comment", std::nullopt, "paid", "   ", false, "PAID", std::nullopt, {}},
        {"refused", 7, "", "", true, "", std::nullopt, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        floor.marks.clear();
        int resets = 0;
        actions->setOnCanceled([&resets] { ++resets; });
        const auto made = run(store->createSimpleTicket(QStringLiteral("K-%1").arg(++n), QStringLiteral("in_the_institution"),
                                                        row.table, row.table ? std::optional(QString::number(*row.table)) : std::nullopt));
        ASSERT_TRUE(made.value && made.value->has_value());
        const TicketModel t = **made.value;
        if (row.refused) refuse(QStringLiteral("PATCH"), QStringLiteral("/complete-without-pay$"));
        auto* c = open<CancelTicketDialogController>(QStringLiteral("cancel"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->reason(), CancelReason::guestLeft);
        if (!row.reason.isEmpty()) c->chooseReason(row.reason);
        c->setComment(row.comment);
        c->cancelTicket();
        ASSERT_TRUE(waitEnded(QStringLiteral("cancel")));
        endHooks();
        const TicketModel kept = there(t.uuid);
        EXPECT_EQ(floor.marks, row.marks);
        if (row.refused) {
            // The test hook's refusal text stands for the back office's reason.
            EXPECT_EQ(toast(), translate("ticketPanel.ticketCanceledFailedWithReason", {{"reason", "Refused by test hook"}}));
            EXPECT_EQ(kept.status, TicketStatus::OPEN);
            ASSERT_TRUE(st().currentTicket);
            EXPECT_EQ(st().currentTicket->uuid, t.uuid);
            EXPECT_EQ(resets, 0);
        } else {
            // Closed as paid says so, with its amount.
            EXPECT_EQ(toast(), row.reason == QLatin1String("paid")
                                   ? translate("ticketPanel.closedAsPaid", {{"amount", toCurrency(0)}})
                                   : translate("ticketPanel.ticketCanceledSuccess"));
            EXPECT_EQ(kept.status, TicketStatus::CANCELED);
            EXPECT_EQ(kept.completedType, ticketCompletedTypeFromWire(row.sentReason));
            // None from the panel: the data source writes its own.
            EXPECT_EQ(kept.comment, row.sentComment.value_or(QStringLiteral("Ticket canceled by user")));
            EXPECT_FALSE(st().currentTicket);
            EXPECT_EQ(resets, 1);
        }
    }
}

TEST_F(PanelDialogs, TheCleanUpOfACancellationDoesNotNeedThePanel) {
    const auto made = run(store->createSimpleTicket(QStringLiteral("G-1"), QStringLiteral("in_the_institution"), 7,
                                                    QStringLiteral("7")));
    ASSERT_TRUE(made.value && made.value->has_value());
    int resets = 0;
    actions->setOnCanceled([&resets] { ++resets; });
    auto* c = open<CancelTicketDialogController>(QStringLiteral("cancel"));
    ASSERT_TRUE(c);
    hold(QStringLiteral("PATCH"), QStringLiteral("/complete-without-pay$"), 400);
    c->cancelTicket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().isLoading; }, 20000));
    actions->setHost(nullptr);  // the panel went away
    ASSERT_TRUE(waitEnded(QStringLiteral("cancel")));
    endHooks();
    EXPECT_EQ(floor.marks, QStringList{"cleared 7"});
    EXPECT_FALSE(st().currentTicket);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(toast(), QString());
}

// A ticket closed as paid (online, or by the house) says so with its amount, not that it was
// cancelled; lines the kitchen never got are asked about first, since nobody would make them. A
// cancellation asks nothing.
TEST_F(PanelDialogs, ClosingAsPaidSaysSoAndAsksFirstAboutLinesTheKitchenNeverGot) {
    enum class Kitchen { everythingSent, aLineAddedSince, aModifierAddedSince, nothingSent };
    enum class Answer { none, closeAnyway, back };
    struct Row {
        const char* name;
        const char* reason;
        bool paidOnline;
        Kitchen kitchen;
        Answer answer;  // none: nothing is asked
        QString notice;
    };
    const Row rows[] = {
        {"paid online, everything sent", "paid", true, Kitchen::everythingSent, Answer::none,
         translate("ticketPanel.closedAsPaidOnline", {{"amount", toCurrency(80)}})},
        {"closed as paid, a line added since the send, closed anyway", "paid", false, Kitchen::aLineAddedSince, Answer::closeAnyway,
         translate("ticketPanel.closedAsPaid", {{"amount", toCurrency(130)}})},
        // Another modifier makes it another dish: the kitchen has not got that one.
        {"closed as paid, a modifier added since the send, closed anyway", "paid", false, Kitchen::aModifierAddedSince,
         Answer::closeAnyway, translate("ticketPanel.closedAsPaid", {{"amount", toCurrency(100)}})},
        {"paid online, nothing sent, kept open", "paid", true, Kitchen::nothingSent, Answer::back, QString()},
        {"paid by the house, everything sent", "institution_paid", false, Kitchen::everythingSent, Answer::none,
         translate("ticketPanel.closedAsPaidByHouse", {{"amount", toCurrency(80)}})},
        {"the guest left, nothing sent", "guest_left", false, Kitchen::nothingSent, Answer::none,
         translate("ticketPanel.ticketCanceledSuccess")},
    };
    signIn(Signed::manager);
    auto marks = std::make_shared<state::ValueNotifier<PaidOnlineTickets>>(PaidOnlineTickets{});
    container->overrideWith<state::StateNotifier<PaidOnlineTickets>>(paidOnlineTicketsProvider, marks);
    // The notices as the window draws them.
    QQmlComponent notices(view->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/ToastHost.qml")));
    std::unique_ptr<QQuickItem> toasts(qobject_cast<QQuickItem*>(notices.create()));
    ASSERT_TRUE(toasts) << notices.errorString().toStdString();
    toasts->setParentItem(root.get());
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = created(QStringLiteral("P-%1").arg(++n));
        const std::optional<QString> tea = add(kPanelTea, 2, 40);
        ASSERT_TRUE(tea);
        if (row.kitchen != Kitchen::nothingSent) runners.calculateDelta(*st().currentTicket, t.uuid);
        if (row.kitchen == Kitchen::aLineAddedSince) {
            ASSERT_TRUE(add(121, 1, 50));
        }
        if (row.kitchen == Kitchen::aModifierAddedSince) {
            ASSERT_TRUE(run(store->addModifiersToProduct({{212, QStringLiteral("Caramel"), 10, 1, std::nullopt}}, *tea)).value.value_or(false));
        }
        if (row.paidOnline) marks->set(PaidOnlineTickets{{}, {t.uuid}});
        ToastNotification::dismiss();
        clearRequests();

        QCoro::Task<void> closing = actions->cancelWith(*st().currentTicket, CancelChoice{QString::fromLatin1(row.reason), std::nullopt});
        if (row.answer != Answer::none) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return item(nullptr, QStringLiteral("unsentLinesClose")) != nullptr; }, 20000))
                << "not asked";
            QQuickItem* text = item(nullptr, QStringLiteral("unsentLinesText"));
            ASSERT_TRUE(text);
            const bool added = row.kitchen == Kitchen::aLineAddedSince;
            EXPECT_TRUE(text->property("text").toString().contains(added ? "P121" : "P111"))
                << text->property("text").toString().toStdString();
            EXPECT_FALSE(text->property("text").toString().contains(added ? "P111" : "P121"));
            QMetaObject::invokeMethod(item(nullptr, row.answer == Answer::closeAnyway ? QStringLiteral("unsentLinesClose")
                                                                                     : QStringLiteral("unsentLinesBack")),
                                      "clicked");
        }
        ASSERT_FALSE(runVoid(std::move(closing)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !item(nullptr, QStringLiteral("unsentLinesClose")); }, kWaitBoundMs));
        EXPECT_TRUE(waitStill(*view));
        saveScreenshot(*view, QStringLiteral("panel_closed_as_paid_%1").arg(n));
        EXPECT_FALSE(item(nullptr, QStringLiteral("unsentLinesClose"))) << "asked";
        const bool closed = row.answer != Answer::back;
        EXPECT_EQ(there(t.uuid).status, closed ? TicketStatus::CANCELED : TicketStatus::OPEN);
        EXPECT_EQ(requests().isEmpty(), !closed) << requests().join(", ").toStdString();
        EXPECT_EQ(toast(), row.notice);
        if (closed) {
            EXPECT_EQ(ToastNotification::instance().type(), ToastType::success);
        }
        if (!closed) {
            ASSERT_TRUE(st().currentTicket);
            EXPECT_EQ(st().currentTicket->uuid, t.uuid);
        }
        store->clearCurrentTicket();
    }
}

// One question, before any money is taken, on every road that closes a ticket holding lines owed
// to the kitchen (lines it has not got of a ticket it already has lines of, or of one closed as
// paid): the payment step with each method and with a split, closing as paid, and by the house.
// "Back" leaves the ticket open with nothing taken or sent; "Close anyway" goes on. A ticket whose
// lines all went, or that the kitchen never had (a sale served at the counter), is not asked about.
// Lines owed follow a split: the ticket split off a ticket the kitchen has (sent here or at another
// till) owes it the lines it never got.
TEST_F(PanelDialogs, EveryRoadThatClosesATicketOwingTheKitchenAsksFirst) {
    enum class Road { cash, card, transfer, certificate, split, closedAsPaid, paidByHouse };
    enum class Kitchen {
        aLineAddedSince,
        allSent,
        neverSent,
        addedLineSplitOff,          // the line added since the send goes to a ticket of its own
        addedLineSplitOffElsewhere, // the same, the send made at another till
        sentLineSplitOff,           // a line the kitchen has goes to a ticket of its own
        splitOffNeverSent,          // a line split off a ticket the kitchen never had
    };
    enum class Answer { none, back, closeAnyway };
    const struct Row {
        const char* name;
        Road road;
        Kitchen kitchen;
        Answer answer;  // none: nothing is asked
    } rows[] = {
        {"cash, a line added since the send, back", Road::cash, Kitchen::aLineAddedSince, Answer::back},
        {"cash, a line added since the send, close anyway", Road::cash, Kitchen::aLineAddedSince, Answer::closeAnyway},
        {"card, a line added since the send, back", Road::card, Kitchen::aLineAddedSince, Answer::back},
        {"card, a line added since the send, close anyway", Road::card, Kitchen::aLineAddedSince, Answer::closeAnyway},
        {"transfer, a line added since the send, back", Road::transfer, Kitchen::aLineAddedSince, Answer::back},
        {"transfer, a line added since the send, close anyway", Road::transfer, Kitchen::aLineAddedSince, Answer::closeAnyway},
        {"certificate, a line added since the send, back", Road::certificate, Kitchen::aLineAddedSince, Answer::back},
        {"certificate, a line added since the send, close anyway", Road::certificate, Kitchen::aLineAddedSince,
         Answer::closeAnyway},
        {"split cash and transfer, a line added since the send, back", Road::split, Kitchen::aLineAddedSince, Answer::back},
        {"split cash and transfer, a line added since the send, close anyway", Road::split, Kitchen::aLineAddedSince,
         Answer::closeAnyway},
        {"closed as paid, a line added since the send, back", Road::closedAsPaid, Kitchen::aLineAddedSince, Answer::back},
        {"paid by the house, a line added since the send, back", Road::paidByHouse, Kitchen::aLineAddedSince, Answer::back},
        {"paid by the house, a line added since the send, close anyway", Road::paidByHouse, Kitchen::aLineAddedSince,
         Answer::closeAnyway},
        {"cash, everything sent", Road::cash, Kitchen::allSent, Answer::none},
        {"transfer, everything sent", Road::transfer, Kitchen::allSent, Answer::none},
        {"cash, served at the counter", Road::cash, Kitchen::neverSent, Answer::none},
        {"card, served at the counter", Road::card, Kitchen::neverSent, Answer::none},
        {"split off, transfer, back", Road::transfer, Kitchen::addedLineSplitOff, Answer::back},
        {"split off, transfer, close anyway", Road::transfer, Kitchen::addedLineSplitOff, Answer::closeAnyway},
        {"split off, cash, back", Road::cash, Kitchen::addedLineSplitOff, Answer::back},
        {"split off, card, close anyway", Road::card, Kitchen::addedLineSplitOff, Answer::closeAnyway},
        {"split off, split cash and transfer, back", Road::split, Kitchen::addedLineSplitOff, Answer::back},
        {"split off, closed as paid, back", Road::closedAsPaid, Kitchen::addedLineSplitOff, Answer::back},
        {"split off, paid by the house, close anyway", Road::paidByHouse, Kitchen::addedLineSplitOff, Answer::closeAnyway},
        {"split off a ticket sent at another till, transfer, back", Road::transfer, Kitchen::addedLineSplitOffElsewhere,
         Answer::back},
        {"a sent line split off, transfer", Road::transfer, Kitchen::sentLineSplitOff, Answer::none},
        {"split off a ticket served at the counter, transfer", Road::transfer, Kitchen::splitOffNeverSent, Answer::none},
    };
    signIn(Signed::manager);
    container->overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, std::make_shared<test::FourPaymentMethods>());
    container->overrideWith(paymentMemoProvider, std::make_shared<PaymentMemo>());
    container->overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(std::make_shared<InMemoryClientHolder>()));
    container->overrideWith<SessionSource>(sessionSourceProvider, borrowedBy<SessionSource>(&session));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketModel t = created(QStringLiteral("K-%1").arg(++n));
        const std::optional<QString> tea = add(kPanelTea, 2, 40);
        ASSERT_TRUE(tea);
        const bool splitOff = row.kitchen == Kitchen::addedLineSplitOff || row.kitchen == Kitchen::addedLineSplitOffElsewhere ||
                              row.kitchen == Kitchen::sentLineSplitOff ||
                              row.kitchen == Kitchen::splitOffNeverSent;
        if (row.kitchen == Kitchen::addedLineSplitOffElsewhere) {
            ASSERT_FALSE(runVoid(remote->sendToRunners(t.uuid, std::nullopt, runners.getAllProducts(*st().currentTicket))));
        } else if (row.kitchen != Kitchen::neverSent && row.kitchen != Kitchen::splitOffNeverSent) {
            runners.calculateDelta(*st().currentTicket, t.uuid);
        }
        std::optional<QString> added;
        if (row.kitchen != Kitchen::allSent && row.kitchen != Kitchen::neverSent) {
            added = add(121, 1, 50);
            ASSERT_TRUE(added);
        }
        if (splitOff) {
            // The ticket split off is the one paid; the kitchen memory follows the split.
            QStringList drawn;
            SplitTicketModalController dialog;
            dialog.setUuidSource([&drawn] {
                drawn << QUuid::createUuid().toString(QUuid::WithoutBraces);
                return drawn.last();
            });
            dialog.setup(*st().currentTicket, store.get(), &runners);
            dialog.increase(row.kitchen == Kitchen::sentLineSplitOff ? *tea : *added);
            ASSERT_TRUE(run(dialog.processSplit()).value.value_or(false)) << st().error.value_or(QString()).toStdString();
            ASSERT_FALSE(drawn.isEmpty());
            t = there(drawn.first());
            ASSERT_FALSE(runVoid(store->selectTicket(t)));
            ASSERT_TRUE(st().currentTicket && st().currentTicket->uuid == t.uuid);
        }
        ToastNotification::dismiss();
        clearRequests();
        QStringList completions;
        int holds = 0;
        std::unique_ptr<PaymentStepModel> step;
        std::optional<QCoro::Task<void>> closing;
        const bool byStep = row.road != Road::closedAsPaid && row.road != Road::paidByHouse;
        if (byStep) {
            step = std::make_unique<PaymentStepModel>(*container);
            step->setHost(root.get());
            step->setOnComplete([&](PaymentCompletion c) -> QCoro::Task<bool> {
                completions << c.payType;
                co_return true;
            });
            step->setCertificateHold([&](QQuickItem*, QString, money::Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
                ++holds;
                co_return CertificateHoldOutcome::notHeld;
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return step->hasTicket() && step->methods().size() == 4; }, 20000));
            switch (row.road) {
            case Road::card: step->selectMethod(QStringLiteral("card")); break;
            case Road::transfer: step->selectMethod(QStringLiteral("transfer")); break;
            case Road::certificate: step->selectMethod(QStringLiteral("certificate")); break;
            case Road::split:
                step->setSplitMode(true);
                step->setSplitRowCode(0, QStringLiteral("cash"));
                step->setSplitRowText(0, QStringLiteral("30"));
                step->setSplitRowCode(1, QStringLiteral("transfer"));
                step->setSplitRowText(1, QStringLiteral("%1").arg(st().currentTicket->saleFigures(0).total.amount() - 30));
                break;
            default: break;
            }
            ASSERT_TRUE(step->canComplete());
            step->pay();
        } else {
            closing = actions->cancelWith(*st().currentTicket, CancelChoice{row.road == Road::closedAsPaid ? QStringLiteral("paid")
                                                                                                          : QStringLiteral("institution_paid"),
                                                                          std::nullopt});
        }
        if (row.answer != Answer::none) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return item(nullptr, QStringLiteral("unsentLinesClose")) != nullptr; }, 20000))
                << "not asked";
            QQuickItem* text = item(nullptr, QStringLiteral("unsentLinesText"));
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->property("text").toString().contains("P121")) << text->property("text").toString().toStdString();
            EXPECT_FALSE(text->property("text").toString().contains("P111")) << "what the kitchen has is not asked about";
            EXPECT_TRUE(completions.isEmpty() && holds == 0) << "asked before anything was taken";
            QMetaObject::invokeMethod(item(nullptr, row.answer == Answer::closeAnyway ? QStringLiteral("unsentLinesClose")
                                                                                     : QStringLiteral("unsentLinesBack")),
                                      "clicked");
        }
        if (closing) {
            ASSERT_FALSE(runVoid(std::move(*closing)));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !step->processing(); }, 20000));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !item(nullptr, QStringLiteral("unsentLinesClose")); }, kWaitBoundMs));
        EXPECT_FALSE(item(nullptr, QStringLiteral("unsentLinesClose"))) << "asked once";
        const bool goesOn = row.answer != Answer::back;
        if (byStep) {
            const bool certificate = row.road == Road::certificate;
            EXPECT_EQ(holds, goesOn && certificate ? 1 : 0);
            EXPECT_EQ(completions.size(), goesOn && !certificate ? 1 : 0) << completions.join(", ").toStdString();
        } else {
            EXPECT_EQ(there(t.uuid).status, goesOn ? TicketStatus::CANCELED : TicketStatus::OPEN);
        }
        if (!goesOn) {
            EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
            EXPECT_EQ(there(t.uuid).status, TicketStatus::OPEN);
        }
        step.reset();
        store->clearCurrentTicket();
    }
}

TEST_F(PanelDialogs, TheCommentIsTrimmedAndARefusalSaysSo) {
    struct Row {
        const char* name;
        QString typed;
        int answered;  // the status the edit is answered, without being made; 0: made
        std::optional<QString> kept;
        QString notice;
        QString shown;  // on the ticket here
    };
    const Row rows[] = {
        {"trimmed", "  Birthday <b>cake</b>  ", 0, QStringLiteral("Birthday <b>cake</b>"), "", "Birthday <b>cake</b>"},
        {"blanks only clear it", "   ", 0, QStringLiteral(""), "", ""},
        {"refused", "Window seat", 409, QStringLiteral(""), translate("ticketPanel.commentSaveFailed"), ""},
        {"answered 503: kept on this till", "Window seat", 503, QStringLiteral(""), translate("ticketPanel.changeKept"),
         "Window seat"},
    };
    created(QStringLiteral("M-1"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.answered) refuse(QStringLiteral("PATCH"), QStringLiteral("/fields$"), row.answered);
        auto* c = open<CommentDialogController>(QStringLiteral("comment"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->text(), st().currentTicket->comment.value_or(QString()));
        c->setText(row.typed);
        c->save();
        EXPECT_TRUE(c->confirmed());
        ASSERT_TRUE(waitEnded(QStringLiteral("comment")));
        endHooks();
        EXPECT_EQ(there(st().currentTicket->uuid).comment.value_or(QStringLiteral("<none>")), row.kept.value_or("<none>"));
        EXPECT_EQ(st().currentTicket->comment.value_or(QString()), row.shown);
        EXPECT_EQ(toast(), row.notice);
    }
}

TEST_F(PanelDialogs, TheStaffListLeavesOutTheOneServing) {
    const TicketModel t = created(QStringLiteral("S-1"));
    ASSERT_TRUE(run(store->changeStaff(2, t.uuid)).value.value_or(false));
    const auto cannedStaff = [&](QJsonArray members) {
        backoffice.hook("POST", QStringLiteral("refuse"),
                        QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/staff$"}, {"status", 200},
                                                                     {"body", QJsonObject{{"data", members}}}}}}});
    };
    const auto ids = [](const TransferStaffDialogController& c) {
        QList<qint64> listed;
        for (const TicketStaffModel& m : c.listed()) listed << m.id;
        return listed;
    };

    // The demo staff less the one serving.
    auto* c = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
    ASSERT_TRUE(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->view() != TransferStaffDialogController::View::Loading; }, 20000));
    EXPECT_EQ(ids(*c), (QList<qint64>{1, 3}));
    EXPECT_FALSE(c->canTransfer());
    c->choose(3);
    ASSERT_TRUE(c->canTransfer());
    c->transfer();
    ASSERT_TRUE(waitEnded(QStringLiteral("transferStaff")));
    EXPECT_EQ(there(t.uuid).staffId, 3);
    EXPECT_EQ(st().currentTicket->staffId, 3);
    EXPECT_EQ(toast(), translate("ticketPanel.staffTransferred", {{"name", "Maria Waiter"}}));

    // Only the one serving: nobody to hand over to.
    cannedStaff({QJsonObject{{"id", 3}, {"name", "Maria"}, {"surname", "Waiter"}}});
    c = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
    ASSERT_TRUE(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->view() != TransferStaffDialogController::View::Loading; }, 20000));
    EXPECT_EQ(c->view(), TransferStaffDialogController::View::Message);
    EXPECT_EQ(c->message(), translate("ticketPanel.noStaffAvailable"));
    EXPECT_FALSE(c->canTransfer());
    QQuickItem* button = item(c->parent(), QStringLiteral("staffTransfer"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    closeDialogOf(c);
    ASSERT_TRUE(waitEnded(QStringLiteral("transferStaff")));

    // A member without a name; a cashier brings a PIN, and a refused PIN sends nothing.
    cannedStaff({QJsonObject{{"id", 9}, {"name", ""}, {"surname", ""}}});
    signIn(Signed::cashier);
    for (const bool pin : {false, true}) {
        SCOPED_TRACE(pin ? "PIN given" : "PIN refused");
        pinAnswer = pin;
        pinAsked.clear();
        c = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
        ASSERT_TRUE(c);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->view() == TransferStaffDialogController::View::List; }, 20000));
        const QVariantMap member = c->members().first().toMap();
        EXPECT_EQ(member["name"].toString(), translate("ticketPanel.unknownStaff"));
        EXPECT_EQ(member["badge"].toString(), QStringLiteral("?"));
        EXPECT_EQ(member["detail"].toString(), QStringLiteral("ID: 9"));
        c->choose(9);
        c->transfer();
        ASSERT_TRUE(waitEnded(QStringLiteral("transferStaff")));
        EXPECT_EQ(pinAsked, QStringList{translate("pinPidtverdzhennya.dlyaKeruvannyaChekom")});
        EXPECT_EQ(there(t.uuid).staffId, pin ? 9 : 3);
        EXPECT_EQ(toast(), pin ? translate("ticketPanel.staffTransferred", {{"name", ""}}) : QString());
    }
    endHooks();
}

TEST_F(PanelDialogs, ATableMoveFreesTheOldOneAndARefusalTouchesNone) {
    struct Row {
        const char* name;
        std::optional<qint64> from;
        std::optional<qint64> to;  // the sheet's answer
        int answered;  // the status the move is answered, without being made; 0: made
        QStringList marks;
        QString notice;
    };
    floor.labels.insert(8, QStringLiteral("8"));
    floor.labels.insert(12, QStringLiteral("Terrace 2"));
    const Row rows[] = {
        {"3 to 8", 3, 8, 0, {"free 3", "occupied 8 %1 %2"}, translate("ticketPanel.tableChanged", {{"table", tableDisplayName("8")}})},
        {"no table to a named one", std::nullopt, 12, 0, {"occupied 12 %1 %2"},
         translate("ticketPanel.tableChanged", {{"table", "Terrace 2"}})},
        {"refused", 3, 8, 409, {}, translate("ticketPanel.tableChangeFailed")},
        // Moved here and kept for the back office: the plan here shows it.
        {"answered 503", 3, 8, 503, {"free 3", "occupied 8 %1 %2"}, translate("ticketPanel.changeKept")},
        {"the sheet dismissed", 3, std::nullopt, 0, {}, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        floor.marks.clear();
        tableSheet.asked.clear();
        const auto made = run(store->createSimpleTicket(QStringLiteral("V-%1").arg(++n), QStringLiteral("in_the_institution"),
                                                        row.from, row.from ? std::optional(QString::number(*row.from)) : std::nullopt));
        ASSERT_TRUE(made.value && made.value->has_value());
        const TicketModel t = **made.value;
        tableSheet.answers = {row.to};
        if (row.answered) refuse(QStringLiteral("PATCH"), QStringLiteral("/table$"), row.answered);
        ended.clear();
        ToastNotification::dismiss();
        actions->handleMenuAction(QStringLiteral("changeTable"));
        ASSERT_TRUE(waitEnded(QStringLiteral("changeTable")));
        endHooks();
        EXPECT_EQ(tableSheet.asked, QList<bool>{false});
        QStringList expected;
        for (const QString& mark : row.marks) expected << (mark.contains(u'%') ? mark.arg(t.uuid, t.number) : mark);
        EXPECT_EQ(floor.marks, expected);
        EXPECT_EQ(toast(), row.notice);
        EXPECT_EQ(there(t.uuid).tableId, row.to && !row.answered ? row.to : row.from);
        EXPECT_EQ(st().currentTicket->tableId, row.to && row.answered != 409 ? row.to : row.from);
    }
}

// A change whose answer is lost on the way (the connection closed before or after the back office
// handled it, an error answer after it did, and either with the ticket unreadable afterwards) is
// read back before anything is said: done is said as done. A split or refund read back as not
// done goes once more; lost again, it is said failed and offered again, and one the ticket
// cannot show is said "may have", its next try
// looking at the ticket before it sends anything again, also after a restart of the till between
// the two tries. A table move, staff hand-over or comment not found made, or that cannot be told,
// sets a value: it is kept on this till, shown and said so, and the replay sends it once the back
// office answers, over a restart too. All from the panel's menu; one test for each kind of change.
enum class LostChange { split, refund, table, staff, comment };

class PanelDialogsLost : public PanelDialogs, public ::testing::WithParamInterface<LostChange> {};

TEST_P(PanelDialogsLost, AChangeWhoseAnswerIsLostIsReadBackBeforeAnythingIsSaid) {
    using Kind = LostChange;
    enum class When { before, after, error, afterUnreadable, beforeUnreadable };
    struct Step {
        const char* name;
        QString route;                      // the change's path below the ticket
        std::function<QString(int)> notice;  // 0: done, 1: failed, 2: may have, 3: kept here
    };
    const QString kept = translate("ticketPanel.changeKept");
    floor.labels.insert(8, QStringLiteral("8"));
    const QString tableNotice = translate("ticketPanel.tableChanged", {{"table", tableDisplayName("8")}});
    const QHash<Kind, Step> steps = {
        {Kind::split, {"split", "/split", [](int n) {
             return translate(n == 0 ? "ticketPanel.splitSuccess" : n == 1 ? "ticketPanel.splitFailed" : "ticketPanel.splitOutcomeUnknown");
         }}},
        {Kind::refund, {"refund", "/refund", [](int n) {
             return translate(n == 0 ? "ticketPanel.refundSuccess" : n == 1 ? "errors.actionFailed" : "ticketPanel.refundOutcomeUnknown");
         }}},
        {Kind::table, {"table move", "/table", [tableNotice, kept](int n) {
             return n == 0 ? tableNotice : n == 3 ? kept : translate("ticketPanel.tableChangeFailed");
         }}},
        {Kind::staff, {"staff hand-over", "/fields", [kept](int n) {
             return n == 0 ? translate("ticketPanel.staffTransferred", {{"name", "Maria Waiter"}})
                           : n == 3 ? kept : translate("ticketPanel.staffTransferFailed");
         }}},
        {Kind::comment, {"comment", "/fields", [kept](int n) {
             return n == 0 ? QString() : n == 3 ? kept : translate("ticketPanel.commentSaveFailed");
         }}},
    };
    struct Loss {
        const char* name;
        When when;
        int said;      // the first try's notice
        int madeFirst;  // made by the first try
        bool restart = false;  // the till starts again over its box folder before the retry
        bool otherChoice = false;  // the retry comes with another choice (the split alone)
    };
    const Loss losses[] = {
        {"closed before handling", When::before, 1, 0},
        {"closed after handling", When::after, 0, 1},
        {"an error answer after handling", When::error, 0, 1},
        {"closed after handling, the ticket unreadable", When::afterUnreadable, 2, 1},
        {"closed before handling, the ticket unreadable", When::beforeUnreadable, 2, 0},
        {"closed after handling, the ticket unreadable, a restart before the retry", When::afterUnreadable, 2, 1, true},
        {"closed before handling, the ticket unreadable, a restart before the retry", When::beforeUnreadable, 2, 0, true},
        {"closed after handling, the ticket unreadable, another choice at the retry", When::afterUnreadable, 2, 1, false, true},
    };
    const auto lose = [&](const QString& method, const QString& path, When when, int count = 1) {
        const QString how = when == When::error ? "error" : (when == When::before || when == When::beforeUnreadable) ? "before" : "after";
        backoffice.hook("POST", QStringLiteral("lose"), {{"method", method}, {"path", path}, {"count", count}, {"when", how}});
    };
    // The split tickets the back office made from `source`: the new uuids of the splits it was sent
    // that it holds.
    const auto splitsMade = [&](const QString& source) {
        QSet<QString> made;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray()) {
            if (r["path"].toString() != QStringLiteral("/tickets/%1/split").arg(source)) continue;
            const QString created = r["body"]["splitedTickets"][0]["uuid"].toString();
            if (!made.contains(created) && !run(remote->getTicketById(created)).error) made.insert(created);
        }
        return made;
    };
    // The new tickets' uuids of the splits sent in this row.
    const auto splitsSent = [&] {
        QStringList created;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["path"].toString().endsWith(QStringLiteral("/split"))) created << r["body"]["splitedTickets"][0]["uuid"].toString();
        return created;
    };
    // The dialog closes itself after a split.
    const auto closeSplit = [&](QPointer<SplitTicketModalController>& split) {
        if (!split) return;
        closeDialogOf(split);
        split = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->contentItem()->findChild<SplitTicketModalController*>(); }, 20000));
    };
    int n = 0;
    const Kind kind = GetParam();
    const Step& step = steps[kind];
    for (const Loss& loss : losses) {
        if (loss.otherChoice && kind != Kind::split) continue;
        SCOPED_TRACE(std::string(step.name) + ", " + loss.name);
        backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
        backoffice.hook("POST", QStringLiteral("refunds"), QJsonObject{{"reset", true}});
        floor.marks.clear();
        const QString number = QStringLiteral("LA-%1").arg(++n);
        TicketModel t;
        if (kind == Kind::refund) {
            t = paidTicket(number, {{kPanelTea, 3}});
        } else {
            const auto made = run(store->createSimpleTicket(number, QStringLiteral("in_the_institution"), 3, QStringLiteral("3")));
            ASSERT_TRUE(made.value && made.value->has_value());
            add(kPanelTea, 3, 40);
            add(kPanelGreenTea, 1, 45);
            t = *st().currentTicket;
        }
        // What the back office holds of this change: how often it was made, or the value it set.
        const auto made = [&]() -> int {
            const TicketModel held = there(t.uuid);
            switch (kind) {
            case Kind::split: return int(splitsMade(t.uuid).size());
            case Kind::refund: return int(held.refunds.size());
            case Kind::table: return held.tableId == 8 ? 1 : 0;
            case Kind::staff: return held.staffId == 3 ? 1 : 0;
            case Kind::comment: return held.comment == QStringLiteral("Window seat") ? 1 : 0;
            }
            return -1;
        };
        QPointer<SplitTicketModalController> split;
        // One try through the menu; the notice it left.
        const auto attempt = [&](bool again) -> QString {
            ToastNotification::dismiss();
            ended.clear();
            switch (kind) {
            case Kind::split: {
                // The dialog stays open for a retry; after a restart it is opened again, and the
                // cashier chooses a tea as before.
                if (!split) {
                    actions->handleMenuAction(QStringLiteral("splitTicket"));
                    EXPECT_TRUE(QTest::qWaitFor([&] { return (split = view->contentItem()->findChild<SplitTicketModalController*>()) != nullptr; }, 20000));
                    if (!split) return QStringLiteral("<no dialog>");
                    split->increase(lineUuid(t, 0));
                } else if (again && loss.otherChoice) {
                    // The green tea goes too.
                    split->increase(lineUuid(t, 1));
                }
                EXPECT_FALSE(run(split->processSplit()).error);
                // A dialog that closes itself has left and gone.
                EXPECT_TRUE(waitStill(*view));
                break;
            }
            case Kind::refund:
                // A second try comes with another reason, as a cashier would enter it again;
                // after a restart with the same one, so that the ids kept for it show.
                EXPECT_FALSE(runVoid(actions->processRefund(
                    t, RefundChoice{again && !loss.restart ? QStringLiteral("DEFECTIVE") : QStringLiteral("OTHER"), {},
                                    RefundSelection{{lineUuid(t, 0), 1}}})));
                break;
            case Kind::table:
                tableSheet.answers = {8};
                actions->handleMenuAction(QStringLiteral("changeTable"));
                EXPECT_TRUE(waitEnded(QStringLiteral("changeTable")));
                break;
            case Kind::staff: {
                auto* c = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
                if (!c) return QStringLiteral("<no dialog>");
                EXPECT_TRUE(QTest::qWaitFor([&] { return c->view() == TransferStaffDialogController::View::List; }, 20000));
                c->choose(3);
                c->transfer();
                EXPECT_TRUE(waitEnded(QStringLiteral("transferStaff")));
                break;
            }
            case Kind::comment: {
                auto* c = open<CommentDialogController>(QStringLiteral("comment"));
                if (!c) return QStringLiteral("<no dialog>");
                c->setText(QStringLiteral("Window seat"));
                c->save();
                EXPECT_TRUE(waitEnded(QStringLiteral("comment")));
                break;
            }
            }
            return toast();
        };

        clearRequests();
            // Read back as not made, a split or refund goes once more at once: lost before, both are.
            lose(QStringLiteral("PATCH"), QStringLiteral("^/tickets/[^/]+") + step.route + QLatin1Char('$'), loss.when,
                 loss.when == When::before ? 2 : 1);
        const bool unreadable = loss.when == When::afterUnreadable || loss.when == When::beforeUnreadable;
        // Qt asks a read again once on a fresh connection: every read of the ticket is lost.
        if (unreadable) lose(QStringLiteral("GET"), QStringLiteral("^/tickets/[^/]+$"), When::before, 20);
        const QString first = attempt(false);
        backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
        // A field of the ticket not found made is kept here.
        const bool setsValue = kind == Kind::table || kind == Kind::staff || kind == Kind::comment;
        const int said = setsValue && loss.said != 0 ? 3 : loss.said;
        EXPECT_EQ(first, step.notice(said));
        EXPECT_EQ(made(), loss.madeFirst);
        if (said == 3) {
            // Shown here, over a restart too, and sent once by the replay.
            const auto shown = [&] {
                ASSERT_TRUE(st().currentTicket);
                switch (kind) {
                case Kind::table: EXPECT_EQ(st().currentTicket->tableId, 8); break;
                case Kind::staff: EXPECT_EQ(st().currentTicket->staffId, 3); break;
                case Kind::comment: EXPECT_EQ(st().currentTicket->comment, QStringLiteral("Window seat")); break;
                default: break;
                }
            };
            shown();
            if (kind == Kind::table) {
                EXPECT_EQ(floor.marks, (QStringList{"free 3", QStringLiteral("occupied 8 %1 %2").arg(t.uuid, t.number)}));
            }
            if (loss.restart) {
                restart();
                actions->setHost(root.get());
                QObject::connect(actions.get(), &TicketPanelActions::actionEnded, [this](const QString& value) { ended << value; });
                ASSERT_FALSE(runVoid(store->loadTicketById(t.uuid)));
                shown();
            }
            const qsizetype changesBefore = requests().filter(step.route).size();
            const auto synced = run(repo->syncPendingTickets());
            ASSERT_TRUE(synced.value && synced.value->has_value());
            EXPECT_EQ(made(), 1);
            EXPECT_EQ(requests().filter(step.route).size() - changesBefore, 1) << requests().join(", ").toStdString();
            continue;
        }
        if (loss.said == 0) {
            // Said as done: the till shows what the back office holds.
            switch (kind) {
            case Kind::split: {
                // The dialog closed itself.
                EXPECT_FALSE(split);
                const QSet<QString> created = splitsMade(t.uuid);
                ASSERT_EQ(created.size(), 1);
                ASSERT_TRUE(st().currentTicket);
                EXPECT_EQ(st().currentTicket->uuid, t.uuid);
                EXPECT_EQ(st().currentTicket->guests.value(0).products.value(0).quantity, 2);
                bool listed = false;
                for (const TicketModel& listedTicket : st().tickets)
                    if (listedTicket.uuid == *created.begin()) listed = !listedTicket.guests.isEmpty() && listedTicket.guests[0].products.value(0).productId == kPanelTea;
                EXPECT_TRUE(listed) << "the ticket holding the moved line is not listed";
                break;
            }
            case Kind::refund: EXPECT_EQ(st().currentTicket->refunds.size(), 1); break;
            case Kind::table:
                EXPECT_EQ(floor.marks, (QStringList{"free 3", QStringLiteral("occupied 8 %1 %2").arg(t.uuid, t.number)}));
                EXPECT_EQ(st().currentTicket->tableId, 8);
                break;
            case Kind::staff: EXPECT_EQ(st().currentTicket->staffId, 3); break;
            case Kind::comment: EXPECT_EQ(st().currentTicket->comment, QStringLiteral("Window seat")); break;
            }
            closeSplit(split);
            continue;
        }
        if (loss.restart) {
            // The window goes with the process; the till comes back over the same box folder
            // and shows the ticket as the back office holds it.
            closeSplit(split);
            restart();
            actions->setHost(root.get());
            QObject::connect(actions.get(), &TicketPanelActions::actionEnded, [this](const QString& value) { ended << value; });
            ASSERT_FALSE(runVoid(store->loadTicketById(t.uuid)));
            ASSERT_TRUE(st().currentTicket);
        }
        // Not done, or not known: the next try makes it once, said as done. A try after "may
        // have" looks at the ticket first: a change it finds made is not sent again.
        const qsizetype changesBefore = requests().filter(step.route).size();
        const QString second = attempt(true);
        // A refund found made at an earlier try with another reason, or a split with another
        // choice, is said so; the same refund or split found made is the one asked for.
        const bool earlierRefund = kind == Kind::refund && loss.madeFirst && !loss.restart;
        const bool earlierSplit = kind == Kind::split && loss.madeFirst && loss.otherChoice;
        EXPECT_EQ(second, earlierRefund ? translate("ticketPanel.refundMadeEarlier")
                          : earlierSplit ? translate("ticketPanel.splitMadeEarlier")
                                         : step.notice(0));
        EXPECT_EQ(made(), 1);
        if (kind == Kind::refund && loss.restart) {
            // The same refund entered again after the restart carries the ids it was tried with.
            QSet<QString> sent;
            for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
                if (r["path"].toString().endsWith(step.route)) sent.insert(r["body"]["uuid"].toString());
            EXPECT_EQ(sent.size(), 1) << QStringList(sent.begin(), sent.end()).join(", ").toStdString();
        }
        const bool lookedFirst = unreadable && (kind == Kind::split || kind == Kind::refund);
        EXPECT_EQ(requests().filter(step.route).size() - changesBefore, lookedFirst && loss.madeFirst ? 0 : 1)
            << requests().join(", ").toStdString();
        if (kind == Kind::split) {
            // The same choice goes under the same new ticket's uuid.
            const QStringList sent = splitsSent();
            EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), 1) << sent.join(", ").toStdString();
            closeSplit(split);
        }
    }
    backoffice.hook("POST", QStringLiteral("lose"), {{"clear", true}});
}

INSTANTIATE_TEST_SUITE_P(EachChange, PanelDialogsLost,
                         ::testing::Values(LostChange::split, LostChange::refund, LostChange::table, LostChange::staff,
                                           LostChange::comment),
                         [](const ::testing::TestParamInfo<LostChange>& info) {
                             switch (info.param) {
                             case LostChange::split: return "split";
                             case LostChange::refund: return "refund";
                             case LostChange::table: return "table_move";
                             case LostChange::staff: return "staff_hand_over";
                             case LostChange::comment: return "comment";
                             }
                             return "";
                         });

// The refund dialog (piece and weight rows, the faded button, the points row), the cancel dialog, the comment
// dialog while saving, the staff dialog loading, listing and with nobody, and the PIN prompt, in
// every look at a phone's and a desk's width.
TEST_F(PanelDialogs, Looks) {
    const TicketModel withPoints = paidTicket(QStringLiteral("L-2"), {{kPanelTea, 5}}, 1000);
    const TicketModel paid = paidTicket(QStringLiteral("L-1"), {{kPanelTea, 3}, {kPanelTruffles, 350}});
    const auto inspect = [this](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(waitStill(*view));
        QStringList faults = contrastFaults(*view);
        faults << boundsFaults(*view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        saveScreenshot(*view, name);
    };
    const auto closeShown = [](QObject* controller) {
        QPointer<QObject> popup;
        for (QObject* o = controller; o && !popup; o = o->parent())
            if (o->inherits("QQuickPopup")) popup = o;
        closeDialogOf(controller);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup || !popup->property("visible").toBool(); }, kWaitBoundMs));
    };
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            const QString suffix = QStringLiteral("_%1_%2").arg(look.name).arg(width);
            makeView({width, width < 600 ? 720 : 800}, look.dark);
            ASSERT_FALSE(runVoid(store->selectTicket(paid)));

            auto* refund = open<RefundDialogController>(QStringLiteral("refund"));
            ASSERT_TRUE(refund);
            inspect(QStringLiteral("panel_refund") + suffix);
            refund->decrease(lineUuid(paid, 0));
            refund->decrease(lineUuid(paid, 0));
            refund->decrease(lineUuid(paid, 0));
            refund->setWhole(lineUuid(paid, 1), false);
            inspect(QStringLiteral("panel_refund_nothing") + suffix);
            closeShown(refund);

            ASSERT_FALSE(runVoid(store->selectTicket(withPoints)));
            auto* pointsRefund = open<RefundDialogController>(QStringLiteral("refund"));
            ASSERT_TRUE(pointsRefund);
            inspect(QStringLiteral("panel_refund_points") + suffix);
            closeShown(pointsRefund);

            const TicketModel open_ = created(QStringLiteral("L-open"));
            auto* cancel = open<CancelTicketDialogController>(QStringLiteral("cancel"));
            ASSERT_TRUE(cancel);
            inspect(QStringLiteral("panel_cancel") + suffix);
            closeShown(cancel);

            bool closeAnyway = true;
            auto unsentAsked = [](QQuickItem* host, bool* answer) -> QCoro::Task<void> {
                auto asking = askCloseWithUnsentLines(host, {QStringLiteral("Latte"), QStringLiteral("Croissant with almond cream")});
                *answer = co_await std::move(asking);
            };
            QCoro::Task<void> unsentPrompt = unsentAsked(root.get(), &closeAnyway);
            auto* unsent = dialog<UnsentLinesDialogController>();
            ASSERT_TRUE(unsent);
            inspect(QStringLiteral("panel_unsent_lines") + suffix);
            closeShown(unsent);
            ASSERT_FALSE(runVoid(std::move(unsentPrompt)));
            EXPECT_FALSE(closeAnyway);

            auto* comment = open<CommentDialogController>(QStringLiteral("comment"));
            ASSERT_TRUE(comment);
            QQuickItem* field = item(comment, QStringLiteral("commentInput"));
            ASSERT_TRUE(field);
            field->setProperty("text", QStringLiteral("Birthday: candles with the dessert, please"));
            // Saving without the close that follows it, to see the look.
            comment->blockSignals(true);
            comment->save();
            comment->blockSignals(false);
            emit comment->confirmedChanged();
            inspect(QStringLiteral("panel_comment_saving") + suffix);
            closeShown(comment);
            ASSERT_TRUE(waitEnded(QStringLiteral("comment")));

            hold(QStringLiteral("GET"), QStringLiteral("^/staff$"), 400);
            auto* staff = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
            ASSERT_TRUE(staff);
            inspect(QStringLiteral("panel_staff_loading") + suffix);
            ASSERT_TRUE(QTest::qWaitFor([&] { return staff->view() == TransferStaffDialogController::View::List; }, 20000));
            staff->choose(2);
            inspect(QStringLiteral("panel_staff_list") + suffix);
            closeShown(staff);
            endHooks();
            backoffice.hook("POST", QStringLiteral("refuse"),
                            QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/staff$"}, {"status", 200},
                                                                         {"body", QJsonObject{{"data", QJsonArray{}}}}}}}});
            staff = open<TransferStaffDialogController>(QStringLiteral("transferStaff"));
            ASSERT_TRUE(staff);
            ASSERT_TRUE(QTest::qWaitFor([&] { return staff->view() == TransferStaffDialogController::View::Message; }, 20000));
            inspect(QStringLiteral("panel_staff_none") + suffix);
            closeShown(staff);
            endHooks();

            bool answered = false;
            auto asking = [](QQuickItem* host, bool* done) -> QCoro::Task<void> {
                auto pin = confirmWithPin(host, translate(QStringLiteral("pinPidtverdzhennya.dlyaKeruvannyaChekom")));
                co_await std::move(pin);
                *done = true;
            };
            QCoro::Task<void> prompt = asking(root.get(), &answered);
            PinConfirmationController* pin = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (pin = view->contentItem()->findChild<PinConfirmationController*>()) != nullptr; }, 20000));
            inspect(QStringLiteral("panel_pin_prompt") + suffix);
            pin->cancel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
            (void)open_;
        }
    }
}

}  // namespace
