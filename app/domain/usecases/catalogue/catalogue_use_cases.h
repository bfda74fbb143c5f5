#pragma once

#include "core/errors/failures.h"
#include "data/models/product_model.h"
#include "data/repositories/product_repository.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The catalogue operations the products tab calls; each forwards to the repository unchanged.
namespace quenla {

class GetProductsUseCase {
public:
    explicit GetProductsUseCase(ProductRepository& repository) : _repository(repository) {}
    // The whole catalogue; `categoryId` does not narrow it.
    QCoro::Task<Result<QList<ProductModel>>> call(std::optional<QString> categoryId = std::nullopt) {
        Q_UNUSED(categoryId);
        return _repository.getProducts();
    }

private:
    ProductRepository& _repository;
};

class GetCategoriesUseCase {
public:
    explicit GetCategoriesUseCase(ProductRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<QList<CategoryModel>>> call() { return _repository.getCategories(); }

private:
    ProductRepository& _repository;
};

class SyncProductsUseCase {
public:
    explicit SyncProductsUseCase(ProductRepository& repository) : _repository(repository) {}
    QCoro::Task<Result<void>> call() { return _repository.syncProducts(); }

private:
    ProductRepository& _repository;
};

}  // namespace quenla
