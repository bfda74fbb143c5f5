// The payment step on an offscreen window: its screens in every look and size, and the card road
// through the real terminal holder and service, the real card sheet and a fake SSI terminal on
// loopback, with the fake clock for the sheet's pause.
#include "payment/step/step_rig.h"

#include "core/di/service_locator.h"
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/certificate_api.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "core/localization/localization.h"
#include "data/datasources/local/box_store_service.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/screens/terminals/pos_terminal_payment_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/network_printer_transport.h"
#include "support/fake_printer.h"
#include "support/memory_printer_store.h"
#include "support/notice_log.h"
#include "support/peer_text.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "terminals/fake_ssi_terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla {
namespace {

using money::Kopecks;
using test::FakeSsiTerminal;
using test::method;
using test::StepRig;
using test::ticketOf;
using test::BackofficeProcess;
using test::settingsFor;
using test::LoggedIn;

QStringList gTicketStepTwoViewWarnings;
void collectTicketStepTwoViewWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool fromQml = message.contains(QStringLiteral("qrc:")) || message.contains(QStringLiteral(".qml")) ||
                         QString::fromLatin1(context.file).contains(QStringLiteral(".qml"));
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) gTicketStepTwoViewWarnings << message;
}

void typeText(QWindow& window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
}

template <class T>
std::shared_ptr<T> stepBorrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

// The real printer holder over a store with no printers, installed in the rig's container.
struct Printers {
    explicit Printers(StepRig& rig) {
        auto network = std::make_shared<NetworkPrinterTransport>();
        holder = std::make_shared<PrinterNotifier>(service, store, PrinterConnectionPool::Transports{network, network, network});
        rig.container.overrideWith(printerProvider, holder);
    }
    ~Printers() { holder->dispose(); }
    test::MemoryPrinterStore store;
    PosPrinterService service{PosPrinterService::Platform{}};
    std::shared_ptr<PrinterNotifier> holder;
};

// The step in a window over the rig's container.
class StepWindow {
public:
    // `prepare` readies the engine before anything is loaded.
    StepWindow(StepRig& rig, QSize size, bool dark, const std::function<void(QQmlEngine&)>& prepare = {})
        : _rig(rig), _size(size), _dark(dark) {
        gTicketStepTwoViewWarnings.clear();
        _previous = qInstallMessageHandler(collectTicketStepTwoViewWarnings);
        setAppContainer(&rig.container);
        if (prepare) prepare(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        test::mirrorLikeTheRootView(view);
        build();
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // A new step (and so a new model) in the same window.
    void reload() {
        root.reset();
        StepRig::settle();
        build();
    }
    ~StepWindow() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        root.reset();
        StepRig::settle();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gTicketStepTwoViewWarnings.isEmpty()) << gTicketStepTwoViewWarnings.join(u'\n').toStdString();
    }
    void build() {
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "TicketStepTwo { objectName: \"step\"; anchors.fill: parent }\n") +
                              (_dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/step_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        step = nullptr;
        model = nullptr;
        if (!root) return;
        root->setParentItem(view.contentItem());
        root->setSize(_size);
        step = test::findShown(root.get(), QStringLiteral("step"));
        model = step ? qvariant_cast<PaymentStepModel*>(step->property("model")) : nullptr;
        EXPECT_TRUE(model);
    }
    void resize(QSize size) {
        view.resize(size);
        root->setSize(size);
        EXPECT_TRUE(test::waitFrame(view));
    }
    QQuickItem* item(const QString& name) const { return test::findShown(view.contentItem(), name); }
    QString textOf(const QString& name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Scrolls the step to its end; false when it all fits.
    bool scrollToEnd() {
        QQuickItem* scroll = item(QStringLiteral("paymentScroll"));
        if (!scroll) return false;
        const double end = scroll->property("contentHeight").toDouble() - scroll->height();
        if (end <= 0) return false;
        scroll->setProperty("contentY", end);
        return true;
    }
    void inspect(const QString& name) {
        EXPECT_TRUE(test::waitStill(view)) << name.toStdString();
        QStringList faults = test::contrastFaults(view);
        faults << test::boundsFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(view, QStringLiteral("payment_step_") + name);
    }

    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* step = nullptr;
    PaymentStepModel* model = nullptr;

private:
    StepRig& _rig;
    QSize _size;
    bool _dark = false;
    QtMessageHandler _previous = nullptr;
};

// ---- screens ----

struct Scene {
    const char* name;
    std::function<void(StepRig&, PaymentStepModel&)> set;
};

TEST(PaymentStepScreen, EveryStateInEveryLookAndWidth) {
    const QList<LegalEntity> noActive = {test::fiscalEntity(false)};
    const QList<LegalEntity> ready = {test::fiscalEntity()};
    const Scene scenes[] = {
        {"cash_change", [](StepRig&, PaymentStepModel& m) { m.setCashText(QStringLiteral("500")); }},
        {"card", [](StepRig&, PaymentStepModel& m) { m.selectMethod(QStringLiteral("card")); }},
        {"split_change",
         [](StepRig&, PaymentStepModel& m) {
             m.setSplitMode(true);
             m.setSplitRowText(0, QStringLiteral("1000"));
             m.setSplitRowText(1, QStringLiteral("40"));
         }},
        {"split_remaining",
         [](StepRig&, PaymentStepModel& m) {
             m.setSplitMode(true);
             m.addSplitRow();
             m.setSplitRowText(0, QStringLiteral("300"));
         }},
        {"split_excess",
         [](StepRig&, PaymentStepModel& m) {
             m.setSplitMode(true);
             m.setSplitRowCode(0, QStringLiteral("card"));
             m.setSplitRowCode(1, QStringLiteral("cash"));
             m.setSplitRowText(0, QStringLiteral("1200"));
             m.setSplitRowText(1, QStringLiteral("10"));
         }},
        {"manual_discount",
         [ready](StepRig& rig, PaymentStepModel& m) {
             rig.signIn(test::roleWithLimit(20), true, ready);
             m.setManualDiscountOn(true);
             m.quickPercent(10);
         }},
        {"client_bonus",
         [](StepRig& rig, PaymentStepModel& m) {
             rig.bonusProgramme(test::bonusSettings(10, 50));
             ClientModel c;
             c.id = 7;
             c.name = QStringLiteral("Olena");
             c.surname = QStringLiteral("Koval");
             c.personalDiscount = 10;
             c.bonusPoints = 5000;
             rig.clients->selectClient(c, QStringLiteral("ticket-T-1"));
             m.setUseBonus(true);
             m.setPointsChosen(1500);
         }},
        {"non_fiscal_reason",
         [noActive](StepRig& rig, PaymentStepModel&) {
             StaffRole none = test::roleWithLimit(std::nullopt);
             none.manualDiscount = false;
             rig.signIn(none, true, noActive);
         }},
    };
    // Every scene at a phone's width; the wide window, the compact height and the narrow footer
    // for the scenes that fill the step most (the tight sizes in the light and right-to-left looks).
    const QSet<QString> wide = {"cash_change", "split_excess", "client_bonus", "non_fiscal_reason"};
    const QSet<QString> tight = {"split_change", "client_bonus"};
    for (const test::Look& look : test::kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        QList<QSize> sizes = {{360, 640}, {1280, 720}};
        if (!look.dark) sizes << QSize(400, 420) << QSize(340, 640);
        for (const QSize& size : sizes) {
            // One window per look and size; each scene gets a new step over a rig put back.
            StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true),
                         method("certificate", FiscalForm::none)});
            rig.open(ticketOf(98750));
            Printers printers(rig);
            StepWindow w(rig, size, look.dark);
            for (const Scene& scene : scenes) {
                const QString sceneName = QString::fromLatin1(scene.name);
                if (size.width() == 1280 && !wide.contains(sceneName)) continue;
                if ((size.height() < 450 || size.width() < 350) && !tight.contains(sceneName)) continue;
                const QString name = QStringLiteral("%1_%2_%3x%4").arg(sceneName, QString::fromLatin1(look.name))
                                         .arg(size.width()).arg(size.height());
                SCOPED_TRACE(name.toStdString());
                rig.session->set(std::nullopt);
                rig.clients->clearSelectedClient(QStringLiteral("ticket-42"));
                rig.bonusProgramme(std::nullopt, false);
                w.reload();
                ASSERT_TRUE(w.model);
                scene.set(rig, *w.model);
                w.inspect(name);
                if (w.scrollToEnd()) w.inspect(name + QStringLiteral("_end"));
                // The complete button reads short below 350 px of footer.
                EXPECT_EQ(w.textOf(QStringLiteral("paymentComplete")),
                          translate(size.width() < 350 ? QStringLiteral("ticketPanel.complete")
                                                       : QStringLiteral("ticketPanel.completePurchase")));
                // The compact layout drops the fiscal note.
                if (QQuickItem* fiscal = w.item(QStringLiteral("fiscalReceipt"))) {
                    EXPECT_EQ(fiscal->property("description").toString().isEmpty(), size.height() < 450);
                }
            }
        }
    }
    switchLocale(kFallbackLocale);
}

TEST(PaymentStepScreen, TheChangeThatComesUpIsScrolledIntoView) {
    // The payment step as the panel holds it beside the products at 1280 x 720, and on a phone.
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"change_in_view_panel", {380, 410}}, {"change_in_view_phone", {360, 380}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switchLocale(kFallbackLocale);
        StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)});
        rig.signIn(test::roleWithLimit(20), true, QList<LegalEntity>{test::fiscalEntity(false)});
        rig.open(ticketOf(4500));
        StepWindow w(rig, c.size, false);
        ASSERT_TRUE(w.model);
        QQuickItem* cash = w.item(QStringLiteral("cashField"));
        ASSERT_TRUE(cash);
        cash->forceActiveFocus();
        QTest::keySequence(&w.view, QKeySequence::SelectAll);
        typeText(w.view, QStringLiteral("100"));
        QQuickItem* change = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (change = w.item(QStringLiteral("changeBox"))) != nullptr; }, 20000));
        QQuickItem* scroll = w.item(QStringLiteral("paymentScroll"));
        ASSERT_TRUE(scroll);
        const auto shownRect = [&] { return scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())); };
        const auto boxRect = [&] { return change->mapRectToScene(QRectF(0, 0, change->width(), change->height())); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRect().contains(boxRect()); }, test::kWaitBoundMs));
        ASSERT_TRUE(test::waitStill(w.view));
        const QRectF shown = shownRect();
        const QRectF box = boxRect();
        EXPECT_TRUE(shown.contains(box)) << box.y() << "+" << box.height() << " in " << shown.y() << "+" << shown.height();
        EXPECT_TRUE(cash->hasActiveFocus());
        w.inspect(QString::fromLatin1(c.name));
    }
}

TEST(PaymentStepScreen, WhatEachStateShows) {
    switchLocale(kFallbackLocale);
    StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)});
    rig.signIn(test::roleWithLimit(20), true, QList<LegalEntity>{test::fiscalEntity(false)});
    rig.open(ticketOf(12345));
    Printers printers(rig);
    StepWindow w(rig, {1280, 720}, false);
    ASSERT_TRUE(w.model);
    // The reason box instead of the fiscal box; no 50 % button under a limit of 20.
    EXPECT_TRUE(w.item(QStringLiteral("nonFiscalReason")));
    EXPECT_FALSE(w.item(QStringLiteral("fiscalReceipt")));
    w.model->setManualDiscountOn(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.item(QStringLiteral("quickPercent20")); }, test::kWaitBoundMs));
    EXPECT_TRUE(w.item(QStringLiteral("quickPercent20")));
    EXPECT_FALSE(w.item(QStringLiteral("quickPercent50")));
    w.model->setManualDiscountOn(false);
    // Cash 123.45 typed as 123,45 completes; 123.40 does not, and no change box shows.
    QQuickItem* cash = w.item(QStringLiteral("cashField"));
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->property("text").toString(), QStringLiteral("123.45"));
    cash->forceActiveFocus();
    QTest::keySequence(&w.view, QKeySequence::SelectAll);
    typeText(w.view, QStringLiteral("123,40"));
    EXPECT_EQ(w.model->cashText(), QStringLiteral("123.40"));
    EXPECT_FALSE(w.item(QStringLiteral("paymentComplete"))->isEnabled());
    EXPECT_FALSE(w.item(QStringLiteral("changeBox")));
    QTest::keyClick(&w.view, Qt::Key_Backspace);
    typeText(w.view, QStringLiteral("5"));
    EXPECT_EQ(w.model->cashText(), QStringLiteral("123.45"));
    EXPECT_TRUE(w.item(QStringLiteral("paymentComplete"))->isEnabled());
    EXPECT_TRUE(w.item(QStringLiteral("changeBox")));
    // A third decimal does not get in.
    typeText(w.view, QStringLiteral("9"));
    EXPECT_EQ(w.model->cashText(), QStringLiteral("123.45"));
    // Split: the status line by colour and text.
    w.model->setSplitMode(true);
    w.model->setSplitRowCode(0, QStringLiteral("card"));
    w.model->setSplitRowText(0, QStringLiteral("150"));
    w.model->setSplitRowText(1, QStringLiteral("10"));
    const QString excess = translate(QStringLiteral("ticketPanel.splitExcess")) + QStringLiteral(": ") + toCurrency(36.55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.textOf(QStringLiteral("splitStatus")) == excess; }, test::kWaitBoundMs));
    EXPECT_EQ(w.textOf(QStringLiteral("splitStatus")), excess);
    EXPECT_FALSE(w.item(QStringLiteral("paymentComplete"))->isEnabled());
    // Typing in a row keeps its field: the row is not made anew.
    QQuickItem* amount = w.item(QStringLiteral("splitAmount1"));
    ASSERT_TRUE(amount);
    amount->forceActiveFocus();
    typeText(w.view, QStringLiteral("2"));
    typeText(w.view, QStringLiteral("5"));
    EXPECT_EQ(w.item(QStringLiteral("splitAmount1")), amount);
    EXPECT_TRUE(amount->hasActiveFocus());
    EXPECT_EQ(w.model->splitRows()->rows().at(1).amountText, QStringLiteral("25"));
    // The back link.
    QSignalSpy back(w.step, SIGNAL(back()));
    w.model->back();
    EXPECT_EQ(back.size(), 1);
}

// While money taken for the ticket stands, a discount typed, tapped or ticked that would ask less
// than it is refused with the notice of the money, and the drawn controls show what stands again.
TEST(PaymentStepScreen, ADiscountBelowTheMoneyTakenIsRefusedAndTheControlsShowWhatStands) {
    switchLocale(kFallbackLocale);
    StepRig rig;
    rig.signIn(test::roleWithLimit(std::nullopt, true));
    rig.open(ticketOf(10000, QStringLiteral("42")));
    ClientModel client;
    client.id = 7;
    client.name = QStringLiteral("Olena");
    client.personalDiscount = 10;
    rig.clients->selectClient(client, QStringLiteral("ticket-42"));
    Printers printers(rig);
    // Tall enough for every control to be tapped where it is drawn.
    StepWindow w(rig, {1280, 1300}, false);
    ASSERT_TRUE(w.model);
    const auto tap = [&](const char* name) {
        QQuickItem* item = w.item(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, centre.toPoint());
        EXPECT_TRUE(test::waitFrame(w.view));  // what the tap changed is laid out
    };
    // The card was charged 100.00, the client's discount unticked.
    tap("applyClientDiscount");
    ASSERT_FALSE(w.model->applyClientDiscount());
    tap("manualDiscount");
    ASSERT_TRUE(w.model->manualDiscountOn());
    PaymentMemo& memo = rig.container.read(paymentMemoProvider);
    memo.cardCharged(QStringLiteral("ticket-42"), {Kopecks{10000}, std::nullopt, {}});
    const QString notice = moneyTakenFor(memo, *rig.tickets->state().currentTicket)->notice;

    struct Row {
        const char* name;
        std::function<void()> act;
    };
    const Row rows[] = {
        {"a percent typed", [&] {
             QQuickItem* field = w.item(QStringLiteral("percentField"));
             ASSERT_TRUE(field);
             field->forceActiveFocus();
             QTest::keySequence(&w.view, QKeySequence::SelectAll);
             typeText(w.view, QStringLiteral("5"));
         }},
        {"a quick percent", [&] { tap("quickPercent10"); }},
        {"the client's discount ticked", [&] { tap("applyClientDiscount"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::NoticeLog notices;
        row.act();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !notices.seen.isEmpty() && w.textOf(QStringLiteral("percentField")) == QStringLiteral("0") &&
                   !w.item(QStringLiteral("applyClientDiscount"))->property("checked").toBool() &&
                   w.textOf(QStringLiteral("paymentToPayValue")) == toCurrency(100);
        }, test::kWaitBoundMs));
        EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + notice});
        EXPECT_EQ(w.model->amountToPay(), Kopecks{10000});
        EXPECT_EQ(w.textOf(QStringLiteral("percentField")), QStringLiteral("0"));
        EXPECT_FALSE(w.item(QStringLiteral("applyClientDiscount"))->property("checked").toBool());
        EXPECT_EQ(w.textOf(QStringLiteral("paymentToPayValue")), toCurrency(100));
    }
    w.inspect(QStringLiteral("discount_refused_over_money_taken"));
}

// A ticket made from an order paid online, by its linked server id or its uuid: the step takes no
// money, its footer says it is paid online, and it offers to close it as paid; any other ticket
// pays as always.
TEST(PaymentStepScreen, ATicketPaidOnlineIsClosedAsPaidNotChargedAgain) {
    switchLocale(kFallbackLocale);
    StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)});
    auto paid = std::make_shared<state::StateNotifier<PaidOnlineTickets>>(PaidOnlineTickets{{901}, {QStringLiteral("taken-here")}});
    rig.container.overrideWith(paidOnlineTicketsProvider, paid);
    Printers printers(rig);
    struct Case {
        const char* what;
        QString uuid;
        std::optional<qint64> ticketId;
        bool paidOnline;
    };
    const Case cases[] = {
        {"linked by the back office", QStringLiteral("linked"), 901, true},
        {"taken here, not linked yet", QStringLiteral("taken-here"), std::nullopt, true},
        {"another ticket", QStringLiteral("other"), 902, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TicketModel t = ticketOf(18000);
        t.uuid = c.uuid;
        t.ticketId = c.ticketId;
        rig.open(t);
        StepWindow w(rig, {1280, 720}, false);
        ASSERT_TRUE(w.model);
        EXPECT_EQ(w.item(QStringLiteral("paidOnlineBox")) != nullptr, c.paidOnline);
        EXPECT_EQ(w.item(QStringLiteral("paymentMethods")) != nullptr, !c.paidOnline);
        EXPECT_EQ(w.item(QStringLiteral("cashField")) != nullptr, !c.paidOnline);
        // The footer: the amount due and the pay button for any other ticket; for one paid online,
        // that it is paid online, with no amount due and nothing to pay.
        EXPECT_EQ(w.textOf(QStringLiteral("paymentToPayValue")), c.paidOnline ? QString() : toCurrency(180.00));
        EXPECT_EQ(w.textOf(QStringLiteral("paymentPaidOnline")), c.paidOnline ? translate(QStringLiteral("qr.paidOnline")) : QString());
        QQuickItem* complete = w.item(QStringLiteral("paymentComplete"));
        EXPECT_EQ(complete != nullptr, !c.paidOnline);
        if (!c.paidOnline) {
            ASSERT_TRUE(complete);
            EXPECT_TRUE(complete->isEnabled());
            continue;
        }
        EXPECT_EQ(w.textOf(QStringLiteral("paidOnlineText")), translate(QStringLiteral("ticketPanel.paidOnlineNote")));
        w.inspect(QStringLiteral("paid_online"));
        QSignalSpy closing(w.model, &PaymentStepModel::closePaidOnlineRequested);
        QQuickItem* button = w.item(QStringLiteral("closePaidOnline"));
        ASSERT_TRUE(button);
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        EXPECT_EQ(closing.size(), 1);
    }
}

// A mixed payment with fewer than two amounts above 0 cannot complete, and the step says why
// under the status line; two amounts that cover the total complete without it.
TEST(PaymentStepScreen, AMixedPaymentSaysWhyItCannotComplete) {
    switchLocale(kFallbackLocale);
    StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)});
    rig.open(ticketOf(20000));
    Printers printers(rig);
    StepWindow w(rig, {1280, 720}, false);
    ASSERT_TRUE(w.model);
    w.model->setSplitMode(true);
    struct Case {
        const char* what;
        const char* cash;
        const char* card;
        bool completes;
    };
    const Case cases[] = {
        {"as opened: cash 200.00, card empty", "200.00", "", false},
        {"card 0.00", "200.00", "0.00", false},
        {"cash 0, card 200", "0", "200", false},
        {"cash 150, card 50", "150", "50", true},
    };
    const QString reason = translate(QStringLiteral("ticketPanel.splitNeedsTwoAmounts"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.model->setSplitRowText(0, QString::fromLatin1(c.cash));
        w.model->setSplitRowText(1, QString::fromLatin1(c.card));
        const std::string hint = c.completes ? "" : reason.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return w.item(QStringLiteral("paymentComplete"))->isEnabled() == c.completes &&
                   w.textOf(QStringLiteral("splitHint")).toStdString() == hint;
        }, test::kWaitBoundMs));
        EXPECT_EQ(w.item(QStringLiteral("paymentComplete"))->isEnabled(), c.completes);
        EXPECT_EQ(w.textOf(QStringLiteral("splitHint")).toStdString(), c.completes ? "" : reason.toStdString());
    }
    w.model->setSplitRowText(1, QString());
    w.inspect(QStringLiteral("split_needs_two_amounts"));
}

// Mixed payment switched on by its drawn switch: each row shows the method and the amount the
// model holds, and what is typed and chosen on the drawn rows is what the model pays.
TEST(PaymentStepScreen, TheSplitRowsShowTheirMethodAndAmount) {
    switchLocale(kFallbackLocale);
    StepRig rig({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true), method("qr", FiscalForm::card)});
    rig.open(ticketOf(11200));
    Printers printers(rig);
    StepWindow w(rig, {400, 720}, false);
    ASSERT_TRUE(w.model);
    const auto tap = [&](QQuickItem* item) {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, centre.toPoint());
        EXPECT_TRUE(test::waitFrame(w.view));  // what the tap changed is laid out
    };
    const auto shownMethod = [&](int row) {
        QQuickItem* box = w.item(QStringLiteral("splitMethod%1").arg(row));
        return box ? box->property("displayText").toString().toStdString() : std::string("<no row>");
    };
    const auto shownAmount = [&](int row) { return w.textOf(QStringLiteral("splitAmount%1").arg(row)).toStdString(); };
    // The code and the amount text the model holds for a row.
    using Held = std::pair<std::string, std::string>;
    const auto held = [&](int row) {
        const SplitRowsModel::Row r = w.model->splitRows()->rows().at(size_t(row));
        return Held{r.code.toStdString(), r.amountText.toStdString()};
    };
    // The model and the drawn rows say the same of every row.
    const auto agree = [&](const char* when) {
        SCOPED_TRACE(when);
        const QVariantList methods = w.model->splitMethods();
        for (int row = 0; row < w.model->splitRows()->rowCount(); ++row) {
            QString name;
            for (const QVariant& m : methods)
                if (m.toMap()["code"].toString().toStdString() == held(row).first) name = m.toMap()["name"].toString();
            EXPECT_EQ(shownMethod(row), name.toStdString()) << "row " << row;
            EXPECT_EQ(shownAmount(row), held(row).second) << "row " << row;
        }
    };

    QQuickItem* toggle = w.item(QStringLiteral("splitPayment"));
    tap(toggle);
    ASSERT_TRUE(w.model->splitMode());
    ASSERT_EQ(w.model->splitRows()->rowCount(), 2);
    EXPECT_EQ(held(0), Held("cash", "112.00"));
    EXPECT_EQ(held(1), Held("card", ""));
    EXPECT_EQ(shownMethod(0), "CASH");
    EXPECT_EQ(shownAmount(0), "112.00");
    EXPECT_EQ(shownMethod(1), "CARD");
    EXPECT_EQ(shownAmount(1), "");
    w.inspect(QStringLiteral("split_rows_opened"));

    // 50 in cash and 62 by card, typed into the drawn fields.
    const auto typeInto = [&](int row, const QString& text) {
        QQuickItem* field = w.item(QStringLiteral("splitAmount%1").arg(row));
        ASSERT_TRUE(field);
        tap(field);
        ASSERT_TRUE(field->hasActiveFocus());
        QTest::keySequence(&w.view, QKeySequence::SelectAll);
        typeText(w.view, text);
    };
    typeInto(0, QStringLiteral("50"));
    typeInto(1, QStringLiteral("62"));
    EXPECT_EQ(held(0), Held("cash", "50"));
    EXPECT_EQ(held(1), Held("card", "62"));
    EXPECT_EQ(w.model->splitLines(), (QList<PaymentLine>{{QStringLiteral("cash"), 50}, {QStringLiteral("card"), 62}}));
    // The card terminal is asked for the card row's 62 only.
    EXPECT_EQ(w.model->terminalPart(), Kopecks{6200});
    agree("typed");
    EXPECT_EQ(shownMethod(1), "CARD");

    // The second row's drop-down: QR instead of the card.
    QQuickItem* box = w.item(QStringLiteral("splitMethod1"));
    tap(box);
    auto* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 20000));
    QQuickItem* qr = nullptr;
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(list);
    // The entries sit in the list's items (not its QObject children).
    const std::function<void(QQuickItem*)> look = [&](QQuickItem* at) {
        for (QQuickItem* entry : at->childItems()) {
            if (entry->isVisible() && entry->inherits("QQuickAbstractButton") &&
                entry->property("text").toString() == QStringLiteral("QR"))
                qr = entry;
            look(entry);
        }
    };
    look(list);
    tap(qr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 20000));
    EXPECT_EQ(held(1), Held("qr", "62"));
    EXPECT_EQ(shownMethod(1), "QR");
    EXPECT_EQ(shownMethod(0), "CASH");
    EXPECT_EQ(w.model->splitLines(), (QList<PaymentLine>{{QStringLiteral("cash"), 50}, {QStringLiteral("qr"), 62}}));
    EXPECT_EQ(w.model->terminalPart(), Kopecks{});
    agree("chosen");

    // What the model changes after that shows too: the row keeps following it.
    w.model->setSplitRowCode(1, QStringLiteral("card"));
    w.model->setSplitRowText(0, QStringLiteral("12"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownMethod(1) == "CARD" && shownAmount(0) == "12"; }, test::kWaitBoundMs));
    EXPECT_EQ(shownMethod(1), "CARD");
    EXPECT_EQ(shownAmount(0), "12");
    agree("changed by the model");
    // A third row: the method not used yet, with what is left.
    w.model->addSplitRow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownMethod(2) == "QR" && shownAmount(2) == "38.00"; }, test::kWaitBoundMs));
    EXPECT_EQ(held(2), Held("qr", "38.00"));
    EXPECT_EQ(shownMethod(2), "QR");
    EXPECT_EQ(shownAmount(2), "38.00");
    agree("a third row");
    w.inspect(QStringLiteral("split_rows_three"));
}

// ---- the card road ----

QJsonObject verdictOf(const QString& word, const QString& uid, const QJsonObject& more = {}) {
    QJsonObject verdict{{"transactionResult", word}, {"responseCode", word == "APPROVED" ? "00" : "05"},
                        {"originalTrnName", "Purchase"}, {"transactionUid", uid}, {"authCode", "A1"},
                        {"rrn", "R1"}, {"transAmount", "10000"}, {"pan", "0000111122223333"}};
    for (auto it = more.begin(); it != more.end(); ++it) verdict.insert(it.key(), it.value());
    return verdict;
}

class CardRoad : public ::testing::Test {
public:
    CardRoad() {
        ssi.alwaysOnMethod("GetMerchantList",
                           FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                               "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        ssi.setDefault([this](const QJsonObject& request) {
            const QString m = request.value("method").toString();
            if (m == "GetResultByUid" || m == "GetLastResult") {
                const QString uid = request.value("params").toObject().value("transactionUid").toString();
                return FakeSsiTerminal::answer(FakeSsiTerminal::reply(m, verdictOf(verdict, uid, verdictFields)));
            }
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(m));
        });
        boxes.init();
        boxes.openBoxes();
        holder = std::make_shared<PosTerminalNotifier>(service, saved);
        serviceLocator().registerSingleton<PosTerminalService>(stepBorrowed(service));
        rig.container.overrideWith(posTerminalProvider, holder);
        switchLocale(kFallbackLocale);
        ToastNotification::dismiss();
    }
    ~CardRoad() override {
        window.reset();
        StepRig::settle();
        holder.reset();
        StepRig::settle();
        serviceLocator().reset();
    }
    void connectTerminal() {
        PosTerminalDevice d;
        d.id = QStringLiteral("ssi1");
        d.name = QStringLiteral("Till ssi1");
        d.provider = PosTerminalProvider::ssi;
        d.connectionType = PosTerminalConnectionType::network;
        d.host = QStringLiteral("127.0.0.1");
        d.port = ssi.port();
        auto connecting = holder->connect(d);
        bool connected = false;
        auto watch = [&](QCoro::Task<bool> t) -> QCoro::Task<void> { connected = co_await std::move(t); };
        auto running = watch(std::move(connecting));
        ASSERT_TRUE(until([&] { return holder->state().connectedTerminal.has_value(); }));
        (void)running;
    }
    void show(QList<PaymentMethod> offered = {method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)},
              const std::function<void(QQmlEngine&)>& prepare = {}) {
        rig.source->methods = std::move(offered);
        rig.open(ticketOf(10000, QStringLiteral("42")));
        window = std::make_unique<StepWindow>(rig, QSize(1280, 720), false, prepare);
        ASSERT_TRUE(window->model);
        window->model->setOnComplete([this](PaymentCompletion c) -> QCoro::Task<bool> {
            completions << c;
            // Anything else that changes meanwhile (the ticket refreshed) draws the step again.
            emit window->model->changed();
            const QQuickItem* notice = window->item(QStringLiteral("takenNotice"));
            noticeWhileRecording << (notice && notice->isVisible());
            co_return completes;
        });
    }
    // Real time runs too: the sheet starts its purchase once its opening animation has ended.
    // The fake clock moves on between looks.
    bool until(const std::function<bool()>& done) {
        return QTest::qWaitFor([&] {
            StepRig::settle();
            if (done()) return true;
            rig.clock.advance(50);
            return false;
        }, test::kWaitBoundMs);
    }
    qsizetype purchases() const { return ssi.methods().count(QStringLiteral("Purchase")); }
    bool idle() const { return !window->model->processing(); }

    StepRig rig;
    Printers printers{rig};
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl saved{boxes};
    FakeSsiTerminal ssi;
    QString verdict = QStringLiteral("APPROVED");
    // Fields the terminal adds to, or puts in place of, those of its verdict.
    QJsonObject verdictFields;
    PosTerminalService service;
    std::shared_ptr<PosTerminalNotifier> holder;
    std::unique_ptr<StepWindow> window;
    QList<PaymentCompletion> completions;
    // Whether the step showed the charge as money taken while its own sale was being recorded.
    QList<bool> noticeWhileRecording;
    bool completes = true;
};

TEST_F(CardRoad, AnApprovedCardCompletesOnceAndADoubleTapChargesOnce) {
    connectTerminal();
    show();
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    window->model->pay();
    const bool ended = until([&] { return idle(); });
    ASSERT_TRUE(ended) << ssi.methods().join(u',').toStdString() << " sheet: "
                       << (window->view.contentItem()->findChild<PosTerminalPaymentController*>() != nullptr);
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(ssi.payloads().join().contains(R"("transAmount":"10000")"));
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(completions.first().cardChargedByTerminal);
    EXPECT_EQ(completions.first().payType, QStringLiteral("card"));
    EXPECT_FALSE(noticeWhileRecording.first()) << "the charge being recorded is no charge left over";
    // Completed: the charge is forgotten with the ticket.
    EXPECT_FALSE(rig.container.read(paymentMemoProvider).cardChargeOf(QStringLiteral("ticket-42")));
}

TEST_F(CardRoad, AFailedCompletionIsRetriedWithoutASecondCharge) {
    connectTerminal();
    show();
    completes = false;
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 1; }));
    EXPECT_EQ(purchases(), 1);
    const auto memo = rig.container.read(paymentMemoProvider).cardChargeOf(QStringLiteral("ticket-42"));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->amount, Kopecks{10000});
    EXPECT_TRUE(memo->response.has_value()) << "the terminal's answer for the receipt";
    // A later visit is a new step: the memo outlives it, and the retry charges nothing more.
    window.reset();
    show();
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 2; }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(completions.at(1).cardChargedByTerminal);
    // A discount below the charge is refused; a different amount for the charged ticket (a line
    // added at another till) is refused rather than charged on top.
    rig.signIn(test::roleWithLimit(std::nullopt, true));
    window->model->setManualDiscountOn(true);
    window->model->quickPercent(10);
    EXPECT_EQ(window->model->terminalPart(), Kopecks{10000});
    rig.open(ticketOf(11000, QStringLiteral("42")));
    ASSERT_EQ(window->model->terminalPart(), Kopecks{11000});
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_EQ(completions.size(), 2);
    // The same amount again completes; the ticket's charge is then forgotten.
    rig.open(ticketOf(10000, QStringLiteral("42")));
    window->model->setManualDiscountOn(false);
    completes = true;
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 3; }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(completions.at(2).cardChargedByTerminal);
    EXPECT_FALSE(rig.container.read(paymentMemoProvider).cardChargeOf(QStringLiteral("ticket-42")));
}

// A card charged for a ticket whose completion failed stays its payment: cash is not offered,
// the step says what was charged, and the charge is still known after a restart.
TEST_F(CardRoad, ACardChargeIsNotForgottenWhenTheCashierTurnsToCash) {
    serviceLocator().registerSingleton<BoxStoreService>(stepBorrowed(boxes));
    connectTerminal();
    show();
    completes = false;
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    StepRig::settle();
    ASSERT_TRUE(window->item(QStringLiteral("paymentBack")));
    EXPECT_FALSE(window->item(QStringLiteral("paymentBack"))->isEnabled()) << "no way back while the payment runs";
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 1; }));
    EXPECT_TRUE(window->item(QStringLiteral("paymentBack"))->isEnabled());

    window->model->selectMethod(QStringLiteral("cash"));
    EXPECT_EQ(window->model->effectiveCode(), QStringLiteral("card"));
    ASSERT_TRUE(window->item(QStringLiteral("paymentMethod_cash")));
    EXPECT_FALSE(window->item(QStringLiteral("paymentMethod_cash"))->isEnabled());
    const QString notice = window->textOf(QStringLiteral("takenNoticeText"));
    EXPECT_TRUE(notice.contains(QStringLiteral("100.00")) && notice.contains(QStringLiteral("RRN R1"))) << notice.toStdString();
    window->inspect(QStringLiteral("card_taken"));

    // A restart reads the charge back from disk.
    {
        const PaymentMemo restarted(boxes.getBox(QStringLiteral("payments_taken")));
        const auto charge = restarted.cardChargeOf(QStringLiteral("ticket-42"));
        ASSERT_TRUE(charge);
        EXPECT_EQ(charge->amount, Kopecks{10000});
        ASSERT_TRUE(charge->response);
        EXPECT_EQ(charge->response->rrn, QStringLiteral("R1"));
    }

    // The completion by card goes through with no second charge, and the disk forgets it.
    completes = true;
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 2; }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_EQ(completions.at(1).payType, QStringLiteral("card"));
    EXPECT_TRUE(completions.at(1).cardChargedByTerminal);
    EXPECT_FALSE(PaymentMemo(boxes.getBox(QStringLiteral("payments_taken"))).cardChargeOf(QStringLiteral("ticket-42")));
    EXPECT_TRUE(window->textOf(QStringLiteral("takenNoticeText")).isEmpty());
}

// The memo of a card charge keeps what completing the sale needs (the amount, the RRN and the
// approval code), never the cardholder's name, the expiry date or the card number, and an entry
// an earlier version wrote with them loses them when it is read.
TEST_F(CardRoad, TheMemoOfACardChargeKeepsNoCardData) {
    serviceLocator().registerSingleton<BoxStoreService>(stepBorrowed(boxes));
    verdictFields = {{"cardholderName", "TEST/CARDHOLDER"}, {"expiryDate", "12/30"}, {"binName", "VISA"},
                     {"terminalId", "T-77"}};
    connectTerminal();
    show();
    completes = false;
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 1; }));
    const std::shared_ptr<boxstore::Box> box = boxes.getBox(QStringLiteral("payments_taken"));
    const auto stored = [&](const QString& key) {
        return QString::fromUtf8(QJsonDocument(box->get(key).value_or(QJsonObject())).toJson(QJsonDocument::Compact));
    };
    const QStringList cardData = {"TEST/CARDHOLDER", "12/30", "3333", "cardHolderName", "cardExpiryDate", "pan"};
    const QString written = stored(QStringLiteral("card:ticket-42"));
    EXPECT_TRUE(written.contains(QStringLiteral("R1")) && written.contains(QStringLiteral("A1"))) << written.toStdString();
    for (const QString& secret : cardData) EXPECT_FALSE(written.contains(secret)) << secret.toStdString() << " in " << written.toStdString();
    EXPECT_TRUE(window->textOf(QStringLiteral("takenNoticeText")).contains(QStringLiteral("RRN R1, AUTH A1")));

    box->put(QStringLiteral("card:43"),
             QJsonObject{{"kopecks", 5000},
                         {"response", QJsonObject{{"success", true}, {"rrn", "R9"}, {"approvalCode", "A9"},
                                                  {"cardHolderName", "TEST/CARDHOLDER"}, {"cardExpiryDate", "12/30"},
                                                  {"pan", "000011******3333"}}}});
    const PaymentMemo restarted(box);
    const auto charge = restarted.cardChargeOf(QStringLiteral("ticket-43"), QStringLiteral("43"));
    ASSERT_TRUE(charge && charge->response);
    EXPECT_EQ(charge->amount, Kopecks{5000});
    EXPECT_EQ(purchaseReference(charge->response), QStringLiteral("RRN R9, AUTH A9"));
    EXPECT_FALSE(charge->response->cardHolderName);
    // Moved under the ticket's uuid on the way, without the card data.
    EXPECT_FALSE(box->get(QStringLiteral("card:43")));
    const QString rewritten = stored(QStringLiteral("card:ticket-43"));
    EXPECT_TRUE(rewritten.contains(QStringLiteral("R9"))) << rewritten.toStdString();
    for (const QString& secret : cardData) EXPECT_FALSE(rewritten.contains(secret)) << secret.toStdString() << " in " << rewritten.toStdString();
}

// The RRN and the approval code are the terminal's own text: the "already charged" notice draws
// them as they are, whatever markup they hold, and the screen's engine fetches nothing.
TEST_F(CardRoad, TheTerminalsReferencesAreDrawnAsText) {
    connectTerminal();
    test::MarkupPeer peer;
    for (const test::PeerMarkup& markup : peer.markups()) {
        SCOPED_TRACE(markup.name);
        verdictFields = {{"rrn", markup.text}, {"authCode", markup.text}};
        window.reset();
        show({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true)},
             [&peer](QQmlEngine& engine) { peer.guard(engine); });
        completes = false;
        const qsizetype before = completions.size();
        window->model->selectMethod(QStringLiteral("card"));
        window->model->pay();
        ASSERT_TRUE(until([&] { return idle() && completions.size() == before + 1; }));
        ASSERT_TRUE(window->textOf(QStringLiteral("takenNoticeText")).contains(QStringLiteral("RRN ") + markup.text));
        EXPECT_EQ(test::markupFaults(*window->view.contentItem(), markup.text).join(u'\n').toStdString(), "");
        EXPECT_EQ(peer.loadsBeforeSentinel(*window->root).join(u'\n').toStdString(), "");
        // Settled by hand, so that the next row charges anew.
        rig.container.read(paymentMemoProvider).forget(QStringLiteral("ticket-42"), QStringLiteral("42"));
    }
}

TEST_F(CardRoad, ADeclinedCardCompletesNothing) {
    connectTerminal();
    show();
    verdict = QStringLiteral("DECLINED");
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return purchases() == 1; }));
    // The sheet stays with its retry; the cashier cancels it.
    ASSERT_TRUE(until([&] {
        auto* c = window->view.contentItem()->findChild<PosTerminalPaymentController*>();
        return c && c->step() == PaymentStep::error;
    }));
    window->view.contentItem()->findChild<PosTerminalPaymentController*>()->cancel();
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(rig.container.read(paymentMemoProvider).cardChargeOf(QStringLiteral("ticket-42")));
}

TEST_F(CardRoad, TheSplitChargesOnlyItsTerminalLines) {
    connectTerminal();
    show();
    window->model->setSplitMode(true);
    window->model->setSplitRowText(0, QStringLiteral("60"));
    window->model->setSplitRowText(1, QStringLiteral("40"));
    ASSERT_EQ(window->model->terminalPart(), Kopecks{4000});
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && !completions.isEmpty(); }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(ssi.payloads().join().contains(R"("transAmount":"4000")"));
    EXPECT_EQ(completions.first().payments, (QList<PaymentLine>{{"cash", 60}, {"card", 40}}));
    EXPECT_EQ(completions.first().payType, QStringLiteral("cash"));
}

TEST_F(CardRoad, ACertificateFirstThenTheCard) {
    connectTerminal();
    show({method("certificate", FiscalForm::none), method("card", FiscalForm::card, true)});
    QStringList order;
    bool grant = false;
    window->model->setCertificateHold([&](QQuickItem*, QString uuid, Kopecks amount) -> QCoro::Task<CertificateHoldOutcome> {
        order << QStringLiteral("hold %1 %2").arg(uuid).arg(amount.value);
        co_return grant ? CertificateHoldOutcome::held : CertificateHoldOutcome::notHeld;
    });
    // The first offered method is shown and used: the certificate. Refused: nothing charged.
    EXPECT_EQ(window->model->effectiveCode(), QStringLiteral("certificate"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_EQ(order, QStringList{QStringLiteral("hold ticket-42 10000")});
    EXPECT_EQ(purchases(), 0);
    EXPECT_TRUE(completions.isEmpty());
    // Held: completes without the terminal.
    grant = true;
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && !completions.isEmpty(); }));
    EXPECT_EQ(purchases(), 0);
    EXPECT_EQ(completions.first().payType, QStringLiteral("certificate"));
    EXPECT_FALSE(completions.first().cardChargedByTerminal);
    // The card on the next sale charges at the terminal and asks no certificate.
    window.reset();
    rig.open(ticketOf(5000, QStringLiteral("43")));
    window = std::make_unique<StepWindow>(rig, QSize(1280, 720), false);
    window->model->setOnComplete([this](PaymentCompletion c) -> QCoro::Task<bool> {
        completions << c;
        co_return true;
    });
    window->model->setCertificateHold([&](QQuickItem*, QString, Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
        order << QStringLiteral("unexpected hold");
        co_return CertificateHoldOutcome::notHeld;
    });
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 2; }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_FALSE(order.contains(QStringLiteral("unexpected hold")));
    EXPECT_TRUE(completions.at(1).cardChargedByTerminal);
}

// A hold that may have been taken (its answer lost, the balance unreadable) is kept as taken: the
// step shows it with its way out at once, and the next payment makes no second hold.
TEST_F(CardRoad, AHoldThatMayHaveBeenTakenShowsAsTakenAtOnce) {
    show({method("certificate", FiscalForm::none), method("card", FiscalForm::card, true)});
    PaymentMemo& memo = rig.container.read(paymentMemoProvider);
    int asked = 0;
    window->model->setCertificateHold([&](QQuickItem*, QString, Kopecks) -> QCoro::Task<CertificateHoldOutcome> {
        ++asked;
        co_return CertificateHoldOutcome::unknown;
    });
    EXPECT_TRUE(window->textOf(QStringLiteral("takenNoticeText")).isEmpty());
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(window->textOf(QStringLiteral("takenNoticeText")).isEmpty());
    EXPECT_TRUE(memo.certificateHoldOf(QStringLiteral("ticket-42")));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && !completions.isEmpty(); }));
    EXPECT_EQ(asked, 1);
}

TEST_F(CardRoad, NoTerminalConnectedCompletesAtOnceUncharged) {
    show();
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && !completions.isEmpty(); }));
    EXPECT_EQ(purchases(), 0);
    EXPECT_FALSE(completions.first().cardChargedByTerminal);
}

// No terminal call before every check that can refuse the completion has passed: a sale the
// ticket store would refuse is refused with its message, the card untouched; the one that goes
// through charges as before.
TEST_F(CardRoad, NoChargeForACompletionTheStoreWouldRefuse) {
    struct Case {
        const char* name;
        const char* method;  // nullptr: the split rows below
        QList<std::pair<const char*, const char*>> split;
        std::optional<double> clientPercent;
        qsizetype purchases;
        const char* refusal;  // "" when it completes
        double handedPercent;
    };
    const Case cases[] = {
        {"a terminal method the back office sent without a code", "", {}, std::nullopt, 0, "Invalid payment type: ", 0},
        {"a split whose cash line has no code", nullptr, {{"", "60"}, {"card", "40"}}, std::nullopt, 0,
         "Invalid payment type: ", 0},
        {"a client of 150 %: nothing left to charge", "card", {}, 150.0, 0, "", 100},
        {"a plain card sale is charged once", "card", {}, std::nullopt, 1, "", 0},
    };
    connectTerminal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        completions.clear();
        rig.clients->clearSelectedClient(QStringLiteral("ticket-42"));
        const qsizetype before = purchases();
        show({method("cash", FiscalForm::cash), method("card", FiscalForm::card, true), method("", FiscalForm::card, true)});
        if (c.clientPercent) {
            ClientModel client;
            client.id = 7;
            client.name = QStringLiteral("Olena");
            client.personalDiscount = *c.clientPercent;
            rig.clients->selectClient(client, QStringLiteral("ticket-42"));
        }
        if (c.method) {
            window->model->selectMethod(QString::fromLatin1(c.method));
        } else {
            window->model->setSplitMode(true);
            for (int i = 0; i < c.split.size(); ++i) {
                window->model->setSplitRowCode(i, QString::fromLatin1(c.split.at(i).first));
                window->model->setSplitRowText(i, QString::fromLatin1(c.split.at(i).second));
            }
        }
        ASSERT_TRUE(window->model->canComplete());
        test::NoticeLog notices;
        window->model->pay();
        ASSERT_TRUE(until([&] { return idle() && (*c.refusal || !completions.isEmpty()); }));
        // A sheet that would have opened has come to rest and started its purchase.
        EXPECT_TRUE(test::waitStill(window->view));
        EXPECT_TRUE(test::waitBackgroundWork());
        EXPECT_EQ(purchases() - before, c.purchases) << ssi.methods().join(u',').toStdString();
        if (c.purchases == 0) {
            EXPECT_EQ(window->view.contentItem()->findChild<PosTerminalPaymentController*>(), nullptr) << "no card sheet";
        }
        if (*c.refusal) {
            EXPECT_TRUE(completions.isEmpty());
            EXPECT_EQ(notices.seen, QStringList{QStringLiteral("error: ") + QString::fromLatin1(c.refusal)});
            EXPECT_FALSE(rig.container.read(paymentMemoProvider).cardChargeOf(QStringLiteral("ticket-42")));
        } else {
            ASSERT_EQ(completions.size(), 1);
            EXPECT_DOUBLE_EQ(completions.first().discountPercent, c.handedPercent);
            EXPECT_EQ(completions.first().cardChargedByTerminal, c.purchases > 0);
        }
    }
}

// ---- the certificate dialog against the demo back office ----

class CertificateRoad : public CardRoad {
public:
    static inline const QString kToken = QStringLiteral("payment-step-test-token");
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
    CertificateRoad() {
        client.setupAuthInterceptor(tokens, cutOff);
        rig.container.overrideWith(certificateApiProvider, api);
        backoffice->hook("POST", QStringLiteral("requests/clear"));
    }
    // The holds the back office received.
    qsizetype holds() {
        qsizetype n = 0;
        for (const QJsonValue& r : backoffice->hook("GET", QStringLiteral("requests")).value("requests").toArray())
            if (r["method"].toString() == "POST" && r["path"].toString() == "/certificates/hold") ++n;
        return n;
    }
    CertificateDialogController* dialog() const {
        return window->view.contentItem()->findChild<CertificateDialogController*>();
    }
    // Types the code into the open dialog, checks it, then redeems.
    void redeem(const QString& code) {
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        CertificateDialogController* d = dialog();
        d->codeEdited(code);
        d->check();
        ASSERT_TRUE(until([&] { return dialog() && !dialog()->busy() && dialog()->canRedeem(); }));
        dialog()->main();
    }

    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{settingsFor(backoffice->baseUrl())};
    std::shared_ptr<CertificateApi> api = std::make_shared<CertificateApi>(client);
};

TEST_F(CertificateRoad, AHoldOnTheCertificateThenTheCardOnTheNextSale) {
    connectTerminal();
    show({method("certificate", FiscalForm::none), method("card", FiscalForm::card, true)});
    completes = false;
    // The first offered method is shown and used: the certificate.
    window->model->pay();
    redeem(QStringLiteral("DEMO-100"));
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 1; }));
    EXPECT_EQ(holds(), 1);
    EXPECT_EQ(purchases(), 0);
    EXPECT_EQ(completions.first().payType, QStringLiteral("certificate"));
    EXPECT_FALSE(completions.first().fiscal);
    // The completion failed: the retry holds nothing more and opens no dialog.
    completes = true;
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 2; }));
    EXPECT_FALSE(dialog());
    EXPECT_EQ(holds(), 1);
    // Cancelled: nothing is held, charged or completed.
    window.reset();
    rig.open(ticketOf(5000, QStringLiteral("43")));
    window = std::make_unique<StepWindow>(rig, QSize(1280, 720), false);
    window->model->setOnComplete([this](PaymentCompletion c) -> QCoro::Task<bool> {
        completions << c;
        co_return true;
    });
    window->model->pay();
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    dialog()->cancel();
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_EQ(completions.size(), 2);
    EXPECT_EQ(holds(), 1);
    // The card then charges once at the terminal.
    window->model->selectMethod(QStringLiteral("card"));
    window->model->pay();
    ASSERT_TRUE(until([&] { return idle() && completions.size() == 3; }));
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(completions.at(2).cardChargedByTerminal);
    EXPECT_EQ(holds(), 1);
}

// ---- the printer holder ----

TEST(PaymentStepPrinters, PrintStartsTickedWithAConnectedPrinterAndTheChoiceSticks) {
    switchLocale(kFallbackLocale);
    StepRig rig;
    rig.open(ticketOf(10000));
    Printers printers(rig);
    StepWindow w(rig, {1280, 720}, false);
    ASSERT_TRUE(w.model);
    EXPECT_FALSE(w.model->printReceipt());
    test::FakePrinter peer;
    ASSERT_TRUE(peer.listen());
    PosPrinterDevice d;
    d.id = QStringLiteral("p1");
    d.name = QStringLiteral("Receipts");
    d.connectionType = PrinterConnectionType::network;
    d.address = peer.address();
    d.printTicket = true;
    bool connected = false;
    auto connecting = [&]() -> QCoro::Task<void> { connected = co_await printers.holder->connect(d); };
    auto running = connecting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printers.holder->state().isConnected(); }, 20000));
    (void)running;
    EXPECT_TRUE(w.model->printReceipt());
    // Unticked by the cashier: stays so when the printers change.
    w.model->togglePrint();
    EXPECT_FALSE(w.model->printReceipt());
    auto dropping = printers.holder->disconnect();
    (void)dropping;
    StepRig::settle();
    EXPECT_FALSE(w.model->completion(false).print);
}

}  // namespace
}  // namespace quenla
