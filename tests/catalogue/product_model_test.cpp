/*
 * Pins how catalogue records are read from the back office's JSON and written to the cache. Most
 * tests are tables: a JSON text is parsed by fromJson and compared by value with a record built by
 * hand, so a field that changes unexpectedly fails too. Reading is lenient about key names and
 * some integers but strict about text, booleans and prices, where a wrong kind throws
 * FormatException and a list reader skips the row. Two written forms are checked by reading them
 * back: toJson with its full set of keys, and toStoredJson, which leaves out values at their
 * default.
 */
#include "data/models/product_model.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace quenla;

namespace {

// A malformed literal fails the test at the EXPECT but does not stop it; the caller then goes on
// with an empty object.
QJsonObject obj(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

std::string show(const QString& text) { return text.toStdString(); }

// A record the till sends back needs a positive whole number as its id: the cases that are
// about other fields get id 1 when they give none.
QJsonObject withId(QJsonObject json) {
    // The number 1 is read as the text "1", which is why the expected records below carry that id.
    if (!json.contains(QStringLiteral("id"))) json.insert(QStringLiteral("id"), 1);
    return json;
}

// ---- products ----

struct ProductCase {
    const char* name;
    const char* json;
    // Changes only the fields the JSON should affect. An empty function therefore claims that the
    // input leaves the product at its defaults.
    std::function<void(ProductModel&)> expect;  // applied to a default product
};

TEST(CatalogueModel, ProductReadsEveryDialect) {
    const ProductCase cases[] = {
        {"bare: number id, title, integer price", R"({"id":15,"title":"Tea","price":40})",
         [](ProductModel& p) {
             // This case brings its own id, so withId adds nothing and the "1" set by the loop has
             // to be replaced.
             p.id = "15";
             p.name = "Tea";
             p.price = 40;
         }},
        {"nothing but an id gives the defaults", "{}", [](ProductModel&) {}},
        {"null falls to the next key", R"({"title":null,"name":"Latte","category_id":7,"categoryId":null})",
         [](ProductModel& p) {
             // An explicit null counts as an absent key: title gives way to name. The number 7
             // under category_id becomes text, as ids do.
             p.name = "Latte";
             p.categoryId = "7";
         }},
        {"is_visible wins over isAvailable", R"({"is_visible":false,"isAvailable":true})",
         [](ProductModel& p) { p.isAvailable = false; }},
        {"barcode stands in for sku", R"({"barcode":"0012345"})", [](ProductModel& p) { p.sku = "0012345"; }},
        {"lenient integers", R"({"sort_order":"7","pieceAmount":7.9,"workShop":"x","letterId":-3.7})",
         [](ProductModel& p) {
             // The text "7" is accepted and 7.9 is cut to 7. A negative is cut towards zero, so
             // -3.7 gives -3 and not -4. workShop "x" does not parse and stays at its default,
             // hence no line for it here.
             p.sortOrder = 7;
             p.pieceAmount = 7;
             p.letterId = -3;
         }},
        {"weight by amountType", R"({"amountType":"weight"})", [](ProductModel& p) { p.amountType = "weight"; }},
        {"tax that is not a map", R"({"tax":"20%"})", [](ProductModel& p) { p.tax = ProductTaxModel{}; }},
        {"tax block", R"({"tax":{"title":"VAT","percent":20,"letter":"A","excise":5}})",
         [](ProductModel& p) { p.tax = ProductTaxModel{"VAT", 20, "A", std::nullopt, std::nullopt, 5, std::nullopt}; }},
        {"codeUktZed in text form", R"({"codeUktZed":2101})", [](ProductModel& p) { p.codeUktZed = "2101"; }},
        {"dates from snake_case only", R"({"created_at":"2026-03-01T10:00:00Z","updatedAt":"2026-03-01T10:00:00Z"})",
         [](ProductModel& p) { p.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC); }},
        {"a date that does not parse", R"({"created_at":"yesterday"})", [](ProductModel&) {}},
        {"empty group list: no groups, availability as sent", R"({"productSetsOfModifiers":[],"isAvailable":true})",
         [](ProductModel&) {}},
        {"a bad group is dropped and closes the product",
         R"({"productSetsOfModifiers":[{"id":3,"title":"Milk","items":[]},5],"isAvailable":true})",
         [](ProductModel& p) {
             // The list holds one readable group and the number 5. Losing the 5 closes the product
             // although isAvailable was sent as true, while the Milk group is still kept.
             p.isAvailable = false;
             p.modifierGroups = QList<ModifierGroupModel>{{"3", "Milk", false, false, std::nullopt, std::nullopt, {}}};
         }},
        {"only bad groups: none kept, closed", R"({"modifierGroups":[{"items":"x"}]})",
         [](ProductModel& p) { p.isAvailable = false; }},
    };
    for (const auto& c : cases) {
        // Starts from the default record on each pass, so the comparison covers the fields a case
        // does not mention as well as those it does.
        ProductModel expected;
        expected.id = QStringLiteral("1");
        c.expect(expected);
        const ProductModel got = ProductModel::fromJson(withId(obj(c.json)));
        EXPECT_EQ(got, expected) << c.name << "\n got " << show(got.toString()) << "\nwant " << show(expected.toString());
        // The boxes' form leaves the defaults out and still reads back the same product (the
        // cache form never carries the dates back).
        const QJsonObject stored = got.toStoredJson();
        // createdAt is the one date to clear, because no case gives a readable updated_at; the
        // camel-case updatedAt in the dates case is ignored by the reader.
        expected.createdAt.reset();
        EXPECT_EQ(ProductModel::fromJson(stored), expected)
            << c.name << "\n stored " << QJsonDocument(stored).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(CatalogueModel, ProductDerivedFlags) {
    ProductModel p;
    EXPECT_FALSE(p.hasModifiers());
    EXPECT_FALSE(p.isWeightProduct());
    // A list that is present but empty has to answer like an absent one; only a group inside it
    // makes hasModifiers true.
    p.modifierGroups = QList<ModifierGroupModel>{};
    EXPECT_FALSE(p.hasModifiers());
    p.modifierGroups->append(ModifierGroupModel{});
    EXPECT_TRUE(p.hasModifiers());
    p.isWeightGoods = true;
    EXPECT_TRUE(p.isWeightProduct());
    // With the flag off again, amountType alone must be enough, so either of the two marks a
    // weight product.
    p.isWeightGoods = false;
    p.amountType = "weight";
    EXPECT_TRUE(p.isWeightProduct());
}

// Rows the list reader skips: a value of the wrong kind makes the whole record unreadable.
TEST(CatalogueModel, UnreadableProductsAreSkippedAndCounted) {
    const char* bad[] = {
        R"({"id":1,"price":"40"})",          // numeric text is not a number
        R"({"id":2,"title":12})",            // strict text
        R"({"id":3,"is_visible":"yes"})",    // strict boolean
        R"({"id":4,"sku":123})",
        R"({"id":5,"compositionsWeight":"1"})",
        R"({"id":6,"tax":{"percent":"20"}})",
        R"({"id":7,"price":1e308})",         // money past the deployment cap
        R"({"id":8,"price":-40})",           // and below 0
    };
    // Good rows stand at both ends, which shows that the reader goes on after a bad row and keeps
    // the order.
    QJsonArray rows{obj(R"({"id":10,"title":"Good"})")};
    for (const char* json : bad) {
        // Each row is first shown to be unreadable by itself, so a wrong total further down can be
        // traced to the row that caused it.
        EXPECT_THROW(ProductModel::fromJson(obj(json)), FormatException) << json;
        rows.append(obj(json));
    }
    rows.append(42);  // not a map
    rows.append(obj(R"({"id":11,"title":"Also good"})"));
    const auto [skipped, products] = ProductModel::parseList(rows);
    // Eight objects plus the bare 42 make nine. An element that is not a map counts as skipped in
    // the same way as a record that throws.
    EXPECT_EQ(skipped, int(std::size(bad)) + 1);
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products.at(0).id, "10");
    EXPECT_EQ(products.at(1).id, "11");
}

// ---- pictures ----

struct PictureCase {
    const char* name;
    const char* json;
    // Absent means that no picture was taken. That differs from an empty text, which one of the
    // cases expects to be kept as it was sent.
    std::optional<QString> image;
};

TEST(CatalogueModel, ProductPictureIsTakenOnlyFromHttpOrTheBackOffice) {
    // A refused address costs the product only its picture; the record itself is still read.
    // Relative addresses are kept as they are here, because resolving them is a separate step,
    // checked by the next test. An address that begins with two slashes names a host of its own,
    // so it is not treated as a relative path.
    const PictureCase cases[] = {
        {"text", R"({"image":"https://cdn.example/a.png"})", "https://cdn.example/a.png"},
        {"images before image", R"({"images":"http://h/x.png","image":"http://h/y.png"})", "http://h/x.png"},
        {"empty text is kept", R"({"image":""})", ""},
        {"first of a list of texts", R"({"images":["/media/a.png","/media/b.png"]})", "/media/a.png"},
        {"url of a first map", R"({"images":[{"url":"media/a.png"}]})", "media/a.png"},
        {"a url that is not text: none, product still read", R"({"images":[{"url":5}]})", std::nullopt},
        {"empty list", R"({"images":[]})", std::nullopt},
        {"first element a number", R"({"images":[3,"http://h/a.png"]})", std::nullopt},
        {"file: dropped", R"({"image":"file:///etc/passwd"})", std::nullopt},
        {"qrc: dropped", R"({"image":"qrc:/qt/qml/Quenla/x.png"})", std::nullopt},
        {"data: dropped", R"({"image":"data:image/png;base64,AAAA"})", std::nullopt},
        {"another host without scheme dropped", R"({"image":"//evil.example/x.png"})", std::nullopt},
        {"a Windows path dropped", R"({"image":"C:\\pics\\x.png"})", std::nullopt},
        {"upper-case scheme", R"({"image":"HTTPS://cdn.example/a.png"})", "HTTPS://cdn.example/a.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProductModel::fromJson(withId(obj(c.json))).image, c.image) << c.name;
    }
    // Modifiers take "image" before "images"; categories "icon" before "image"; cards skip the rest.
    EXPECT_EQ(ModifierModel::fromJson(withId(obj(R"({"image":"/a.png","images":["/b.png"]})"))).image, "/a.png");
    // Without "image" a modifier falls back to the first entry of "images", which may be a map
    // with a url just as for products.
    EXPECT_EQ(ModifierModel::fromJson(withId(obj(R"({"images":[{"url":"/b.png"}]})"))).image, "/b.png");
    EXPECT_EQ(ModifierModel::fromJson(withId(obj(R"({"image":"file:///x.png"})"))).image, std::nullopt);
    // The first key present decides. The refused icon leaves the category without a picture even
    // though "image" holds an acceptable one, unlike a null, which gives way to the next key.
    EXPECT_EQ(CategoryModel::fromJson(obj(R"({"icon":"qrc:/x.png","image":"/y.png"})")).image, std::nullopt);
    // A card keeps a whole list of pictures, so a refused address drops out alone and the order of
    // the others is kept.
    EXPECT_EQ(ProductDetailsModel::fromJson(obj(R"({"images":["file:///x","/a.png",{"url":"https://h/b.png"}]})")).images,
              (QList<QString>{"/a.png", "https://h/b.png"}));
}

TEST(CatalogueModel, RelativePicturesResolveAgainstTheBackOfficeOrigin) {
    // The base has a path of its own, yet "media/a.png" must land at the root of the host and not
    // under /pos-api. An address with its own host and an empty text come back unchanged.
    const QUrl base("http://127.0.0.1:8787/pos-api");
    const std::pair<const char*, const char*> cases[] = {
        {"/pos-api/images/a.png", "http://127.0.0.1:8787/pos-api/images/a.png"},
        {"media/a.png", "http://127.0.0.1:8787/media/a.png"},
        {"https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"", ""},
    };
    for (const auto& [address, resolved] : cases) EXPECT_EQ(catalogue::resolvePicture(address, base), resolved) << address;
}

// ---- modifier groups and modifiers ----

struct GroupCase {
    const char* name;
    const char* json;
    // Filled by position: id, name, required, multiple choice, least and most selections,
    // modifiers. Swapping the two flags or the two limits would still compile.
    ModifierGroupModel expected;
};

TEST(CatalogueModel, ModifierGroupReadsEveryDialect) {
    // Two cases must produce this same modifier, one from id, title, price and brutto, the other
    // from modifierId, name, additionalPrice and weight.
    const ModifierModel oat{"201", "Oat", 15, true, std::nullopt, 30, std::nullopt, std::nullopt};
    // A min above 0 makes the group required and also gives the minimum. A min of 0 says nothing,
    // so with required set the minimum comes from minCount, where the text "3" is read as 3. A max
    // of 0 likewise means that there is no upper limit.
    const GroupCase cases[] = {
        {"min 2: required with minSelection 2", R"({"id":1,"title":"Size","min":2})",
         {"1", "Size", true, false, 2, std::nullopt, {}}},
        {"min 0 and required: minSelection from its own keys", R"({"id":1,"min":0,"required":true,"minCount":"3"})",
         {"1", "", true, false, 3, std::nullopt, {}}},
        {"max 0 is no limit", R"({"id":1,"max":0})", {"1", "", false, false, std::nullopt, std::nullopt, {}}},
        {"maxCount, the fourth spelling", R"({"id":1,"maxCount":4})", {"1", "", false, false, std::nullopt, 4, {}}},
        {"type many", R"({"id":1,"type":"many","allowMultiple":false})", {"1", "", false, true, std::nullopt, std::nullopt, {}}},
        {"type one falls to the flags", R"({"id":1,"type":"one","allow_multiple":true})",
         {"1", "", false, true, std::nullopt, std::nullopt, {}}},
        {"nested setOfModifier, outer id", R"({"id":7,"setOfModifier":{"title":"Milk","items":[{"id":201,"title":"Oat","price":15,"brutto":30}]}})",
         {"7", "Milk", false, false, std::nullopt, std::nullopt, {oat}}},
        {"setId and setTitle", R"({"setId":9,"setTitle":"Syrup"})", {"9", "Syrup", false, false, std::nullopt, std::nullopt, {}}},
        {"modifiers under products", R"({"id":1,"products":[{"modifierId":201,"name":"Oat","additionalPrice":15,"weight":30}]})",
         {"1", "", false, false, std::nullopt, std::nullopt, {oat}}},
    };
    for (const auto& c : cases) {
        const ModifierGroupModel got = ModifierGroupModel::fromJson(obj(c.json));
        EXPECT_EQ(got, c.expected) << c.name << "\n got " << show(got.toString());
    }
    // One unreadable modifier makes the whole group throw, and so does a map in place of the list.
    // When a product is read, such a group is dropped and the product is closed.
    EXPECT_THROW(ModifierGroupModel::fromJson(obj(R"({"id":1,"items":[1]})")), FormatException);
    EXPECT_THROW(ModifierGroupModel::fromJson(obj(R"({"id":1,"items":{}})")), FormatException);
}

TEST(CatalogueModel, AGroupWithoutIdGetsTheSameIdFromItsNameOnEveryRead) {
    const ModifierGroupModel first = ModifierGroupModel::fromJson(obj(R"({"title":"Milk"})"));
    // An empty id counts as none, and title and name feed the same hash, so the spelling of the
    // key does not change the result.
    EXPECT_EQ(first.id, ModifierGroupModel::fromJson(obj(R"({"name":"Milk","id":""})")).id);
    // FNV-1a of the name: fixed across runs and builds.
    EXPECT_EQ(first.id, QStringLiteral("group_%1").arg(catalogue::stableHash("Milk")));
    // This is the 32-bit FNV-1a value of the single letter "a". The comparison above uses
    // stableHash on both sides and would still pass if the function changed; this line would not.
    EXPECT_EQ(catalogue::stableHash("a"), 0xe40c292cu);
    EXPECT_NE(first.id, ModifierGroupModel::fromJson(obj(R"({"title":"Syrup"})")).id);
    // With neither id nor name there is still an id, made from the empty name.
    EXPECT_TRUE(ModifierGroupModel::fromJson(obj("{}")).id.startsWith("group_"));
}

TEST(CatalogueModel, ModifierDefaultsAndKinds) {
    ModifierModel defaults;
    defaults.id = QStringLiteral("1");
    EXPECT_EQ(ModifierModel::fromJson(obj(R"({"id":1})")), defaults);
    // The text "1" under modifierId and the number 1 under id give equal records.
    EXPECT_EQ(ModifierModel::fromJson(obj(R"({"modifierId":"1"})")), defaults);
    EXPECT_THROW(ModifierModel::fromJson(obj("{}")), FormatException);  // no id to send back
    EXPECT_FALSE(ModifierModel::fromJson(obj(R"({"id":1,"available":false})")).isAvailable);
    EXPECT_THROW(ModifierModel::fromJson(obj(R"({"id":1,"price":"15"})")), FormatException);
    // The price rules hold for the second spelling too: a value below 0 is refused, as numeric
    // text is on the line before.
    EXPECT_THROW(ModifierModel::fromJson(obj(R"({"id":1,"additionalPrice":-1})")), FormatException);
}

// ---- categories ----

struct CategoryCase {
    const char* name;
    const char* json;
    bool isActive;
    const char* parentId;
};

TEST(CatalogueModel, CategoryActivityAndParent) {
    // Only the boolean true under isActive means active, so the number 1 does not. When isActive
    // is absent or null, deleted_at decides: 0 as a number or as text means not deleted, and other
    // text, even "x", means deleted. A category without a parent key gets "0", the root.
    const CategoryCase cases[] = {
        {"nothing: active root", "{}", true, "0"},
        {"deleted_at text 0", R"({"deleted_at":"0"})", true, "0"},
        {"deleted_at number 0", R"({"deleted_at":0})", true, "0"},
        {"deleted_at a date", R"({"deleted_at":"2026-01-01T00:00:00Z"})", false, "0"},
        {"isActive 1 is not true", R"({"isActive":1})", false, "0"},
        {"isActive true wins over deleted_at", R"({"isActive":true,"deleted_at":"2026-01-01"})", true, "0"},
        {"isActive null falls to deleted_at", R"({"isActive":null,"deleted_at":"x"})", false, "0"},
        {"parrent_id, the misspelt key first", R"({"parrent_id":12,"parent_id":13})", true, "12"},
        {"parentId", R"({"parentId":"5"})", true, "5"},
    };
    for (const auto& c : cases) {
        // Unlike a modifier, a category without an id is read without an error; these cases depend
        // on that.
        const CategoryModel got = CategoryModel::fromJson(obj(c.json));
        EXPECT_EQ(got.isActive, c.isActive) << c.name;
        EXPECT_EQ(got.parentId, c.parentId) << c.name;
    }
    const CategoryModel full = CategoryModel::fromJson(
        obj(R"({"id":3,"title":"Tea","description":"Hot","icon":"/t.png","color":"#7CB342","sort_order":7.9})"));
    EXPECT_EQ(full, (CategoryModel{"3", "Tea", "Hot", "/t.png", "#7CB342", 7, true, "0"}));
    // The cache form must read back as an equal record, including the sort order already cut from
    // 7.9 to 7.
    EXPECT_EQ(CategoryModel::fromJson(full.toJson()), full);
    // A numeric color breaks the strict text rule and costs the whole row. The other row is in the
    // cache form, which shows that one reader serves both forms.
    const auto [skipped, list] = CategoryModel::parseList(QJsonArray{obj(R"({"id":1,"color":5})"), full.toJson()});
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(list, QList<CategoryModel>{full});
}

// ---- cache form ----

TEST(CatalogueModel, CacheFormReadsBackEqualButForTheDates) {
    // Sets nearly everything a product can hold, with two groups in different dialects: the first
    // nested under setOfModifier, the second flat. A field forgotten by the writer or the reader
    // then shows up as a difference after the round trip.
    const ProductModel sent = ProductModel::fromJson(obj(R"({
        "id":102,"title":"Cappuccino","description":"Double","price":65.5,"images":[{"url":"/c.png"}],
        "barcode":"4820000000102","category_id":2,"category_name":"Coffee","is_visible":true,"isPopular":true,
        "sort_order":2,"created_at":"2026-03-01T10:00:00Z","updated_at":"2026-03-02T10:00:00Z",
        "productType":"dish","isWeightGoods":false,"amountType":"piece","pieceAmount":1,"bottleCanBeOpened":true,
        "notInDiscount":true,"workShop":2,"tax":{"title":"VAT","percent":20,"letter":"A","vat":10.9,"vatLetter":"B",
        "excise":5,"exciseLetter":"E"},"compositionsWeight":250.5,"codeUktZed":"2101","letterId":1,
        "productSetsOfModifiers":[{"setOfModifier":{"id":13,"title":"Size","type":"one","min":1,"max":1,
          "items":[{"id":222,"title":"Large","price":20,"image":"/l.png","brutto":50,"description":"big","sku":"L"}]}},
          {"id":11,"title":"Milk","required":true,"minSelection":0,"maxSelection":2,"items":[]}]})"));
    ASSERT_TRUE(sent.createdAt && sent.updatedAt);
    const QJsonObject cache = sent.toJson();
    // A new field in the cache form changes this count and has to be added to the record above as
    // well.
    EXPECT_EQ(cache.keys().size(), 25);
    EXPECT_EQ(cache.value("createdAt").toString(), "2026-03-01T10:00:00.000Z");
    ProductModel expected = sent;
    // The cache writes createdAt while the reader takes created_at, so the dates are stored but
    // come back empty.
    expected.createdAt.reset();
    expected.updatedAt.reset();
    EXPECT_EQ(ProductModel::fromJson(cache), expected) << show(ProductModel::fromJson(cache).toString());

    // A product closed by a bad group stays closed when read back.
    const ProductModel closed = ProductModel::fromJson(obj(R"({"id":1,"modifierGroups":[7]})"));
    // The bad group is not kept in the record, so nothing in the written form could close the
    // product a second time. It is the written isAvailable that has to carry the false.
    EXPECT_FALSE(ProductModel::fromJson(closed.toJson()).isAvailable);
    // Absent values are written as null.
    EXPECT_TRUE(ProductModel{}.toJson().value("modifierGroups").isNull());
    EXPECT_TRUE(ProductModel{}.toJson().value("tax").isNull());

    // The boxes keep only what differs from the default record.
    EXPECT_EQ(ProductModel::fromJson(sent.toStoredJson()), expected);
    // The cache form lists its keys in full, so removing the three that hold default values here
    // leaves the 22 the boxes should keep. QJsonObject returns keys sorted, which makes the two
    // lists comparable.
    QStringList keptKeys = cache.keys();
    for (const char* atDefault : {"amountType", "isAvailable", "isWeightGoods"}) keptKeys.removeOne(atDefault);
    EXPECT_EQ(sent.toStoredJson().keys(), keptKeys);
    // The number 5 is stored as text, and productType "product" disappears because it equals the
    // default. Changing a default in the model would therefore change what older stored rows mean
    // when they are read.
    EXPECT_EQ(ProductModel::fromJson(obj(R"({"id":5,"title":"Tea","productType":"product"})")).toStoredJson(),
              obj(R"({"id":"5","name":"Tea"})"));
    // Even the id is left out when it is empty, so a default product is stored as an empty object.
    EXPECT_TRUE(ProductModel{}.toStoredJson().isEmpty());
}

TEST(CatalogueModel, RecordsCompareHashAndShowByValue) {
    ProductModel a = ProductModel::fromJson(obj(R"({"id":1,"title":"Tea","modifierGroups":[{"id":2,"items":[{"id":3}]}]})"));
    ProductModel b = a;
    EXPECT_EQ(qHash(a), qHash(b));
    (*b.modifierGroups)[0].modifiers[0].price = 1;
    // The change sits two levels down, in the price of one modifier. It must show in the
    // comparison and must not reach the copy's source.
    EXPECT_NE(a, b);
    // Different hashes are more than qHash promises for unequal values in general; here they show
    // that the nested price takes part in the hash.
    EXPECT_NE(qHash(a), qHash(b));
    EXPECT_TRUE(a.toString().startsWith("ProductModel(id: 1, name: Tea, description: null, price: 0"));

    // The tax is held apart and shared by copies, yet compared, hashed and shown by value.
    const char* taxed = R"({"id":1,"tax":{"title":"VAT","percent":20}})";
    const ProductModel c = ProductModel::fromJson(obj(taxed));
    // Parsed a second time and not copied, so the two products hold separate tax objects and
    // cannot be equal merely by sharing one.
    ProductModel d = ProductModel::fromJson(obj(taxed));
    EXPECT_EQ(c, d);
    EXPECT_EQ(qHash(c), qHash(d));
    EXPECT_TRUE(c.toString().contains("tax: ProductTaxModel(title: VAT, percent: 20"));
    d.tax = ProductTaxModel{"VAT", 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_NE(c, d);
    EXPECT_NE(qHash(c), qHash(d));
    // A product without tax differs from one with tax and equals a product that was read without
    // the key.
    d.tax.reset();
    EXPECT_NE(c, d);
    EXPECT_EQ(d, ProductModel::fromJson(obj(R"({"id":1})")));
    EXPECT_EQ(CompositionModel({"Milk", 120, 150}).toString(), "CompositionModel(name: Milk, netto: 120, brutto: 150)");
}

// ---- product card ----

TEST(CatalogueModel, DetailsSkipElementsOfTheWrongKind) {
    // Entries of the wrong kind are dropped one by one: the 5 and the null url from the pictures,
    // the "x" from the composition. An empty map is of the right kind, so it stays as a nameless
    // row with zero weights.
    const ProductDetailsModel d = ProductDetailsModel::fromJson(obj(R"({"title":"Latte","images":["/a.png",5,{"url":null},
        {"url":"/b.png"}],"barcode":"1","price":70,"composition":[{"name":"Milk","netto":200,"brutto":230},"x",{}]})"));
    EXPECT_EQ(d, (ProductDetailsModel{"Latte", {"/a.png", "/b.png"}, "1", 70,
                                      {{"Milk", 200, 230}, {"", 0, 0}}}));
    // A single text counts as a list of one, but a single map does not: outside a list its url is
    // ignored.
    EXPECT_EQ(ProductDetailsModel::fromJson(obj(R"({"images":"/only.png"})")).images, QList<QString>{"/only.png"});
    EXPECT_EQ(ProductDetailsModel::fromJson(obj(R"({"images":{"url":"/x"}})")).images, QList<QString>{});
    // Skipping is for list elements only. A price of the wrong kind still makes the whole card
    // unreadable.
    EXPECT_THROW(ProductDetailsModel::fromJson(obj(R"({"price":"70"})")), FormatException);
}

}  // namespace
