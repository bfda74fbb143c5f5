// The completed-ticket view on an offscreen window: each banner, a mixed payment, two guests and
// a refund in every look and width; the compact layout below 450 px; print and new ticket handed
// to the host, which records them here.
#include "payment/certificates/dialog_screen.h"
#include "payment/step/step_rig.h"

#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/tips_provider.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/ticket_completed_state_controller.h"
#include "services/currency/currency_service.h"
#include "support/api_settings.h"
#include "support/long_lists.h"
#include "support/screen_checks.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// No tips yet for any ticket.
class NoTips final : public TipsApi {
public:
    NoTips() : TipsApi(_unused) {}
    QCoro::Task<void> record(qint64, QString, money::Kopecks) override { co_return; }
    // Answers zero at once, with no request, and logs the id first, so a test can check which
    // tickets were asked about and how often.
    QCoro::Task<money::Kopecks> ticketTotal(qint64 ticketId) override {
        fetched << ticketId;
        co_return money::Kopecks{0};
    }
    // One entry per call, in call order and with repeats kept: a ticket asked for twice would show
    // up as two ids.
    QList<qint64> fetched;

private:
    // Exists because the base constructor takes a client. Neither override touches it, so no
    // request leaves through this class.
    ApiClient _unused{settingsFor(QUrl(QStringLiteral("http://127.0.0.1:9")))};
};

// The line's uuid is built from its title, so "Cheesecake" becomes "l-Cheesecake", and the refunds
// below point at lines by that string. Two lines with one title in the same ticket would share a
// uuid, so keep titles distinct where a refund must find its line.
TicketProductModel line(const QString& title, double price, qint64 quantity) {
    TicketProductModel l;
    l.uuid = QStringLiteral("l-") + title;
    l.productId = 1;
    l.title = title;
    l.price = price;
    l.quantity = quantity;
    return l;
}

// The base ticket the scenes start from: paid in cash, dine-in, one guest, server id 901. The uuid
// matters beyond naming the ticket: "mixed" selects the faked payment lines and "elsewhere"
// matches the memo from takenHere(). With the modifiers it comes to 217: (45 + 2 x 8) x 2 for the
// tea plus 95 for the cheesecake.
TicketModel closedTicket(const QString& uuid) {
    TicketModel t;
    t.uuid = uuid;
    t.number = QStringLiteral("20261215-") + uuid;
    t.status = TicketStatus::PAID;
    t.completedType = TicketCompletedType::PAID;
    t.type = TicketType::IN_THE_INSTITUTION;
    t.tableId = 12;
    t.payType = TicketPayType::CASH;
    t.ticketId = 901;
    t.staff = TicketStaffModel{7, QStringLiteral("Olena"), QStringLiteral("Koval")};
    t.createdAt = QStringLiteral("2026-12-15T08:30:00Z");
    t.closeAt = QStringLiteral("2026-12-15T09:05:00Z");
    TicketProductModel tea = line(QStringLiteral("Green tea with jasmine, large pot"), 45, 2);
    // Honey costs 8 and is taken twice per pot, so it adds 16 to the price of each of the two
    // pots. Lemon has price 0 and covers a free modifier.
    tea.modifiers = {{QStringLiteral("m1"), 1, QStringLiteral("Honey"), 8, 2}, {QStringLiteral("m2"), 2, QStringLiteral("Lemon"), 0, 1}};
    t.guests = {{QStringLiteral("g1"), {tea, line(QStringLiteral("Cheesecake"), 95, 1)}}};
    return t;
}

// One way a ticket can end, with what the view must show for it: `name` goes into the picture
// names and traces, `bannerKey` is a translation key rather than a text, and `tips` says whether
// the tips button is expected.
struct CompletedScene {
    const char* name;
    TicketModel ticket;
    const char* bannerKey;
    bool tips;
    // Also shown scrolled to the totals and refunds.
    bool end = false;
};

// The order of the list is part of its contract: other tests take the plain paid ticket as index 0
// and the mixed one as index 3. Add new scenes at the end, or update those indexes.
QList<CompletedScene> scenes() {
    TicketModel paid = closedTicket(QStringLiteral("paid"));
    paid.discountPercent = 10;
    paid.bonusDiscount = 20;
    paid.comment = QStringLiteral("<b>Window seat</b>");

    TicketModel refunded = closedTicket(QStringLiteral("refunded"));
    TicketRefundModel refund;
    refund.uuid = QStringLiteral("r-1");
    // The refund names its line by uuid, so "l-Cheesecake" has to match what line() makes of the
    // title. One cheesecake is returned.
    refund.products = {{QStringLiteral("rl-1"), QStringLiteral("l-Cheesecake"), 1, false}};
    refunded.refunds = {refund};
    // Paid by card: the refund is made on the terminal, and the view says so.
    TicketModel refundedByCard = refunded;
    refundedByCard.uuid = QStringLiteral("refunded-card");
    refundedByCard.payType = TicketPayType::CARD;

    TicketModel left = closedTicket(QStringLiteral("left"));
    // The status alone does not tell this ending from a sale. The completed type says the guest
    // left, and the scene then expects the canceled banner and no tips button.
    left.status = TicketStatus::COMPLETED;
    left.completedType = TicketCompletedType::GUEST_LEFT;

    TicketModel mixed = closedTicket(QStringLiteral("mixed"));
    mixed.payType = TicketPayType::MIXED;
    mixed.guests << TicketGuestModel{QStringLiteral("g2"), {line(QStringLiteral("Borscht"), 120, 1)}};
    // Without a server id there is nothing to record tips against, which is why this scene expects
    // no tips button. The compact test uses the same scene for the room this leaves in the footer.
    mixed.ticketId = std::nullopt;

    // Paid by another till's sale while this till took its card for it (see takenHere()).
    TicketModel elsewhere = closedTicket(QStringLiteral("elsewhere"));
    // This ticket keeps its server id 901, yet the scene expects no tips button: here the memo
    // decides, matched by the uuid "elsewhere".
    elsewhere.payType = TicketPayType::CARD;

    // Opened from the list: paid earlier, never "Payment successful".
    return {{"paid", paid, "ticketPanel.paidEarlier", true, true},
            {"refund", refunded, "ticketPanel.paidWithRefund", true, true},
            {"canceled", left, "ticketPanel.ticketCanceled", false, true},
            {"mixed_two_guests", mixed, "ticketPanel.paidEarlier", false},
            {"paid_elsewhere", elsewhere, "ticketPanel.paidAtAnotherTill", false},
            {"refund_card", refundedByCard, "ticketPanel.paidWithRefund", true, true}};
}

// This till's memo: the card it charged for the ticket another till's sale closed.
std::shared_ptr<PaymentMemo> takenHere() {
    auto memo = std::make_shared<PaymentMemo>();
    PosTerminalPurchaseResponse approval;
    approval.success = true;
    approval.rrn = QStringLiteral("R9");
    approval.approvalCode = QStringLiteral("A9");
    // The amount is in kopecks: 32100 is the 321 that the view is later expected to print,
    // together with the RRN and approval code set above. The uuid must equal that of the
    // "paid_elsewhere" scene's ticket, or the view finds no charge to report.
    memo->cardCharged(QStringLiteral("elsewhere"), {money::Kopecks{32100}, approval, {}});
    memo->closedElsewhere(QStringLiteral("elsewhere"));
    return memo;
}

// The view over a store, the tips api, the payment lines and the rig's payment methods.
struct CompletedScreen {
    // `more`: QML beside the view (a notice host).
    CompletedScreen(StepRig& rig, NoTips& tips, QSize size, bool dark, const QByteArray& more = {})
        : screen(size, dark, "TicketCompletedState { objectName: \"completed\"; anchors.fill: parent }\n" + more,
                 [&](state::ProviderContainer& c) {
                     c.overrideWith(ticketProvider, rig.tickets);
                     c.overrideWith<SessionSource>(sessionSourceProvider, rig.session);
                     c.overrideWith<SessionPart<SessionContext>>(currentSessionProvider, rig.session);
                     c.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, rig.source);
                     // The empty deleter lets the container hold a shared pointer to an object
                     // that lives on the test's stack. With the default deleter, dropping the last
                     // reference would try to delete a local variable.
                     c.overrideWith<TipsApi>(tipsApiProvider, std::shared_ptr<TipsApi>(&tips, [](TipsApi*) {}));
                     c.overrideWith(paymentMemoProvider, takenHere());
                     // Settles each request at once, inside the call. Just the uuid "mixed" gets
                     // payment lines, cash 200 and card 118; for other tickets the request fails,
                     // so those scenes also show that the view does without the lines.
                     c.overrideWith(ticketPaymentsProvider, std::make_shared<TicketPayments>([](const QString& uuid, TicketPayments::Completer done) {
                                        if (uuid == QStringLiteral("mixed"))
                                            done.resolve({{QStringLiteral("cash"), 200}, {QStringLiteral("card"), 118}});
                                        else done.fail(QStringLiteral("Not found"));
                                    }));
                 }) {
        // The lookup goes by the objectName given in the QML above, and a scene that failed to
        // load leaves `view` null. A constructor cannot use ASSERT_TRUE, which returns from the
        // function, so the failure is recorded here and the tests assert on `view` before they use
        // it.
        view = screen.root ? screen.root->findChild<QQuickItem*>(QStringLiteral("completed")) : nullptr;
        EXPECT_TRUE(view);
    }
    DialogScreen screen;
    // Points into the item tree held by `screen`, so it is valid no longer than that member.
    QQuickItem* view = nullptr;
};

}  // namespace

TEST(CompletedViewScreen, EachEndingInEveryLookAndWidth) {
    StepRig rig;
    NoTips tips;
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        // 305: the ticket drawer of a 360 px phone.
        for (const QSize size : {QSize(305, 640), QSize(360, 640), QSize(1280, 720)}) {
            // The dark looks are drawn at one width, 360, which keeps the number of pictures down.
            // The other looks run at all three widths.
            if (look.dark && size.width() != 360) continue;
            const QString at = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
            CompletedScreen s(rig, tips, size, look.dark);
            ASSERT_TRUE(s.view);
            // One screen takes all the scenes in turn, so the checks for absent items also prove
            // that a ticket leaves nothing behind: the refunds block of "refund" has to be gone
            // once "canceled" is opened.
            for (const CompletedScene& scene : scenes()) {
                SCOPED_TRACE(scene.name + at.toStdString());
                rig.open(scene.ticket);
                ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBannerText"); }, 20000));
                EXPECT_EQ(s.screen.textOf("completedBannerText"), translate(QString::fromLatin1(scene.bannerKey)));
                EXPECT_EQ(bool(s.screen.item("completedTips")), scene.tips);
                EXPECT_EQ(bool(s.screen.item("completedRefunds")), scene.ticket.refunds.size() > 0);
                // Both conditions are needed. The cash refund has refunds but no terminal to go
                // through, and "paid_elsewhere" is a card ticket without refunds; neither may show
                // the hint.
                const bool onTerminal = scene.ticket.refunds.size() > 0 && scene.ticket.payType == TicketPayType::CARD;
                EXPECT_EQ(bool(s.screen.item("completedRefundOnTerminal")), onTerminal);
                if (onTerminal) {
                    EXPECT_EQ(s.screen.textOf("completedRefundOnTerminal"), translate(QStringLiteral("ticketPanel.refundOnTerminalHint")));
                }
                // What this till took for a ticket another till's sale closed, with its way out.
                const bool taken = scene.ticket.uuid == QLatin1String("elsewhere");
                EXPECT_EQ(bool(s.screen.item("completedMarkSettled")), taken);
                if (taken) {
                    // The expected text is built in two steps, as one translation goes inside
                    // another: first the card amount of 321 with the RRN and approval code from
                    // takenHere(), then the sentence that takes this phrase as its "what".
                    const QString what = translate(QStringLiteral("ticketPanel.moneyTaken.card"), {{QStringLiteral("amount"), toCurrency(321)}}) +
                                         QStringLiteral(" (RRN R9, AUTH A9)");
                    EXPECT_EQ(s.screen.textOf("completedTakenHereText"),
                              translate(QStringLiteral("ticketPanel.closedElsewhereTaken"), {{QStringLiteral("what"), what}}));
                    EXPECT_FALSE(s.screen.item("completedRefundTaken")) << "no terminal connected";
                }
                // At 360 px and below the footer may drop the word from the print button when the
                // tips button stands beside it, so the full word is demanded on the wide window
                // alone.
                if (size.width() > 360) {
                    EXPECT_EQ(s.screen.textOf("completedPrint"), translate(QStringLiteral("ticketPanel.print")));
                }
                s.screen.inspect(QStringLiteral("completed_") + QString::fromLatin1(scene.name) + at);
                // The footer's buttons show their words whole, or their short forms.
                for (const char* button : {"completedPrint", "completedTips", "completedNewTicket", "completedMarkSettled"})
                    if (QQuickItem* shown = s.screen.item(button)) {
                        // Some of these buttons are absent in some scenes, such as tips on a
                        // canceled ticket, hence the lookup in the condition. Joining the faults
                        // into one string makes a failure print what was cut instead of a bare
                        // count.
                        EXPECT_EQ(cutFaults(*shown).join(u'\n').toStdString(), "") << button;
                    }
                // The totals and the refunds at the end of the scroll.
                if (!scene.end || size.width() > 360) continue;
                QQuickItem* scroll = s.screen.item("completedScroll");
                ASSERT_TRUE(scroll);
                // Content shorter than the viewport would give a negative offset: 500 px of
                // content in 640 px comes to -140, which the maximum turns into 0.
                scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
                s.screen.inspect(QStringLiteral("completed_") + QString::fromLatin1(scene.name) + QStringLiteral("_end") + at);
                // The next scene reuses this view, so it is put back to the top for that scene's
                // picture.
                scroll->setProperty("contentY", 0.0);
            }
        }
    }
    // The locale is shared by the whole test process, so it is put back for the tests that run
    // afterwards.
    switchLocale(kFallbackLocale);
}

// The notices of the sale's end ("Printing the receipt…", "Payment complete") and one that stays
// never lie over the banner that says how the ticket ended, on a phone or a till.
TEST(CompletedViewScreen, NoNoticeLiesOverTheBanner) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        CompletedScreen shown(rig, tips, size, false, "ToastHost {}");
        DialogScreen& screen = shown.screen;
        rig.open(scenes()[0].ticket);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("completedBanner"); }, 20000));
        QQuickItem* banner = screen.item("completedBanner");
        const QStringList notices = {translate("ticketPanel.printingReceipt"), translate("ticketPanel.paymentComplete"),
                                     translate("ticketPanel.refundReturnOnTerminal", {{"amount", toCurrency(45)}})};
        for (const QString& text : notices) {
            SCOPED_TRACE(text.toStdString());
            // Clears the previous notice, so that the search by name below cannot settle on an old
            // plate.
            ToastNotification::dismissAll();
            ToastNotification::info(text);
            QQuickItem* plate = nullptr;
            // The plate is looked up afresh on each poll, because it may not exist yet on the
            // first ones. Full opacity marks the end of the fade-in.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                plate = screen.root->findChild<QQuickItem*>(QStringLiteral("toast"));
                return plate && plate->isVisible() && plate->opacity() >= 1;
            }, 20000));
            // A plate that is still moving would be measured at a place where it does not stay, so
            // the geometry is read once the window has come to rest.
            ASSERT_TRUE(waitStill(screen.view));
            // The plate and the banner have different parents, so both rectangles are mapped to
            // scene coordinates before they are compared. Edges that merely touch do not count as
            // intersecting.
            const QRectF at = plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height()));
            const QRectF under = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
            EXPECT_FALSE(at.intersects(under)) << "notice at " << at.y() << ".." << at.bottom() << ", banner " << under.y() << ".."
                                              << under.bottom();
        }
        screen.inspect(QStringLiteral("completed_with_notice_%1").arg(size.width()));
        // Notices are raised through static calls and do not belong to this screen, so the last
        // one is dismissed before the next window size is tried.
        ToastNotification::dismissAll();
    }
}

TEST(CompletedViewScreen, ReadsTheTicketAndHandsPrintAndNewTicketToTheHost) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    CompletedScreen s(rig, tips, QSize(400, 720), false);
    ASSERT_TRUE(s.view);
    EXPECT_FALSE(s.screen.item("completedBanner")) << "no current ticket, nothing shown";
    const QList<CompletedScene> all = scenes();
    rig.open(all[0].ticket);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, 20000));
    EXPECT_EQ(s.screen.textOf("completed_infoStaffValue"), "Olena Koval");
    EXPECT_EQ(s.screen.textOf("completed_infoTableValue"), "#12");
    EXPECT_EQ(s.screen.textOf("completed_infoPaymentValue"), "Cash");
    // Ten percent of the full 217, modifiers included: 21.7. The bonus of 20 is not taken off
    // first, which would have given 19.7.
    EXPECT_EQ(s.screen.textOf("completedDiscountValue"), toNegativeCurrency(21.7));
    EXPECT_EQ(s.screen.textOf("completedBonusValue"), toCurrency(20));
    // A comment is shown as it was typed, markup and all.
    EXPECT_TRUE(s.screen.item("completedComment"));
    // Exactly one request, made with the server id 901 and not the uuid. A view that fetched again
    // on a redraw would add a second entry and fail here.
    EXPECT_EQ(tips.fetched, QList<qint64>{901});

    // The signals are declared in QML and `view` is a plain QQuickItem, so there is no C++ member
    // to point at and the spies have to use the string form. Checking both counts after each click
    // also catches a button that raises the other's signal.
    QSignalSpy printed(s.view, SIGNAL(printRequested()));
    QSignalSpy renewed(s.view, SIGNAL(newTicketRequested()));
    s.screen.click(QStringLiteral("completedPrint"));
    EXPECT_EQ(printed.count(), 1);
    EXPECT_EQ(renewed.count(), 0);
    s.screen.click(QStringLiteral("completedNewTicket"));
    EXPECT_EQ(renewed.count(), 1);
    EXPECT_EQ(printed.count(), 1);

    // Mixed: the payment lines under the method row, named by the methods.
    rig.open(all[3].ticket);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completed_infoPaymentLine"); }, 20000));
    // Two lines share this object name; the one checked is the cash line of 200, the first in the
    // faked answer.
    EXPECT_EQ(s.screen.textOf("completed_infoPaymentLineValue"), toCurrency(200));
    EXPECT_FALSE(s.screen.item("completedTips")) << "no server id";
}

// A ticket made without the back office carries the staff id alone: the view names the staff
// member logged in here when the id is theirs.
TEST(CompletedViewScreen, TheStaffRowNamesTheStaffMemberLoggedInHere) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    SessionContext session;
    session.user.id = 2;
    session.user.name = QStringLiteral("Ivan");
    session.user.surname = QStringLiteral("Cashier");
    rig.session->set(session);
    NoTips tips;
    CompletedScreen s(rig, tips, QSize(400, 720), false);
    ASSERT_TRUE(s.view);
    // The ticket's staff id and its staff record are separate inputs here, since a ticket may
    // carry the id with no record at all.
    struct Case {
        const char* what;
        qint64 staffId;
        std::optional<TicketStaffModel> staff;
        const char* shown;
    };
    // Together the cases fix an order of preference: the name in the ticket's own record, then the
    // name of the logged-in member if the id is theirs, then the bare id. The last case has the
    // session's id 2 but still shows "Olena Koval", so the record wins over the session.
    const Case cases[] = {
        {"the id of the staff member logged in", 2, std::nullopt, "Ivan Cashier"},
        {"their record without a name", 2, TicketStaffModel{2, QString(), QString()}, "Ivan Cashier"},
        {"another staff member's id", 7, std::nullopt, "ID: 7"},
        {"a record with its own name", 2, TicketStaffModel{2, QStringLiteral("Olena"), QStringLiteral("Koval")}, "Olena Koval"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TicketModel t = closedTicket(QStringLiteral("offline-%1").arg(++n));
        t.staffId = c.staffId;
        // Overwrites the "Olena Koval" record that closedTicket() fills in. If it stayed, the
        // cases without a record would never reach the fallback.
        t.staff = c.staff;
        rig.open(t);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, 20000));
        EXPECT_EQ(s.screen.textOf("completed_infoStaffValue").toStdString(), c.shown);
    }
}

TEST(CompletedViewScreen, CompactBelowFourHundredFiftyPixels) {
    StepRig rig;
    NoTips tips;
    for (const Look& look : kLooks) {
        if (look.dark) continue;
        switchLocale(look.locale);
        // The two heights sit on either side of the limit: 449 must be compact and 450 must not,
        // so an off-by-one in the comparison fails one of them.
        for (const int height : {449, 450}) {
            SCOPED_TRACE(height);
            const QString at = QStringLiteral("_%1_%2").arg(look.name).arg(height);
            CompletedScreen s(rig, tips, QSize(360, height), look.dark);
            ASSERT_TRUE(s.view);
            // Without tips the print button has room for its word.
            rig.open(scenes()[3].ticket);
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, 20000));
            const bool compact = height < 450;
            EXPECT_EQ(s.view->property("compact").toBool(), compact);
            // In compact form the print button has no text at all, whereas the new-ticket button
            // keeps a shorter one.
            EXPECT_EQ(s.screen.textOf("completedPrint"), compact ? QString() : translate(QStringLiteral("ticketPanel.print")));
            EXPECT_EQ(s.screen.textOf("completedNewTicket"),
                      translate(compact ? QStringLiteral("ticketPanel.new") : QStringLiteral("ticketPanel.newTicket")));
            s.screen.inspect(QStringLiteral("completed_height") + at);
        }
    }
    switchLocale(kFallbackLocale);
}

namespace {

// Walks the visual tree depth first and adds matches in child order. A hidden item ends the walk
// for its whole subtree, so rows kept alive but not shown are not counted. `out` is appended to
// and not cleared, so callers pass an empty list.
void collectShown(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collectShown(child, name, out);
}

// Every product row's texts lie inside the row, and the rows follow one another without overlap.
void expectLinesApart(QQuickItem* root) {
    QList<QQuickItem*> lines;
    collectShown(root, QStringLiteral("completedLine"), lines);
    // With fewer than two rows there is nothing to compare and the loop would pass without proving
    // anything. A failed assertion leaves this helper alone; the calling test goes on.
    ASSERT_GE(lines.size(), 2);
    // Starts above the scene, so that a first row at 0 passes.
    double previousBottom = -1;
    for (QQuickItem* line : lines) {
        const QRectF row = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
        // Half a pixel of slack absorbs fractional layout: a row starting at 100 after one that
        // ends at 100.4 passes, one starting at 99 does not. The check relies on the rows being
        // collected from top to bottom.
        EXPECT_GE(row.top() + 0.5, previousBottom) << "a row starts inside the one before";
        QList<QQuickItem*> quantities;
        collectShown(line, QStringLiteral("completedLineQuantity"), quantities);
        ASSERT_EQ(quantities.size(), 1);
        const QRectF quantity = quantities[0]->mapRectToScene(QRectF(0, 0, quantities[0]->width(), quantities[0]->height()));
        EXPECT_LE(quantity.bottom(), row.bottom() + 0.5) << "the quantity falls out of its row";
        // The quantity belongs under the title, so it has to start more than one pixel below the
        // top of the row. A row whose layout collapsed would put both at the same height.
        EXPECT_GT(quantity.top(), row.top() + 1) << "the quantity is drawn over the title";
        previousBottom = row.bottom();
    }
}

}  // namespace

// Rows keep apart however the ticket reaches the view: at once, grown line by line, shown while
// the panel was hidden, or drawn narrow and then widened (a window's first resize).
TEST(CompletedViewScreen, ProductRowsNeverOverlap) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    TicketModel three = closedTicket(QStringLiteral("three"));
    three.guests[0].products << line(QStringLiteral("Espresso"), 40, 1);
    TicketModel one = three;
    // A copy of the same ticket, uuid included, cut down to its first line. Opening `one` and then
    // `three` is therefore a ticket that grows, not a change to another ticket.
    one.guests[0].products = {three.guests[0].products[0]};

    struct Road {
        const char* name;
        // Brings the ticket onto a fresh screen in one particular way. The functions capture the
        // two tickets by reference, so they must run while those locals are alive.
        std::function<void(StepRig&, CompletedScreen&)> run;
    };
    const QList<Road> roads = {
        {"at once", [&](StepRig& r, CompletedScreen&) { r.open(three); }},
        {"grown", [&](StepRig& r, CompletedScreen&) { r.open(one); r.open(three); }},
        {"hidden then shown", [&](StepRig& r, CompletedScreen& s) {
             s.view->setVisible(false);
             r.open(three);
             s.view->setVisible(true);
         }},
        {"window grown after showing", [&](StepRig& r, CompletedScreen& s) {
             s.screen.view.resize(200, 400);
             // The root item is sized by hand along with the window, here and when widening, so
             // that the view is laid out at the new size.
             s.screen.root->setSize(QSizeF(200, 400));
             r.open(three);
             // Drawn narrow first.
             EXPECT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, kWaitBoundMs));
             // Makes sure a frame is drawn at 200 px before the window grows. Without it the two
             // sizes could merge into a single layout and the case would test nothing of its own.
             EXPECT_TRUE(waitFrame(s.screen.view));
             s.screen.view.resize(480, 1400);
             s.screen.root->setSize(QSizeF(480, 1400));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        CompletedScreen s(rig, tips, QSize(480, 1400), false);
        ASSERT_TRUE(s.view);
        road.run(rig, s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, 20000));
        ASSERT_TRUE(waitStill(s.screen.view));  // layouts settle on polish
        expectLinesApart(s.view);
        s.screen.inspect(QStringLiteral("completed_rows_") + QString::fromLatin1(road.name).replace(u' ', u'_'));
    }
}

// A language switch while the view is shown redraws every word at once, those the view's
// controller worked out among them: the table, the method, the weight's unit.
TEST(CompletedViewScreen, EveryDrawnWordFollowsALanguageSwitchAtOnce) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    CompletedScreen s(rig, tips, QSize(400, 900), false);
    ASSERT_TRUE(s.view);
    TicketModel paid = closedTicket(QStringLiteral("paid"));
    paid.tableLabel = QStringLiteral("5");
    TicketProductModel cheese = line(QStringLiteral("Cheese"), 0.8, 250);
    // Marks the 250 as a weight in the unit "g" instead of a count of pieces, which brings the
    // translated unit into the quantity text.
    cheese.isWeightGoods = true;
    cheese.amountType = QStringLiteral("g");
    paid.guests = {{QStringLiteral("g1"), {cheese}}};
    rig.open(paid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedBanner"); }, 20000));

    // Each shown text and what it says, worked out in the language in use.
    const auto expected = [&] {
        return QList<std::pair<QString, QString>>{
            {"completedBannerText", translate("ticketPanel.paidEarlier")},
            {"completed_infoStatusValue", translate("ticketPanel.statusCompleted")},
            {"completed_infoTypeValue", translate("ticketPanel.typeDineIn")},
            {"completed_infoTableValue", translate("tables.table", {{"number", "5"}})},
            {"completed_infoPaymentValue", translate("tickets.payTypeCash")},
            {"completedLineQuantity", weightText(250, "g") + " x " + toCurrency(0.8)},
            {"completedNewTicket", translate("ticketPanel.newTicket")},
        };
    };
    // Each locale differs from the one before it, so every round is a real switch. The list ends
    // on the starting en_US, so the words must also come back.
    for (const char* locale : {"uk_UA", "ar_SA", "ru_RU", "en_US"}) {
        SCOPED_TRACE(locale);
        switchLocale(QString::fromLatin1(locale));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto texts = expected();
            return std::all_of(texts.cbegin(), texts.cend(), [&](const auto& shown) { return s.screen.textOf(shown.first) == shown.second; });
        }, kWaitBoundMs));
        // The wait above says only whether all texts matched. Comparing them again one by one
        // names the item that kept its old word.
        for (const auto& [name, text] : expected()) EXPECT_EQ(s.screen.textOf(name), text) << name.toStdString();
        s.screen.inspect(QStringLiteral("completed_switched_") + QString::fromLatin1(locale));
    }
}

// A ticket refunded 2 000 times lists its refunds in a few lines that scroll: only the refunds in
// sight are made, and the last is reached there, on a phone and on a till.
TEST(CompletedViewScreen, ThousandsOfRefundsMakeOnlyTheRefundsInSight) {
    constexpr int kRefunds = 2000;
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    TicketModel refunded = closedTicket(QStringLiteral("refunded-often"));
    for (int i = 0; i < kRefunds; ++i) {
        TicketRefundModel refund;
        refund.uuid = QStringLiteral("r-%1").arg(i);
        // The quantity is i + 1, so each refund has its own text, from 1 item for the first to
        // 2000 for the last. The checks below tell the two ends of the list apart by these texts.
        refund.products = {{QStringLiteral("rl-%1").arg(i), QStringLiteral("l-Cheesecake"), i + 1, false}};
        refunded.refunds << refund;
    }
    const auto refundText = [](int count) {
        return translate(QStringLiteral("ticketPanel.refund")) + QStringLiteral(": %1 ").arg(count) + translate(QStringLiteral("ticketPanel.itemsShort"));
    };
    for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        CompletedScreen s(rig, tips, size, false);
        ASSERT_TRUE(s.view);
        rig.open(refunded);
        QQuickItem* scroll = s.screen.item("completedScroll");
        ASSERT_TRUE(scroll);
        // The refunds stand near the end of the outer list, whose items are made as they come into
        // sight. Without this scroll the refund list might not exist to be found.
        QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedRefundList") != nullptr; }, 20000));
        QQuickItem* refunds = s.screen.item("completedRefundList");
        EXPECT_TRUE(drawsText(refunds, refundText(1)));
        EXPECT_LT(madeUnder(refunds, QStringLiteral("completedRefund")), 40);
        EXPECT_TRUE(reachedAtTheEnd(refunds, refunds, refundText(kRefunds)));
        // Counted again after the scroll: a list that kept the refunds it had passed could meet
        // the limit at the top and exceed it here.
        EXPECT_LT(madeUnder(refunds, QStringLiteral("completedRefund")), 40);
        s.screen.inspect(QStringLiteral("completed_refunds_2000_end_%1").arg(size.width()));
    }
    switchLocale(kFallbackLocale);
}

// A completed ticket of 5 000 lines opens as one of three does: only the lines in sight are made,
// the last is reached by scrolling, the totals stand below it.
TEST(CompletedViewScreen, AThousandsOfLinesTicketMakesOnlyTheLinesInSight) {
    switchLocale(QStringLiteral("en_US"));
    StepRig rig;
    NoTips tips;
    TicketModel big = closedTicket(QStringLiteral("big"));
    // Drops the tea and the cheesecake, so the 5 000 numbered dishes are the whole ticket.
    big.guests[0].products.clear();
    for (int i = 0; i < 5000; ++i) big.guests[0].products << line(QStringLiteral("Dish %1").arg(i), 45, 1);
    CompletedScreen s(rig, tips, QSize(480, 900), false);
    ASSERT_TRUE(s.view);
    rig.open(big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen.item("completedLine"); }, 20000));
    // Counts the product rows shown at the moment of the call, so the same check serves before and
    // after scrolling.
    const auto made = [&] {
        QList<QQuickItem*> lines;
        collectShown(s.view, QStringLiteral("completedLine"), lines);
        return lines.size();
    };
    EXPECT_LT(made(), 100);
    s.screen.inspect(QStringLiteral("completed_5000"));
    QQuickItem* scroll = s.screen.item("completedScroll");
    ASSERT_TRUE(scroll);
    // The list positions itself, as its content height is an estimate while most rows have not
    // been made; a computed contentY could stop short of the last line.
    QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
    // Numbering starts at 0, so the last of the 5 000 is "Dish 4999". It is searched for by its
    // text, as all rows share one object name.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QList<QQuickItem*> lines;
        collectShown(s.view, QStringLiteral("completedLine"), lines);
        for (QQuickItem* l : lines)
            for (QQuickItem* t : l->findChildren<QQuickItem*>())
                if (t->property("text").toString() == QStringLiteral("Dish 4999")) return true;
        return false;
    }, 20000));
    EXPECT_LT(made(), 100);
    ASSERT_TRUE(s.screen.item("completedTotalValue"));
    s.screen.inspect(QStringLiteral("completed_5000_end"));
    switchLocale(kFallbackLocale);
}
