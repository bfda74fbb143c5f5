#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/waits.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFile>
#include <QQmlComponent>
#include <QQuickView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>

namespace quenla::test {
namespace {

QNetworkReply* post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Institution", "inst-1");
    return manager.post(request, body);
}

TEST(ScriptedHttpServer, RecordsRequestsAndAnswersInOrder) {
    ScriptedHttpServer server;
    server.enqueue(ScriptedReply::json(201, QJsonObject{{"ok", true}}));
    server.setHandler([](const RecordedRequest& r) { return ScriptedReply::json(422, QJsonObject{{"message", QString::fromUtf8(r.method)}}); });
    QNetworkAccessManager manager;

    QNetworkReply* first = post(manager, server.baseUrl().resolved(QUrl("/pos-api/tickets?from=1&to=a%20b")), R"({"a":1})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, 20000));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);

    QNetworkReply* second = manager.get(QNetworkRequest(server.baseUrl().resolved(QUrl("/x"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 20000));
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 422);
    EXPECT_EQ(QJsonDocument::fromJson(second->readAll()).object().value("message").toString(), QStringLiteral("GET"));

    ASSERT_EQ(server.requests().size(), 2);
    const RecordedRequest& r = server.requests().first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QStringLiteral("/pos-api/tickets"));
    EXPECT_EQ(r.query.queryItemValue("to", QUrl::FullyDecoded), QStringLiteral("a b"));
    EXPECT_EQ(r.header("institution"), QByteArray("inst-1"));
    EXPECT_EQ(r.json().toObject().value("a").toInt(), 1);
    delete first;
    delete second;
}

TEST(ScriptedHttpServer, DropsAndDelays) {
    ScriptedHttpServer server;
    QNetworkAccessManager manager;
    // Qt repeats a GET once on a closed connection, so every attempt is dropped.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::dropped(); });
    std::unique_ptr<QNetworkReply> dropped(manager.get(QNetworkRequest(server.baseUrl())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped->isFinished(); }, 20000));
    EXPECT_EQ(dropped->error(), QNetworkReply::RemoteHostClosedError);
    EXPECT_GE(server.requests().size(), 1);

    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{});
    slow.delayMs = 200;
    server.enqueue(slow);

    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply> delayed(manager.get(QNetworkRequest(server.baseUrl())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayed->isFinished(); }, 20000));
    EXPECT_EQ(delayed->error(), QNetworkReply::NoError);
    EXPECT_GE(elapsed.elapsed(), 150);
}

// Lines written from worker threads while the test reads what was caught: every read is a
// whole snapshot, and every line arrives.
TEST(LogCapture, ReadsWhileWorkerThreadsWrite) {
    LogCapture log;
    const Logger logger(QStringLiteral("Worker"));
    constexpr int kThreads = 3;
    constexpr int kLines = 4000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) logger.info(QStringLiteral("line %1 of %2").arg(i).arg(t));
        });
    qsizetype seen = 0;
    while (seen < qsizetype(kThreads) * kLines) {
        const QStringList lines = log.lines();
        const QList<Logger::Level> levels = log.levels();  // taken after the lines: as many or more
        EXPECT_GE(lines.size(), seen);
        EXPECT_GE(levels.size(), lines.size()) << "a line caught without its level";
        for (const QString& line : lines) ASSERT_TRUE(line.contains(QStringLiteral("line "))) << line.toStdString();
        (void)log.contains(QStringLiteral("line 0 of 0"));
        seen = lines.size();
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(log.lines().size(), qsizetype(kThreads) * kLines);
    EXPECT_TRUE(log.contains(QStringLiteral("line %1 of %2").arg(kLines - 1).arg(kThreads - 1)));
}

TEST(FakeClock, FiresDueTimersInOrder) {
    FakeClock clock;
    const QDateTime start = clock.now();
    auto repeating = clock.createTimer();
    auto once = clock.createTimer();
    once->setSingleShot(true);
    QStringList fired;
    QObject::connect(repeating.get(), &AppTimer::timeout, [&] { fired << QStringLiteral("r@%1").arg(start.msecsTo(clock.now())); });
    QObject::connect(once.get(), &AppTimer::timeout, [&] { fired << QStringLiteral("o@%1").arg(start.msecsTo(clock.now())); });
    repeating->start(5000);
    once->start(7000);
    clock.advance(16000);
    EXPECT_EQ(fired, (QStringList{"r@5000", "o@7000", "r@10000", "r@15000"}));
    EXPECT_EQ(start.msecsTo(clock.now()), 16000);
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(&appClock(), &clock);
}

// The demo back office serves the listed routes on loopback; a route of no list (the health
// check and the claim of a guest's added items among them) answers 404 and is reported.
TEST(DemoBackoffice, ServesTheListedRoutesOnly) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    EXPECT_EQ(backoffice.baseUrl().host(), QStringLiteral("127.0.0.1"));
    QNetworkAccessManager manager;
    const auto statusOf = [&](const QByteArray& method, const QString& path) {
        std::unique_ptr<QNetworkReply> reply(
            manager.sendCustomRequest(QNetworkRequest(backoffice.baseUrl().resolved(QUrl(path))), method));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const struct {
        const char* name;
        QByteArray method;
        QString path;
        int status;
        bool unlisted;
    } rows[] = {
        {"a listed route", "GET", "/pos-api/pos/qr-orders", 401, false},
        {"a health check", "GET", "/pos-api/health", 404, true},
        {"a claim of added items", "PATCH", "/pos-api/pos/qr-orders/u-1/items/ticket", 404, true},
        {"a route of no list", "GET", "/pos-api/pos/qr-orders/u-1/history", 404, true},
        {"outside the API", "GET", "/admin", 404, true},
    };
    // Reported when the back office stops: here into a list, in the test programs as a failure.
    QStringList reported;
    const auto failing = std::exchange(BackofficeProcess::reportUnlisted, [&](const QString& said) { reported << said; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype before = backoffice.unlistedRoutes().size();
        EXPECT_EQ(statusOf(row.method, row.path), row.status);
        // Said on its output, read as it comes; one said too many shows in the list at the stop.
        (void)QTest::qWaitFor([&] { return backoffice.unlistedRoutes().size() >= before + (row.unlisted ? 1 : 0); }, kWaitBoundMs);
        EXPECT_EQ(backoffice.unlistedRoutes().size(), before + (row.unlisted ? 1 : 0));
    }
    backoffice.stop();
    BackofficeProcess::reportUnlisted = failing;
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.at(0).endsWith(QStringLiteral(
        "GET /health, PATCH /pos/qr-orders/u-1/items/ticket, GET /pos/qr-orders/u-1/history, GET /admin")))
        << reported.at(0).toStdString();
}

// A lost answer: the next N requests of a route close their connection unanswered, before the
// back office handles them (recorded with no status) or after (with the status it made).
TEST(DemoBackoffice, LosesTheAnswersItIsToldTo) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    // One request on a connection of its own (Qt's client would try a closed one again): the
    // status of the answer, 0 for none.
    const auto ask = [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(backoffice.baseUrl().port()));
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /pos-api/pos/qr-orders HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 20000));
        answer += socket.readAll();
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    };
    const auto lastRecorded = [&] {
        const QJsonArray requests = backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray();
        return requests.isEmpty() ? -1 : requests.last()["status"].toInt();
    };
    const struct {
        const char* when;
        int recorded;
    } rows[] = {{"before", 0}, {"after", 401}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        const QJsonObject rule = backoffice.hook(
            "POST", QStringLiteral("lose"), {{"method", "GET"}, {"path", "^/pos/qr-orders$"}, {"count", 2}, {"when", row.when}});
        EXPECT_EQ(rule["left"].toInt(), 2);
        for (int lost = 0; lost < 2; ++lost) {
            EXPECT_EQ(ask(), 0);  // no answer
            EXPECT_EQ(lastRecorded(), row.recorded);
        }
        EXPECT_EQ(ask(), 401);  // the next one is answered
    }
}

// The waits end on the popup's own state and on a drawn frame, with any transition length.
TEST(Waits, EndOnThePopupsStateAndADrawnFrame) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Popup.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(import QtQuick
import QtQuick.Controls
Item {
    width: 200; height: 200
    property alias popup: popup
    Popup {
        id: popup
        width: 100; height: 100
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 250 } }
    }
})");
    file.close();
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(file.fileName()));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    ASSERT_TRUE(waitFrame(view));
    QObject* root = view.rootObject();
    auto* popup = root->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);

    QMetaObject::invokeMethod(popup, "open");
    EXPECT_FALSE(popup->property("opened").toBool());  // still entering
    ASSERT_TRUE(waitOpened(popup));
    EXPECT_TRUE(popup->property("visible").toBool());
    QMetaObject::invokeMethod(popup, "close");
    EXPECT_TRUE(popup->property("visible").toBool());  // still leaving
    ASSERT_TRUE(waitClosed(popup));
    EXPECT_TRUE(waitFrame(view));
}

// A window at rest: a loader that starts at the first frame has made its item, a popup made for
// an item at run time, as the app's sheets are, has ended its transitions, and a colour's fade
// is over. A marker posted after a queued call comes through after it.
TEST(Waits, ASettledWindowHasItsLoadersDoneAndItsPopupsAtRest) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Settle.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(import QtQuick
import QtQuick.Controls
Item {
    width: 200; height: 200
    property alias later: later
    property alias fading: fading
    Rectangle {
        id: fading
        width: 20; height: 20
        color: "white"
        Behavior on color { ColorAnimation { duration: 250 } }
    }
    property Component sheet: Popup {
        width: 100; height: 100
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 250 } }
    }
    Loader {
        id: later
        active: false
        asynchronous: true
        sourceComponent: Rectangle { width: 50; height: 50; color: "teal" }
        Connections {
            target: later.Window.window
            enabled: !later.active
            function onFrameSwapped() { later.active = true }
        }
    }
})");
    file.close();
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(file.fileName()));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QObject* root = view.rootObject();
    auto* later = root->property("later").value<QObject*>();
    ASSERT_TRUE(later);
    view.show();
    ASSERT_TRUE(waitStill(view));
    EXPECT_TRUE(later->property("item").value<QObject*>());
    EXPECT_EQ(later->property("status").toInt(), 1);  // Loader.Ready

    auto* made = root->property("sheet").value<QQmlComponent*>();
    ASSERT_TRUE(made);
    std::unique_ptr<QObject> popup(made->createWithInitialProperties({{"parent", QVariant::fromValue(view.contentItem())}}));
    ASSERT_TRUE(popup);
    popup->setParent(view.contentItem());
    QMetaObject::invokeMethod(popup.get(), "open");
    ASSERT_TRUE(waitStill(view));
    EXPECT_TRUE(popup->property("opened").toBool());
    QMetaObject::invokeMethod(popup.get(), "close");
    ASSERT_TRUE(waitStill(view));
    EXPECT_FALSE(popup->property("visible").toBool());

    // A colour's fade has reached its end.
    auto* fading = root->property("fading").value<QObject*>();
    ASSERT_TRUE(fading);
    fading->setProperty("color", QColor(Qt::black));
    EXPECT_NE(fading->property("color").value<QColor>(), QColor(Qt::black));  // still fading
    ASSERT_TRUE(waitStill(view));
    EXPECT_EQ(fading->property("color").value<QColor>(), QColor(Qt::black));

    bool queued = false;
    QMetaObject::invokeMethod(&view, [&queued] { queued = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitPostedEvents());
    EXPECT_TRUE(queued);
}

}  // namespace
}  // namespace quenla::test
