#include "support/screenshot.h"
#include "lock_rig.h"

#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "support/backoffice_process.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

QStringList gWarnings;
QtMessageHandler gPrevious = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) gWarnings << message;
    if (gPrevious) gPrevious(type, context, message);
}

using test::saveScreenshot;

// The lock screen as the root view shows it: mirrored in Arabic, with the notices above it.
const QByteArray kHost = R"(
import QtQuick
import Quenla
Item {
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Rectangle { anchors.fill: parent; color: Theme.background }
    LockScreen { anchors.fill: parent }
    ToastHost {}
}
)";

TEST(LockScreenView, DeskAndPhoneInLightDarkAndArabic) {
    test::BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LockRig rig(backoffice.baseUrl());
    ASSERT_FALSE(test::run(rig.auth.auth.checkInstitution("demo-kavarnia-2024")).error);
    rig.auth.storage.saveCashRegisterInfo(2, true, "Bar");
    auto theme = std::make_shared<ThemeModeNotifier>(rig.auth.prefs);
    rig.container.overrideWith(themeModeProvider, theme);
    rig.router().go(paths::lock);
    setAppContainer(&rig.container);

    struct Look {
        const char* name;
        QSize size;
        ThemeMode mode;
        const char* locale;
    };
    const QList<Look> looks = {
        {"lock_desk_light", {1280, 720}, ThemeMode::light, "en_US"},
        {"lock_desk_dark", {1280, 720}, ThemeMode::dark, "en_US"},
        {"lock_phone_light", {390, 844}, ThemeMode::light, "en_US"},
        {"lock_desk_arabic", {1280, 720}, ThemeMode::light, "ar_SA"},
        {"lock_phone_dark_arabic", {390, 844}, ThemeMode::dark, "ar_SA"},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        switchLocale(look.locale);
        theme->setThemeMode(look.mode);
        gWarnings.clear();
        gPrevious = qInstallMessageHandler(collectWarnings);
        {
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            installQmlTranslations(*view.engine());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(look.size);
            QQmlComponent component(view.engine());
            component.setData(kHost, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LockScreenHost.qml")));
            std::unique_ptr<QObject> object(component.create());
            ASSERT_TRUE(object) << component.errorString().toStdString();
            auto* root = qobject_cast<QQuickItem*>(object.get());
            root->setParentItem(view.contentItem());
            root->setSize(look.size);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            auto* selector = root->findChild<QQuickItem*>("registerSelector");
            ASSERT_TRUE(selector);
            EXPECT_TRUE(QTest::qWaitFor([&] { return selector->isVisible(); }, 10000));
            EXPECT_EQ(selector->property("currentIndex").toInt(), 1);  // the stored bar
            auto* keypad = root->findChild<QQuickItem*>("lockPinDisplay");
            ASSERT_TRUE(keypad);
            EXPECT_TRUE(keypad->isVisible());
            QTest::qWait(400);
            saveScreenshot(view, look.name);
        }
        qInstallMessageHandler(gPrevious);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join('\n').toStdString();
    }
    switchLocale("en_US");
    setAppContainer(nullptr);
}

}  // namespace
}  // namespace quenla
