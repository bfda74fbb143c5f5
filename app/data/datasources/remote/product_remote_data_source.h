#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/product_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>

namespace quenla {

// The catalogue endpoints of the back office. Failures arrive as ServerException,
// NetworkException, TimeoutException or UnauthorizedException.
class ProductRemoteDataSource {
public:
    virtual ~ProductRemoteDataSource() = default;

    virtual QCoro::Task<QList<ProductModel>> getProducts() = 0;
    virtual QCoro::Task<QList<CategoryModel>> getCategories() = 0;
    virtual QCoro::Task<ProductDetailsModel> getProductDetails(QString id) = 0;
};

// GET "/products", "/categories" and "/products/<id>/detail". A list answer is the list itself
// or a map whose "data" holds it; a missing or null list is an error, never an empty catalogue.
// Relative picture addresses come back made absolute against the back office.
class ProductRemoteDataSourceImpl final : public ProductRemoteDataSource {
public:
    explicit ProductRemoteDataSourceImpl(ApiClient& client) : _client(client) {}

    QCoro::Task<QList<ProductModel>> getProducts() override;
    QCoro::Task<QList<CategoryModel>> getCategories() override;
    QCoro::Task<ProductDetailsModel> getProductDetails(QString id) override;

    // The texts of a failed request (transportFailure).
    static const FailureTexts& failureTexts();

private:
    ApiClient& _client;
    Logger _log{QStringLiteral("ProductRemoteDataSource")};
};

}  // namespace quenla
