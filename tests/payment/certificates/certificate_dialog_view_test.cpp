// The certificate dialog on screen, in each of its states and every look: what it shows, and
// that it stays readable and inside the window.
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "payment/certificates/dialog_screen.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "presentation/widgets/ticket_panel/payment_step_links.h"
#include "services/currency/currency_service.h"
#include "support/api_settings.h"
#include "support/latch.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Answers the lookups it is given; a lookup waits while `held` is closed.
class ScriptedCertificates final : public CertificateApi {
public:
    ScriptedCertificates() : CertificateApi(_unused) {}
    QCoro::Task<std::optional<GiftCertificate>> find(QString code) override {
        looked << code;
        if (!held.isOpen) co_await qCoro(&held, &Latch::opened);
        if (fails) throw FormatException(QStringLiteral("Certificate: expected a map"));
        // A copy: co_return of a member would move it out, and a second lookup would find nothing.
        std::optional<GiftCertificate> copy = answer;
        co_return copy;
    }
    QCoro::Task<void> hold(QString ticketUuid, QString code, money::Kopecks amount) override {
        holds << QStringLiteral("%1 %2 %3").arg(ticketUuid, code).arg(amount.value);
        if (holdStatus > 0) {
            // Held, and answered with an error status; the balance is not readable since.
            fails = true;
            throw ServerException(QStringLiteral("Service unavailable"), holdStatus);
        }
        if (loseHold) {
            // Sent, and the connection closed before the answer; the balance is not readable since.
            fails = true;
            throw ApiError(ApiError::Kind::connectionError, QStringLiteral("closed"), ApiRequest{});
        }
        co_return;
    }
    std::optional<GiftCertificate> answer;
    bool fails = false;
    bool loseHold = false;
    // Holds and answers with this error status; 0: answers as asked.
    int holdStatus = 0;
    Latch held;
    QStringList looked;
    QStringList holds;

private:
    ApiClient _unused{settingsFor(QUrl(QStringLiteral("http://127.0.0.1:9")))};
};

const QSize kNarrow{360, 640};
const QSize kWide{1280, 720};

TEST(CertificateDialogScreen, EveryStateInEveryLook) {
    struct Shot {
        Look look;
        QSize size;
    };
    QList<Shot> shots;
    for (const Look& look : kLooks) shots.append({look, kNarrow});
    shots.append({kLooks[0], kWide});
    for (const Shot& shot : shots) {
        switchLocale(shot.look.locale);
        const QString suffix = QStringLiteral("%1_%2").arg(shot.look.name).arg(shot.size.width());
        SCOPED_TRACE(suffix.toStdString());
        DialogScreen screen(shot.size, shot.look.dark);
        ScriptedCertificates api;
        auto* controller = screen.openDialog<CertificateDialogController>(
            "CertificateDialog.qml", [&](CertificateDialogController& c) { c.setup(QStringLiteral("t-1"), money::Kopecks{10000}, &api); });
        ASSERT_TRUE(controller);
        const QString check = translate(QStringLiteral("certificate.check"));
        const QString pay = translate(QStringLiteral("certificate.redeem"), {{QStringLiteral("summa"), toCurrency(100)}});

        // Empty code: the check waits for a code.
        EXPECT_EQ(screen.textOf("certificateToPay"),
                  translate(QStringLiteral("certificate.toPay"), {{QStringLiteral("summa"), toCurrency(100)}}));
        EXPECT_EQ(screen.textOf("certificateMain"), check);
        EXPECT_FALSE(screen.item("certificateMain")->isEnabled());
        EXPECT_FALSE(screen.item("certificateBalance"));
        EXPECT_FALSE(screen.item("certificateMessage"));
        EXPECT_TRUE(screen.item("certificateCode")->hasActiveFocus());
        screen.inspect(QStringLiteral("certificate_empty_") + suffix);

        // Typed on a Cyrillic layout; the check waits for the back office.
        screen.type(QStringLiteral("вуьщ-100"));
        EXPECT_EQ(controller->code(), QStringLiteral("вуьщ-100"));
        EXPECT_TRUE(screen.item("certificateMain")->isEnabled());
        api.answer = GiftCertificate{QStringLiteral("DEMO-100"), 250, QStringLiteral("dejstvuet")};
        QTest::keyClick(&screen.view, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->busy(); }, 20000));
        EXPECT_EQ(api.looked, QStringList{QStringLiteral("DEMO-100")});
        EXPECT_TRUE(screen.item("certificateBusy"));
        EXPECT_FALSE(screen.item("certificateMain")->isEnabled());
        EXPECT_FALSE(screen.item("certificateCancel")->isEnabled());
        screen.inspect(QStringLiteral("certificate_checking_") + suffix);

        // Found with a balance that covers the amount.
        api.held.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 20000));
        EXPECT_EQ(screen.textOf("certificateBalance"),
                  translate(QStringLiteral("certificate.balance"), {{QStringLiteral("ostatok"), toCurrency(250)}}));
        EXPECT_EQ(screen.textOf("certificateMain"), pay);
        EXPECT_TRUE(screen.item("certificateMain")->isEnabled());
        EXPECT_FALSE(screen.item("certificateMessage"));
        screen.inspect(QStringLiteral("certificate_found_") + suffix);

        struct Next {
            const char* what;
            std::optional<GiftCertificate> answer;
            bool fails;
            QString message;
            bool balance;
        };
        const Next next[] = {
            {"not_enough", GiftCertificate{QStringLiteral("DEMO-5"), 99.99, QStringLiteral("dejstvuet")}, false,
             translate(QStringLiteral("certificate.notEnough")), true},
            {"used", GiftCertificate{QStringLiteral("DEMO-USED"), 0, QStringLiteral("ispolzovan")}, false,
             translate(QStringLiteral("certificate.state.ispolzovan")), false},
            {"unknown_state", GiftCertificate{QStringLiteral("X"), 5, QStringLiteral("zamorozhen")}, false,
             QStringLiteral("certificate.state.zamorozhen"), false},
            {"not_found", std::nullopt, false, translate(QStringLiteral("certificate.notFound")), false},
            {"error", std::nullopt, true, translate(QStringLiteral("certificate.error")), false},
        };
        for (const Next& n : next) {
            SCOPED_TRACE(n.what);
            api.answer = n.answer;
            api.fails = n.fails;
            controller->codeEdited(QStringLiteral("x"));
            EXPECT_EQ(screen.textOf("certificateMain"), check);
            controller->main();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 20000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen.textOf("certificateMessage") == n.message; }, kWaitBoundMs));
            EXPECT_EQ(screen.textOf("certificateMessage"), n.message);
            EXPECT_EQ(screen.item("certificateBalance") != nullptr, n.balance);
            EXPECT_EQ(screen.textOf("certificateMain"), check);
            EXPECT_EQ(screen.item("certificateMain")->property("enabled").toBool(), true);
            if (n.balance || n.fails || QLatin1String(n.what) == u"used")
                screen.inspect(QStringLiteral("certificate_%1_").arg(QLatin1String(n.what)) + suffix);
        }
        EXPECT_TRUE(api.holds.isEmpty());
    }
    switchLocale(kFallbackLocale);
}

TEST(CertificateDialogScreen, PayingHoldsAndClosesWithTrue) {
    DialogScreen screen(kWide, false);
    ScriptedCertificates api;
    api.held.open();
    api.answer = GiftCertificate{QStringLiteral("DEMO-100"), 100, QStringLiteral("dejstvuet")};
    auto* controller = screen.openDialog<CertificateDialogController>(
        "CertificateDialog.qml", [&](CertificateDialogController& c) { c.setup(QStringLiteral("t-9"), money::Kopecks{4250}, &api); });
    ASSERT_TRUE(controller);
    controller->codeEdited(QStringLiteral("demo100"));
    screen.click(QStringLiteral("certificateMain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->canRedeem(); }, 20000));
    screen.click(QStringLiteral("certificateMain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.dialog->property("visible").toBool(); }, 20000));
    EXPECT_EQ(controller->answer(), true);
    EXPECT_EQ(api.holds, QStringList{QStringLiteral("t-9 DEMO-100 4250")});
}

// The code field is disabled while a check runs; the controller drops the answer all the same
// when the code changed meanwhile, so no hold goes to a certificate the field does not show.
TEST(CertificateDialogScreen, AnAnswerForACodeEditedMeanwhileIsDropped) {
    ScriptedCertificates api;
    api.answer = GiftCertificate{QStringLiteral("DEMO-100"), 100, QStringLiteral("dejstvuet")};
    CertificateDialogController controller;
    controller.setup(QStringLiteral("t-1"), money::Kopecks{100}, &api);
    controller.codeEdited(QStringLiteral("demo-100"));
    controller.check();
    ASSERT_TRUE(controller.busy());
    controller.codeEdited(QStringLiteral("demo-5"));
    api.held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.busy(); }, 20000));
    EXPECT_FALSE(controller.certificate());
    EXPECT_FALSE(controller.canRedeem());
    EXPECT_TRUE(controller.messageKey().isEmpty());
    EXPECT_TRUE(controller.mainEnabled());
}

// A hold whose answer was lost, or was an error status, and whose balance cannot be read back: the
// dialog says so in the words of what happened (no answer, or the status the back office answered
// with), drawn whole at both widths, and holds nothing again. It offers what the payment step
// offers for a hold kept as taken: Pay with it, Check (the hold read back, still untold here), and
// "Mark as settled"; each answers the cashier's choice, and closed it answers that the hold may
// have been taken.
TEST(CertificateDialogScreen, AHoldThatMayHaveBeenTakenIsKeptAsTakenAndNotMadeTwice) {
    const struct Row {
        const char* name;
        int status;  // 0: no answer
        QString said;
    } rows[] = {
        {"no answer", 0, translate(QStringLiteral("certificate.outcomeUnknown"))},
        {"answered 503", 503, translate(QStringLiteral("certificate.answeredUnknown"), {{QStringLiteral("status"), QStringLiteral("503")}})},
    };
    for (const Row& row : rows)
        for (const QSize& size : {kNarrow, kWide}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QString::fromLatin1(row.name)).arg(size.width()).toStdString());
            DialogScreen screen(size, false, "Item { id: host; objectName: \"host\"; anchors.fill: parent }");
            ScriptedCertificates api;
            api.held.open();
            api.answer = GiftCertificate{QStringLiteral("DEMO-100"), 100, QStringLiteral("dejstvuet")};
            api.loseHold = row.status == 0;
            api.holdStatus = row.status;
            screen.container.overrideWith<CertificateApi>(certificateApiProvider, std::shared_ptr<CertificateApi>(&api, [](CertificateApi*) {}));
            std::optional<CertificateHoldOutcome> held;
            auto showing = [&]() -> QCoro::Task<void> {
                held = co_await payWithCertificate(screen.item(QStringLiteral("host")), QStringLiteral("t-1"), money::Kopecks{4000});
            };
            QCoro::Task<void> task = showing();
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("certificateCode")) != nullptr; }, 20000));
            ASSERT_TRUE(waitStill(screen.view));  // the dialog has come in
            screen.type(QStringLiteral("DEMO-100"));
            screen.click(QStringLiteral("certificateMain"));  // check
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.looked.size() == 1 && screen.item(QStringLiteral("certificateBalance")); }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("certificateMain"))->isEnabled(); }, kWaitBoundMs));
            screen.click(QStringLiteral("certificateMain"));  // pay
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("certificateMessage") == row.said; }, 20000))
                << screen.textOf("certificateMessage").toStdString();
            ASSERT_TRUE(waitStill(screen.view));
            screen.inspect(QStringLiteral("certificate_dialog_hold_unknown_%1_%2").arg(row.status).arg(size.width()));
            EXPECT_EQ(screen.textOf("certificateMain"),
                      translate(QStringLiteral("certificate.redeem"), {{QStringLiteral("summa"), toCurrency(40)}}));
            ASSERT_TRUE(screen.item(QStringLiteral("certificateCheck")));
            ASSERT_TRUE(screen.item(QStringLiteral("certificateSettle")));
            const qsizetype lookedBefore = api.looked.size();
            screen.click(QStringLiteral("certificateCheck"));  // reads the hold back, holds nothing
            // The read-back has been asked and answered: a hold would have gone by now.
            ASSERT_TRUE(QTest::qWaitFor([&] { return api.looked.size() > lookedBefore; }, kWaitBoundMs));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("certificateMain"))->isEnabled(); }, kWaitBoundMs));
            EXPECT_EQ(screen.textOf("certificateMessage"), row.said) << "still untold";
            EXPECT_EQ(api.holds.size(), 1);
            // One ending per screen: Pay with it, "Mark as settled", or closed.
            const auto [end, answered] = size == kNarrow ? std::pair{"certificateMain", CertificateHoldOutcome::payWithIt}
                                         : row.status == 0 ? std::pair{"certificateSettle", CertificateHoldOutcome::settle}
                                                           : std::pair{"certificateCancel", CertificateHoldOutcome::unknown};
            screen.click(QString::fromLatin1(end));
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.has_value(); }, 20000));
            EXPECT_EQ(held, answered) << end;
            EXPECT_EQ(api.holds.size(), 1) << "never a second hold";
        }
}

TEST(CertificateDialogScreen, CancelAndATapOutsideGiveFalse) {
    struct Case {
        const char* what;
        bool outside;
    };
    for (const Case& c : {Case{"cancel", false}, Case{"outside", true}}) {
        SCOPED_TRACE(c.what);
        DialogScreen screen(kWide, false, "Item { id: host; objectName: \"host\"; anchors.fill: parent }");
        ScriptedCertificates api;
        screen.container.overrideWith<CertificateApi>(certificateApiProvider,
                                                      std::shared_ptr<CertificateApi>(&api, [](CertificateApi*) {}));
        std::optional<CertificateHoldOutcome> paid;
        auto showing = [&]() -> QCoro::Task<void> {
            paid = co_await payWithCertificate(screen.item(QStringLiteral("host")), QStringLiteral("t-1"), money::Kopecks{100});
        };
        QCoro::Task<void> task = showing();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("certificateCancel")) != nullptr; }, 20000));
        ASSERT_TRUE(waitStill(screen.view));  // the dialog has come in
        if (c.outside) QTest::mouseClick(&screen.view, Qt::LeftButton, {}, QPoint(5, 5));
        else screen.click(QStringLiteral("certificateCancel"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return paid.has_value(); }, 20000));
        EXPECT_EQ(paid, CertificateHoldOutcome::notHeld);
        EXPECT_TRUE(api.looked.isEmpty());
    }
}

}  // namespace
