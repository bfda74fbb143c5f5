#include "data/datasources/remote/product_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"

namespace quenla {

namespace {

ApiRequest getRequest(const QString& path) {
    ApiRequest r;
    r.method = "GET";
    r.path = path;
    return r;
}

// The list of a list answer: the body, or the "data" of a map. Missing or null is an error.
QJsonArray listAnswer(const ApiResponse& response) {
    const QJsonValue body = response.json();
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) throw FormatException(QStringLiteral("Expected a list answer but got ") + jsonTypeName(body));
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (!data.isArray()) throw FormatException(QStringLiteral("Expected a list under \"data\" but got ") + jsonTypeName(data));
    return data.toArray();
}

QString resolved(const QString& address, const QUrl& base) { return catalogue::resolvePicture(address, base); }

void resolveImage(std::optional<QString>& image, const QUrl& base) {
    if (image) image = resolved(*image, base);
}

// A transport error as the data-source exception, logged.
void throwIfTransportFailed(const Logger& log, const remote::Outcome& outcome) {
    if (!outcome.error) return;
    log.error(outcome.error->message());
    std::rethrow_exception(ProductRemoteDataSourceImpl::handleRequestError(*outcome.error));
}

// The answer when its status is 200; another status throws ServerException(failed, status).
ApiResponse acceptedAnswer(const remote::Outcome& outcome, const QString& failed) {
    if (outcome.other) std::rethrow_exception(outcome.other);
    if (outcome.response->status != 200) throw ServerException(failed, outcome.response->status);
    return *outcome.response;
}

// Runs `read`; whatever it throws is logged and becomes ServerException(unexpected) without
// status, followed by the error's text form when `withText`.
template <class Read>
auto guarded(const Logger& log, const QString& unexpected, bool withText, Read&& read) -> decltype(read()) {
    QString text;
    try {
        return read();
    } catch (...) {
        text = describeError(std::current_exception());
    }
    log.error(QStringLiteral("Unexpected error - ") + text);
    throw ServerException(withText ? unexpected + text : unexpected);
}

}  // namespace

QCoro::Task<QList<ProductModel>> ProductRemoteDataSourceImpl::getProducts() {
    _log.info(QStringLiteral("Fetching products"));
    ApiRequest outgoing = getRequest(QStringLiteral("/products"));
    const remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    const QUrl base = _client.settings().baseUrl;
    const auto read = [&] {
        const QJsonArray rows = listAnswer(acceptedAnswer(outcome, QStringLiteral("Failed to fetch products")));
        auto [skipped, products] = ProductModel::parseList(rows);
        if (skipped > 0)
            _log.warning(QStringLiteral("skipped %1 unparsable products out of %2").arg(skipped).arg(rows.size()));
        for (ProductModel& product : products) {
            resolveImage(product.image, base);
            if (product.modifierGroups)
                for (ModifierGroupModel& group : *product.modifierGroups)
                    for (ModifierModel& modifier : group.modifiers) resolveImage(modifier.image, base);
        }
        _log.info(QStringLiteral("Fetched %1 products").arg(products.size()));
        return products;
    };
    auto products = guarded(_log, QStringLiteral("Unexpected error occurred while fetching products: "), true, read);
    co_return products;
}

QCoro::Task<QList<CategoryModel>> ProductRemoteDataSourceImpl::getCategories() {
    _log.info(QStringLiteral("Fetching categories"));
    ApiRequest outgoing = getRequest(QStringLiteral("/categories"));
    const remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    const QUrl base = _client.settings().baseUrl;
    const auto read = [&] {
        const QJsonArray rows = listAnswer(acceptedAnswer(outcome, QStringLiteral("Failed to fetch categories")));
        auto [skipped, categories] = CategoryModel::parseList(rows);
        if (skipped > 0)
            _log.warning(QStringLiteral("skipped %1 unparsable categories out of %2").arg(skipped).arg(rows.size()));
        for (CategoryModel& category : categories) resolveImage(category.image, base);
        _log.info(QStringLiteral("Fetched %1 categories").arg(categories.size()));
        return categories;
    };
    auto categories = guarded(_log, QStringLiteral("Unexpected error occurred while fetching categories"), false, read);
    co_return categories;
}

QCoro::Task<ProductDetailsModel> ProductRemoteDataSourceImpl::getProductDetails(QString id) {
    _log.info(QStringLiteral("Fetching product details for ID: ") + id);
    // The id is one escaped path segment; "", "." and ".." throw ValidationException unsent.
    ApiRequest outgoing = getRequest(QStringLiteral("/products/") + pathSegment(id) + QStringLiteral("/detail"));
    const remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    const QUrl base = _client.settings().baseUrl;
    const auto read = [&] {
        QJsonValue body = acceptedAnswer(outcome, QStringLiteral("Failed to fetch product details")).json();
        QJsonObject map = asJsonMap(body);
        if (map.contains(QStringLiteral("data"))) map = asJsonMap(map.value(QStringLiteral("data")));
        ProductDetailsModel details = ProductDetailsModel::fromJson(map);
        for (QString& image : details.images) image = resolved(image, base);
        _log.info(QStringLiteral("Fetched details for %1 with %2 ingredients").arg(details.title).arg(details.composition.size()));
        return details;
    };
    auto details = guarded(_log, QStringLiteral("Unexpected error occurred while fetching product details"), false, read);
    co_return details;
}

std::exception_ptr ProductRemoteDataSourceImpl::handleRequestError(const ApiError& error) {
    const QString message = error.message();
    switch (error.kind()) {
    case ApiError::Kind::connectTimeout:
    case ApiError::Kind::sendTimeout:
    case ApiError::Kind::receiveTimeout:
        return std::make_exception_ptr(
            TimeoutException(QStringLiteral("Request timeout: ") + (message.isEmpty() ? QStringLiteral("null") : message)));
    case ApiError::Kind::badCertificate:
        return std::make_exception_ptr(NetworkException(QStringLiteral("SSL certificate error")));
    case ApiError::Kind::cancel:
        return std::make_exception_ptr(NetworkException(QStringLiteral("Request cancelled")));
    case ApiError::Kind::badResponse: {
        // A map's "message"; a short text body as it is; otherwise the transport's own words.
        QString detail;
        const QByteArray raw = error.response() ? error.response()->body : QByteArray();
        const QJsonValue body = error.responseJson().value_or(QJsonValue(QJsonValue::Undefined));
        if (body.isObject()) {
            const QJsonValue m = body.toObject().value(QStringLiteral("message"));
            if (!m.isUndefined() && !m.isNull()) detail = remote::jsonValueText(m);
            else detail = message.isEmpty() ? QStringLiteral("Unknown error") : message;
        } else if (body.isUndefined() && !raw.isEmpty() && raw.size() < 800 && QString::fromUtf8(raw).size() < 200) {
            detail = QString::fromUtf8(raw);
        } else {
            detail = message.isEmpty() ? QStringLiteral("Server error") : message;
        }
        const std::optional<int> status = error.status();
        if (status == 401) return std::make_exception_ptr(UnauthorizedException(QStringLiteral("Unauthorized: ") + detail));
        if (status == 404) return std::make_exception_ptr(ServerException(QStringLiteral("Resource not found: ") + detail, 404));
        if (status == 502) return std::make_exception_ptr(ServerException(QStringLiteral("Server temporarily unavailable"), 502));
        return std::make_exception_ptr(ServerException(QStringLiteral("Server error: ") + detail, status));
    }
    default:
        break;
    }
    // A connection error, an oversized answer or anything unclassified.
    return std::make_exception_ptr(
        NetworkException(QStringLiteral("Network error: ") + (message.isEmpty() ? QStringLiteral("No connection") : message)));
}

}  // namespace quenla
