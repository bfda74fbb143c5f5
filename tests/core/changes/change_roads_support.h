#pragma once

// The rig and the rows of the table of every change sent to the back office
// (change_roads_test.cpp): each area's rows live in a file of their own.

#include "core/errors/failed_request.h"
#include "core/network/change_routes.h"
#include "core/network/session_cut_off.h"
#include "support/backoffice_process.h"
#include "tickets/repository/ticket_repository_test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>
#include <memory>

namespace quenla::test::changes {

inline const QString kToken = QStringLiteral("change-roads-test-token");
// Short enough to wait out; a request slowed by the hook keeps silent far longer.
inline constexpr int kImpatientMs = 2000;

enum class Fault { error503, closedAfter, timedOut, accepted202, noContent204, notFoundHeld };

inline const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::error503: return "503 after handling";
    case Fault::closedAfter: return "connection closed after handling";
    case Fault::timedOut: return "receive time-out after handling";
    case Fault::accepted202: return "202 without a body";
    case Fault::noContent204: return "204";
    case Fault::notFoundHeld: return "404 for what was held a moment ago";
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

// The demo back office with hooks, and the till's links to it: a patient one and one whose
// receive time-out is short, each with its own ticket store.
class Rig : public RepoFixture {
public:
    using RepoFixture::boxes;
    using RepoFixture::local;
    using RepoFixture::network;
    void TestBody() override {}
    void start() {
        SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        patient = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
        ApiSettings short_ = settingsFor(backoffice.baseUrl());
        short_.receiveTimeoutMs = kImpatientMs;
        impatient = std::make_unique<Link>(short_, local, *network, queue, &tokens);
    }
    void stop() { TearDown(); }

    // The link an attempt goes through: the impatient one for a time-out.
    Link& link(Fault fault) { return fault == Fault::timedOut ? *impatient : *patient; }

    // Makes the next request of the route meet `fault`.
    void arm(Fault fault, const QString& method, const QString& pattern) {
        backoffice.hook("POST", "lose", QJsonObject{{"clear", true}});
        backoffice.hook("POST", "slow", QJsonObject{{"routes", QJsonArray{}}});
        backoffice.hook("POST", "refuse", QJsonObject{{"routes", QJsonArray{}}});
        const QJsonObject route{{"method", method}, {"path", pattern}, {"count", 1}};
        QJsonObject rule = route;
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
            rule.insert("ms", 60000);
            backoffice.hook("POST", "slow", QJsonObject{{"routes", QJsonArray{rule}}});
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
        }
        backoffice.hook("POST", "requests/clear");
    }
    void disarm() { arm(Fault::error503, QStringLiteral("NONE"), QStringLiteral("^$")); }

    // The requests the back office answered since it was armed, as "METHOD path".
    QStringList answered() {
        QStringList seen;
        for (const QJsonValue& r : backoffice.hook("GET", "requests").value("requests").toArray())
            seen << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        return seen;
    }

    BackofficeProcess backoffice;
    LoggedIn tokens{kToken, 1};
    std::unique_ptr<Link> patient;
    std::unique_ptr<Link> impatient;
};

// One change as the cashier makes it: `act` tries it (again, for a retry) and tells what the
// cashier is told; `made` counts how often the back office holds it, after `settle`.
struct Attempt {
    std::function<Said()> act;
    std::function<int()> made;
    // What runs before it is counted: the replay, for what the till kept for it.
    std::function<void()> settle;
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
