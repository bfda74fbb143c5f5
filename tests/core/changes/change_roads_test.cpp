// Every change the till sends to the back office, against the demo back office with its hooks:
// an answer that may hide the change made (503 after it was handled, the connection closed after
// it, a receive time-out after it, a 202 or 204 with no body, a 404 for what the back office
// held a moment ago) is never said failed, is read back by the change's own evidence, and the
// cashier's retry leaves it made once. A route declared later without its row fails here.
#include "core/changes/change_roads_support.h"
#include "support/test_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <cctype>
#include <string>
#include <vector>

using namespace quenla;
using namespace quenla::test;
using namespace quenla::test::changes;

namespace {

const QList<ChangeRow>& rows() {
    static const QList<ChangeRow> table = moneyRows() + ticketRows() + otherRows();
    return table;
}

const ChangeRow* rowOf(const ChangeRoute& route) {
    for (const ChangeRow& row : rows())
        if (route.method == row.method && route.path == QLatin1String(row.path)) return &row;
    return nullptr;
}

// ---- the table ----

// The read that tells, as a pattern of "METHOD path" as the back office records it.
QRegularExpression readPattern(const QString& readBy) {
    QStringList segments;
    for (const QString& segment : readBy.section(u' ', 1).split(u'/', Qt::SkipEmptyParts))
        segments << (segment.startsWith(u'<') ? QStringLiteral("[^/]+") : QRegularExpression::escape(segment));
    return QRegularExpression(QStringLiteral("^%1 /%2$").arg(readBy.section(u' ', 0, 0), segments.join(u'/')));
}

bool isTwoHundred(int status) { return status >= 200 && status < 300; }

// Qt sends a DELETE or PUT again by itself when its connection closed unanswered.
bool transportRepeats(const QString& method) { return method == u"DELETE" || method == u"PUT"; }

const Fault kFaults[] = {Fault::error503,     Fault::closedAfter,  Fault::timedOut,    Fault::accepted202,
                         Fault::noContent204, Fault::notFoundHeld, Fault::lostBefore,  Fault::likeThere,
                         Fault::readBack404,  Fault::readBackLost, Fault::readBack503};

void walk(const ChangeRow& row) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(row.method), QString::fromLatin1(row.path)).toStdString());
    Rig rig;
    rig.start();
    const ChangeRoute* route = changeRouteOf(row.method, QString::fromLatin1(row.path));
    ASSERT_TRUE(route) << "not a declared route";
    const QString method = QString::fromLatin1(row.method);
    const bool readsBack = route->evidence == Evidence::readBack || route->evidence == Evidence::alike;
    const QRegularExpression sent(QStringLiteral("^%1 %2").arg(method, QString::fromLatin1(row.pattern).mid(1)));
    const QRegularExpression readBy = readPattern(route->readBy);
    // Reads of that route the change makes before it goes (a certificate's balance, a ticket's
    // tips), learnt from the case of an answer lost after handling: the read-back faults start
    // after them.
    int readsBeforeSend = 0;
    for (const Fault fault : kFaults) {
        if (fault == Fault::notFoundHeld && !row.namesHeld) continue;
        if ((fault == Fault::likeThere || readBackFails(fault)) && !readsBack) continue;
        SCOPED_TRACE(nameOf(fault));
        rig.disarm();
        Attempt attempt = row.make(rig, fault);
        if (fault == Fault::likeThere && !attempt.alike) {
            ADD_FAILURE() << "no change like it by another till: a read-back that takes one for this one goes unseen";
            continue;
        }
        rig.arm(fault, method, QString::fromLatin1(row.pattern), attempt.alike);
        if (readBackFails(fault)) rig.armReadBack(fault, route->readBy, readsBeforeSend);
        const Said first = rig.attempt(attempt.act);
        const QList<Answered> seen = rig.answeredWith();
        QList<Answered> sends;
        for (const Answered& a : seen)
            if (sent.match(a.request).hasMatch()) sends << a;
        if (fault == Fault::closedAfter) {
            for (const Answered& a : seen) {
                if (sent.match(a.request).hasMatch()) break;
                if (readBy.match(a.request).hasMatch()) ++readsBeforeSend;
            }
        }
        if (readBackFails(fault)) {
            EXPECT_FALSE(sends.isEmpty()) << "the change never went: " << nameOf(fault);
        }
        const bool readBackSeen = std::any_of(seen.cbegin(), seen.cend(), [&](const Answered& a) { return readBy.match(a.request).hasMatch(); });
        const QString log = [&] {
            QStringList lines;
            for (const Answered& a : seen) lines << QStringLiteral("%1 %2").arg(a.request).arg(a.status);
            return lines.join(QStringLiteral(", "));
        }();
        if (fault == Fault::likeThere) {
            // Another till's change is never read back as this one: done only when this till's
            // own request was handled there, once (by the replay, for what it kept).
            EXPECT_TRUE(readBackSeen || sends.size() >= 2) << "not read back: " << log.toStdString();
            qsizetype own = std::count_if(sends.cbegin(), sends.cend(), [](const Answered& a) { return isTwoHundred(a.status); });
            rig.disarm();
            if (attempt.settle) attempt.settle();
            for (const Answered& a : rig.answeredWith()) own += sent.match(a.request).hasMatch() && isTwoHundred(a.status) ? 1 : 0;
            EXPECT_LE(own, 1) << log.toStdString();
            EXPECT_TRUE(first != Said::done || own == 1) << "said done on another till's change: " << log.toStdString();
            continue;
        }
        EXPECT_NE(first, Said::failed) << "said " << nameOf(first) << ": " << log.toStdString();
        if (readBackFails(fault)) {
            // Made there, and nothing read could tell: never "not made", never sent blind again.
            EXPECT_LE(std::count_if(sends.cbegin(), sends.cend(), [](const Answered& a) { return isTwoHundred(a.status) || a.status == 0; }),
                      transportRepeats(method) ? 2 : 1)
                << "sent again blind: " << log.toStdString();
        }
        const bool bare = fault == Fault::accepted202 || fault == Fault::noContent204;
        // A later send the back office answered: the transport's own repeat of a DELETE or PUT.
        const bool answeredLater = transportRepeats(method) && sends.size() >= 2 && isTwoHundred(sends.last().status);
        if (bare && first == Said::done && sends.size() == 1) {
            // An answer without its body is done as it stands only where the till reads nothing of it.
            EXPECT_TRUE(row.answerUnused || readBackSeen) << "done on an empty answer it reads, not read back: " << log.toStdString();
        } else if (readsBack) {
            EXPECT_TRUE(readBackSeen || answeredLater) << "not read back by " << route->readBy.toStdString() << ": " << log.toStdString();
        } else {
            EXPECT_GE(sends.size(), 2) << "not read back by a repeat: " << log.toStdString();
        }
        rig.disarm();
        // The cashier tries again later: long enough for a ticket the back office does not show
        // to count as not there.
        rig.clock->advance(TicketThereReader::kAbsentForMs + 1000);
        if (first != Said::done) {
            // A retry after "may have been made" goes as the cashier's own: done, where the first
            // is told by its evidence; where only one like it shows, it is answered as a change
            // of its own (a status set again, or refused as set already) or told "may have been
            // made" again, never made twice.
            const Said retry = attempt.act();
            if (route->evidence != Evidence::alike) {
                EXPECT_EQ(retry, Said::done) << "the retry said " << nameOf(retry);
            }
        }
        if (attempt.settle) attempt.settle();
        EXPECT_EQ(attempt.made(), 1);
    }
    rig.stop();
}

// One case per row, so that the entries can share the rows out.
class ChangeRoadsByRow : public ::testing::TestWithParam<qsizetype> {};

TEST_P(ChangeRoadsByRow, AnAnswerThatMayHideTheChangeMadeIsReadBackAndMadeOnce) {
    walk(rows().at(GetParam()));
}

std::vector<qsizetype> walkedRows() {
    std::vector<qsizetype> walked;
    for (qsizetype i = 0; i < rows().size(); ++i) {
        const ChangeRoute* route = changeRouteOf(rows().at(i).method, QString::fromLatin1(rows().at(i).path));
        if (!route || route->evidence != Evidence::query) walked.push_back(i);
    }
    return walked;
}

std::string rowName(const ::testing::TestParamInfo<qsizetype>& info) {
    const ChangeRow& row = rows().at(info.param);
    std::string name = std::string(row.method) + '_' + row.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + '_' + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(EachRow, ChangeRoadsByRow, ::testing::ValuesIn(walkedRows()), rowName);

// A change route declared without its row here, or a row of no declared route, fails.
TEST(ChangeRoads, EveryDeclaredChangeHasItsRow) {
    QStringList missing;
    for (const ChangeRoute& route : changeRoutes())
        if (route.evidence != Evidence::query && route.evidence != Evidence::none && !rowOf(route))
            missing << QString::fromLatin1(route.method) + u' ' + route.path;
    EXPECT_TRUE(missing.isEmpty()) << "no row: " << missing.join(", ").toStdString();
    for (const ChangeRow& row : rows()) EXPECT_TRUE(changeRouteOf(row.method, QString::fromLatin1(row.path))) << row.path;
}

// The declared routes are the routes docs/backoffice-routes.md lists other than GET: one list.
TEST(ChangeRoads, TheDeclaredRoutesAreThePublishedOnes) {
    QFile file(sourceDir() + QStringLiteral("/docs/backoffice-routes.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRegularExpression row(QStringLiteral("^\\| (POST|PUT|PATCH|DELETE) \\| `([^`]+)` \\|"));
    QSet<QString> published;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch()) published.insert(m.captured(1) + u' ' + m.captured(2));
    }
    QSet<QString> declared;
    for (const ChangeRoute& route : changeRoutes()) declared.insert(QString::fromLatin1(route.method) + u' ' + route.path);
    EXPECT_EQ(declared - published, QSet<QString>{}) << "declared, not published";
    EXPECT_EQ(published - declared, QSet<QString>{}) << "published, not declared";
}

// A change by a route nobody declared is never sent.
TEST(ChangeRoads, AnUndeclaredChangeIsRefusedBeforeItGoes) {
    ScriptedHttpServer server;
    ApiClient client(settingsFor(server.baseUrl()));
    const struct {
        const char* method;
        const char* path;
        bool sent;
    } cases[] = {{"POST", "/tickets/abc/guests", true},    {"POST", "/tickets/abc/wipe", false},
                 {"DELETE", "/tickets/abc", false},         {"PATCH", "/pos/qr-orders/x/accept", true},
                 {"GET", "/anything/at/all", true},         {"POST", "/accounts/transactions/1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ' ' + c.path);
        server.enqueue(ScriptedReply::json(200, QJsonObject{}));
        ApiRequest request;
        request.method = c.method;
        request.path = QString::fromLatin1(c.path);
        const auto got = run(client.send(request));
        if (c.sent) {
            EXPECT_FALSE(got.error) << thrown(got.error).message.toStdString();
        } else {
            EXPECT_EQ(thrown(got.error).type, QStringLiteral("StateError"));
        }
    }
    EXPECT_EQ(server.requests().size(), 3);
}

}  // namespace
