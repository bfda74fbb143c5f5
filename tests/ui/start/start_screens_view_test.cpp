#include "support/screenshot.h"
#include "app.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"
#include "core/constants/storage_keys.h"
#include "services/storage/storage_service.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::saveScreenshot;

QQuickItem* find(QQuickView& view, const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }

// The first screens inside the root view, in light, dark and Arabic.
TEST(StartScreensInTheRootView, PrivacyThenLoginInEveryLook) {
    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    StorageService& storage = serviceLocator().get<StorageService>();
    storage.writeBool(storage_keys::kPrivacyPolicyAccepted, false);
    storage.writeString(storage_keys::kInstitutionToken, QString());
    router::Router& router = appContainer().read(routerProvider);
    ThemeModeNotifier& theme = appContainer().read(themeModeProvider);

    QTest::qWait(1200);
    saveScreenshot(view, "start_splash_light");

    router.go("/permissions");
    QTest::qWait(50);
    EXPECT_EQ(router.location(), "/privacy-policy");  // the permissions screen passes on
    ASSERT_TRUE(find(view, "acceptButton"));
    QTest::qWait(300);
    saveScreenshot(view, "start_privacy_light");
    theme.setThemeMode(ThemeMode::dark);
    QTest::qWait(300);
    saveScreenshot(view, "start_privacy_dark");
    auto* decline = view.rootObject()->findChild<QObject*>("declineDialog");
    ASSERT_TRUE(decline);
    QMetaObject::invokeMethod(decline, "open");
    QTest::qWait(300);
    saveScreenshot(view, "start_privacy_decline_dark");
    QMetaObject::invokeMethod(decline, "close");

    QTest::mouseClick(&view, Qt::LeftButton, {}, find(view, "acceptButton")->mapToScene(QPointF(20, 10)).toPoint());
    QTest::qWait(50);
    EXPECT_EQ(storage.readBool(storage_keys::kPrivacyPolicyAccepted), true);
    EXPECT_EQ(router.location(), "/login");
    ASSERT_TRUE(find(view, "continueButton"));
    QTest::qWait(300);
    saveScreenshot(view, "start_login_dark");

    // Continue with an empty field shows the message under it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, find(view, "continueButton")->mapToScene(QPointF(20, 10)).toPoint());
    QTest::qWait(50);
    EXPECT_TRUE(find(view, "validationMessage")->isVisible());
    theme.setThemeMode(ThemeMode::light);
    QTest::qWait(300);
    saveScreenshot(view, "start_login_required_light");

    switchLocale("ar_SA");
    appContainer().read(localeProvider).setLocale({"ar", "SA"});
    QTest::qWait(300);
    saveScreenshot(view, "start_login_arabic");
    router.go("/privacy-policy");
    QTest::qWait(50);
    EXPECT_EQ(router.location(), "/login");  // already accepted: moves on by itself
    storage.writeBool(storage_keys::kPrivacyPolicyAccepted, false);
    router.go("/privacy-policy");
    QTest::qWait(300);
    saveScreenshot(view, "start_privacy_arabic");
    switchLocale(kFallbackLocale);
    appContainer().read(localeProvider).setLocale({"en", "US"});
}

}  // namespace
}  // namespace quenla
