/*
 * Fetches products, categories and product details from the back office and turns the answers into
 * models. A call builds a GET request, sends it through `remote::send`, which keeps whatever
 * happened in an Outcome, and throws a transport error at once, before any reading. The reading
 * then runs under `guarded`, so a refused status, a wrong shape or a failed parse all end as one
 * ServerException. Both list calls read on a worker through `readOnWorker`, while the details are
 * read in the coroutine itself.
 */
#include "data/datasources/remote/product_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"
#include "core/utils/worker.h"
#include "data/datasources/remote/remote_answer.h"

#include <exception>
#include <optional>
#include <utility>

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
    // Both `[...]` and `{"data": [...]}` give the same rows, and an empty list is a valid answer.
    // A missing "data" key yields an undefined value, which is no array, so it throws just as
    // `{"data": null}` does.
    const QJsonValue body = response.json();
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) throw FormatException(QStringLiteral("Expected a list answer but got ") + jsonTypeName(body));
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (!data.isArray()) throw FormatException(QStringLiteral("Expected a list under \"data\" but got ") + jsonTypeName(data));
    return data.toArray();
}

QString resolved(const QString& address, const QUrl& base) { return catalogue::resolvePicture(address, base); }

// An absent picture stays absent; only an address that is there is resolved.
void resolveImage(std::optional<QString>& image, const QUrl& base) {
    if (image) image = resolved(*image, base);
}

// A transport error as the data-source exception, logged.
void throwIfTransportFailed(const Logger& log, const remote::Outcome& outcome) {
    // Only ApiError is handled here. Anything else the client threw stays in `other` and surfaces
    // in `acceptedAnswer`.
    if (!outcome.error) return;
    log.error(outcome.error->message());
    std::rethrow_exception(transportFailure(*outcome.error, ProductRemoteDataSourceImpl::failureTexts()));
}

// The answer when its status is 200; another status throws ServerException(failed, status).
ApiResponse acceptedAnswer(const remote::Outcome& outcome, const QString& failed) {
    // Must come before the status check: when `other` is set there is no response to dereference.
    // A transport error leaves none either, so callers run `throwIfTransportFailed` first.
    if (outcome.other) std::rethrow_exception(outcome.other);
    if (outcome.response->status != 200) throw ServerException(failed, outcome.response->status);
    return *outcome.response;
}

// Runs `read`; whatever it throws is logged and becomes ServerException(unexpected) without
// status, followed by the error's text form when `withText`.
template <class Read>
auto guarded(const Logger& log, const QString& unexpected, bool withText, Read&& read) -> decltype(read()) {
    // Filled in the handler and used after it, so the new exception is thrown once the caught one
    // has been dealt with. A 204, for example, first throws ServerException(failed, 204) in
    // `acceptedAnswer`, and leaves here as ServerException(unexpected) with 204 no longer its
    // status.
    QString text;
    try {
        return read();
    } catch (...) {
        text = describeError(std::current_exception());
    }
    log.error(QStringLiteral("Unexpected error - ") + text);
    // Without `withText` the error's own words are found only in the log.
    throw ServerException(withText ? unexpected + text : unexpected);
}

// `read` of an answer on a worker, as the answer was parsed: the records, every row's checks,
// their pictures. The answer goes with the worker (which lets it go as soon as it is read);
// whatever `read` throws comes out as `guarded` makes it.
template <class T, class Read>
QCoro::Task<T> readOnWorker(Logger log, QString unexpected, bool withText, remote::Outcome answer, Read read) {
    using Got = std::pair<std::optional<T>, std::exception_ptr>;
    // The lambda owns copies of all it needs, as it runs apart from this coroutine's locals. It is
    // mutable because `read` may clear the answer it is given. A failure travels back as the
    // pair's second half and is rethrown by the awaiting side.
    QCoro::Task<Got> reading = onWorker<Got>(nullptr, [log, unexpected, withText, read, answer = std::move(answer)]() mutable -> Got {
        try {
            return {guarded(log, unexpected, withText, [&] { return read(answer); }), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
    Got got = co_await std::move(reading);
    if (got.second) std::rethrow_exception(got.second);
    // The value is set whenever the exception pointer is null, so this dereference relies on the
    // rethrow above it.
    T value = std::move(*got.first);
    co_return value;
}

}  // namespace

QCoro::Task<QList<ProductModel>> ProductRemoteDataSourceImpl::getProducts() {
    _log.info(QStringLiteral("Fetching products"));
    ApiRequest outgoing = getRequest(QStringLiteral("/products"));
    remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    // Copied before the work moves to the worker, so that `read` carries the address and the
    // logger by value and never reaches for `_client`.
    const QUrl base = _client.settings().baseUrl;
    const auto read = [log = _log, base](remote::Outcome& answer) {
        QList<ProductModel> products;
        {
            const QJsonArray rows = listAnswer(acceptedAnswer(answer, QStringLiteral("Failed to fetch products")));
            // The rows no longer need the answer, so it is dropped before the models are built.
            // The enclosing block does the same for the rows, which end before the pictures are
            // resolved.
            answer = {};
            auto [skipped, parsed] = ProductModel::parseList(rows);
            // Unreadable rows do not fail the call: 3 bad rows out of 120 give one warning, and
            // the products that were parsed are still returned.
            if (skipped > 0)
                log.warning(QStringLiteral("skipped %1 unparsable products out of %2").arg(skipped).arg(rows.size()));
            products = std::move(parsed);
        }
        // Pictures sit at two levels, on the product and on each modifier of its optional groups,
        // and both may be relative.
        for (ProductModel& product : products) {
            resolveImage(product.image, base);
            if (product.modifierGroups)
                for (ModifierGroupModel& group : *product.modifierGroups)
                    for (ModifierModel& modifier : group.modifiers) resolveImage(modifier.image, base);
        }
        log.info(QStringLiteral("Fetched %1 products").arg(products.size()));
        return products;
    };
    // `outcome` is moved away here and must not be used afterwards. The text ends in ": " because
    // `withText` is true and the error's words follow it.
    auto reading = readOnWorker<QList<ProductModel>>(
        _log, QStringLiteral("Unexpected error occurred while fetching products: "), true, std::move(outcome), read);
    QList<ProductModel> products = co_await std::move(reading);
    co_return products;
}

QCoro::Task<QList<CategoryModel>> ProductRemoteDataSourceImpl::getCategories() {
    _log.info(QStringLiteral("Fetching categories"));
    ApiRequest outgoing = getRequest(QStringLiteral("/categories"));
    remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    const QUrl base = _client.settings().baseUrl;
    const auto read = [log = _log, base](remote::Outcome& answer) {
        const QJsonArray rows = listAnswer(acceptedAnswer(answer, QStringLiteral("Failed to fetch categories")));
        answer = {};
        auto [skipped, categories] = CategoryModel::parseList(rows);
        if (skipped > 0)
            log.warning(QStringLiteral("skipped %1 unparsable categories out of %2").arg(skipped).arg(rows.size()));
        for (CategoryModel& category : categories) resolveImage(category.image, base);
        log.info(QStringLiteral("Fetched %1 categories").arg(categories.size()));
        return categories;
    };
    // `withText` is false, so the caller sees this fixed sentence whatever went wrong.
    auto reading = readOnWorker<QList<CategoryModel>>(
        _log, QStringLiteral("Unexpected error occurred while fetching categories"), false, std::move(outcome), read);
    QList<CategoryModel> categories = co_await std::move(reading);
    co_return categories;
}

// The ValidationException for a bad id is raised outside `guarded`, so it reaches the awaiting
// caller with its own type.
QCoro::Task<ProductDetailsModel> ProductRemoteDataSourceImpl::getProductDetails(QString id) {
    _log.info(QStringLiteral("Fetching product details for ID: ") + id);
    // The id is one escaped path segment; "", "." and ".." throw ValidationException unsent.
    ApiRequest outgoing = getRequest(QStringLiteral("/products/") + pathSegment(id) + QStringLiteral("/detail"));
    const remote::Outcome outcome = co_await remote::send(_client, std::move(outgoing));
    throwIfTransportFailed(_log, outcome);
    const QUrl base = _client.settings().baseUrl;
    // Capturing by reference works because `guarded` runs `read` to its end before this coroutine
    // can suspend or return.
    const auto read = [&] {
        QJsonValue body = acceptedAnswer(outcome, QStringLiteral("Failed to fetch product details")).json();
        QJsonObject map = asJsonMap(body);
        // The record may be the body itself or lie under "data". Once the key is present its value
        // must be a map: `{"data": null}` fails and is not read as a record.
        if (map.contains(QStringLiteral("data"))) map = asJsonMap(map.value(QStringLiteral("data")));
        ProductDetailsModel details = ProductDetailsModel::fromJson(map);
        for (QString& image : details.images) image = resolved(image, base);
        _log.info(QStringLiteral("Fetched details for %1 with %2 ingredients").arg(details.title).arg(details.composition.size()));
        return details;
    };
    auto details = guarded(_log, QStringLiteral("Unexpected error occurred while fetching product details"), false, read);
    co_return details;
}

const FailureTexts& ProductRemoteDataSourceImpl::failureTexts() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const FailureTexts texts = [] {
        FailureTexts t;
        // Fields not set here keep the defaults of FailureTexts. The 502 text has no "%1", so it
        // has no place for a detail.
        t.tooLarge = t.lost = QStringLiteral("Network error: %1");
        t.byStatus.insert(404, QStringLiteral("Resource not found: %1"));
        t.byStatus.insert(502, QStringLiteral("Server temporarily unavailable"));
        t.shortTextAnswer = true;
        return t;
    }();
    return texts;
}

}  // namespace quenla
