#pragma once

#include "services/images/image_cache.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

namespace quenla {

// Loads product and category pictures into the image cache ahead of display. At most one
// full run at a time in the process.
class ImagePrecacheService {
public:
    static constexpr int kBatchSize = 5;

    // Every distinct picture of the products, then of the categories, 5 at a time.
    template <class Category, class Product>
    static QCoro::Task<void> precacheAllImages(ImageCache& cache, const QList<Category>& categories,
                                               const QList<Product>& products) {
        return precacheAll(cache, imagesOf(products), imagesOf(categories));
    }
    // The distinct pictures of the products, one after the other.
    template <class Product>
    static QCoro::Task<void> precacheProductImages(ImageCache& cache, const QList<Product>& products) {
        return precacheOneByOne(cache, imagesOf(products), QStringLiteral("product"), QStringLiteral("products"));
    }
    template <class Category>
    static QCoro::Task<void> precacheCategoryImages(ImageCache& cache, const QList<Category>& categories) {
        return precacheOneByOne(cache, imagesOf(categories), QStringLiteral("category"), QStringLiteral("categories"));
    }

    // The same on bare `image` fields, in list order.
    static QCoro::Task<void> precacheAll(ImageCache& cache, QStringList productImages, QStringList categoryImages);
    static QCoro::Task<void> precacheOneByOne(ImageCache& cache, QStringList images, QString kind, QString label);

    // The shared state of the full run.
    static bool isRunning();
    static int doneCount();
    static int totalCount();

    // The non-empty addresses, each once, in order.
    static QStringList distinct(const QStringList& addresses);

private:
    // Loads one picture; a failure is logged and swallowed. True when it was loaded.
    static QCoro::Task<bool> cacheImage(ImageCache& cache, QString address);

    template <class Record>
    static QStringList imagesOf(const QList<Record>& records) {
        QStringList images;
        for (const Record& record : records) {
            if constexpr (std::is_same_v<std::decay_t<decltype(record.image)>, std::optional<QString>>)
                images << record.image.value_or(QString());
            else
                images << record.image;
        }
        return images;
    }
};

}  // namespace quenla
