#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/screenshot.h"
#include "support/test_paths.h"
#include "support/waits.h"
#include "app.h"
#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/qml_engine_guard.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace quenla {
namespace {

QStringList gWarnings;
QtMessageHandler gPrevious = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << message;
    if (gPrevious) gPrevious(type, context, message);
}

QStringList qmlFilesInResources() {
    QStringList files;
    QDirIterator it(QStringLiteral(":/qt/qml/Quenla"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

using test::saveScreenshot;

TEST(QmlScreens, EveryQmlFileIsCompiledIn) {
    int onDisk = 0;
    QDirIterator it(test::sourceDir() + QStringLiteral("/app"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++onDisk;
    }
    EXPECT_EQ(qmlFilesInResources().size(), onDisk);
    EXPECT_GT(onDisk, 0);
}

// Every file, once in a language read left to right and once in one read right to left, in
// halves: the passes share out among the program's shards.
class QmlScreensInEachLanguage : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(QmlScreensInEachLanguage, EveryFileLoadsWithoutWarnings) {
    // The till's own timers stand still: a periodic service one screen starts (the home screen's
    // offline sync, every 15 s) never ticks into the warnings of a file loaded after it.
    test::FakeClock clock;
    // No services but the screens' own, whichever case of this program ran before (the root
    // view's start registers the till's).
    serviceLocator().reset();
    const QString locale = QString::fromLatin1(std::get<0>(GetParam()));
    const int half = std::get<1>(GetParam());
    switchLocale(locale);
    // Each pass in a scope of its own: a service a screen starts in the second pass (the home
    // screen's offline sync, every 15 s) would otherwise log into whichever file loads when
    // it ticks.
    state::ProviderContainer scope;
    setAppContainer(&scope);
    struct Back {
        ~Back() { setAppContainer(nullptr); }
    } back;
    const QStringList files = qmlFilesInResources();
    for (qsizetype i = half; i < files.size(); i += 2) {
        const QString& file = files[i];
        gWarnings.clear();
        gPrevious = qInstallMessageHandler(collectWarnings);
        {
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            installQmlTranslations(*view.engine());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(1280, 720);
            // Popups (dialogs, sheets) cannot be a window's root: they are put in an item.
            QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc") + file));
            std::unique_ptr<QObject> object(component.create());
            ASSERT_TRUE(object) << file.toStdString() << component.errorString().toStdString();
            if (auto* item = qobject_cast<QQuickItem*>(object.get())) {
                item->setParentItem(view.contentItem());
                item->setSize(QSizeF(1280, 720));
            } else {
                object->setProperty("parent", QVariant::fromValue(view.contentItem()));
                QMetaObject::invokeMethod(object.get(), "open");
            }
            view.show();
            // Its first frames, and what loads beside them, may warn.
            EXPECT_TRUE(test::waitStill(view)) << file.toStdString();
            // What it set off behind the screen (a holder's first fetch) warns here, not in the next file.
            EXPECT_TRUE(test::waitBackgroundWork()) << file.toStdString();
            saveScreenshot(view, QFileInfo(file).baseName() + u'_' + locale);
        }
        qInstallMessageHandler(gPrevious);
        EXPECT_TRUE(gWarnings.isEmpty()) << file.toStdString() << ":\n" << gWarnings.join(u'\n').toStdString();
    }
    switchLocale(kFallbackLocale);
}
INSTANTIATE_TEST_SUITE_P(Languages, QmlScreensInEachLanguage, ::testing::Combine(::testing::Values("en_US", "ar_SA"), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

TEST(QmlScreens, RootViewShowsTheLogo) {
    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The logo's orange square sits in the middle of the window once the splash has faded in
    // (about a second; longer on a busy machine).
    const auto orangeInTheMiddle = [&] {
        const QImage picture = view.grabWindow();
        int orange = 0;
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
            for (int x = picture.width() / 4; x < picture.width() * 3 / 4; ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 80 && c.green() < 140 && c.blue() < 80) ++orange;
            }
        }
        return orange;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return orangeInTheMiddle() > 3000; }, test::kWaitBoundMs)) << orangeInTheMiddle();
    saveScreenshot(view, QStringLiteral("startApp"));
}

// The screens load nothing from the network that the till did not ask for: rich text, a stray
// address or a script in a screen gets a refusal from the engine, and the peer hears nothing.
// Only addresses under the picture base pass.
TEST(QmlEngineGuard, RefusesRemoteLoadsItDidNotAskFor) {
    test::ScriptedHttpServer peer;
    peer.setHandler([](const test::RecordedRequest& r) {
        test::ScriptedReply reply;
        if (!r.path.startsWith("/pictures/")) reply.status = 404;
        return reply;
    });
    const QString at = peer.baseUrl().toString();
    QmlNetworkGuard guard({QUrl(at + QStringLiteral("/pictures/"))});
    const struct Row {
        const char* name;
        QString qml;
        bool reaches;
    } rows[] = {
        {"a picture in rich text", "Text { textFormat: Text.RichText; text: '<img src=\"AT/x.png\">' }", false},
        {"a picture's address", "Image { source: 'AT/y.png' }", false},
        {"a component from the network", "Loader { source: 'AT/z.qml' }", false},
        {"a script's request", "Item { Component.onCompleted: { var r = new XMLHttpRequest(); r.open('GET', 'AT/w'); r.send() } }", false},
        {"beside the picture base", "Image { source: 'AT/picturesque.png' }", false},
        {"a picture under the picture base", "Image { source: 'AT/pictures/a.png' }", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype heard = peer.requests().size();
        test::LogCapture log;
        QQmlEngine engine;
        guardQmlEngine(engine, guard);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n" + QString(row.qml).replace(QStringLiteral("AT"), at).toUtf8(), QUrl(QStringLiteral("qrc:/guarded.qml")));
        std::unique_ptr<QObject> screen(component.create());
        ASSERT_TRUE(screen) << component.errorString().toStdString();
        if (row.reaches) {
            EXPECT_TRUE(peer.waitForRequests(int(heard) + 1));
            EXPECT_FALSE(log.contains(QStringLiteral("QmlEngine: refused")));
            continue;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("QmlEngine: refused a load from ") + at); }, 20000))
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(peer.requests().size(), heard);
    }
}

}  // namespace
}  // namespace quenla
