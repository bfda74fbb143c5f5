#include "support/fake_clock.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "app.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/constants/storage_keys.h"
#include "services/storage/storage_service.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quenla {
namespace {

QQuickItem* find(QQuickWindow& view, const char* name) {
    QList<QQuickItem*> pending{view.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == QLatin1String(name) && item->isVisible()) return item;
        pending << item->childItems();
    }
    return nullptr;
}

// Read once the popups have ended their transitions and the checks pass, which the 200 ms
// change of the background's colour after a theme change may delay.
void inspect(QQuickView& view, const QString& name) {
    const QStringList faults = test::settledScreenFaults(view);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
    test::saveScreenshot(view, name);
}

// The start screens of the root view, their dialogs, the kitchen pairing and the unknown page, in
// each look (light, dark and Arabic: the looks share out among the program's shards) on a phone,
// a small tablet and a desk.
class StartScreenLooks : public ::testing::TestWithParam<test::Look> {};

TEST_P(StartScreenLooks, ReadableAndInsideTheWindow) {
    // The till's timers stand still: the splash stays until the test moves on, however slow the
    // machine.
    test::FakeClock clock;
    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    StorageService& storage = serviceLocator().get<StorageService>();
    router::Router& router = appContainer().read(routerProvider);
    ThemeModeNotifier& theme = appContainer().read(themeModeProvider);

    const test::Look& look = GetParam();
    theme.setThemeMode(look.dark ? ThemeMode::dark : ThemeMode::light);
    switchLocale(look.locale);
    appContainer().read(localeProvider).setLocale({QString(look.locale).left(2), QString(look.locale).mid(3)});
    for (const QSize& size : test::kScreenSizes) {
        const QString suffix = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
        SCOPED_TRACE(suffix.toStdString());
        view.resize(size);
        storage.writeBool(storage_keys::kPrivacyPolicyAccepted, false);
        storage.writeString(storage_keys::kInstitutionToken, QString());

        router.go("/");
        // Once it has grown and its words have faded in.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QQuickItem* content = find(view, "splashContent");
            if (!content || content->scale() != 1) return false;
            const QList<QQuickItem*> parts = content->childItems();
            return std::all_of(parts.begin(), parts.end(), [](const QQuickItem* part) { return part->opacity() == 1; });
        }, test::kWaitBoundMs));
        inspect(view, "start_splash" + suffix);

        router.go("/privacy-policy");
        inspect(view, "start_privacy" + suffix);

        storage.writeBool(storage_keys::kPrivacyPolicyAccepted, true);
        router.go("/login");
        QQuickItem* proceed = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (proceed = find(view, "continueButton")) != nullptr; }, test::kWaitBoundMs));
        ASSERT_TRUE(test::waitFrame(view));  // laid out, for the tap
        QTest::mouseClick(&view, Qt::LeftButton, {}, proceed->mapToScene(QPointF(20, 10)).toPoint());
        ASSERT_TRUE(find(view, "validationMessage"));
        inspect(view, "start_login_required" + suffix);
        for (const char* dialogName : {"themeDialog", "languageDialog"}) {
            auto* dialog = view.rootObject()->findChild<QObject*>(dialogName);
            ASSERT_TRUE(dialog);
            QMetaObject::invokeMethod(dialog, "open");
            inspect(view, QStringLiteral("start_%1").arg(dialogName) + suffix);
            QMetaObject::invokeMethod(dialog, "close");
            ASSERT_TRUE(test::waitClosed(dialog));
        }

        // The kitchen mode's pairing screen, and its way back to the login.
        QQuickItem* kitchen = find(view, "kitchenButton");
        ASSERT_TRUE(kitchen);
        QMetaObject::invokeMethod(kitchen, "clicked");
        EXPECT_EQ(router.location(), paths::kitchenPairing);
        QQuickItem* title = find(view, "kitchenPairingTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("text").toString(), translate("kuhnya.privyazka.zagolovok"));
        inspect(view, "start_kitchen_pairing" + suffix);
        QQuickItem* back = find(view, "kitchenPairingBack");
        ASSERT_TRUE(back);
        QTest::mouseClick(&view, Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        EXPECT_EQ(router.location(), paths::login);

        router.go("/no-such-page");
        inspect(view, "start_not_found" + suffix);
    }
    theme.setThemeMode(ThemeMode::light);
    switchLocale(kFallbackLocale);
    appContainer().read(localeProvider).setLocale({"en", "US"});
}

INSTANTIATE_TEST_SUITE_P(Looks, StartScreenLooks, ::testing::ValuesIn(test::kLooks), test::lookName);

}  // namespace
}  // namespace quenla
