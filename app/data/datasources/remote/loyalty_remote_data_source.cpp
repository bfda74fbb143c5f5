/*
 * Reads the bonus settings and discount tiers and redeems points. An operation first sends its
 * request and gets an outcome; if that holds an error, it is logged and rethrown as the exception
 * transportFailure builds from a table of texts. Otherwise remote::read gets the outcome together
 * with a lambda that checks the JSON type and builds the model. The lambdas share loyaltyBody but
 * judge an empty body differently: no programme for the settings, no tiers for the list, and an
 * error for a redemption.
 */
#include "data/datasources/remote/loyalty_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

namespace {

const QString kSettingsUnexpected = QStringLiteral("Unexpected error occurred while fetching bonus settings");
const QString kTiersUnexpected = QStringLiteral("Unexpected error occurred while fetching discount tiers");
const QString kRedeemUnexpected = QStringLiteral("Unexpected error occurred while redeeming points");

// The body as JSON; Undefined for an empty body, FormatException for one that is not JSON.
QJsonValue loyaltyBody(const ApiResponse& response) {
    // A body of blanks counts as empty as well. Callers test for Undefined to recognise an empty
    // answer; a Null value does not match that test and fails their type checks instead.
    if (response.body.trimmed().isEmpty()) return QJsonValue(QJsonValue::Undefined);
    const std::optional<QJsonValue> body = response.value();
    if (!body) throw FormatException(QStringLiteral("The loyalty answer is not JSON"));
    return *body;
}

// The "message" of an error answer's object body, in its text form; nothing without one.
std::optional<QJsonValue> loyaltyMessage(const ApiError& error) {
    const std::optional<QJsonValue> body = error.responseJson();
    if (!body || !body->isObject()) return std::nullopt;
    // The value is handed back in whatever JSON type it has, since redeemRefusal treats a list
    // differently from a single value. A null message counts as missing, so the caller keeps its
    // default text.
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    if (message.isNull() || message.isUndefined()) return std::nullopt;
    return message;
}

// A redemption's own refusals: 400 with the answer's words, 404 an unknown client.
std::exception_ptr redeemRefusal(const ApiError& error, const QString&) {
    if (error.status() == 400) {
        QString message = QStringLiteral("Invalid request");
        if (const std::optional<QJsonValue> value = loyaltyMessage(error)) {
            // Several messages become one line: parts "a" and "b" give "a; b". An empty list gives
            // an empty text, which replaces "Invalid request".
            if (value->isArray()) {
                QStringList parts;
                for (const QJsonValue& part : value->toArray()) parts << remote::jsonValueText(part);
                message = parts.join(QStringLiteral("; "));
            } else {
                message = remote::jsonValueText(*value);
            }
        }
        return std::make_exception_ptr(ValidationException(message));
    }
    if (error.status() == 404) return std::make_exception_ptr(NotFoundException(QStringLiteral("Client not found")));
    // A null pointer says that this function has no exception of its own for the status; only 400
    // and 404 get one here.
    return {};
}

}  // namespace

const FailureTexts& LoyaltyRemoteDataSourceImpl::failureTexts() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const FailureTexts texts = [] {
        FailureTexts t;
        t.timeout = QStringLiteral("Connection timeout");
        t.offline = QStringLiteral("No internet connection");
        t.lost = QStringLiteral("No internet connection");
        t.certificate = t.cancelled = t.tooLarge = QStringLiteral("Unknown error occurred");
        t.server = t.validation = t.unauthorized = QStringLiteral("%1");
        return t;
    }();
    return texts;
}

const FailureTexts& LoyaltyRemoteDataSourceImpl::redeemFailureTexts() {
    static const FailureTexts texts = [] {
        // Works on a copy of the shared table, so the refusal function applies to redemptions
        // only, while their texts for time-outs and lost connections stay the same as for the
        // other two operations.
        FailureTexts t = failureTexts();
        t.refusal = redeemRefusal;
        return t;
    }();
    return texts;
}

QCoro::Task<std::optional<BonusSettings>> LoyaltyRemoteDataSourceImpl::getBonusSettings() {
    ApiRequest request;
    request.path = QStringLiteral("/loyalty/settings");
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        // Tested before the failure is logged, because a 404 here is a normal state of the
        // institution: it leaves an info line and no exception.
        if (outcome.error->status() == 404) {
            _log.info(QStringLiteral("No bonus programme (404)"));
            co_return std::nullopt;
        }
        remote::logFailure(_log, QStringLiteral("Bonus settings"), *outcome.error, false);
        // rethrow_exception does not return, so the reading below runs only for an outcome without
        // an error.
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<std::optional<BonusSettings>>(
        _log, outcome, kSettingsUnexpected,
        [](const ApiResponse& response) -> std::optional<BonusSettings> {
            const QJsonValue body = loyaltyBody(response);
            if (body.isUndefined()) return std::nullopt;
            // The type check must come before toObject(), which turns a non-object into an empty
            // object; a list would then pass for a programme that is not set up instead of
            // throwing.
            if (!body.isObject())
                throw FormatException(QStringLiteral("Expected bonus settings but got ") + jsonTypeName(body));
            if (body.toObject().isEmpty()) return std::nullopt;
            return BonusSettings::fromJson(body.toObject());
        });
}

QCoro::Task<QList<DiscountTier>> LoyaltyRemoteDataSourceImpl::getDiscountTiers() {
    ApiRequest request;
    request.path = QStringLiteral("/loyalty/tiers");
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("Discount tiers"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<QList<DiscountTier>>(
        _log, outcome, kTiersUnexpected, [](const ApiResponse& response) {
            QJsonValue list = loyaltyBody(response);
            if (list.isUndefined()) return QList<DiscountTier>();
            // Both a bare list and an object with the list under "data" are accepted. An object
            // without "data" means no tiers, but {"data": null} is present and not a list, so it
            // throws below.
            if (list.isObject()) {
                const QJsonObject object = list.toObject();
                list = object.contains(QStringLiteral("data")) ? object.value(QStringLiteral("data"))
                                                               : QJsonValue(QJsonArray());
            }
            if (!list.isArray())
                throw FormatException(QStringLiteral("Expected a list of tiers but got ") + jsonTypeName(list));
            return parseListLenient<DiscountTier>(QStringLiteral("DiscountTier"), list.toArray(), &DiscountTier::fromJson)
                .second;
        });
}

QCoro::Task<RedeemPointsResponse> LoyaltyRemoteDataSourceImpl::redeemPoints(qint64 clientId, QString idempotencyKey,
                                                                            qint64 points, QString ticketUuid) {
    QJsonObject body;
    body.insert(QStringLiteral("clientId"), clientId);
    body.insert(QStringLiteral("points"), points);
    body.insert(QStringLiteral("ticketUuid"), ticketUuid);
    // A caller that repeats a redemption must pass the same key again, and a new redemption needs
    // a new key: with a used one the back office would return the earlier answer.
    body.insert(QStringLiteral("idempotencyKey"), idempotencyKey);
    const remote::Outcome outcome =
        co_await remote::post(_client, QStringLiteral("/loyalty/redeem"), QJsonValue(body));
    if (outcome.error) {
        const ApiError& error = *outcome.error;
        remote::logFailure(_log, QStringLiteral("Redeem points"), error, false);
        std::rethrow_exception(transportFailure(error, redeemFailureTexts()));
    }
    co_return remote::read<RedeemPointsResponse>(
        _log, outcome, kRedeemUnexpected, [](const ApiResponse& response) {
            const QJsonValue answer = loyaltyBody(response);
            // An empty body is refused here, unlike in the other two operations: Undefined is not
            // an object, so a success without content does not pass as a readable redemption.
            if (!answer.isObject())
                throw FormatException(QStringLiteral("Expected a redemption answer but got ") + jsonTypeName(answer));
            return RedeemPointsResponse::fromJson(answer.toObject());
        });
}

}  // namespace quenla
