#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, 5000));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);

    QNetworkReply* second = manager.get(QNetworkRequest(server.baseUrl().resolved(QUrl("/x"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 5000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped->isFinished(); }, 5000));
    EXPECT_EQ(dropped->error(), QNetworkReply::RemoteHostClosedError);
    EXPECT_GE(server.requests().size(), 1);

    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{});
    slow.delayMs = 200;
    server.enqueue(slow);

    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply> delayed(manager.get(QNetworkRequest(server.baseUrl())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayed->isFinished(); }, 5000));
    EXPECT_EQ(delayed->error(), QNetworkReply::NoError);
    EXPECT_GE(elapsed.elapsed(), 150);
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

TEST(DemoBackoffice, AnswersHealthOnLoopback) {
    BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(backoffice.baseUrl().resolved(QUrl("/pos-api/health")))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("status").toString(), QStringLiteral("ok"));
    EXPECT_EQ(backoffice.baseUrl().host(), QStringLiteral("127.0.0.1"));
}

}  // namespace
}  // namespace quenla::test
