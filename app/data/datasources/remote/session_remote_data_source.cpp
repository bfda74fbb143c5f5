/*
 * Sends the register's shift and report requests to the back office and turns the answers into
 * model objects. Most operations post a body, rethrow a transport error through a table of failure
 * texts, and leave the rest to remote::read with a small parser. The Z report and the pending sync
 * instead wrap their single POST in a Change for sendChange, so a lost answer can be settled by
 * sending again. The offline state turns its failures into the unknown state. Opening has its own
 * refusal rules, which fall back on the shared ones, and a sales report that arrives as a list of
 * shifts is filtered on this side.
 */
#include "data/datasources/remote/session_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "core/utils/money_input.h"
#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

namespace quenla {

namespace {

const QString kUnknownError = QStringLiteral("UNKNOWN_ERROR");

// Year, month and day joined by hyphens, with month and day padded to two digits: 7 March 2024
// gives "2024-03-07".
QString dayText(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The answer's body when it is a JSON object.
std::optional<QJsonObject> errorBody(const ApiError& error) {
    // A missing body, a list and a bare value all count as none, so the callers fall back to other
    // sources of text.
    const auto body = error.responseJson();
    if (!body || !body->isObject()) return std::nullopt;
    return body->toObject();
}

// The text the mapping puts behind its codes.
QString errorMessage(const ApiError& error) {
    // The server's own words come first, then the client's message, then the constant, so the text
    // put behind a code is never empty.
    if (const auto body = errorBody(error)) {
        const QString text = serverErrorText(*body);
        if (!text.isEmpty()) return text;
    }
    return error.message().isEmpty() ? kUnknownError : error.message();
}

// The open shift that an "already open" answer carries under "shift" or "data"."shift".
std::optional<Shift> openShiftOf(const std::optional<QJsonObject>& body) {
    if (!body) return std::nullopt;
    QJsonValue shift = body->value(QStringLiteral("shift"));
    // toObject() on anything but an object gives an empty object, so a missing or odd "data"
    // simply ends as "no shift" at the next check.
    if (!shift.isObject()) shift = body->value(QStringLiteral("data")).toObject().value(QStringLiteral("shift"));
    if (!shift.isObject()) return std::nullopt;
    // The shift is an extra to the refusal. One that cannot be read is dropped, so the caller
    // still learns that a shift is already open instead of getting a parse error.
    try {
        return Shift::fromJson(shift.toObject());
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

// Both open and reuse answers are read here. The shift data may sit under "data" or be the body
// itself: {"data": {"id": 7}} and {"id": 7} both hand {"id": 7} to the parser. A null "data"
// counts as absent. The current time comes from appClock(), not from the system clock directly.
ShiftOpenResponse readOpenAnswer(const ApiResponse& response) {
    const QJsonValue body = response.json();
    QJsonValue data = body;
    if (body.isObject()) {
        const QJsonValue inner = body.toObject().value(QStringLiteral("data"));
        if (!inner.isUndefined() && !inner.isNull()) data = inner;
    }
    return ShiftOpenResponse::fromJson(asJsonMap(data), appClock().now());
}

// The answer body as JSON, or a FormatException when it is empty or not JSON.
QJsonValue requireJson(const ApiResponse& response) {
    // For answers that must carry data. closeShift calls response.json() without this check,
    // because there a body that is not JSON is accepted.
    const QJsonValue body = response.json();
    if (body.isUndefined()) throw FormatException(QStringLiteral("The answer has no JSON body"));
    return body;
}

}  // namespace

QString serverErrorText(const QJsonObject& body) {
    const QString text = remote::messageText(body.value(QStringLiteral("message")));
    if (!text.isEmpty()) return text;
    return remote::jsonValueText(body.value(QStringLiteral("error")));
}

namespace {

// The session's words for a refusal, read from the answer's message.
std::exception_ptr sessionRefusal(const ApiError& error, const QString&) {
    // An error without a status counts as 0, which matches none of the codes below and ends in the
    // last line as "SERVER_ERROR: ...".
    const int code = error.status().value_or(0);
    const QString m = errorMessage(error);
    const QString lower = m.toLower();
    if (code == 401) return std::make_exception_ptr(UnauthorizedException(QStringLiteral("UNAUTHORIZED")));
    if (code == 403) {
        // One status covers several refusals, so the wording decides. The comparison uses the
        // lowercase copy while the message keeps the server's spelling: "Shift Not Opened" becomes
        // "SHIFT_NOT_OPEN: Shift Not Opened". Any other 403 counts as a missing permission.
        if (lower.contains(QStringLiteral("already opened")))
            return std::make_exception_ptr(ServerException(QStringLiteral("SHIFT_ALREADY_OPEN"), 403));
        if (lower.contains(QStringLiteral("not opened")))
            return std::make_exception_ptr(ServerException(QStringLiteral("SHIFT_NOT_OPEN: ") + m, 403));
        return std::make_exception_ptr(ServerException(QStringLiteral("PERMISSION_DENIED: ") + m, 403));
    }
    if (code == 404) return std::make_exception_ptr(ServerException(QStringLiteral("RESOURCE_NOT_FOUND"), 404));
    if (code == 409) return std::make_exception_ptr(ServerException(QStringLiteral("SHIFT_CONFLICT: ") + m, 409));
    if (code == 422) return std::make_exception_ptr(ValidationException(QStringLiteral("VALIDATION_ERROR: ") + m));
    if (code == 500) return std::make_exception_ptr(ServerException(QStringLiteral("SERVER_ERROR_500"), 500));
    // 500 has been handled above, so a 503 ends here and keeps its own number in the exception.
    // Codes without a rule, such as 400, fall through to the general line.
    if (code >= 501) return std::make_exception_ptr(ServerException(QStringLiteral("SERVER_UNAVAILABLE"), code));
    return std::make_exception_ptr(ServerException(QStringLiteral("SERVER_ERROR: ") + m, code));
}

// Returns a fresh table on each call, so openFailureTexts can change its copy without touching the
// one that the other operations share.
FailureTexts sessionTexts() {
    FailureTexts texts;
    texts.timeout = QStringLiteral("REQUEST_TIMEOUT");
    texts.offline = QStringLiteral("NETWORK_ERROR");
    texts.lost = QStringLiteral("NETWORK_ERROR: the answer was lost");
    texts.certificate = QStringLiteral("SSL_ERROR");
    texts.cancelled = QStringLiteral("REQUEST_CANCELLED");
    texts.tooLarge = QStringLiteral("ANSWER_TOO_LARGE");
    texts.refusal = sessionRefusal;
    return texts;
}

// The opening's own rules for 403 and 409, then the session's.
std::exception_ptr openRefusal(const ApiError& error, const QString& detail) {
    const int status = error.status().value_or(0);
    QString t;
    const std::optional<QJsonObject> body = errorBody(error);
    // Only "message" is read here, without the fallbacks of errorMessage, so the text can be
    // empty; it then matches none of the phrases below.
    if (body) t = remote::jsonValueText(body->value(QStringLiteral("message")));
    const QString l = t.toLower();

    // This has to come before the hand-over to sessionRefusal, which would turn the same 403 into
    // a plain "SHIFT_ALREADY_OPEN" without the shift.
    if (status == 403 && l.contains(QStringLiteral("shift already opened")))
        return std::make_exception_ptr(ShiftAlreadyOpenWithShift(QStringLiteral("Shift is already open"), openShiftOf(body)));
    // From here on the status is 409. All others, including a 403 with different wording, follow
    // the shared rules.
    if (status != 409) return sessionRefusal(error, detail);

    // The first phrase found decides. A shift open on the tax server gets its own exception type,
    // so that callers can tell it from a shift open in the back office, which is reported by the
    // next rule together with the shift if the answer named one.
    if (l.contains(QStringLiteral("already open on the tax server")))
        return std::make_exception_ptr(FiscalShiftConflictException(t));
    if (l.contains(QStringLiteral("already opened")))
        return std::make_exception_ptr(ShiftAlreadyOpenWithShift(t, openShiftOf(body)));
    if (l.contains(QStringLiteral("not open on the tax server")))
        return std::make_exception_ptr(ServerException(QStringLiteral("FISCAL_SHIFT_NOT_OPEN: ") + t, 409));
    if (l.contains(QStringLiteral("not verified yet")))
        return std::make_exception_ptr(ServerException(QStringLiteral("FISCAL_SHIFT_UNVERIFIED: ") + t, 409));
    // A 409 with unknown wording is still reported as a refused opening, not as the shared
    // "SHIFT_CONFLICT".
    return std::make_exception_ptr(ServerException(QStringLiteral("SHIFT_OPEN_REFUSED: ") + t, 409));
}

}  // namespace

const FailureTexts& SessionRemoteDataSourceImpl::failureTexts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static const FailureTexts texts = sessionTexts();
    return texts;
}

const FailureTexts& SessionRemoteDataSourceImpl::openFailureTexts() {
    // Takes the shared texts and replaces only the refusal function: a timeout or a lost
    // connection while opening reads the same as in any other operation.
    static const FailureTexts texts = [] {
        FailureTexts open = sessionTexts();
        open.refusal = openRefusal;
        return open;
    }();
    return texts;
}

bool SessionRemoteDataSourceImpl::isZReportAlreadyRegistered(const ApiError& error) {
    // Only an error that comes with a server answer can say this. A timeout or a lost connection
    // must not pass for a filed report, so those kinds leave here.
    if (error.kind() != ApiError::Kind::badResponse) return false;
    const auto body = errorBody(error);
    if (!body) return false;
    const QString text = serverErrorText(*body);
    // Any one of the three wordings is enough. Unlike the refusal rules above, this comparison
    // respects case, so the phrases must appear exactly as written.
    return text.contains(QStringLiteral("ZRepAlreadyRegistered")) ||
           text.contains(QStringLiteral("вже зареєстрований")) || text.contains(QStringLiteral("already registered"));
}

QJsonObject SessionRemoteDataSourceImpl::openShiftBody(double startSum, const QList<qint64>& legalEntityIds,
                                                       const std::optional<QString>& comment,
                                                       const std::optional<QList<FiscalShiftEntityData>>& fiscalData) {
    QJsonArray entities;
    // An empty list counts the same as none and falls back to the plain ids.
    if (fiscalData && !fiscalData->isEmpty()) {
        for (const FiscalShiftEntityData& entry : *fiscalData) {
            // Each entity has its own amount, entered as text; one that MoneyInput cannot read is
            // sent as 0.
            entities.append(QJsonObject{{QStringLiteral("legal_entity_id"), entry.legalEntity.id},
                                        {QStringLiteral("amount"), MoneyInput::parse(entry.amount).value_or(0.0)}});
        }
    } else {
        // The sum is repeated, not divided: ids 3 and 5 with a start sum of 100 give two entries
        // of 100 each, while the top-level "amount" stays 100.
        for (qint64 id : legalEntityIds)
            entities.append(QJsonObject{{QStringLiteral("legal_entity_id"), id}, {QStringLiteral("amount"), startSum}});
    }
    QJsonObject body{{QStringLiteral("amount"), startSum}, {QStringLiteral("legalEntitiesData"), entities}};
    // An absent or empty comment leaves the key out altogether, whereas closeShift sends it every
    // time.
    if (comment && !comment->isEmpty()) body.insert(QStringLiteral("comment"), *comment);
    return body;
}

QJsonObject SessionRemoteDataSourceImpl::salesReportBody(const QDateTime& periodEnd, const QDateTime& periodStart,
                                                         std::optional<qint64> cashRegisterId) {
    // 24 * 3600 seconds is one day. A period within 10 May asks for 2024-05-09 to 2024-05-11 if
    // the year is 2024. The extra rows this can bring in are removed by pickShiftsForReport when
    // the answer is a list.
    QJsonObject body{{QStringLiteral("startDate"), dayText(periodStart.addSecs(-24 * 3600).date())},
                     {QStringLiteral("endDate"), dayText(periodEnd.addSecs(24 * 3600).date())}};
    if (cashRegisterId) body.insert(QStringLiteral("cashRegisterId"), *cashRegisterId);
    return body;
}

QCoro::Task<ShiftOpenResponse> SessionRemoteDataSourceImpl::openShift(
    double startSum, QList<qint64> legalEntityIds, std::optional<QString> comment,
    std::optional<QList<FiscalShiftEntityData>> fiscalData) {
    // The parameters are taken by value, so they belong to the coroutine and outlive the caller's
    // own variables while the request is under way.
    const QJsonObject body = openShiftBody(startSum, legalEntityIds, comment, fiscalData);
    _log.info(QStringLiteral("Opening shift with %1 legal entities").arg(body.value(QStringLiteral("legalEntitiesData")).toArray().size()));
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/open"), QJsonValue(body));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Open shift"), *outcome.error, true);
        // The one operation that uses the opening's table; this is where a 409 becomes one of the
        // opening's own exceptions.
        std::rethrow_exception(transportFailure(*outcome.error, openFailureTexts()));
    }
    co_return remote::read<ShiftOpenResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while opening shift"),
        [](const ApiResponse& response) { return readOpenAnswer(response); });
}

QCoro::Task<ShiftOpenResponse> SessionRemoteDataSourceImpl::reuseFiscalShift(double amount, std::optional<QString> comment) {
    QJsonObject body{{QStringLiteral("amount"), amount}};
    if (comment && !comment->isEmpty()) body.insert(QStringLiteral("comment"), *comment);
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/reuse-fiscal"), QJsonValue(body));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Reuse fiscal shift"), *outcome.error, false);
        // With the shared table a 409 arrives here as "SHIFT_CONFLICT: ...", not as one of the
        // opening's exceptions.
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<ShiftOpenResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while reusing fiscal shift"),
        [](const ApiResponse& response) { return readOpenAnswer(response); });
}

QCoro::Task<ShiftCloseResponse> SessionRemoteDataSourceImpl::closeShift(double endSum, bool closeStaffShift,
                                                                        std::optional<QString> comment) {
    // The comment key is always present; without a comment it holds an empty text.
    const QJsonObject body{{QStringLiteral("amount"), endSum},
                           {QStringLiteral("closeStaffShift"), closeStaffShift},
                           {QStringLiteral("comment"), comment.value_or(QString())}};
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/close"), QJsonValue(body));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Close shift"), *outcome.error, true);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<ShiftCloseResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while closing shift"),
        [](const ApiResponse& response) {
            // A body that is not JSON counts as text: no shift.
            return ShiftCloseResponse::fromBody(response.json());
        });
}

// Runs the filing through sendChange with two functions: one that sends, and one that settles an
// attempt whose result is unclear. Both hold `this`, so the data source must stay alive until the
// task is done.
QCoro::Task<FiscalResponse> SessionRemoteDataSourceImpl::sendZReport() {
    // Filed twice is refused as "already registered": the repeat tells, and after an answer that
    // may hide it filed, that Z report is this one.
    const std::function<QCoro::Task<FiscalResponse>()> send = [this] { return postZReport(); };
    const std::function<QCoro::Task<std::optional<FiscalResponse>>()> filedThere =
        [send]() -> QCoro::Task<std::optional<FiscalResponse>> {
        // Here "already registered" means that the earlier attempt went through, so it is reported
        // as an ordinary success with the flag cleared. If the repeat itself files the report, the
        // answer passes unchanged. The plain `send` keeps the flag, so a report filed before this
        // call is still told apart.
        FiscalResponse answer = co_await send();
        if (answer.alreadyRegistered) answer = FiscalResponse{true, QStringLiteral("Z-report sent successfully"), false};
        co_return answer;
    };
    Change<FiscalResponse> change{QStringLiteral("Z report"), send, filedThere};
    co_return co_await sendChange(std::move(change), _log);
}

// A single attempt, used for the first send and for the repeat. The refusal "already registered"
// becomes a successful result with its last field true, because sendZReport needs to see it as a
// value, not as an exception.
QCoro::Task<FiscalResponse> SessionRemoteDataSourceImpl::postZReport() {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/reports/z-report"), std::nullopt);
    if (outcome.error) {
        if (isZReportAlreadyRegistered(*outcome.error)) {
            _log.info(QStringLiteral("Z-report already registered for this shift"));
            co_return FiscalResponse{true, QStringLiteral("Z-report already registered for this shift"), true};
        }
        remote::logFailure(_log, QStringLiteral("Z-report"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    // The answer's content is not looked at; the message is set here.
    co_return remote::read<FiscalResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while sending Z-report"),
        [](const ApiResponse&) { return FiscalResponse{true, QStringLiteral("Z-report sent successfully"), false}; });
}

QCoro::Task<PendingFiscalCountResponse> SessionRemoteDataSourceImpl::getPendingFiscalCount() {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/pending-fiscal-count"), std::nullopt);
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Pending fiscal count"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    // The count must come from the answer, so an answer without JSON is an error here and not a
    // count of zero.
    co_return remote::read<PendingFiscalCountResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while getting pending count"),
        [](const ApiResponse& response) { return PendingFiscalCountResponse::fromJson(asJsonMap(requireJson(response))); });
}

QCoro::Task<FiscalSyncResponse> SessionRemoteDataSourceImpl::syncPendingFiscalShifts() {
    // Sent again, it sends what still waits: the repeat tells what is left.
    const std::function<QCoro::Task<FiscalSyncResponse>()> send = [this] { return postSyncPending(); };
    // No separate check is given, unlike in sendZReport: the answer to a repeat is as good as the
    // first one, so the same function serves both purposes.
    Change<FiscalSyncResponse> change = repeatedChange(QStringLiteral("Pending fiscal shifts sync"), send);
    co_return co_await sendChange(std::move(change), _log);
}

// One attempt, without any repeating; syncPendingFiscalShifts is the method that decides on that
// through sendChange.
QCoro::Task<FiscalSyncResponse> SessionRemoteDataSourceImpl::postSyncPending() {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/sync-pending-fiscal"), std::nullopt);
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Sync pending fiscal shifts"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<FiscalSyncResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while syncing fiscal shifts"),
        [](const ApiResponse& response) { return FiscalSyncResponse::fromJson(asJsonMap(requireJson(response))); });
}

// Each way to fail ends in FiscalOfflineState::unknown(), so callers need no error handling for
// what is only extra information about the register.
QCoro::Task<FiscalOfflineState> SessionRemoteDataSourceImpl::getFiscalOffline() {
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/shifts/prro-oflajn"), std::nullopt);
    const QString warning = QStringLiteral("стан офлайну ПРРО не отримано - ");
    if (outcome.error) {
        _log.warning(warning + outcome.error->toString());
        co_return FiscalOfflineState::unknown();
    }
    if (outcome.other) {
        _log.warning(warning + describeError(outcome.other));
        co_return FiscalOfflineState::unknown();
    }
    // The response is read only after both error fields have been ruled out.
    const ApiResponse& response = *outcome.response;
    if (response.status != 200 && response.status != 201) co_return FiscalOfflineState::unknown();
    const QJsonValue body = response.json();
    if (!body.isObject()) co_return FiscalOfflineState::unknown();
    // An object with unexpected fields is logged and then leaves through the last co_return, like
    // the other failures.
    try {
        co_return FiscalOfflineState::fromJson(body.toObject());
    } catch (const std::exception& e) {
        _log.warning(warning + errorText(e));
    }
    co_return FiscalOfflineState::unknown();
}

// The register id goes to the server and is checked again on the rows; the shift id is used on
// this side only. Both checks apply to answers that are lists of shifts, since a finished report
// has no rows to pick from.
QCoro::Task<SalesReport> SessionRemoteDataSourceImpl::getSalesReport(QDateTime periodEnd, QDateTime periodStart,
                                                                    std::optional<qint64> cashRegisterId,
                                                                    std::optional<qint64> shiftId) {
    const QJsonObject body = salesReportBody(periodEnd, periodStart, cashRegisterId);
    const remote::Outcome outcome = co_await remote::post(_client, QStringLiteral("/reports/sales-report"), QJsonValue(body));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Sales report"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<SalesReport>(
        _log, outcome, QStringLiteral("Unexpected error occurred while fetching sales report"), [&](const ApiResponse& response) {
            // Captures by reference are fine because remote::read is not awaited: the parser has
            // run before this coroutine's variables go away.
            const auto fromRows = [&](const QJsonArray& list) {
                const QList<ShiftSalesSummary> rows = parseListStrict<ShiftSalesSummary>(
                    QStringLiteral("shift summary"), list, &ShiftSalesSummary::fromJson);
                return SalesReport::fromShiftSummaries(
                    pickShiftsForReport(rows, periodEnd, periodStart, cashRegisterId, shiftId));
            };
            const QJsonValue json = requireJson(response);
            // Three forms are accepted: a bare list of shifts, an object with the list or the
            // report under "data", and an object that is the report itself. Lists are filtered and
            // summed up, a report is read as it is.
            if (json.isArray()) return fromRows(json.toArray());
            const QJsonObject object = asJsonMap(json);
            const QJsonValue data = object.value(QStringLiteral("data"));
            const QJsonValue content = data.isUndefined() || data.isNull() ? QJsonValue(object) : data;
            if (content.isArray()) return fromRows(content.toArray());
            return SalesReport::fromJson(asJsonMap(content));
        });
}

QList<ShiftSalesSummary> pickShiftsForReport(const QList<ShiftSalesSummary>& rows, const QDateTime& periodEnd,
                                                  const QDateTime& periodStart, std::optional<qint64> cashRegisterId,
                                                  std::optional<qint64> shiftId) {
    // The period is widened to whole local days, both ends included. From 10 May 14:00 to 11 May
    // 09:00, a shift opened on 10 May at 08:00 or on 11 May at 22:00 is kept, and one opened on 12
    // May at 00:00 is not.
    const QDateTime from(periodStart.toLocalTime().date(), QTime(0, 0, 0, 0));
    const QDateTime to(periodEnd.toLocalTime().date(), QTime(23, 59, 59, 999));
    QList<ShiftSalesSummary> kept;
    for (const ShiftSalesSummary& row : rows) {
        // A row that does not name its register cannot be ruled out, so it stays.
        if (cashRegisterId && row.cashRegisterId && *row.cashRegisterId != *cashRegisterId) continue;
        // A given shift id replaces the period test: that shift is kept even if it was opened days
        // before the period. Without an id, a row that has no opening time is kept as well.
        if (shiftId) {
            if (row.shiftId != *shiftId) continue;
        } else if (row.openedAt) {
            const QDateTime opened = row.openedAt->toLocalTime();
            if (opened < from || opened > to) continue;
        }
        kept.append(row);
    }
    return kept;
}

}  // namespace quenla
