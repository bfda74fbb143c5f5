/*
 * Checks how receipt templates are read from JSON, looked up, put in printing order and written
 * back. Reading is lenient at three levels, the set of kinds, one template and one block: values
 * of the wrong type are dropped or replaced by defaults instead of causing an error. A template
 * read from JSON holds just the blocks it was given; isOn() and printOrder() bring in the built-in
 * blocks of the same kind when they are called. Most tests are tables of JSON text that go through
 * parse() and are compared with the expected result.
 */
#include "data/models/receipt_template.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// QJsonDocument takes only an object or an array at the top level in Qt's classic parser, so the
// text is wrapped in a list and its first element returned: "42" is parsed as "[42]" and gives the
// number 42. A typing mistake in a row fails here and shows the text.
QJsonValue parse(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    EXPECT_FALSE(document.isNull()) << text;
    return document.array().first();
}

// Keeps the order of the blocks, so comparing the lists checks the sequence as well as the
// members.
QStringList idsOf(const QList<ReceiptTemplateBlock>& blocks) {
    QStringList ids;
    for (const ReceiptTemplateBlock& block : blocks) ids << block.id;
    return ids;
}

const QStringList kReceiptDefaults = {"header", "custom_header", "info",   "items",  "totals",  "total",
                                      "payment", "client",       "qr",     "footer", "branding"};

TEST(ReceiptTemplates, ReadsAnyValue) {
    const ReceiptTemplates defaults = ReceiptTemplates::builtIn();
    // What the rows with their own receipt should give: one block, switched off, without options
    // or texts. The last value is false because a template that does not say isDefault is not a
    // default one.
    const ReceiptTemplate ownReceipt{QStringLiteral("receipt"), {{QStringLiteral("qr"), false, {}, {}}}, false};
    struct Row {
        const char* name;
        const char* json;
        ReceiptTemplates expected;
    };
    // A "data" member is unwrapped only when it is a map; with "data": [1] the outer map is read.
    // In that row the receipt calls itself "kitchen" and still comes out as a receipt. A kind that
    // is missing or no map falls back to its own default without affecting the others.
    const Row rows[] = {
        {"plain map, kitchen missing", R"({"receipt": {"blocks": [{"id": "qr", "enabled": false}]}})",
         {ownReceipt, defaults.fiscal, defaults.kitchen}},
        {"wrapped in data", R"({"data": {"receipt": {"blocks": [{"id": "qr", "enabled": false}]}}})",
         {ownReceipt, defaults.fiscal, defaults.kitchen}},
        {"data that is no map is ignored",
         R"({"data": [1], "receipt": {"kind": "kitchen", "blocks": [{"id": "qr", "enabled": false}]}})",
         {ownReceipt, defaults.fiscal, defaults.kitchen}},
        {"a kind that is no map", R"({"receipt": [], "fiscal": "x", "kitchen": null})", defaults},
        {"a list", "[1, 2]", defaults},
        {"a number", "42", defaults},
        {"a text", R"("templates")", defaults},
        {"null", "null", defaults},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReceiptTemplates::fromJson(parse(row.json)), row.expected);
    }
    // The member name sets the kind.
    EXPECT_EQ(ReceiptTemplates::fromJson(parse(R"({"fiscal": {"kind": "receipt"}})")).fiscal.kind,
              QStringLiteral("fiscal"));
}

TEST(ReceiptTemplate, ReadsLeniently) {
    struct Row {
        const char* name;
        const char* json;
        QStringList ids;
        bool isDefault;
    };
    // Of the five elements in the second row, a number, a bare text, a numeric id and a block
    // without an id are dropped, and only "info" stays. For isDefault only the boolean true
    // counts, so the text "true" gives false.
    const Row rows[] = {
        {"first of two equal ids wins", R"({"blocks": [{"id": "qr", "enabled": false}, {"id": "qr"}]})", {"qr"}, false},
        {"elements without a text id are dropped",
         R"({"blocks": [1, "qr", {"id": 5}, {"enabled": true}, {"id": "info"}]})", {"info"}, false},
        {"blocks that are no list", R"({"blocks": {"id": "qr"}})", {}, false},
        {"isDefault as text is not default", R"({"isDefault": "true"})", {}, false},
        {"isDefault true", R"({"isDefault": true})", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Blocks that are absent or no list leave the template empty here. The defaults are not
        // copied in while reading, which keeps what the institution stored apart from what is
        // filled in later.
        const ReceiptTemplate read = ReceiptTemplate::fromJson(parse(row.json).toObject());
        EXPECT_EQ(idsOf(read.blocks), row.ids);
        EXPECT_EQ(read.isDefault, row.isDefault);
    }
    // The same rule seen through a lookup: the first "qr" is off and the second on, and the block
    // counts as off.
    EXPECT_FALSE(ReceiptTemplate::fromJson(parse(R"({"kind": "receipt", "blocks": [{"id": "qr", "enabled": false},
                                                   {"id": "qr", "enabled": true}]})").toObject())
                     .isOn(QStringLiteral("qr")));
    EXPECT_EQ(ReceiptTemplate::fromJson(parse(R"({"kind": 3})").toObject()).kind, QString());
}

TEST(ReceiptTemplateBlock, ReadsLeniently) {
    struct Row {
        const char* name;
        const char* json;
        bool enabled;
        QMap<QString, bool> options;
        QMap<QString, QString> text;
    };
    // Only the boolean false switches a block off; null, the text "false" and 0 leave it on.
    // Options and texts of the wrong type are dropped, not converted: "date": "false" vanishes
    // from the map, and since a missing option reads as on, the date would still be printed.
    const Row rows[] = {
        {"enabled absent", R"({"id": "a"})", true, {}, {}},
        {"enabled null", R"({"id": "a", "enabled": null})", true, {}, {}},
        {"enabled as text", R"({"id": "a", "enabled": "false"})", true, {}, {}},
        {"enabled as zero", R"({"id": "a", "enabled": 0})", true, {}, {}},
        {"enabled false", R"({"id": "a", "enabled": false})", false, {}, {}},
        {"options: only booleans stay",
         R"({"id": "a", "options": {"number": false, "date": "false", "cashier": 0, "register": true}})", true,
         {{"number", false}, {"register", true}}, {}},
        {"options that are no map", R"({"id": "a", "options": [true]})", true, {}, {}},
        {"texts: only text stays", R"({"id": "a", "text": {"uk": "Привіт", "en": 5, "ru": null}})", true, {},
         {{"uk", "Привіт"}}},
        {"texts that are no map", R"({"id": "a", "text": "hello"})", true, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReceiptTemplateBlock block = ReceiptTemplateBlock::fromJson(parse(row.json).toObject());
        EXPECT_EQ(block.id, QStringLiteral("a"));
        EXPECT_EQ(block.enabled, row.enabled);
        EXPECT_EQ(block.options, row.options);
        EXPECT_EQ(block.text, row.text);
    }
}

TEST(ReceiptTemplate, Lookup) {
    // Holds three of the receipt's blocks, so the lookups below meet both stored blocks and ones
    // that are absent. The three texts of "custom_header" are a blank one, one with extra spaces
    // and an empty one.
    const ReceiptTemplate own = ReceiptTemplate::fromJson(parse(R"({"kind": "receipt", "blocks": [
        {"id": "header", "enabled": false},
        {"id": "info", "options": {"cashier": false, "date": true}},
        {"id": "custom_header", "text": {"uk": "   ", "en": "  Demo  Cafe ", "ru": ""}}]})")
                                                                .toObject());
    const ReceiptTemplate lackingFooter = ReceiptTemplate::fromJson(parse(R"({"blocks": [{"id": "header"}]})").toObject());
    // Gives the same footerless template a kind. The kind alone then decides which built-in footer
    // answers: on for the receipt, off for the fiscal and kitchen ones.
    const auto withKind = [&](const char* kind) {
        ReceiptTemplate t = lackingFooter;
        t.kind = QLatin1String(kind);
        return t;
    };
    struct IsOn {
        const char* name;
        ReceiptTemplate t;
        const char* block;
        bool on;
    };
    // The order of lookup is stored block first, then the built-in block of that kind, then off. A
    // stored block without "enabled" is on, and an id found in neither place, such as "logo", is
    // off.
    const IsOn isOnRows[] = {
        {"own block off", own, "header", false},
        {"own block without enabled", own, "info", true},
        {"receipt footer from the defaults", withKind("receipt"), "footer", true},
        {"fiscal footer from the defaults", withKind("fiscal"), "footer", false},
        {"kitchen footer from the defaults", withKind("kitchen"), "footer", false},
        {"default block that is off", withKind("receipt"), "custom_header", false},
        {"a block no template knows", withKind("receipt"), "logo", false},
        {"unknown kind has no blocks", ReceiptTemplate::builtIn(QStringLiteral("label")), "header", false},
    };
    for (const IsOn& row : isOnRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.t.isOn(QLatin1String(row.block)), row.on);
    }

    struct Option {
        const char* name;
        const char* block;
        const char* key;
        bool on;
    };
    // An option is on unless it is stored as false. That holds for a key missing from a stored
    // block and for a block the template does not have at all.
    for (const Option& row : {Option{"stored false", "info", "cashier", false}, Option{"stored true", "info", "date", true},
                              Option{"absent key", "info", "register", true},
                              Option{"absent block", "payment", "method", true}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(own.option(QLatin1String(row.block), QLatin1String(row.key)), row.on);
    }

    struct Text {
        const char* name;
        const char* language;
        std::optional<QString> text;
    };
    // Blank text counts as no text, so "   " gives nothing. The trimming serves that test only:
    // text with content comes back with its outer and double spaces as stored.
    for (const Text& row : {Text{"blank", "uk", std::nullopt}, Text{"empty", "ru", std::nullopt},
                            Text{"kept as stored", "en", QStringLiteral("  Demo  Cafe ")},
                            Text{"absent language", "ar", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(own.text(QStringLiteral("custom_header"), QLatin1String(row.language)), row.text);
    }
    EXPECT_EQ(own.text(QStringLiteral("footer"), QStringLiteral("en")), std::nullopt);
}

TEST(ReceiptTemplate, OrderAppendsTheMissingDefaultsAndKeepsDisabledBlocks) {
    const ReceiptTemplate t = ReceiptTemplate::fromJson(parse(R"({"kind": "receipt", "blocks": [
        {"id": "footer"}, {"id": "header"}, {"id": "qr", "enabled": false}, {"id": "extra"}]})")
                                                            .toObject());
    // The four stored blocks come first in their own order, "extra" included though no default has
    // it. The eight receipt defaults not among them follow in default order, which makes twelve.
    EXPECT_EQ(idsOf(t.printOrder()), (QStringList{"footer", "header", "qr", "extra", "custom_header", "info", "items",
                                                "totals", "total", "payment", "client", "branding"}));
    // Position 2 is "qr", still in the list and still off. The order does not filter, so code that
    // prints from it has to look at enabled itself.
    EXPECT_FALSE(t.printOrder().at(2).enabled);
    EXPECT_EQ(idsOf(ReceiptTemplate::builtIn(QStringLiteral("receipt")).printOrder()), kReceiptDefaults);
}

TEST(ReceiptTemplate, Defaults) {
    const ReceiptTemplates all = ReceiptTemplates::builtIn();
    EXPECT_EQ(idsOf(all.receipt.blocks), kReceiptDefaults);
    EXPECT_EQ(idsOf(all.fiscal.blocks),
              (QStringList{"custom_header", "legal_header", "check_number", "items", "totals", "to_pay", "payment",
                           "datetime", "fiscal_qr", "register_cashier", "client", "footer", "branding"}));
    EXPECT_EQ(idsOf(all.kitchen.blocks), (QStringList{"header", "ticket_info", "comment", "items", "count", "footer"}));
    // Four blocks are off by default: the custom header of the receipt and of the fiscal template,
    // and the footer of the fiscal and kitchen ones. Options and texts are empty throughout, so
    // options read as on and texts as absent.
    for (const ReceiptTemplate& t : {all.receipt, all.fiscal, all.kitchen}) {
        SCOPED_TRACE(t.kind.toStdString());
        EXPECT_TRUE(t.isDefault);
        for (const ReceiptTemplateBlock& block : t.blocks) {
            EXPECT_TRUE(block.options.isEmpty());
            EXPECT_TRUE(block.text.isEmpty());
            const bool off = (t.kind == "receipt" && block.id == "custom_header") ||
                             (t.kind == "fiscal" && (block.id == "custom_header" || block.id == "footer")) ||
                             (t.kind == "kitchen" && block.id == "footer");
            EXPECT_EQ(block.enabled, !off) << block.id.toStdString();
        }
    }
    // An unknown kind is no error: it keeps its name and has no blocks, which is why every lookup
    // in it gives off.
    const ReceiptTemplate unknown = ReceiptTemplate::builtIn(QStringLiteral("label"));
    EXPECT_EQ(unknown.kind, QStringLiteral("label"));
    EXPECT_TRUE(unknown.blocks.isEmpty());
    EXPECT_TRUE(unknown.isDefault);
}

TEST(ReceiptTemplates, WrittenFormReadsBackAndLeavesOutEmptyMaps) {
    ReceiptTemplates templates = ReceiptTemplates::builtIn();
    // Departs from the defaults in the flag, one option and one text, so that losing any of them
    // on the way through JSON would break the comparison below.
    templates.receipt.isDefault = false;
    templates.receipt.blocks[0].options = {{"number", false}};
    templates.receipt.blocks[1].text = {{"uk", "Кав'ярня"}};
    EXPECT_EQ(ReceiptTemplates::fromJson(templates.toJson()), templates);
    // Compares the whole object, which shows that a block without options and texts is written
    // with just its id and enabled.
    EXPECT_EQ(templates.kitchen.blocks[0].toJson(), (QJsonObject{{"id", "header"}, {"enabled", true}}));
    EXPECT_EQ(templates.receipt.blocks[0].toJson().value("options").toObject(), (QJsonObject{{"number", false}}));
    EXPECT_FALSE(templates.receipt.blocks[0].toJson().contains("text"));
}

}  // namespace
