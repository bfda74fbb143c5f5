/*
 * Turns catalogue JSON into modifier, group, tax, product, category and detail records, and writes
 * records back as JSON, debug text and hashes. Parsing runs from the outside in: a list parser
 * calls fromJson for one row, which reads each member through small key-list helpers and calls the
 * fromJson of nested records. How far a failure reaches depends on where it is caught: a bad
 * picture costs a product its picture, a bad modifier costs the whole group and makes the product
 * unavailable, and a bad product id costs the product. The field tables near the top drive the
 * text forms and hashes, and most of the JSON output. Picture addresses pass through one rule in
 * the catalogue namespace before a record keeps them.
 */
#include "data/models/product_model.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "core/utils/logger.h"
#include "data/models/record_bounds.h"
#include "data/models/record_table.h"

#include <QJsonDocument>
#include <QVariant>

#include <cmath>
#include <cstdlib>

namespace quenla {

namespace {

using json::Keys;

const Logger kProductLog(QStringLiteral("ProductModel"));

// Any number cut toward zero, a decimal text parsed; anything else (or a text that does not
// parse) gives none. Never throws.
std::optional<qint64> lenientInteger(const QJsonValue& value, const QString& = {}) {
    // Surrounding blanks are allowed but the rest must be a whole base-10 number: " 42 " gives 42,
    // while "12.5" gives none, although the JSON number 12.5 gives 12.
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    // A number held as an integer is taken directly, because a detour through double would lose
    // digits above 2^53.
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    const double d = std::trunc(value.toDouble());
    // The limits are 2^63 and -2^63. The upper one is excluded because the largest qint64, 2^63 -
    // 1, has no exact double; the lower one is a valid qint64. Casting a value outside this range,
    // or one that is not finite, would be undefined behaviour.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(d);
}

// Key order is priority. The first key with a value other than null decides, even when that value
// is unreadable: with "min" as "x" and "minSelection" as 2 the result is none, not 2.
std::optional<qint64> lenientAt(const QJsonObject& json, const std::initializer_list<const char*>& keys) {
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isNull() || value.isUndefined()) continue;
        return lenientInteger(value);
    }
    return std::nullopt;
}

std::optional<QString> textAt(const QJsonObject& json, const Keys& keys) { return json::read<QString>(json, keys, json::text); }
std::optional<bool> flagAt(const QJsonObject& json, const Keys& keys) { return json::read<bool>(json, keys, json::flag); }
std::optional<double> numberAt(const QJsonObject& json, const Keys& keys) {
    return json::read<double>(json, keys, json::number);
}
// A price in whole cents from 0 to the deployment cap; anything else makes the record unreadable.
std::optional<double> priceAt(const QJsonObject& json, const Keys& keys) { return json::read<double>(json, keys, json::price); }

// The id of a record the till sends back: a positive whole number, required.
QString idAt(const QJsonObject& json, const Keys& keys) {
    // A missing id is reported under the first key of the list, whichever aliases were tried. The
    // dereference below relies on missingKey not returning.
    const std::optional<QString> id = json::read<QString>(json, keys, json::positiveId);
    if (!id) json::missingKey(QString::fromLatin1(keys.first()));
    return *id;
}
std::optional<QString> textFormAt(const QJsonObject& json, const Keys& keys) {
    return json::read<QString>(json, keys, json::textForm);
}

std::optional<QDateTime> dateAt(const QJsonObject& json, const char* key) {
    const auto text = json::read<QString>(json, key, json::textForm);
    if (!text) return std::nullopt;
    // The form with milliseconds is tried first, then the plain ISO form. A text that fits neither
    // leaves the date absent and does not fail the record.
    QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(*text, Qt::ISODate);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

// The texts most products share: a product that has one of them keeps the literal rather than
// a copy of its own (thousands of records).
const QString kNoCategory = QStringLiteral("0");
const QString kProductType = QStringLiteral("product");
const QString kPieces = QStringLiteral("piece");
const QString kWeight = QStringLiteral("weight");

// QString copies share their buffer, so returning the literal costs a reference count and no new
// text. An absent text gives the fallback; a text outside the usual ones is kept as it came.
QString common(const std::optional<QString>& text, const QString& fallback, std::initializer_list<const QString*> usual) {
    if (!text) return fallback;
    for (const QString* literal : usual)
        if (*text == *literal) return *literal;
    return *text;
}

// A picture address through the scheme rule.
std::optional<QString> picture(const std::optional<QString>& address) {
    // An absent address and a refused one both end as no picture, so callers cannot tell them
    // apart.
    return address ? catalogue::pictureAddress(*address) : std::nullopt;
}

// "images" or "image" of a product: a text, or the first element of a list (a text, or a
// map's "url"). A "url" of the wrong kind is only warned about.
std::optional<QString> productImage(const QJsonObject& json) {
    const auto value = json::present(json, {"images", "image"});
    if (!value) return std::nullopt;
    // The catch sits here so that a picture problem ends in a product without a picture and does
    // not reach the catch in ProductModel::fromJson, which would reject the product.
    try {
        if (value->isString()) return json::text(*value, QStringLiteral("image"));
        // Later elements are not consulted, even when the first one yields no address. An empty
        // list or a value of another kind gives no picture without a warning.
        if (value->isArray() && !value->toArray().isEmpty()) {
            const QJsonValue first = value->toArray().first();
            if (first.isString()) return json::text(first, QStringLiteral("images"));
            if (first.isObject()) return textAt(first.toObject(), "url");
        }
    } catch (const std::exception& error) {
        kProductLog.warning(QStringLiteral("failed to extract image from ") + json::textForm(*value) +
                            QStringLiteral(" - ") + errorText(error));
    }
    return std::nullopt;
}

// The flag is separate from the list because both can be set: of three groups with one broken, two
// are kept and failed is true.
struct Groups {
    std::optional<QList<ModifierGroupModel>> groups;
    bool failed = false;
};

Groups modifierGroupsOf(const QJsonObject& json) {
    Groups out;
    const auto value = json::present(json, {"productSetsOfModifiers", "modifierGroups"});
    // A value that is not a list counts as having no groups. It does not set failed, so the
    // product's availability stays as it was read.
    if (!value || !value->isArray()) return out;
    QList<ModifierGroupModel> groups;
    const QJsonArray list = value->toArray();
    // The loop below stops at this count and not at the list's own size, so elements beyond it are
    // not parsed.
    const qsizetype count = json::boundedCount(list, bounds::kGroupsPerProduct, QStringLiteral("modifier groups"));
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue element = list.at(i);
        // Catching inside the loop lets the groups after a broken one still be read. The failure
        // is remembered in the flag, which ProductModel::fromJson turns into an unavailable
        // product.
        try {
            if (!element.isObject())
                throw FormatException(QStringLiteral("Invalid modifier group item type: ") + jsonTypeName(element));
            groups.append(ModifierGroupModel::fromJson(element.toObject()));
        } catch (const std::exception& error) {
            kProductLog.error(QStringLiteral("failed to parse modifier group - ") + errorText(error));
            out.failed = true;
        }
    }
    // Runs after parsing because a group's id may be derived from its name. Removing a duplicate
    // does not count as a failure.
    keepFirstOfEachId(groups, QStringLiteral("ModifierGroupModel"));
    // An empty result stays absent, so an empty list in the JSON and a missing key give the same
    // record.
    if (!groups.isEmpty()) out.groups = groups;
    return out;
}

}  // namespace

namespace record {
namespace {

// This table feeds toJson, toString and qHash alike. A member added to the struct but not here
// would be missing from all three, while fromJson has to be extended separately.
constexpr auto kModifier = table("ModifierModel",
    field("id", &ModifierModel::id, "id"),
    field("name", &ModifierModel::name, "name"),
    field("price", &ModifierModel::price, "price"),
    field("isAvailable", &ModifierModel::isAvailable, "isAvailable"),
    field("image", &ModifierModel::image, "image"),
    field("brutto", &ModifierModel::brutto, "brutto"),
    field("description", &ModifierModel::description, "description"),
    field("sku", &ModifierModel::sku, "sku"));

// The nested modifiers are part of the table, so a group's JSON, text and hash cover its modifiers
// too.
constexpr auto kGroup = table("ModifierGroupModel",
    field("id", &ModifierGroupModel::id, "id"),
    field("name", &ModifierGroupModel::name, "name"),
    field("isRequired", &ModifierGroupModel::isRequired, "isRequired"),
    field("allowMultiple", &ModifierGroupModel::allowMultiple, "allowMultiple"),
    field("minSelection", &ModifierGroupModel::minSelection, "minSelection"),
    field("maxSelection", &ModifierGroupModel::maxSelection, "maxSelection"),
    field("modifiers", &ModifierGroupModel::modifiers, "modifiers"));

constexpr auto kTax = table("ProductTaxModel",
    field("title", &ProductTaxModel::title, "title"),
    field("percent", &ProductTaxModel::percent, "percent"),
    field("letter", &ProductTaxModel::letter, "letter"),
    field("vat", &ProductTaxModel::vat, "vat"),
    field("vatLetter", &ProductTaxModel::vatLetter, "vatLetter"),
    field("excise", &ProductTaxModel::excise, "excise"),
    field("exciseLetter", &ProductTaxModel::exciseLetter, "exciseLetter"));

// Written by hand (dates); the table gives the debug text and the hash.
constexpr auto kProduct = table("ProductModel",
    field("id", &ProductModel::id, "id"),
    field("name", &ProductModel::name, "name"),
    field("description", &ProductModel::description, "description"),
    field("price", &ProductModel::price, "price"),
    field("image", &ProductModel::image, "image"),
    field("sku", &ProductModel::sku, "sku"),
    field("categoryId", &ProductModel::categoryId, "categoryId"),
    field("categoryName", &ProductModel::categoryName, "categoryName"),
    field("isAvailable", &ProductModel::isAvailable, "isAvailable"),
    field("isPopular", &ProductModel::isPopular, "isPopular"),
    field("sortOrder", &ProductModel::sortOrder, "sortOrder"),
    field("modifierGroups", &ProductModel::modifierGroups, "modifierGroups"),
    field("createdAt", &ProductModel::createdAt, "createdAt"),
    field("updatedAt", &ProductModel::updatedAt, "updatedAt"),
    field("productType", &ProductModel::productType, "productType"),
    field("isWeightGoods", &ProductModel::isWeightGoods, "isWeightGoods"),
    field("amountType", &ProductModel::amountType, "amountType"),
    field("pieceAmount", &ProductModel::pieceAmount, "pieceAmount"),
    field("bottleCanBeOpened", &ProductModel::bottleCanBeOpened, "bottleCanBeOpened"),
    field("notInDiscount", &ProductModel::notInDiscount, "notInDiscount"),
    field("workShop", &ProductModel::workShop, "workShop"),
    field("tax", &ProductModel::tax, "tax"),
    field("compositionsWeight", &ProductModel::compositionsWeight, "compositionsWeight"),
    field("codeUktZed", &ProductModel::codeUktZed, "codeUktZed"),
    field("letterId", &ProductModel::letterId, "letterId"));

constexpr auto kCategory = table("CategoryModel",
    field("id", &CategoryModel::id, "id"),
    field("name", &CategoryModel::name, "name"),
    field("description", &CategoryModel::description, "description"),
    field("image", &CategoryModel::image, "image"),
    field("color", &CategoryModel::color, "color"),
    field("sortOrder", &CategoryModel::sortOrder, "sortOrder"),
    field("isActive", &CategoryModel::isActive, "isActive"),
    field("parentId", &CategoryModel::parentId, "parentId"));

// Used here for the debug text and the hash, as is the details table below.
constexpr auto kComposition = table("CompositionModel",
    field("name", &CompositionModel::name, "name"),
    field("netto", &CompositionModel::netto, "netto"),
    field("brutto", &CompositionModel::brutto, "brutto"));

constexpr auto kDetails = table("ProductDetailsModel",
    field("title", &ProductDetailsModel::title, "title"),
    field("images", &ProductDetailsModel::images, "images"),
    field("barcode", &ProductDetailsModel::barcode, "barcode"),
    field("price", &ProductDetailsModel::price, "price"),
    field("composition", &ProductDetailsModel::composition, "composition"));

// An absent date is written as an explicit null, which keeps the set of keys the same for every
// product.
QJsonValue dateJson(const std::optional<QDateTime>& time) {
    return time ? QJsonValue(time->toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

}  // namespace
}  // namespace record

// ---- modifier ----

ModifierModel ModifierModel::fromJson(const QJsonObject& json) {
    ModifierModel m;
    // A modifier without a valid id throws. ModifierGroupModel::fromJson does not catch it, so the
    // whole group is lost and its product becomes unavailable.
    m.id = idAt(json, {"id", "modifierId"});
    m.name = textAt(json, {"title", "name"}).value_or(QString());
    m.price = priceAt(json, {"price", "additionalPrice"}).value_or(0);
    m.isAvailable = flagAt(json, {"isAvailable", "is_available", "available"}).value_or(true);
    // "image" first, then the first of "images".
    std::optional<QString> image = textAt(json, "image");
    // The list is a fallback for an absent "image" only. There is no catch here, unlike in
    // productImage, so an error while reading the "url" ends the parsing of this modifier.
    if (!image) {
        const QJsonValue images = json.value(QStringLiteral("images"));
        if (images.isArray() && !images.toArray().isEmpty()) {
            const QJsonValue first = images.toArray().first();
            if (first.isString()) image = json::text(first, QStringLiteral("images"));
            else if (first.isObject()) image = textAt(first.toObject(), "url");
        }
    }
    // The address rule is applied after the source is chosen: a refused "image" leaves no picture
    // and does not lead to a second look at "images".
    m.image = picture(image);
    m.brutto = numberAt(json, {"brutto", "weight", "quantity"});
    m.description = json::read<QString>(json, "description", json::words);
    m.sku = textAt(json, {"sku", "barcode"});
    return m;
}

QJsonObject ModifierModel::toJson() const { return record::kModifier.toJson(*this); }
QString ModifierModel::toString() const { return record::kModifier.toString(*this); }
size_t qHash(const ModifierModel& value, size_t seed) { return record::kModifier.hash(value, seed); }

// ---- modifier group ----

ModifierGroupModel ModifierGroupModel::fromJson(const QJsonObject& json) {
    // A group can come wrapped, with its data under "setOfModifier". From then on the inner object
    // is the source of everything, and the outer one is asked only for an id.
    const QJsonValue nested = json.value(QStringLiteral("setOfModifier"));
    const QJsonObject source = nested.isObject() ? nested.toObject() : json;

    ModifierGroupModel g;
    std::optional<QString> id = textFormAt(source, {"id", "setId"});
    // The inner id wins over the outer one. With an outer "id" of "7" around an inner object that
    // has only a title, the group gets "7".
    if (!id) id = textFormAt(json, "id");
    g.name = textAt(source, {"title", "name", "setTitle"}).value_or(QString());

    // Either sign is enough: a "type" of exactly "many" allows several choices even when the flag
    // says false.
    const auto type = textAt(source, "type");
    g.allowMultiple = (type && *type == QLatin1String("many")) ||
                      flagAt(source, {"multiSelect", "allowMultiple", "allow_multiple"}).value_or(false);
    // A minimum of 1 or more makes the group required whatever the flags say: "min" 2 with
    // "required" false gives a required group with minimum 2.
    const qint64 minimum = lenientAt(source, {"min", "minSelection"}).value_or(0);
    if (minimum >= 1) {
        g.isRequired = true;
        g.minSelection = minimum;
    } else {
        // Below 1, or with no readable minimum, the flags decide whether the group is required.
        // The minimum is then looked up again without "min", so it can stay absent instead of
        // becoming 0.
        g.isRequired = flagAt(source, {"required", "isRequired", "is_required"}).value_or(false);
        g.minSelection = lenientAt(source, {"minSelection", "min_selection", "minCount"});
    }
    g.maxSelection = lenientAt(source, {"max", "maxSelection", "max_selection", "maxCount"});
    // A maximum of 0 is stored as no maximum, the same as a missing key. The comparison is false
    // for an absent value, so nothing needs checking first.
    if (g.maxSelection == 0) g.maxSelection.reset();

    if (const auto items = json::read<QJsonArray>(source, {"items", "modifiers", "products"}, json::array)) {
        const qsizetype count = json::boundedCount(*items, bounds::kModifiersPerGroup, QStringLiteral("modifiers"));
        g.modifiers.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const QJsonValue item = items->at(i);
            // One item that is not an object rejects the whole group, so a group is never returned
            // with such an item silently left out.
            if (!item.isObject()) throw FormatException(QStringLiteral("Invalid modifier item type"));
            g.modifiers.append(ModifierModel::fromJson(item.toObject()));
        }
        keepFirstOfEachId(g.modifiers, QStringLiteral("ModifierModel"));
    }

    // The id is settled last because the fallback needs the name. An empty id text counts as no
    // id.
    if (id && !id->isEmpty()) {
        g.id = *id;
    } else if (!g.name.isEmpty()) {
        // Deriving the id from the name gives a group the same id each time it is parsed, as long
        // as its name does not change.
        g.id = QStringLiteral("group_") + QString::number(catalogue::stableHash(g.name));
    } else {
        // With neither id nor name the clock supplies one: 1700000000000 milliseconds give
        // "group_1700000000000000". Such an id does not carry over from one parse to the next.
        g.id = QStringLiteral("group_") + QString::number(appClock().now().toMSecsSinceEpoch() * 1000);
    }
    return g;
}

QJsonObject ModifierGroupModel::toJson() const { return record::kGroup.toJson(*this); }
QString ModifierGroupModel::toString() const { return record::kGroup.toString(*this); }
size_t qHash(const ModifierGroupModel& value, size_t seed) { return record::kGroup.hash(value, seed); }

// ---- tax ----

ProductTaxModel ProductTaxModel::fromJson(const QJsonObject& json) {
    ProductTaxModel t;
    t.title = textAt(json, "title");
    // A missing percentage becomes 0, whereas a missing "vat" or "excise" stays absent and so
    // remains distinct from a rate of 0.
    t.percent = numberAt(json, "percent").value_or(0);
    t.letter = textAt(json, "letter");
    t.vat = numberAt(json, "vat");
    t.vatLetter = textAt(json, "vatLetter");
    t.excise = numberAt(json, "excise");
    t.exciseLetter = textAt(json, "exciseLetter");
    return t;
}

QJsonObject ProductTaxModel::toJson() const { return record::kTax.toJson(*this); }
QString ProductTaxModel::toString() const { return record::kTax.toString(*this); }
size_t qHash(const ProductTaxModel& value, size_t seed) { return record::kTax.hash(value, seed); }

// ---- product ----

ProductModel ProductModel::fromJson(const QJsonObject& json) {
    try {
        ProductModel p;
        p.id = idAt(json, "id");
        p.name = textAt(json, {"title", "name"}).value_or(QString());
        p.description = json::read<QString>(json, "description", json::words);
        p.price = priceAt(json, "price").value_or(0);
        p.image = picture(productImage(json));
        p.sku = textAt(json, {"sku", "barcode"});
        // "0" stands for no category, and a product without either key gets it.
        p.categoryId = common(textFormAt(json, {"categoryId", "category_id"}), kNoCategory, {&kNoCategory});
        p.categoryName = textAt(json, {"categoryName", "category_name"});
        // A product is available unless the JSON says otherwise. This has to come before the
        // modifier groups are handled, since they may overrule it.
        p.isAvailable = flagAt(json, {"is_visible", "isAvailable"}).value_or(true);
        p.isPopular = flagAt(json, "isPopular").value_or(false);
        p.sortOrder = lenientAt(json, {"sortOrder", "sort_order"});
        Groups groups = modifierGroupsOf(json);
        p.modifierGroups = std::move(groups.groups);
        // Overrides even an explicit "is_visible" of true: a product that has lost one of its
        // groups must not look complete. Moving the assignment of isAvailable below this line
        // would undo it.
        if (groups.failed) p.isAvailable = false;
        p.createdAt = dateAt(json, "created_at");
        p.updatedAt = dateAt(json, "updated_at");
        p.productType = common(textAt(json, "productType"), kProductType, {&kProductType});
        p.isWeightGoods = flagAt(json, "isWeightGoods").value_or(false);
        p.amountType = common(textAt(json, "amountType"), kPieces, {&kPieces, &kWeight});
        p.pieceAmount = lenientAt(json, {"pieceAmount"});
        p.bottleCanBeOpened = flagAt(json, "bottleCanBeOpened").value_or(false);
        p.notInDiscount = flagAt(json, "notInDiscount").value_or(false);
        p.workShop = lenientAt(json, {"workShop"});
        // A tax that is present but not an object still produces a tax record, with percent 0 and
        // its other members absent. A product has no tax only when nothing is present under the
        // key.
        if (const auto tax = json::present(json, "tax"))
            p.tax = ProductTaxModel::fromJson(tax->isObject() ? tax->toObject() : QJsonObject{});
        p.compositionsWeight = numberAt(json, "compositionsWeight");
        p.codeUktZed = textFormAt(json, "codeUktZed");
        p.letterId = lenientAt(json, {"letterId"});
        return p;
    } catch (const std::exception& error) {
        // The record is logged here because the JSON is still at hand. The bare throw passes on
        // the same exception with its type intact, leaving the caller to decide what a failed
        // product means.
        kProductLog.error(QStringLiteral("failed to parse from JSON - ") + errorText(error) + QStringLiteral("\nJSON data: ") +
                          json::textForm(json));
        throw;
    }
}

QJsonObject ProductModel::toJson() const {
    using record::jsonValue;
    // Written key by key, so a new member must be added here as well as to kProduct. Each key is
    // present even when its member is absent, and toStoredJson builds on that.
    return QJsonObject{
        {"id", id},
        {"name", name},
        {"description", jsonValue(description)},
        {"price", price},
        {"image", jsonValue(image)},
        {"sku", jsonValue(sku)},
        {"categoryId", categoryId},
        {"categoryName", jsonValue(categoryName)},
        {"isAvailable", isAvailable},
        {"isPopular", isPopular},
        {"sortOrder", jsonValue(sortOrder)},
        {"modifierGroups", jsonValue(modifierGroups)},
        {"createdAt", record::dateJson(createdAt)},
        {"updatedAt", record::dateJson(updatedAt)},
        {"productType", productType},
        {"isWeightGoods", isWeightGoods},
        {"amountType", amountType},
        {"pieceAmount", jsonValue(pieceAmount)},
        {"bottleCanBeOpened", bottleCanBeOpened},
        {"notInDiscount", notInDiscount},
        {"workShop", jsonValue(workShop)},
        {"tax", jsonValue(tax)},
        {"compositionsWeight", jsonValue(compositionsWeight)},
        {"codeUktZed", jsonValue(codeUktZed)},
        {"letterId", jsonValue(letterId)},
    };
}

QJsonObject ProductModel::toStoredJson() const {
    // Built once, on the first call, from a default product. fromJson fills a missing key with its
    // own fallback, so a changed default in ProductModel has to be matched there.
    static const QJsonObject defaults = ProductModel{}.toJson();
    QJsonObject out = toJson();
    // The iterator advances in one branch only: erase already returns the element after the
    // removed one, and a further step would skip it. A product with name "Tea" and everything else
    // at its default leaves just "name".
    for (auto it = out.begin(); it != out.end();) {
        if (it.value() == defaults.value(it.key()))
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

QString ProductModel::toString() const { return record::kProduct.toString(*this); }
size_t qHash(const ProductModel& value, size_t seed) { return record::kProduct.hash(value, seed); }

std::pair<int, QList<ProductModel>> ProductModel::parseList(const QJsonArray& list) {
    const qsizetype count = json::boundedCount(list, bounds::kCatalogueProducts, QStringLiteral("products"));
    auto [skipped, products] = parseListLenient<ProductModel>(QStringLiteral("ProductModel"), list, &ProductModel::fromJson, count);
    // The count covers unreadable rows and repeated ids together. Five rows with one unreadable
    // and two sharing an id give a count of 2 and three products.
    skipped += keepFirstOfEachId(products, QStringLiteral("ProductModel"));
    // The move is needed because a structured binding is not moved by itself here; without it the
    // whole list would be copied into the pair.
    return {skipped, std::move(products)};
}

std::pair<int, QList<ProductModel>> ProductModel::parseList(const QList<QJsonObject>& rows) {
    // Neither a row limit nor the removal of repeated ids applies to this overload or the next;
    // callers get one record for each readable row.
    return parseListLenient<ProductModel>(QStringLiteral("ProductModel"), rows, &ProductModel::fromJson);
}

std::pair<int, QList<ProductModel>> ProductModel::parseList(std::span<const QByteArray> rows) {
    return parseListLenient<ProductModel, QByteArray>(QStringLiteral("ProductModel"), rows, &ProductModel::fromJson);
}

// ---- category ----

CategoryModel CategoryModel::fromJson(const QJsonObject& json) {
    CategoryModel c;
    // Unlike a product, a category needs no id: a missing one becomes "0", the same text a product
    // without a category carries.
    c.id = textFormAt(json, "id").value_or(QStringLiteral("0"));
    c.name = textAt(json, {"title", "name"}).value_or(QString());
    c.description = json::read<QString>(json, "description", json::words);
    c.image = picture(textAt(json, {"icon", "image"}));
    c.color = textAt(json, "color");
    c.sortOrder = lenientAt(json, {"sortOrder", "sort_order"});
    const QJsonValue active = json.value(QStringLiteral("isActive"));
    if (!active.isNull() && !active.isUndefined()) {
        // When present, "isActive" decides alone and "deleted_at" is not read. Only a JSON true
        // counts, so 1 or "true" makes the category inactive.
        c.isActive = active.isBool() && active.toBool();
    } else {
        const QJsonValue deleted = json.value(QStringLiteral("deleted_at"));
        // Null, a missing key, 0 and "0" all mean not deleted. Anything else, such as a time text
        // or even an empty text, makes the category inactive.
        c.isActive = deleted.isNull() || deleted.isUndefined() || (deleted.isDouble() && deleted.toDouble() == 0) ||
                     (deleted.isString() && deleted.toString() == QLatin1String("0"));
    }
    // The key spelled "parrent_id" is looked up first and must stay in the list for data that uses
    // it. A parent of "0" means a top-level category.
    c.parentId = textFormAt(json, {"parrent_id", "parent_id", "parentId"}).value_or(QStringLiteral("0"));
    return c;
}

QJsonObject CategoryModel::toJson() const { return record::kCategory.toJson(*this); }
QString CategoryModel::toString() const { return record::kCategory.toString(*this); }
size_t qHash(const CategoryModel& value, size_t seed) { return record::kCategory.hash(value, seed); }

std::pair<int, QList<CategoryModel>> CategoryModel::parseList(const QJsonArray& list) {
    const qsizetype count = json::boundedCount(list, bounds::kCatalogueCategories, QStringLiteral("categories"));
    auto [skipped, categories] = parseListLenient<CategoryModel>(QStringLiteral("CategoryModel"), list, &CategoryModel::fromJson, count);
    // Repeated ids are dropped after parsing, so categories that fell back to "0" also count as
    // repeats of one another.
    skipped += keepFirstOfEachId(categories, QStringLiteral("CategoryModel"));
    return {skipped, std::move(categories)};
}

// ---- details ----

CompositionModel CompositionModel::fromJson(const QJsonObject& json) {
    CompositionModel c;
    c.name = textAt(json, "name").value_or(QString());
    c.netto = numberAt(json, "netto").value_or(0);
    c.brutto = numberAt(json, "brutto").value_or(0);
    return c;
}

QString CompositionModel::toString() const { return record::kComposition.toString(*this); }
size_t qHash(const CompositionModel& value, size_t seed) { return record::kComposition.hash(value, seed); }

ProductDetailsModel ProductDetailsModel::fromJson(const QJsonObject& json) {
    ProductDetailsModel d;
    d.title = textAt(json, "title").value_or(QString());
    const QJsonValue images = json.value(QStringLiteral("images"));
    QStringList addresses;
    // All pictures are collected here, not just the first as for a product. A single text is
    // treated as a list of one, and elements of other kinds are passed over.
    if (images.isArray()) {
        for (const QJsonValue& image : images.toArray()) {
            if (image.isString()) addresses << json::text(image, QStringLiteral("images"));
            else if (image.isObject()) {
                const QJsonValue url = image.toObject().value(QStringLiteral("url"));
                if (!url.isNull() && !url.isUndefined()) addresses << json::textForm(url);
            }
        }
    } else if (images.isString()) {
        addresses << json::text(images, QStringLiteral("images"));
    }
    // Refused addresses are left out and the rest keep their order, so positions in images need
    // not match positions in the JSON list.
    for (const QString& address : addresses)
        if (const auto kept = catalogue::pictureAddress(address)) d.images << *kept;
    d.barcode = textAt(json, "barcode");
    d.price = priceAt(json, "price").value_or(0);
    const QJsonValue composition = json.value(QStringLiteral("composition"));
    // Lines that are not objects are skipped, and a value that is not a list leaves the
    // composition empty.
    if (composition.isArray())
        for (const QJsonValue& line : composition.toArray())
            if (line.isObject()) d.composition << CompositionModel::fromJson(line.toObject());
    return d;
}

QString ProductDetailsModel::toString() const { return record::kDetails.toString(*this); }
size_t qHash(const ProductDetailsModel& value, size_t seed) { return record::kDetails.hash(value, seed); }

// ---- pictures and the stable hash ----

namespace catalogue {

std::optional<QString> pictureAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    // A blank address is passed back as it came, not refused, so a record can hold an empty
    // picture text. resolvePicture returns an empty one unchanged.
    if (trimmed.isEmpty()) return address;
    const QUrl url(trimmed);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A web address must name a host. What is kept is the trimmed text as written, not a form
    // rebuilt by QUrl.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return url.host().isEmpty() ? std::nullopt : std::optional(trimmed);
    // Relative: no scheme and no host of its own ("//host/x" would leave the back office).
    if (scheme.isEmpty() && url.authority().isEmpty() && !trimmed.startsWith(QLatin1String("//")) &&
        !trimmed.contains(u'\\'))
        return trimmed;
    // Ends here for other schemes, such as "file" or "data", and for texts that look relative but
    // name a host or contain a backslash.
    return std::nullopt;
}

QString resolvePicture(const QString& address, const QUrl& backOffice) {
    const QUrl url(address);
    // An address with a scheme of its own is already complete, so the back office plays no part in
    // it.
    if (address.isEmpty() || !url.scheme().isEmpty()) return address;
    // Only scheme, host and port are taken over. A path in the back-office address is dropped, so
    // "uploads/a.png" resolves to "/uploads/a.png" on that host even when the back office lives
    // under "/admin/". Credentials and query are left behind too.
    QUrl origin;
    origin.setScheme(backOffice.scheme());
    origin.setHost(backOffice.host());
    origin.setPort(backOffice.port());
    origin.setPath(QStringLiteral("/"));
    return origin.resolved(url).toString();
}

}  // namespace catalogue

}  // namespace quenla
