#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/models/product_model.h"

#include <QCoroTask>
#include <QList>

namespace quenla {

class NetworkInfoService;
class ProductLocalDataSource;
class ProductRemoteDataSource;

// The catalogue as the till shows it: from the back office when online (then kept in the
// boxes), else from the boxes. Never throws; failures are Network, Server or Cache failures.
class ProductRepository {
public:
    virtual ~ProductRepository() = default;

    virtual QCoro::Task<Result<QList<ProductModel>>> getProducts() = 0;
    virtual QCoro::Task<Result<QList<CategoryModel>>> getCategories() = 0;
    // Fetches and keeps products, then categories; a failed save is a failure here.
    virtual QCoro::Task<Result<void>> syncProducts() = 0;
};

class ProductRepositoryImpl final : public ProductRepository {
public:
    ProductRepositoryImpl(ProductRemoteDataSource& remote, ProductLocalDataSource& local, NetworkInfoService& network)
        : _remote(remote), _local(local), _network(network) {}

    QCoro::Task<Result<QList<ProductModel>>> getProducts() override;
    QCoro::Task<Result<QList<CategoryModel>>> getCategories() override;
    QCoro::Task<Result<void>> syncProducts() override;

private:
    ProductRemoteDataSource& _remote;
    ProductLocalDataSource& _local;
    NetworkInfoService& _network;
    Logger _log{QStringLiteral("ProductRepository")};
};

}  // namespace quenla
