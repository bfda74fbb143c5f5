/*
 * Runs the real app in a root view and checks the first screens by route, by item and by pixel.
 * One test grabs the first frame in each theme and compares it with the theme's background; the
 * other walks from the splash through the privacy policy to login, saving pictures on the way.
 * Both work on the app-wide container and storage, so each sets the state it needs and puts theme
 * or locale back at the end. Routes and items change asynchronously, so steps wait with a bound
 * before they check.
 */
#include "support/screenshot.h"
#include "support/waits.h"
#include "app.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/theme/app_theme.h"
#include "core/constants/storage_keys.h"
#include "services/storage/storage_service.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quenla {
namespace {

using test::kWaitBoundMs;

// Searches the whole item tree by object name and gives null when nothing matches, so callers can
// poll it until a screen has loaded. The view must already have a root object.
QQuickItem* find(QQuickView& view, const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }

void picture(QQuickView& view, const QString& name) { test::saveSettledScreenshot(view, name); }

// Taps an item once it is laid out.
void tap(QQuickView& view, QQuickItem* item) {
    ASSERT_TRUE(item);
    ASSERT_TRUE(test::waitFrame(view));
    // The point is 20 right and 10 down from the item's top left corner, mapped to the scene: an
    // item at (100, 50) is clicked at (120, 60). The item must be larger than that offset for the
    // click to land on it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(QPointF(20, 10)).toPoint());
}

// The first frame the window draws, grabbed as soon as it is swapped.
QImage firstFrameOf(QQuickView& view) {
    QImage frame;
    bool grabbing = false;
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            // Only the first swap gets past this; later ones return without replacing the picture.
            if (std::exchange(grabbing, true)) return;
            frame = view.grabWindow();
        },
        Qt::DirectConnection);
    view.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isNull(); }, kWaitBoundMs)) << "no frame drawn";
    return frame;
}

// How far apart two colours are: the largest difference of a channel.
int distance(const QColor& a, const QColor& b) {
    // For (10, 20, 30) and (12, 50, 25) the differences are 2, 30 and 5, so the result is 30.
    // Alpha is not compared.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The mean colour of a part of a picture.
QColor meanOf(const QImage& image, const QRect& part) {
    qint64 r = 0, g = 0, b = 0, n = 0;
    // QRect's bottom and right are the last pixels inside it, hence the inclusive bounds. The part
    // must lie within the image.
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red(), g += c.green(), b += c.blue(), ++n;
        }
    // Each mean is rounded down. An empty part counts no pixels and gives an invalid colour
    // instead of dividing by zero.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// The window's first frame is already the splash, its background and its logo, in the theme in
// use: never a blank or black window while the start finishes.
TEST(StartScreensInTheRootView, TheFirstFrameIsTheSplash) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const bool dark = mode == ThemeMode::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        QQuickView view;
        view.resize(1280, 720);
        ASSERT_TRUE(startApp(view, {}));
        router::Router& router = appContainer().read(routerProvider);
        // The container is shared, so an earlier round or test may have left the router on another
        // screen.
        if (router.location() != "/") router.go("/");
        // The theme is set before the window is shown, so that the first frame already has to
        // carry it.
        appContainer().read(themeModeProvider).setThemeMode(mode);
        const QColor background = (dark ? AppTheme::darkTheme() : AppTheme::lightTheme()).background;
        EXPECT_EQ(view.color().name().toStdString(), background.name().toStdString());

        const QImage frame = firstFrameOf(view);
        ASSERT_FALSE(frame.isNull());
        test::savePicture(frame, dark ? QStringLiteral("start_first_frame_dark") : QStringLiteral("start_first_frame_light"));
        // A pixel near the corner stands for the background; a difference of up to 2 per channel
        // leaves room for rounding in rendering.
        EXPECT_LE(distance(frame.pixelColor(4, 4), background), 2);
        QQuickItem* content = find(view, "splashContent");
        ASSERT_TRUE(content);
        // An empty child list yields null here, which the next check reports.
        QQuickItem* logo = content->childItems().value(0);
        ASSERT_TRUE(logo);
        // Clipped to the frame so that no pixel outside the picture is read; a logo wholly off
        // screen leaves an empty area and fails below.
        const QRect logoArea = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height())).toRect().intersected(frame.rect());
        ASSERT_FALSE(logoArea.isEmpty());
        // The logo's area, averaged, must differ from the background by more than 60 in some
        // channel, so a missing or barely faded-in logo fails.
        EXPECT_GT(distance(meanOf(frame, logoArea), background), 60) << "the logo does not show";
    }
    appContainer().read(themeModeProvider).setThemeMode(ThemeMode::light);
}

// The first screens inside the root view, in light, dark and Arabic.
TEST(StartScreensInTheRootView, PrivacyThenLoginInEveryLook) {
    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    StorageService& storage = serviceLocator().get<StorageService>();
    // With the policy not accepted and the token empty, the walk starts as a new user would,
    // whatever storage held before.
    storage.writeBool(storage_keys::kPrivacyPolicyAccepted, false);
    storage.writeString(storage_keys::kInstitutionToken, QString());
    router::Router& router = appContainer().read(routerProvider);
    ThemeModeNotifier& theme = appContainer().read(themeModeProvider);

    // Waiting for the splash to settle only serves the picture, so it is skipped when no picture
    // folder is set.
    if (!qEnvironmentVariable("QUENLA_SCREENSHOT_DIR").isEmpty()) {
        // The splash once it has grown and its words have faded in.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QQuickItem* content = find(view, "splashContent");
            if (!content || content->scale() != 1) return false;
            const QList<QQuickItem*> parts = content->childItems();
            return std::all_of(parts.begin(), parts.end(), [](const QQuickItem* part) { return part->opacity() == 1; });
        }, kWaitBoundMs));
        picture(view, "start_splash_light");
    }

    router.go("/permissions");
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == "/privacy-policy"; }, kWaitBoundMs));
    EXPECT_EQ(router.location(), "/privacy-policy");  // the permissions screen passes on
    // The route can change before the new screen's items exist, so the button is awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, "acceptButton") != nullptr; }, kWaitBoundMs));
    picture(view, "start_privacy_light");
    theme.setThemeMode(ThemeMode::dark);
    picture(view, "start_privacy_dark");
    auto* decline = view.rootObject()->findChild<QObject*>("declineDialog");
    ASSERT_TRUE(decline);
    QMetaObject::invokeMethod(decline, "open");
    ASSERT_TRUE(test::waitOpened(decline));
    picture(view, "start_privacy_decline_dark");
    QMetaObject::invokeMethod(decline, "close");
    // The dialog must be gone before the accept button behind it is tapped.
    ASSERT_TRUE(test::waitClosed(decline));

    tap(view, find(view, "acceptButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == "/login"; }, kWaitBoundMs));
    // Accepting has to store the choice as well as move on; the Arabic part below relies on the
    // stored flag.
    EXPECT_EQ(storage.readBool(storage_keys::kPrivacyPolicyAccepted), true);
    EXPECT_EQ(router.location(), "/login");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, "continueButton") != nullptr; }, kWaitBoundMs));
    picture(view, "start_login_dark");

    // Continue with an empty field shows the message under it.
    tap(view, find(view, "continueButton"));
    // The message may not exist yet, so it is looked up before its visibility is asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(view, "validationMessage") && find(view, "validationMessage")->isVisible(); },
                                kWaitBoundMs));
    EXPECT_TRUE(find(view, "validationMessage")->isVisible());
    theme.setThemeMode(ThemeMode::light);
    picture(view, "start_login_required_light");

    // The language is switched both in the localization and in the locale provider, and both are
    // put back at the end.
    switchLocale("ar_SA");
    appContainer().read(localeProvider).setLocale({"ar", "SA"});
    picture(view, "start_login_arabic");
    router.go("/privacy-policy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() == "/login"; }, kWaitBoundMs));
    EXPECT_EQ(router.location(), "/login");  // already accepted: moves on by itself
    // Clearing the flag keeps the same route from moving on, so the privacy screen can be pictured
    // in Arabic.
    storage.writeBool(storage_keys::kPrivacyPolicyAccepted, false);
    router.go("/privacy-policy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view, "acceptButton") != nullptr; }, kWaitBoundMs));
    picture(view, "start_privacy_arabic");
    switchLocale(kFallbackLocale);
    appContainer().read(localeProvider).setLocale({"en", "US"});
}

}  // namespace
}  // namespace quenla
