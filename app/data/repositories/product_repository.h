#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/models/product_model.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class NetworkInfoService;
class ProductLocalDataSource;
class ProductRemoteDataSource;

// The catalogue as the till shows it: from the back office when online (then kept in the
// boxes), else from the boxes. Never throws; failures are Network, Server or Cache failures.
// One fetch of a list is under way at a time: whoever asks meanwhile takes its answer.
class ProductRepository {
public:
    // Which answer a step of the offline preparation takes.
    enum class Take {
        fresh,  // a fetch of its own, or the one under way
        // The list a fetch kept in the boxes since a step last took one, while the boxes still
        // hold it (the products tab's load at the same login), else as `fresh`.
        sinceLastStep,
    };

    virtual ~ProductRepository() = default;

    virtual QCoro::Task<Result<QList<ProductModel>>> getProducts() = 0;
    virtual QCoro::Task<Result<QList<CategoryModel>>> getCategories() = 0;
    // Fetches and keeps products, then categories; a failed save is a failure here.
    virtual QCoro::Task<Result<void>> syncProducts() = 0;
    // The offline preparation's steps: the back office's list kept in the boxes, and the list.
    // Failures: the fetch's, or a CacheFailure when it could not be kept.
    virtual QCoro::Task<Result<QList<ProductModel>>> keepProducts(Take take) = 0;
    virtual QCoro::Task<Result<QList<CategoryModel>>> keepCategories(Take take) = 0;
};

class ProductRepositoryImpl final : public ProductRepository {
public:
    ProductRepositoryImpl(ProductRemoteDataSource& remote, ProductLocalDataSource& local, NetworkInfoService& network)
        : _remote(remote), _local(local), _network(network) {}
    ~ProductRepositoryImpl() override;

    QCoro::Task<Result<QList<ProductModel>>> getProducts() override;
    QCoro::Task<Result<QList<CategoryModel>>> getCategories() override;
    QCoro::Task<Result<void>> syncProducts() override;
    QCoro::Task<Result<QList<ProductModel>>> keepProducts(Take take) override;
    QCoro::Task<Result<QList<CategoryModel>>> keepCategories(Take take) override;

    // What one fetch of a list came to: the list (none when the fetch failed, `failed` then
    // holds why) and, when it could not be kept in the boxes, the save's words.
    template <class T>
    struct Fetched {
        std::optional<QList<T>> list;
        std::exception_ptr failed;
        std::optional<QString> notKept;
    };

private:
    // The fetch of a list under way, told to whoever joins it when it ends.
    template <class T>
    struct Run {
        QPromise<void> ended;
        std::optional<Fetched<T>> outcome;
    };
    // One list's fetches: the one under way, and the list the last one kept while no step of
    // the preparation has taken it (with the question whether the boxes were written since).
    template <class T>
    struct Fetches {
        std::shared_ptr<Run<T>> running;
        std::optional<QList<T>> untaken;
        std::function<bool()> writtenSince;
    };

    template <class T>
    QCoro::Task<Fetched<T>> fetchShared(Fetches<T>& fetches, std::function<QCoro::Task<QList<T>>()> fetch,
                                        std::function<QCoro::Task<void>(QList<T>)> keep,
                                        std::function<std::function<bool()>()> watch);
    QCoro::Task<Fetched<ProductModel>> fetchProducts();
    QCoro::Task<Fetched<CategoryModel>> fetchCategories();
    template <class T>
    QCoro::Task<Result<QList<T>>> keepList(Fetches<T>& fetches, Take take, std::function<QCoro::Task<Fetched<T>>()> fetch,
                                           QString what);

    ProductRemoteDataSource& _remote;
    ProductLocalDataSource& _local;
    NetworkInfoService& _network;
    Fetches<ProductModel> _products;
    Fetches<CategoryModel> _categories;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Logger _log{QStringLiteral("ProductRepository")};
};

}  // namespace quenla
