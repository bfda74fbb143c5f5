// The tips dialog and the tips button on screen: what they show in every look, and a tip saved
// from the button refreshing its total.
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "payment/certificates/dialog_screen.h"
#include "presentation/providers/payment/tips_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/tip_button_controller.h"
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"
#include "services/currency/currency_service.h"
#include "support/api_settings.h"

#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// Tips kept per ticket; a ticket in `unreadable` answers its total as the back office never
// should, `failSaves` refuses that many saves, `loseAnswers` keeps that many without an answer and
// `answerStatus` keeps each with an error answer.
class ScriptedTips final : public TipsApi {
public:
    ScriptedTips() : TipsApi(_unused) {}
    QCoro::Task<void> record(qint64 ticketId, QString method, money::Kopecks amount) override {
        saves << QStringLiteral("%1 %2 %3").arg(ticketId).arg(method).arg(amount.value);
        if (failSaves > 0) {
            --failSaves;
            throw ServerException(QStringLiteral("Refused"), 400);
        }
        totals[ticketId] += amount.value;
        kept[ticketId] << QJsonObject{{"id", ++lastId}, {"summa", amount.amount()}, {"sposob", method}};
        if (answerStatus > 0) {
            // Kept, and answered with an error status; the tips are not readable since.
            unreadable << ticketId;
            throw ServerException(QStringLiteral("Service unavailable"), answerStatus);
        }
        if (loseAnswers > 0) {
            // Kept, and the connection closed before the answer: the total is then unreadable,
            // unless the tips stay readable.
            --loseAnswers;
            if (!readableAfterLoss) unreadable << ticketId;
            throw ApiError(ApiError::Kind::connectionError, QStringLiteral("closed"), ApiRequest{});
        }
        co_return;
    }
    QCoro::Task<money::Kopecks> ticketTotal(qint64 ticketId) override {
        ++fetches[ticketId];
        if (unreadable.contains(ticketId)) throw FormatException(QStringLiteral("Tips: expected a list"));
        co_return money::Kopecks{totals.value(ticketId)};
    }
    QCoro::Task<QList<QJsonObject>> ticketTips(qint64 ticketId) override {
        ++fetches[ticketId];
        if (unreadable.contains(ticketId)) throw FormatException(QStringLiteral("Tips: expected a list"));
        co_return kept.value(ticketId);
    }
    // The sum shown, set by a case or raised by the saves; the saves as the back office lists them.
    QMap<qint64, qint64> totals;
    QMap<qint64, QList<QJsonObject>> kept;
    qint64 lastId = 0;
    QMap<qint64, int> fetches;
    QList<qint64> unreadable;
    int failSaves = 0;
    int loseAnswers = 0;
    bool readableAfterLoss = false;
    // Keeps the tip and answers with this error status; 0: answers as asked.
    int answerStatus = 0;
    QStringList saves;

private:
    ApiClient _unused{settingsFor(QUrl(QStringLiteral("http://127.0.0.1:9")))};
};

const QSize kTipsNarrow{360, 640};
const QSize kTipsWide{1280, 720};

std::function<void(state::ProviderContainer&)> with(ScriptedTips& api) {
    return [&api](state::ProviderContainer& container) {
        container.overrideWith<TipsApi>(tipsApiProvider, std::shared_ptr<TipsApi>(&api, [](TipsApi*) {}));
    };
}

TEST(TipsDialogScreen, CashCardAndAFailedSaveInEveryLook) {
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        for (const QSize& size : {kTipsNarrow, kTipsWide}) {
            if (size == kTipsWide && look.dark) continue;
            const QString suffix = QStringLiteral("%1_%2").arg(look.name).arg(size.width());
            SCOPED_TRACE(suffix.toStdString());
            DialogScreen screen(size, look.dark);
            ScriptedTips api;
            api.failSaves = 1;
            auto* controller = screen.openDialog<TipDialogController>(
                "TipDialog.qml", [&](TipDialogController& c) { c.setup(12, &api); });
            ASSERT_TRUE(controller);
            EXPECT_TRUE(screen.item("tipsAmount")->hasActiveFocus());
            EXPECT_EQ(controller->method(), QStringLiteral("cash"));
            EXPECT_FALSE(screen.item("tipsSave")->isEnabled());
            // Enter without an amount does nothing.
            QTest::keyClick(&screen.view, Qt::Key_Return);
            screen.type(QStringLiteral("12,5"));
            EXPECT_EQ(controller->amountText(), QStringLiteral("12,5"));
            EXPECT_TRUE(screen.item("tipsSave")->isEnabled());
            EXPECT_FALSE(screen.item("tipsError"));
            screen.inspect(QStringLiteral("tips_dialog_cash_") + suffix);

            screen.click(QStringLiteral("tipsCard"));
            EXPECT_EQ(controller->method(), QStringLiteral("card"));
            EXPECT_TRUE(screen.item("tipsCard")->property("chosen").toBool());
            EXPECT_FALSE(screen.item("tipsCash")->property("chosen").toBool());
            screen.inspect(QStringLiteral("tips_dialog_card_") + suffix);

            screen.click(QStringLiteral("tipsSave"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("tipsError") != nullptr; }, 20000));
            EXPECT_EQ(screen.textOf("tipsError"), translate(QStringLiteral("tips.error")));
            EXPECT_EQ(screen.textOf("tipsAmount"), QStringLiteral("12,5"));
            EXPECT_TRUE(screen.dialog->property("visible").toBool());
            screen.inspect(QStringLiteral("tips_dialog_error_") + suffix);

            screen.click(QStringLiteral("tipsSave"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isFinished(); }, 20000));
            EXPECT_EQ(api.saves, (QStringList{QStringLiteral("12 card 1250"), QStringLiteral("12 card 1250")}));
        }
    }
    switchLocale(kFallbackLocale);
}

// A tip kept without an answer, or answered with an error status, whose tips cannot be read back,
// or read back with a tip like it beside the ticket's earlier tips, which may be another till's:
// the dialog says the tip may be saved, in the words of what happened (no answer, the status the
// back office answered with, a tip like it there), drawn whole at both widths; Save stays usable
// for a tip checked. A ticket that held no tip and holds this one alone now: it is this save's,
// and the dialog ends saved.
TEST(TipsDialogScreen, ASaveWhoseOutcomeIsUnknownSaysWhatHappenedAndSaveStaysUsable) {
    const struct Row {
        const char* name;
        int status;  // 0: no answer
        QString said;  // empty: the dialog ends saved
        bool readable = false;  // the tips read back after the loss
        bool earlierTip = false;  // the ticket held a tip of 5.00 by card before the save
    } rows[] = {
        {"no answer", 0, translate(QStringLiteral("tips.outcomeUnknown"))},
        {"answered 503", 503, translate(QStringLiteral("tips.answeredUnknown"), {{QStringLiteral("status"), QStringLiteral("503")}})},
        {"no answer, a tip like it beside an earlier one", 0, translate(QStringLiteral("tips.alikeThere")), true, true},
        {"no answer, the ticket's only tip is this one", 0, QString(), true},
    };
    for (const Row& row : rows)
        for (const QSize& size : {kTipsNarrow, kTipsWide}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QString::fromLatin1(row.name)).arg(size.width()).toStdString());
            DialogScreen screen(size, false);
            ScriptedTips api;
            api.loseAnswers = row.status == 0 ? 1 : 0;
            api.answerStatus = row.status;
            api.readableAfterLoss = row.readable;
            if (row.earlierTip) api.kept[12] << QJsonObject{{"id", 900}, {"summa", 5}, {"sposob", "card"}};
            auto* controller = screen.openDialog<TipDialogController>("TipDialog.qml", [&](TipDialogController& c) { c.setup(12, &api); });
            ASSERT_TRUE(controller);
            screen.type(QStringLiteral("20"));
            screen.click(QStringLiteral("tipsSave"));
            if (row.said.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isFinished(); }, 20000));
                EXPECT_EQ(controller->answer(), true);
                EXPECT_FALSE(controller->outcomeUnknown());
                EXPECT_EQ(api.saves.size(), 1) << "sent once";
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item("tipsError") != nullptr; }, 20000));
            EXPECT_EQ(screen.textOf("tipsError"), row.said);
            EXPECT_TRUE(screen.item("tipsSave")->isEnabled()) << "usable again";
            screen.inspect(QStringLiteral("tips_dialog_unknown_%1%2_%3").arg(row.status).arg(QString::fromLatin1(row.readable ? "_alike" : "")).arg(size.width()));
            EXPECT_EQ(api.saves.size(), 1);
            EXPECT_FALSE(controller->isFinished());
        }
}

TEST(TipsButtonScreen, NormalAndCompactWithAndWithoutATotal) {
    const QByteArray buttons =
        "Column { x: 16; y: 16; spacing: 12\n"
        " TipButton { objectName: \"none\"; ticketId: 1 }\n"
        " TipButton { objectName: \"noneCompact\"; ticketId: 1; compact: true }\n"
        " TipButton { objectName: \"some\"; ticketId: 2 }\n"
        " TipButton { objectName: \"someCompact\"; ticketId: 2; compact: true }\n"
        " TipButton { objectName: \"unreadable\"; ticketId: 3 }\n"
        " TipButton { objectName: \"unreadableCompact\"; ticketId: 3; compact: true }\n"
        "}";
    struct Row {
        const char* name;
        QString label;  // empty: the icon alone
    };
    for (const Look& look : kLooks) {
        switchLocale(look.locale);
        SCOPED_TRACE(look.name);
        ScriptedTips api;
        api.totals[2] = 123456;
        api.unreadable << 3;
        DialogScreen screen(kTipsNarrow, look.dark, buttons, with(api));
        const QString title = translate(QStringLiteral("tips.title"));
        const Row rows[] = {
            {"none", title},
            {"noneCompact", {}},
            {"some", title + QStringLiteral(" · ") + toCurrency(1234.56)},
            {"someCompact", title + QStringLiteral(" · ") + toCurrency(1234.56)},
            {"unreadable", title},
            {"unreadableCompact", {}},
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("tipsButtonLabel") == title; }, 20000));
        const auto labelOf = [&](const Row& row) {
            QQuickItem* button = screen.item(QLatin1String(row.name));
            QQuickItem* label = button ? findShown(button, QStringLiteral("tipsButtonLabel")) : nullptr;
            return label ? label->property("text").toString() : QString();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(std::begin(rows), std::end(rows), [&](const Row& row) { return labelOf(row) == row.label; });
        }, kWaitBoundMs));
        ASSERT_TRUE(waitFrame(screen.view));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            QQuickItem* button = screen.item(QLatin1String(row.name));
            ASSERT_TRUE(button);
            QQuickItem* label = findShown(button, QStringLiteral("tipsButtonLabel"));
            EXPECT_EQ(label ? label->property("text").toString() : QString(), row.label);
            EXPECT_GE(button->width(), 44);
            EXPECT_GE(button->height(), 44);
        }
        EXPECT_EQ(api.fetches, (QMap<qint64, int>{{1, 1}, {2, 1}, {3, 1}}));
        screen.inspect(QStringLiteral("tips_button_%1_360").arg(QLatin1String(look.name)));
    }
    switchLocale(kFallbackLocale);
}

// A button narrower than its whole label shows the total alone, without the icon where the two
// do not fit together; nothing it draws leaves it and the total is never cut.
TEST(TipsButtonScreen, ANarrowButtonKeepsItsContentInside) {
    const struct Row {
        int width;
        bool icon;
    } rows[] = {{130, true}, {90, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        ScriptedTips api;
        api.totals[5] = 2000;
        const QByteArray qml = "TipButton { objectName: \"button\"; x: 16; y: 16; width: " + QByteArray::number(row.width) +
                               "; height: 52; ticketId: 5 }";
        DialogScreen screen(kTipsWide, false, qml, with(api));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("tipsButtonLabel") == toCurrency(20); }, 20000))
            << screen.textOf("tipsButtonLabel").toStdString();
        QQuickItem* button = screen.item(QStringLiteral("button"));
        QQuickItem* label = screen.item(QStringLiteral("tipsButtonLabel"));
        const QRectF inside = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        const QRectF drawn = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        EXPECT_TRUE(inside.contains(drawn)) << drawn.right() << " > " << inside.right();
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_EQ(bool(findShown(button, QStringLiteral("tipsButtonIcon"))), row.icon);
        const QQuickItem* content = label->parentItem();
        EXPECT_GE(content->mapRectToScene(QRectF(0, 0, content->width(), content->height())).left(), inside.left());
        screen.inspect(QStringLiteral("tips_button_narrow_%1").arg(row.width));
    }
}

TEST(TipsButtonScreen, ASavedTipRefreshesTheTotalAndSaysSo) {
    ScriptedTips api;
    api.totals[5] = 1000;
    DialogScreen screen(kTipsWide, false, "TipButton { objectName: \"button\"; x: 16; y: 16; ticketId: 5 }", with(api));
    const QString title = translate(QStringLiteral("tips.title"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("tipsButtonLabel") == title + QStringLiteral(" · ") + toCurrency(10); }, 20000));
    ToastNotification::dismiss();

    screen.click(QStringLiteral("button"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("tipsAmount")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(screen.view));  // the dialog has come in
    screen.type(QStringLiteral("50"));
    screen.click(QStringLiteral("tipsCard"));
    screen.click(QStringLiteral("tipsSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("tipsButtonLabel") == title + QStringLiteral(" · ") + toCurrency(60); }, 20000));
    EXPECT_EQ(api.saves, QStringList{QStringLiteral("5 card 5000")});
    EXPECT_EQ(api.fetches.value(5), 3);  // shown, read before the save, shown again
    EXPECT_TRUE(ToastNotification::instance().shown());
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("tips.saved")));
    EXPECT_FALSE(screen.item(QStringLiteral("tipsDialog")));

    // A save whose outcome is unknown (a tip like it beside the one before), then Cancel: the
    // total is fetched again, since the tip may be there; nothing is said.
    ToastNotification::dismiss();
    api.loseAnswers = 1;
    api.readableAfterLoss = true;
    screen.click(QStringLiteral("button"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("tipsAmount")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(screen.view));
    screen.type(QStringLiteral("5"));
    screen.click(QStringLiteral("tipsSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("tipsError")) != nullptr; }, 20000));
    EXPECT_EQ(screen.textOf("tipsError"), translate(QStringLiteral("tips.alikeThere")));
    ASSERT_TRUE(waitStill(screen.view));
    screen.click(QStringLiteral("tipsCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.textOf("tipsButtonLabel") == title + QStringLiteral(" · ") + toCurrency(65); }, 20000));
    EXPECT_FALSE(ToastNotification::instance().shown());
    const int fetched = api.fetches.value(5);

    // Cancelled: nothing is fetched again and nothing is said.
    ToastNotification::dismiss();
    screen.click(QStringLiteral("button"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("tipsCancel")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(screen.view));  // the dialog has come in
    screen.click(QStringLiteral("tipsCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.item(QStringLiteral("tipsDialog")) == nullptr; }, 20000));
    // The closing has been handled and the window drawn since: a fetch or a notice would have come.
    ASSERT_TRUE(waitFrame(screen.view));
    EXPECT_EQ(api.fetches.value(5), fetched);
    EXPECT_FALSE(ToastNotification::instance().shown());
}

}  // namespace
