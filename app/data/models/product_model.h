#pragma once

#include "core/utils/shared_optional.h"
#include "core/utils/stable_hash.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <span>
#include <utility>

// The catalogue records. The back office sends them in several key spellings; one reader per
// record takes the first key present and not null, and also reads the cache form that toJson
// writes (camelCase keys).
namespace quenla {

struct ModifierModel {
    QString id = QStringLiteral("0");  // a positive whole number as text; none makes the modifier unreadable
    QString name;
    double price = 0;  // the modifier's own price, from 0 to the cap (money::isPrice)
    bool isAvailable = true;
    std::optional<QString> image;
    std::optional<double> brutto;  // weight of the modifier
    std::optional<QString> description;
    std::optional<QString> sku;

    bool operator==(const ModifierModel&) const = default;
    static ModifierModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const ModifierModel& value, size_t seed = 0);

struct ModifierGroupModel {
    QString id;
    QString name;
    bool isRequired = false;
    bool allowMultiple = false;
    std::optional<qint64> minSelection;
    std::optional<qint64> maxSelection;  // absent: no upper limit; never 0
    QList<ModifierModel> modifiers;  // the first 1 000 read, the first of each id kept

    bool operator==(const ModifierGroupModel&) const = default;
    // Reads the nested "setOfModifier" map when there is one. A group without an id gets
    // "group_" and a stable hash of its name (the same on every run).
    static ModifierGroupModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const ModifierGroupModel& value, size_t seed = 0);

struct ProductTaxModel {
    std::optional<QString> title;
    double percent = 0;
    std::optional<QString> letter;
    std::optional<double> vat;
    std::optional<QString> vatLetter;
    std::optional<double> excise;
    std::optional<QString> exciseLetter;

    bool operator==(const ProductTaxModel&) const = default;
    static ProductTaxModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const ProductTaxModel& value, size_t seed = 0);

struct ProductModel {
    QString id = QStringLiteral("0");  // a positive whole number as text; none makes the product unreadable
    QString name;
    std::optional<QString> description;
    // From 0 to the deployment cap (money::isPrice); any other price makes the record unreadable.
    double price = 0;
    std::optional<QString> image;  // http(s) or relative to the back office
    std::optional<QString> sku;    // the code a scanner types
    QString categoryId = QStringLiteral("0");  // "0": none
    std::optional<QString> categoryName;
    bool isAvailable = true;
    bool isPopular = false;
    std::optional<qint64> sortOrder;
    std::optional<QList<ModifierGroupModel>> modifierGroups;  // absent rather than empty; at most 100, one per id
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    QString productType = QStringLiteral("product");
    bool isWeightGoods = false;
    QString amountType = QStringLiteral("piece");
    std::optional<qint64> pieceAmount;
    bool bottleCanBeOpened = false;
    bool notInDiscount = false;
    std::optional<qint64> workShop;
    SharedOptional<ProductTaxModel> tax;  // seldom given: held apart, not in every record
    std::optional<double> compositionsWeight;
    std::optional<QString> codeUktZed;
    std::optional<qint64> letterId;

    bool operator==(const ProductModel&) const = default;
    // A modifier group that cannot be read is left out and makes the product unavailable.
    static ProductModel fromJson(const QJsonObject& json);
    // The cache form; dates are written as "createdAt"/"updatedAt", which the reader does not take.
    QJsonObject toJson() const;
    // The form the boxes keep: the cache form less every member equal to the default record's,
    // which the reader gives for a missing key anyway (a product is mostly defaults).
    QJsonObject toStoredJson() const;
    QString toString() const;

    bool hasModifiers() const { return modifierGroups && !modifierGroups->isEmpty(); }
    bool isWeightProduct() const { return isWeightGoods || amountType == QLatin1String("weight"); }

    // The readable products and the number of rows skipped (each logged). An answer's list: its
    // first bounds::kCatalogueProducts rows are read, and of rows with one id the first is kept
    // (the others count as skipped).
    static std::pair<int, QList<ProductModel>> parseList(const QJsonArray& list);
    static std::pair<int, QList<ProductModel>> parseList(const QList<QJsonObject>& rows);
    // Rows given as their compact texts (a part of a box's values).
    static std::pair<int, QList<ProductModel>> parseList(std::span<const QByteArray> rows);
};
size_t qHash(const ProductModel& value, size_t seed = 0);

struct CategoryModel {
    QString id = QStringLiteral("0");
    QString name;
    std::optional<QString> description;
    std::optional<QString> image;
    std::optional<QString> color;
    std::optional<qint64> sortOrder;
    bool isActive = true;
    QString parentId = QStringLiteral("0");  // "0": a root category

    bool operator==(const CategoryModel&) const = default;
    static CategoryModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    static std::pair<int, QList<CategoryModel>> parseList(const QJsonArray& list);
};
size_t qHash(const CategoryModel& value, size_t seed = 0);

// One ingredient line of a product card.
struct CompositionModel {
    QString name;
    double netto = 0;
    double brutto = 0;

    bool operator==(const CompositionModel&) const = default;
    static CompositionModel fromJson(const QJsonObject& json);
    QString toString() const;
};
size_t qHash(const CompositionModel& value, size_t seed = 0);

// The product card of the details request.
struct ProductDetailsModel {
    QString title;
    QList<QString> images;
    std::optional<QString> barcode;
    double price = 0;
    QList<CompositionModel> composition;

    bool operator==(const ProductDetailsModel&) const = default;
    // Elements of the wrong kind in "images" and "composition" are skipped.
    static ProductDetailsModel fromJson(const QJsonObject& json);
    QString toString() const;
};
size_t qHash(const ProductDetailsModel& value, size_t seed = 0);

namespace catalogue {

// A picture address as the back office gives it, kept only when it is http(s) or a path
// relative to the back office (no scheme, no host); file:, qrc:, data: and the like give none.
std::optional<QString> pictureAddress(const QString& address);

// A relative picture address made absolute against the origin of `backOffice`; absolute ones
// are returned unchanged.
QString resolvePicture(const QString& address, const QUrl& backOffice);

// 32-bit FNV-1a of the text's UTF-8 bytes: stable across runs and builds.
using quenla::stableHash;

}  // namespace catalogue

}  // namespace quenla
