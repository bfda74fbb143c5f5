#pragma once

#include "data/repositories/product_repository.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "prefs/preferences_store.h"
#include "presentation/providers/product_provider.h"
#include "services/images/image_cache.h"
#include "support/latch.h"

#include <QCoroSignal>
#include <QObject>

#include <memory>
#include <optional>

namespace quenla::test {

// A catalogue in memory: answers what the test set, optionally after a gate opens.
class FakeCatalogue final : public ProductRepository {
public:
    QCoro::Task<Result<QList<ProductModel>>> getProducts() override {
        // Counted before the gate, so a load that is still held is already visible to the test.
        ++productCalls;
        Latch* gate = productGate;
        // An open latch is passed straight through: its signal has already gone out, and waiting
        // for it again might never end. The latch has to outlive a load that waits on it.
        if (gate && !gate->isOpen) co_await qCoro(gate, &Latch::opened);
        // Read after the gate, so a test can change `products` while the load is held and get the
        // new value.
        const Result<QList<ProductModel>> answer = products;
        co_return answer;
    }
    // Has neither gate nor counter; holding products leaves categories free to finish.
    QCoro::Task<Result<QList<CategoryModel>>> getCategories() override {
        const Result<QList<CategoryModel>> answer = categories;
        co_return answer;
    }
    QCoro::Task<Result<void>> syncProducts() override { co_return Result<void>{}; }
    // Ignores its argument and goes through `getProducts()`, so it obeys the gate and raises
    // `productCalls` too.
    QCoro::Task<Result<QList<ProductModel>>> keepProducts(Take) override { return getProducts(); }
    QCoro::Task<Result<QList<CategoryModel>>> keepCategories(Take) override { return getCategories(); }

    // Starts as a success with no products; a test can assign a failure instead.
    Result<QList<ProductModel>> products = QList<ProductModel>{};
    Result<QList<CategoryModel>> categories = QList<CategoryModel>{};
    Latch* productGate = nullptr;  // holds a load until opened
    int productCalls = 0;
};

// Records the pictures asked for.
class RecordingImages final : public ImageCache {
public:
    QCoro::Task<void> cacheImage(QString address) override {
        // Recorded in call order with repeats kept, so asking twice for one picture shows up as
        // two entries.
        asked << address;
        co_return;
    }
    QStringList asked;
};

// Counts the writes of the store it wraps.
class CountingPreferences final : public prefs::PreferencesStore {
public:
    // Keeps a reference, so the wrapped store has to outlive this object.
    explicit CountingPreferences(prefs::PreferencesStore& inner) : _inner(inner) {}
    std::optional<QString> getString(const QString& key) const override { return _inner.getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return _inner.getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { return _inner.getInt(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return _inner.getStringList(key); }
    void setString(const QString& key, const QString& value) override {
        // Counts the call itself, even when the value equals the stored one.
        ++writes;
        _inner.setString(key, value);
    }
    void setBool(const QString& key, bool value) override {
        ++writes;
        _inner.setBool(key, value);
    }
    void setInt(const QString& key, qint64 value) override {
        ++writes;
        _inner.setInt(key, value);
    }
    void setStringList(const QString& key, const QStringList& value) override {
        ++writes;
        _inner.setStringList(key, value);
    }
    // Passed on without being counted: `writes` covers the four setters and not removals.
    void remove(const QString& key) override { _inner.remove(key); }
    bool contains(const QString& key) const override { return _inner.contains(key); }
    QStringList keys() const override { return _inner.keys(); }
    int writes = 0;

private:
    prefs::PreferencesStore& _inner;
};

// Without a `sortOrder` the product has no position of its own, which differs from position 0.
inline ProductModel product(const QString& id, const QString& name, const QString& categoryId,
                            std::optional<qint64> sortOrder = std::nullopt) {
    ProductModel made;
    made.id = id;
    made.name = name;
    made.categoryId = categoryId;
    made.sortOrder = sortOrder;
    return made;
}

// The name is derived from the id, so id 3 gives "Category 3".
inline CategoryModel category(const QString& id, const QString& parentId, bool isActive = true,
                              std::optional<qint64> sortOrder = std::nullopt) {
    CategoryModel made;
    made.id = id;
    made.name = QStringLiteral("Category ") + id;
    made.parentId = parentId;
    made.isActive = isActive;
    made.sortOrder = sortOrder;
    return made;
}

// Works for records whose `id` can be appended to a string list, and keeps their order, so a
// comparison also checks sorting.
template <class Record>
QStringList idsOf(const QList<Record>& records) {
    QStringList ids;
    for (const Record& record : records) ids << record.id;
    return ids;
}

}  // namespace quenla::test
