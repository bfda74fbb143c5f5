#include "support/screenshot.h"
#include "support/fake_clock.h"
#include "support/screen_checks.h"
#include "support/waits.h"
#include "app.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/providers/transaction_provider.h"
#include "presentation/providers/transactions_modal_provider.h"
#include "presentation/screens/transactions/transactions_modal_controller.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::kWaitBoundMs;

// Rough colour check that tolerates anti-aliasing.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

// Starts the till once for every case below, on the login path where the corner buttons are.
class RootViewScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The till's timers stand still, however slow the machine: the splash does not move on by
        // itself and a notice stays until it is dismissed.
        clock = new test::FakeClock;
        view = new QQuickView;
        view->resize(1280, 720);
        ASSERT_TRUE(startApp(*view, {}));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    static void TearDownTestSuite() {
        delete view;
        view = nullptr;
        delete clock;
        clock = nullptr;
    }
    // The notice once its 300 ms entry has ended and a frame has moved it no more: its width
    // follows its text's layout, its place its width. The layer that draws notices loads beside
    // the first frames: it is whole first.
    static QQuickItem* shownToast() {
        if (!test::waitStill(*view)) return nullptr;
        QQuickItem* toast = nullptr;
        const auto rect = [&] { return toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height())); };
        const bool entered = QTest::qWaitFor([&] {
            toast = view->rootObject()->findChild<QQuickItem*>("toast");
            if (!toast || !toast->isVisible() || toast->opacity() != 1 || toast->property("slide").toReal() != 0) return false;
            const QRectF before = rect();
            return test::waitFrame(*view) && rect() == before;
        }, kWaitBoundMs);
        return entered ? toast : nullptr;
    }
    // The window's colour at a point once it is near `colour`: the theme changes colours over 200 ms.
    static QColor drawnNear(QPoint at, const QColor& colour) {
        QColor drawn;
        (void)QTest::qWaitFor([&] { return near(drawn = view->grabWindow().pixelColor(at), colour); }, kWaitBoundMs);
        return drawn;
    }
    static void picture(const QString& name) { test::saveSettledScreenshot(*view, name); }

    static test::FakeClock* clock;
    static QQuickView* view;
};
test::FakeClock* RootViewScreens::clock = nullptr;
QQuickView* RootViewScreens::view = nullptr;

TEST_F(RootViewScreens, SplashThenLoginInLightDarkAndArabic) {
    router::Router& router = appContainer().read(routerProvider);
    EXPECT_EQ(router.location(), "/");
    picture("root_splash_light");

    router.go("/login");
    ToastNotification::info(translate("common.notReady"));
    const QColor background = drawnNear({640, 700}, QColor("#F5F5F5"));
    EXPECT_TRUE(near(background, QColor("#F5F5F5")))
        << background.name().toStdString() << " in a window of " << view->width() << " x " << view->height();
    // The notice at the top centre, where the login screen has no action.
    QQuickItem* toast = shownToast();
    ASSERT_TRUE(toast);
    const QRectF plate = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
    EXPECT_NEAR(plate.center().x(), view->width() / 2.0, 1);
    EXPECT_LT(plate.top(), 40);
    EXPECT_TRUE(near(view->grabWindow().pixelColor(int(plate.left()) + 3, int(plate.center().y())), QColor("#0D47A1")));
    picture("root_login_light");

    appContainer().read(themeModeProvider).setThemeMode(ThemeMode::dark);
    EXPECT_TRUE(near(drawnNear({640, 700}, QColor("#121212")), QColor("#121212")));
    picture("root_login_dark");

    auto* dialog = view->rootObject()->findChild<QObject*>("themeDialog");
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(test::waitOpened(dialog));
    picture("root_theme_dialog_dark");
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(test::waitClosed(dialog));

    appContainer().read(themeModeProvider).setThemeMode(ThemeMode::light);
    switchLocale("ar_SA");
    appContainer().read(localeProvider).setLocale({"ar", "SA"});
    ToastNotification::error(translate("errors.networkError"));
    ASSERT_TRUE(shownToast());
    auto* language = view->rootObject()->findChild<QObject*>("languageDialog");
    ASSERT_TRUE(language);
    picture("root_login_arabic");
    // Mirrored: the language button, top-left in English, now sits at the right.
    EXPECT_TRUE(near(drawnNear({view->width() - 40, 140}, QColor("#F5F5F5")), QColor("#F5F5F5")));
    QMetaObject::invokeMethod(language, "open");
    ASSERT_TRUE(test::waitOpened(language));
    picture("root_language_dialog_arabic");
    QMetaObject::invokeMethod(language, "close");
    ASSERT_TRUE(test::waitClosed(language));

    router.go("/no-such-page");
    picture("root_not_found_arabic");
    switchLocale(kFallbackLocale);
    // The stored choice too, which the next start would read.
    appContainer().read(localeProvider).setLocale({"en", "US"});
    ToastNotification::dismiss();
}

// Accounts and categories without a back office.
class NoOperations final : public TransactionRemoteDataSource {
public:
    QCoro::Task<QList<CashAccount>> getAccounts() override { co_return QList<CashAccount>{}; }
    QCoro::Task<QList<AccountCategory>> getCategories() override { co_return QList<AccountCategory>{}; }
    QCoro::Task<TransactionResponse> createTransaction(TransactionCreatePayload) override { co_return TransactionResponse{}; }
};

TEST_F(RootViewScreens, CashOperationsOpenTheirDialog) {
    ToastNotification::dismiss();
    appContainer().overrideWith(transactionDataSourceProvider,
                                std::static_pointer_cast<TransactionRemoteDataSource>(std::make_shared<NoOperations>()));
    appContainer().read(transactionsModalProvider).show(view->rootObject());
    TransactionsModalController* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto all = view->contentItem()->findChildren<TransactionsModalController*>();
            dialog = all.isEmpty() ? nullptr : all.first();
            return dialog != nullptr;
        },
        kWaitBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->view() == TransactionsModalController::View::Form; }, kWaitBoundMs));
    picture("root_cash_operations");
    EXPECT_NE(ToastNotification::instance().message(), translate("common.notReady"));
    dialog->cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->contentItem()->findChildren<TransactionsModalController*>().isEmpty(); }, kWaitBoundMs));
    EXPECT_TRUE(test::waitStill(*view));
}

// A notice shown while a sheet is open is drawn above the sheet's dim layer: its plate keeps its
// own colour in the window, in the sheet and above it.
TEST_F(RootViewScreens, ANoticeIsDrawnAboveAnOpenSheet) {
    ToastNotification::dismiss();
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nimport Quenla\nBottomSheet { height: 600; Rectangle { implicitHeight: 500; color: Theme.surface } }\n",
                      QUrl(QStringLiteral("qrc:/sheet_under_a_notice.qml")));
    std::unique_ptr<QObject> sheet(
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(view->contentItem())}}));
    ASSERT_TRUE(sheet) << component.errorString().toStdString();
    QMetaObject::invokeMethod(sheet.get(), "open");
    ASSERT_TRUE(test::waitOpened(sheet.get()));
    ToastNotification::success(translate("reports.printSuccess"));
    QQuickItem* toast = shownToast();
    ASSERT_TRUE(toast);
    const QRectF plate = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
    picture("root_notice_over_a_sheet");
    const QColor drawn = view->grabWindow().pixelColor(int(plate.left()) + 4, int(plate.center().y()));
    EXPECT_TRUE(near(drawn, QColor("#1B5E20"))) << drawn.name().toStdString();
    QMetaObject::invokeMethod(sheet.get(), "close");
    EXPECT_TRUE(test::waitClosed(sheet.get()));
    ToastNotification::dismiss();
}

// A notice with an action stays until it is dismissed or acted on. Placed while a sheet was open
// (only the sheet's actions counted then), it moves off the page's actions once the sheet closes.
TEST_F(RootViewScreens, ALastingNoticeMovesOffThePagesActionsWhenTheSheetOverThemCloses) {
    ToastNotification::dismiss();
    QQmlComponent page(view->engine());
    page.setData("import QtQuick\nimport Quenla\nItem { anchors.fill: parent; z: 1000\n"
                 "AppButton { objectName: \"pageTopAction\"; y: 8; x: 8; width: parent.width - 16; text: \"Top\" } }\n",
                 QUrl(QStringLiteral("qrc:/page_under_a_notice.qml")));
    std::unique_ptr<QQuickItem> actions(qobject_cast<QQuickItem*>(page.create()));
    ASSERT_TRUE(actions) << page.errorString().toStdString();
    actions->setParentItem(view->rootObject());
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nimport Quenla\nBottomSheet { height: 300\n"
                      "AppButton { anchors.bottom: parent.bottom; width: parent.width; text: \"Sheet\" } }\n",
                      QUrl(QStringLiteral("qrc:/sheet_before_a_notice.qml")));
    std::unique_ptr<QObject> sheet(
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(view->contentItem())}}));
    ASSERT_TRUE(sheet) << component.errorString().toStdString();
    QMetaObject::invokeMethod(sheet.get(), "open");
    ASSERT_TRUE(test::waitOpened(sheet.get()));
    int viewed = 0;
    ToastNotification::showWithAction(QStringLiteral("1 item added to the ticket"), ToastType::success, QString(),
                                      translate("qr.itemsAdded.view"), [&viewed] { ++viewed; });
    QQuickItem* toast = shownToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(test::coveredActions(*view, *toast).join(u'\n').toStdString(), "");

    QMetaObject::invokeMethod(sheet.get(), "close");
    ASSERT_TRUE(test::waitClosed(sheet.get()));
    // The notice looks again every 500 ms whether it covers an action.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::coveredActions(*view, *toast).isEmpty(); }, kWaitBoundMs))
        << test::coveredActions(*view, *toast).join(u'\n').toStdString();
    EXPECT_TRUE(ToastNotification::instance().shown());
    picture("root_lasting_notice_after_the_sheet");
    ToastNotification::dismiss();
    EXPECT_EQ(viewed, 0);
}

}  // namespace
}  // namespace quenla
