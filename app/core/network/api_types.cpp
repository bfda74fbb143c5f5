/*
 * Implements the request, answer and error values that pass between the transport and its callers,
 * and maps a failed request onto typed exceptions. An answer is parsed from its bytes on demand,
 * unless its value was already left in `read`. For a failure, fateOf settles whether the request
 * was unsent, unanswered or answered, and answerMessage draws the wording from the error body.
 * transportFailure joins both with the caller's texts and attaches the fate to the exception it
 * returns.
 */
#include "core/network/api_types.h"

#include "core/utils/clock.h"
#include "core/utils/outside_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace quenla {

namespace {

// `value` with every text in it cut to the bound of words from outside.
QJsonValue withBoundedTexts(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return boundedText(value.toString());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(withBoundedTexts(item));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        // Keys are cut as well; two keys that become equal by the cut end as one entry, with the
        // value inserted last.
        for (auto it = object.begin(); it != object.end(); ++it) out.insert(boundedText(it.key()), withBoundedTexts(it.value()));
        return out;
    }
    default: return value;
    }
}

}  // namespace

// Gives nothing when no text was too long, so the caller keeps the value it has. With a limit of
// 5, ["abc","abcdefgh"] comes back with only its second element replaced.
std::optional<QJsonValue> withTextsCutTo(const QJsonValue& value, qsizetype limit) {
    switch (value.type()) {
    case QJsonValue::String: {
        const QString text = value.toString();
        if (text.size() <= limit) return std::nullopt;
        return QJsonValue(boundedText(text, limit));
    }
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        bool changed = false;
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (std::optional<QJsonValue> cut = withTextsCutTo(array.at(i), limit)) {
                array.replace(i, *cut);
                changed = true;
            }
        }
        return changed ? std::optional<QJsonValue>(array) : std::nullopt;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // The changes go into `out` while the loop walks `object`, so removing or inserting a key
        // cannot disturb the iterator.
        QJsonObject out = object;
        bool changed = false;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::optional<QJsonValue> cut = withTextsCutTo(it.value(), limit);
            if (it.key().size() > limit) {
                // A key cannot be renamed in place: its entry is removed and put back under the
                // cut key, with the cut value if there is one, else the value as it was.
                out.remove(it.key());
                out.insert(boundedText(it.key(), limit), cut.value_or(it.value()));
                changed = true;
            } else if (cut) {
                out.insert(it.key(), *cut);
                changed = true;
            }
        }
        return changed ? std::optional<QJsonValue>(out) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Names compare without regard to case, so set keeps a single entry per name. Setting
// "content-type" over "Content-Type" keeps the old position but takes the new spelling and value.
void ApiHeaders::set(const QByteArray& name, const QByteArray& value) {
    for (auto& item : _items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
            item = {name, value};
            return;
        }
    }
    _items.append({name, value});
}

void ApiHeaders::remove(const QByteArray& name) {
    _items.removeIf([&](const auto& item) { return item.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool ApiHeaders::contains(const QByteArray& name) const {
    for (const auto& item : _items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A missing header and one with an empty value both give an empty array; contains tells them
// apart.
QByteArray ApiHeaders::value(const QByteArray& name) const {
    for (const auto& item : _items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) return item.second;
    return {};
}

// Joins the paths with exactly one slash: base "/pos-api/" and path "cashRegisters" give
// "/pos-api/cashRegisters", and an empty path gives "/pos-api". The base is read encoded and the
// result set in strict mode, so `path` must arrive already percent-encoded.
QUrl ApiRequest::url() const {
    QUrl url = baseUrl;
    QString base = url.path(QUrl::FullyEncoded);
    if (base.endsWith(u'/')) base.chop(1);
    const QString relative = path.startsWith(u'/') || path.isEmpty() ? path : u'/' + path;
    url.setPath(base + relative, QUrl::StrictMode);
    // Without a query of its own the request keeps whatever query the base address carries.
    if (!query.isEmpty()) url.setQuery(query);
    return url;
}

// A bare text, number, boolean or null counts as Undefined here; value() does return those.
QJsonValue ApiResponse::json() const {
    const std::optional<QJsonValue> whole = value();
    return whole && (whole->isObject() || whole->isArray()) ? *whole : QJsonValue(QJsonValue::Undefined);
}

// Without a value in `read`, each call parses the body again, so a caller that needs it twice
// should keep the result.
std::optional<QJsonValue> ApiResponse::value() const { return read ? *read : valueOf(body); }

std::optional<QJsonValue> ApiResponse::valueOf(const QByteArray& body) {
    // Wrapped in a list, so that a bare text, number or null reads as well.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    // An empty body becomes "[]" with no element and "1,2" becomes a list of two; both are refused
    // by the size test.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
    return document.array().first();
}

ApiError::ApiError(Kind kind, QString message, ApiRequest request)
    : AppException(std::move(message)), _kind(kind), _request(std::move(request)) {}

std::optional<int> ApiError::status() const {
    // A status of 0 counts as none, so fateOf goes on to judge such an error by its kind.
    if (!_response || _response->status == 0) return std::nullopt;
    return _response->status;
}

std::optional<QJsonValue> ApiError::responseJson() const {
    // The size is tested before parsing, so a large error body costs no parse and simply yields no
    // message.
    if (!_response || _response->body.size() > kReadErrorBytes) return std::nullopt;
    const QJsonValue value = _response->json();
    if (value.isUndefined()) return std::nullopt;
    return withBoundedTexts(value);
}

std::optional<QString> ApiError::serverMessage() const {
    const auto body = responseJson();
    if (!body || !body->isObject()) return std::nullopt;
    // Narrower than answerMessage: a boolean, list or map gives nothing here.
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    if (message.isString()) return message.toString();
    if (message.isDouble()) return QString::number(message.toDouble());
    return std::nullopt;
}

QString ApiError::toString() const {
    QString text = QStringLiteral("ApiError [%1]: %2").arg(quenla::toString(_kind), message());
    if (const auto code = status()) text += QStringLiteral(" (Status: %1)").arg(*code);
    return text;
}

QString toString(ApiError::Kind kind) {
    switch (kind) {
    case ApiError::Kind::connectTimeout: return QStringLiteral("connect timeout");
    case ApiError::Kind::sendTimeout: return QStringLiteral("send timeout");
    case ApiError::Kind::receiveTimeout: return QStringLiteral("receive timeout");
    case ApiError::Kind::badCertificate: return QStringLiteral("bad certificate");
    case ApiError::Kind::badResponse: return QStringLiteral("bad response");
    case ApiError::Kind::tooLarge: return QStringLiteral("answer too large");
    case ApiError::Kind::unreadable: return QStringLiteral("answer unreadable");
    case ApiError::Kind::cancel: return QStringLiteral("cancelled");
    case ApiError::Kind::connectionError: return QStringLiteral("connection error");
    case ApiError::Kind::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumeration. With no default in the switch, the compiler
    // can point out a new kind that lacks a text.
    return QStringLiteral("unknown");
}

namespace {

// The Retry-After of an answer: delta-seconds or an HTTP date, cut to an hour (a number too
// long to read is past it).
std::optional<qint64> retryAfterOf(const std::optional<ApiResponse>& response) {
    if (!response) return std::nullopt;
    for (const auto& [name, value] : response->headers) {
        if (name.compare("Retry-After", Qt::CaseInsensitive) != 0) continue;
        QString text = QString::fromLatin1(value).trimmed();
        constexpr qint64 kHourMs = 3600 * 1000;
        bool number = false;
        const qint64 seconds = text.toLongLong(&number);
        // "120" gives 120000 ms, "-5" gives 0 and "7200" is cut to 3600000.
        if (number) return std::clamp<qint64>(seconds, 0, kHourMs / 1000) * 1000;
        if (!text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; })) return kHourMs;
        // An HTTP date names its zone "GMT", which the RFC 2822 reading does not take.
        if (text.endsWith(QLatin1String(" GMT"), Qt::CaseInsensitive)) text = text.chopped(3) + QStringLiteral("+0000");
        const QDateTime at = QDateTime::fromString(text, Qt::RFC2822Date);
        if (!at.isValid()) return std::nullopt;
        // Counted from the application clock: a date already past gives 0, one two hours ahead
        // gives the full hour.
        return std::clamp<qint64>(appClock().now().msecsTo(at), 0, kHourMs);
    }
    return std::nullopt;
}

}  // namespace

// The order of the tests matters. An error marked nothingSent is settled first, then a known
// status outweighs the kind: a tooLarge error that came with 200 is answered, though its kind
// alone would end in noAnswer.
RequestFate fateOf(const ApiError& error) {
    if (error.nothingSent()) return RequestFate::notSent();
    if (const std::optional<int> status = error.status()) return RequestFate::answeredWith(*status, retryAfterOf(error.response()));
    switch (error.kind()) {
    case ApiError::Kind::connectTimeout:
    case ApiError::Kind::badCertificate: return RequestFate::notSent();
    case ApiError::Kind::sendTimeout:
    case ApiError::Kind::receiveTimeout: return RequestFate::noAnswer(true);
    case ApiError::Kind::badResponse:
    case ApiError::Kind::tooLarge:
    case ApiError::Kind::unreadable:
    case ApiError::Kind::cancel:
    case ApiError::Kind::connectionError:
    case ApiError::Kind::unknown: break;
    }
    // A cancelled or broken request may have gone out before it failed, so it must not be reported
    // as not sent.
    return RequestFate::noAnswer();
}

QString jsonValueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return boundedText(value.toString());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        // A number held as an integer keeps all its digits. Others get 17 significant digits,
        // enough to read the same double back, so 0.1 is written as 0.10000000000000001.
        return variant.typeId() == QMetaType::LongLong ? QString::number(variant.toLongLong())
                                                       : QString::number(value.toDouble(), 'g', 17);
    }
    // A list or a map of the back office's words written out is words too.
    case QJsonValue::Array: return boundedText(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object: return boundedText(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return {};
}

QString messageText(const QJsonValue& message) {
    if (!message.isArray()) return jsonValueText(message);
    QStringList parts;
    for (const QJsonValue& part : message.toArray()) parts << jsonValueText(part);
    // ["a","b"] becomes "a; b". Each part is bounded already, but many of them together could
    // still exceed the bound, hence the second cut.
    return boundedText(parts.join(QStringLiteral("; ")));
}

std::optional<QString> answerMessage(const ApiError& error) {
    const std::optional<QJsonValue> body = error.responseJson();
    if (!body || !body->isObject()) return std::nullopt;
    const QJsonValue message = body->toObject().value(QStringLiteral("message"));
    // A null message counts as absent, which lets transportFailure look for other words.
    if (message.isNull() || message.isUndefined()) return std::nullopt;
    return messageText(message);
}

std::exception_ptr transportFailure(const ApiError& error, const FailureTexts& texts) {
    const RequestFate fate = fateOf(error);
    const QString transport = error.message();
    std::optional<QString> fromAnswer = answerMessage(error);
    // Only for a body that is not a JSON object or list. The byte test comes first to avoid
    // decoding a long body; 199 UTF-16 units take at most 597 bytes in UTF-8, so it turns away no
    // text that the second test would accept.
    if (!fromAnswer && texts.shortTextAnswer && error.response() && error.response()->body.size() < 800 &&
        !error.responseJson()) {
        const QString raw = QString::fromUtf8(error.response()->body);
        if (!raw.isEmpty() && raw.size() < 200) fromAnswer = raw;
    }
    const QString detail = fromAnswer && !fromAnswer->isEmpty() ? *fromAnswer
                           : !transport.isEmpty()               ? transport
                                                                : QStringLiteral("Unknown error");
    // Qt logs a warning when arg finds no placeholder, so a text without "%1" is passed on
    // unchanged.
    const auto fill = [&](const QString& text) { return text.contains(QLatin1String("%1")) ? text.arg(detail) : text; };
    std::exception_ptr typed;
    switch (fate.reach) {
    case RequestFate::Reach::notSent: {
        QString text = texts.offline;
        if (error.kind() == ApiError::Kind::connectTimeout) text = texts.timeout;
        else if (error.kind() == ApiError::Kind::badCertificate) text = texts.certificate;
        else if (error.kind() == ApiError::Kind::cancel) text = texts.cancelled;
        typed = std::make_exception_ptr(NetworkException(
            text.contains(QLatin1String("%1")) ? text.arg(transport.isEmpty() ? QStringLiteral("No connection") : transport) : text));
        break;
    }
    case RequestFate::Reach::noAnswer: {
        // Even a closed connection becomes a TimeoutException here: the type stands for an unknown
        // outcome, and the text chosen by kind tells the cause.
        QString text = texts.lost;
        switch (error.kind()) {
        case ApiError::Kind::sendTimeout:
        case ApiError::Kind::receiveTimeout:
        case ApiError::Kind::connectTimeout: text = texts.timeout; break;
        case ApiError::Kind::tooLarge:
        case ApiError::Kind::unreadable: text = texts.tooLarge; break;
        case ApiError::Kind::cancel: text = texts.cancelled; break;
        default: break;
        }
        typed = std::make_exception_ptr(TimeoutException(fill(text)));
        break;
    }
    case RequestFate::Reach::answered: {
        const int status = fate.status;
        // The caller's own mapping goes first; a null result from it hands the error to the
        // general rules below.
        if (texts.refusal) typed = texts.refusal(error, detail);
        if (typed) break;
        // Tested before the status, because the body was not taken whole: a 200 cut off for its
        // size ends as a ServerException with status 200.
        if (error.kind() == ApiError::Kind::tooLarge || error.kind() == ApiError::Kind::unreadable) {
            typed = std::make_exception_ptr(ServerException(fill(texts.tooLarge), status));
        } else if (status == 401 || texts.unauthorizedStatuses.contains(status)) {
            // byStatus changes only the words, while the status picks the type: an entry for 401
            // still gives an UnauthorizedException.
            typed = std::make_exception_ptr(UnauthorizedException(fill(texts.byStatus.value(status, texts.unauthorized))));
        } else if (status == 422) {
            typed = std::make_exception_ptr(ValidationException(fill(texts.byStatus.value(status, texts.validation))));
        } else {
            typed = std::make_exception_ptr(ServerException(fill(texts.byStatus.value(status, texts.server)), status));
        }
        break;
    }
    }
    // An exception_ptr gives no direct access to its exception, so it is rethrown and caught by
    // reference to attach the fate. A type from `refusal` that is not an AppException is returned
    // without one.
    try {
        std::rethrow_exception(typed);
    } catch (AppException& own) {
        own.setFate(fate);
    } catch (...) {
    }
    return typed;
}

}  // namespace quenla
