#pragma once

#include "core/utils/logger.h"
#include "data/models/product_model.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class BoxStoreService;

namespace boxstore {
class Box;
}

// The last fetched catalogue, kept in the boxes "products" and "categories" (key: the record's
// id, value: its cache form). Failures arrive as CacheException.
class ProductLocalDataSource {
public:
    virtual ~ProductLocalDataSource() = default;

    virtual QList<ProductModel> getProducts() = 0;
    // The same list, its rows decoded off the event loop where the store can.
    [[nodiscard]] virtual QCoro::Task<QList<ProductModel>> readProducts();
    virtual QList<CategoryModel> getCategories() = 0;
    // Each save replaces the whole box in one transaction: new entries put, stale keys removed.
    // A failed save leaves the box as it was.
    virtual void saveProducts(const QList<ProductModel>& products) = 0;
    // The same save off the event loop where the store can: the stored forms made and written on
    // a worker, the box taking them on this thread at once when they are on disk.
    [[nodiscard]] virtual QCoro::Task<void> storeProducts(QList<ProductModel> products);
    // Asked later, each tells whether its box was written since this call; a store that cannot
    // tell says it was.
    virtual std::function<bool()> watchProducts();
    virtual std::function<bool()> watchCategories();
    virtual void saveCategories(const QList<CategoryModel>& categories) = 0;
};

class ProductLocalDataSourceImpl final : public ProductLocalDataSource {
public:
    explicit ProductLocalDataSourceImpl(BoxStoreService& boxes) : _boxes(boxes) {}

    QList<ProductModel> getProducts() override;
    // The box's rows are decoded on a worker thread; the event loop runs meanwhile.
    [[nodiscard]] QCoro::Task<QList<ProductModel>> readProducts() override;
    QList<CategoryModel> getCategories() override;
    void saveProducts(const QList<ProductModel>& products) override;
    // A rewrite of the box (boxstore::Box::Rewrite): written on a worker through a connection of
    // its own, in one transaction with the box's full sync, so a failed or cut-short save leaves
    // the box as it was.
    [[nodiscard]] QCoro::Task<void> storeProducts(QList<ProductModel> products) override;
    void saveCategories(const QList<CategoryModel>& categories) override;
    std::function<bool()> watchProducts() override;
    std::function<bool()> watchCategories() override;

private:
    // The products last read, with the box as it was then: while the box is not written they
    // are given again rather than decoded again (the catalogue shares them, so they cost no
    // memory of their own while it is shown).
    struct Kept {
        std::weak_ptr<const boxstore::Box> box;
        std::function<bool()> changed;
        QList<ProductModel> products;
    };

    BoxStoreService& _boxes;
    std::optional<Kept> _kept;
    Logger _log{QStringLiteral("ProductLocalDataSource")};
};

}  // namespace quenla
