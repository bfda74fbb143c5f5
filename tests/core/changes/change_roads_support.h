#pragma once

// The rig and the rows of the table of every change sent to the back office
// (change_roads_test.cpp): each area's rows live in a file of their own.

#include "core/errors/failed_request.h"
#include "core/localization/localization.h"
#include "core/network/change_routes.h"
#include "core/network/session_cut_off.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "tickets/repository/ticket_repository_test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>
#include <memory>

namespace quenla::test::changes {

inline const QString kToken = QStringLiteral("change-roads-test-token");
// The receive time-out of the till's links, on the rig's clock: that clock moves only to time out
// the one request a time-out case slows, so every other request waits as long as it needs.
inline constexpr int kTimeOutMs = 2000;

enum class Fault {
    error503,
    closedAfter,
    timedOut,
    accepted202,
    noContent204,
    notFoundHeld,
    // The connection closes before the request is handled: nothing was made.
    lostBefore,
    // Lost before it is handled, while another till makes one like it (the row's `alike`).
    likeThere,
    // Handled, its answer lost, and every read that would tell answered 404, lost or 503 while
    // the first attempt goes: only a copy the back office holds says "not made".
    readBack404,
    readBackLost,
    readBack503,
};

inline bool readBackFails(Fault fault) {
    return fault == Fault::readBack404 || fault == Fault::readBackLost || fault == Fault::readBack503;
}

inline const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::error503: return "503 after handling";
    case Fault::closedAfter: return "connection closed after handling";
    case Fault::timedOut: return "receive time-out after handling";
    case Fault::accepted202: return "202 without a body";
    case Fault::noContent204: return "204";
    case Fault::notFoundHeld: return "404 for what was held a moment ago";
    case Fault::lostBefore: return "connection closed before handling";
    case Fault::likeThere: return "lost before handling, one like it made by another till";
    case Fault::readBack404: return "lost after handling, its read-back answered 404";
    case Fault::readBackLost: return "lost after handling, its read-back lost";
    case Fault::readBack503: return "lost after handling, its read-back answered 503";
    }
    return "?";
}

// What the cashier is told of one attempt.
enum class Said { done, mayHaveBeenMade, failed };

inline const char* nameOf(Said said) {
    switch (said) {
    case Said::done: return "done";
    case Said::mayHaveBeenMade: return "may have been made";
    case Said::failed: return "failed";
    }
    return "?";
}

inline QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A request another till sends: "METHOD /path" under /pos-api, and its body.
struct OtherTill {
    QString method;
    QString path;
    QJsonValue body;
};

// A request as the back office answered it.
struct Answered {
    QString request;  // "METHOD path"
    int status = 0;   // 0: closed unanswered
};

// The demo back office with hooks, the till's link to it and the clock its time-outs run on.
class Rig : public RepoFixture {
public:
    using RepoFixture::boxes;
    using RepoFixture::local;
    using RepoFixture::network;
    void TestBody() override {}
    void start() {
        clock = std::make_unique<FakeClock>(QDateTime::currentDateTimeUtc());
        SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        patient = std::make_unique<Link>(settings(), local, *network, queue, &tokens);
    }
    void stop() {
        TearDown();
        clock.reset();
    }

    ApiSettings settings() const {
        ApiSettings s = settingsFor(backoffice.baseUrl());
        s.receiveTimeoutMs = kTimeOutMs;
        return s;
    }

    // The link an attempt goes through. One for every fault: the clock moves only for the
    // request a time-out case slows.
    Link& link(Fault) { return *patient; }

    // Makes the next request of the route meet `fault`; `other` is the request of another till
    // handled just before it (Fault::likeThere).
    void arm(Fault fault, const QString& method, const QString& pattern, const std::optional<OtherTill>& other = std::nullopt) {
        backoffice.hook("POST", "lose", QJsonObject{{"clear", true}});
        backoffice.hook("POST", "slow", QJsonObject{{"routes", QJsonArray{}}});
        backoffice.hook("POST", "refuse", QJsonObject{{"routes", QJsonArray{}}});
        const QJsonObject route{{"method", method}, {"path", pattern}, {"count", 1}};
        QJsonObject rule = route;
        _slowed.reset();
        switch (fault) {
        case Fault::error503:
            rule.insert("when", "error");
            rule.insert("status", 503);
            backoffice.hook("POST", "lose", rule);
            break;
        case Fault::closedAfter:
            rule.insert("when", "after");
            backoffice.hook("POST", "lose", rule);
            break;
        case Fault::timedOut:
            rule.insert("ms", 600000);
            backoffice.hook("POST", "slow", QJsonObject{{"routes", QJsonArray{rule}}});
            _slowed = std::make_pair(method, QRegularExpression(pattern));
            break;
        case Fault::accepted202:
        case Fault::noContent204:
            rule.insert("when", "bare");
            rule.insert("status", fault == Fault::accepted202 ? 202 : 204);
            backoffice.hook("POST", "lose", rule);
            break;
        case Fault::notFoundHeld:
            rule.insert("status", 404);
            rule.insert("body", QJsonObject{{"message", "Not found"}});
            backoffice.hook("POST", "refuse", QJsonObject{{"routes", QJsonArray{rule}}});
            break;
        case Fault::lostBefore:
        case Fault::likeThere:
            rule.insert("when", "before");
            if (fault == Fault::likeThere && other)
                rule.insert("also", QJsonObject{{"method", other->method}, {"path", other->path}, {"body", other->body}});
            backoffice.hook("POST", "lose", rule);
            break;
        case Fault::readBack404:
        case Fault::readBackLost:
        case Fault::readBack503:
            rule.insert("when", "after");
            backoffice.hook("POST", "lose", rule);
            break;
        }
        backoffice.hook("POST", "requests/clear");
    }

    // Every request of the read `readBy` ("METHOD /path/<id>") meets the read-back fault until
    // the rig is disarmed.
    // `skip`: reads of it that go first, before the change.
    void armReadBack(Fault fault, const QString& readBy, int skip = 0) {
        QStringList segments;
        for (const QString& segment : readBy.section(u' ', 1).split(u'/', Qt::SkipEmptyParts))
            segments << (segment.startsWith(u'<') ? QStringLiteral("[^/]+") : QRegularExpression::escape(segment));
        QJsonObject rule{{"method", readBy.section(u' ', 0, 0)}, {"path", QStringLiteral("^/%1$").arg(segments.join(u'/'))},
                         {"skip", skip}};
        if (fault == Fault::readBackLost) {
            rule.insert("when", "before");
            rule.insert("count", 1000);
            backoffice.hook("POST", "lose", rule);
        } else {
            rule.insert("status", fault == Fault::readBack404 ? 404 : 503);
            rule.insert("body", QJsonObject{{"message", fault == Fault::readBack404 ? "Not found" : "Unavailable"}});
            backoffice.hook("POST", "refuse", QJsonObject{{"routes", QJsonArray{rule}}});
        }
    }
    void disarm() { arm(Fault::error503, QStringLiteral("NONE"), QStringLiteral("^$")); }

    // Runs `act`; in a time-out case the clock moves past the receive time-out once the back
    // office holds the slowed request and the till waits for its answer, and only then.
    template <class Act>
    auto attempt(Act&& act) {
        QTimer watch;
        if (_slowed) {
            auto manager = std::make_shared<QNetworkAccessManager>();
            auto asking = std::make_shared<bool>(false);
            auto done = std::make_shared<bool>(false);
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [this, manager, asking, done] {
                if (*asking || *done) return;
                *asking = true;
                QNetworkReply* reply = manager->get(QNetworkRequest(backoffice.baseUrl().resolved(QUrl(QStringLiteral("/test-hooks/requests")))));
                QObject::connect(reply, &QNetworkReply::finished, [this, reply, asking, done] {
                    reply->deleteLater();
                    *asking = false;
                    if (*done) return;
                    bool held = false;
                    for (const QJsonValue& r : QJsonDocument::fromJson(reply->readAll()).object().value("requests").toArray())
                        held = held || (r.toObject().value("method").toString() == _slowed->first &&
                                        _slowed->second.match(r.toObject().value("path").toString()).hasMatch());
                    if (held && clock->timerDueIn(kTimeOutMs)) {
                        *done = true;
                        clock->advance(kTimeOutMs + 1);
                    }
                });
            });
            watch.start();
        }
        return act();
    }

    // The requests the back office answered since it was armed, as "METHOD path".
    QStringList answered() {
        QStringList seen;
        for (const Answered& a : answeredWith()) seen << a.request;
        return seen;
    }
    QList<Answered> answeredWith() {
        QList<Answered> seen;
        for (const QJsonValue& r : backoffice.hook("GET", "requests").value("requests").toArray())
            seen << Answered{r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString(),
                             r.toObject().value("status").toInt()};
        return seen;
    }

    std::unique_ptr<FakeClock> clock;
    BackofficeProcess backoffice;
    LoggedIn tokens{kToken, 1};
    std::unique_ptr<Link> patient;

private:
    std::optional<std::pair<QString, QRegularExpression>> _slowed;
};

// One change as the cashier makes it: `act` tries it (again, for a retry) and tells what the
// cashier is told; `made` counts how often the back office holds it, after `settle`.
struct Attempt {
    std::function<Said()> act;
    std::function<int()> made;
    // What runs before it is counted: the replay, for what the till kept for it.
    std::function<void()> settle;
    // One like it, as another till (or this till on another ticket) makes it: for a route whose
    // evidence is a read-back.
    std::optional<OtherTill> alike;
};

struct ChangeRow {
    const char* method;
    const char* path;     // as declared (changeRoutes)
    const char* pattern;  // the hook's pattern of the route as sent
    // What a 404 means: it names what the back office holds (a ticket, a staff shift), so it
    // may hide the change made; else it is a refusal and the row has no such case.
    bool namesHeld;
    // A fresh change of the route through the rig's link for the fault.
    std::function<Attempt(Rig&, Fault)> make;
    // The till reads nothing of the answer but its status: a 2xx without a body is done as it
    // stands, with no read-back.
    bool answerUnused = false;
};

// ---- what the cashier is told ----

inline Said saidOf(const Failure& failure) {
    return is<OutcomeUnknownFailure>(failure) ? Said::mayHaveBeenMade : Said::failed;
}

template <class T>
Said saidOf(const Got<Result<T>>& got) {
    if (got.error || !got.value) return Said::failed;
    return got.value->has_value() ? Said::done : saidOf(got.value->error());
}

// What the holder of a dialog or screen tells: the value, else its error, "may have been done" or
// another.
inline Said saidByHolder(bool done, const std::optional<QString>& error) {
    if (done) return Said::done;
    return error == translate(QStringLiteral("errors.outcomeUnknown")) ? Said::mayHaveBeenMade : Said::failed;
}

inline Said saidOfThrown(const std::exception_ptr& error) {
    if (!error) return Said::done;
    return failedRequestOf(error) == FailedRequest::mayHaveBeenMade ? Said::mayHaveBeenMade : Said::failed;
}

// A ticket the back office holds, made through the patient link.
inline TicketModel heldTicket(Rig& rig) {
    const auto created = run(rig.patient->remote.createTicket(std::nullopt, QStringLiteral("40"),
                                                              QStringLiteral("takeaway"), uuid(), uuid()));
    EXPECT_TRUE(created.value) << thrown(created.error).message.toStdString();
    return created.value.value_or(TicketModel{});
}

inline TicketModel readThere(Rig& rig, const QString& ticket) {
    const auto read = run(rig.patient->remote.getTicketById(ticket));
    return read.value.value_or(TicketModel{});
}

// The rows of each area.
QList<ChangeRow> moneyRows();
QList<ChangeRow> ticketRows();
QList<ChangeRow> otherRows();

}  // namespace quenla::test::changes
