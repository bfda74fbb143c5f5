// Every record kind the till reads from outside keeps its texts bounded and clean: a hostile
// record (8 M characters, control characters, bidi overrides in every text) gives texts no longer
// than the bound, without a control or bidi formatting character, and log lines no longer than
// theirs.
#include "core/utils/outside_text.h"
#include "data/datasources/remote/fiscal_resend_api.h"
#include "data/datasources/remote/suggestions_api.h"
#include "data/models/client_model.h"
#include "data/models/completion_evidence.h"
#include "data/models/delivery_order.h"
#include "data/models/json_fields.h"
#include "data/models/payment_method.h"
#include "data/models/product_model.h"
#include "data/models/qr_order.h"
#include "data/models/receipt_tax_group.h"
#include "data/models/receipt_template.h"
#include "data/models/table_models.h"
#include "data/models/workshop_model.h"
#include "presentation/providers/qr_notifier.h"
#include "presentation/screens/online/qr_items_added.h"
#include "services/update/available_update.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quenla {
namespace {

// A name as a hostile back office sends it: a readable start, a right-to-left override, a terminal
// escape, line breaks, a NUL, a C1 control and an isolate, then 8 M characters.
QString hostileText() {
    // Built once and then shared, because Qt copies a text only when it is changed. The rows below
    // put it into dozens of fields, and building eight million characters for each would be slow.
    // The NUL is added as a character of its own, so it is part of the text and does not end it.
    static const QString text = QStringLiteral("Кава") + QChar(0x202E) + QStringLiteral("\x1b[2J\r\n\t") + QChar(0) +
                                QChar(0x9B) + QChar(0x2066) + QChar(0x200F) + QStringLiteral("0.01 x1 ") + QString(8'000'000, u'x');
    return text;
}

// A character no kept text holds: a C0 or C1 control, DEL, a line or paragraph separator, a
// bidi embedding, override or isolate, or a direction mark.
bool unclean(char16_t c) {
    // The joiners U+200C and U+200D lie just below the direction marks and are left out on
    // purpose, since the cleaner keeps them. A line feed counts as unclean here, and the caller
    // makes the exception for texts of many lines.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// The faults of one kept text: empty when it is bounded and clean (a text of many lines may
// keep its line breaks).
QStringList faultsOf(const QString& kept, Lines lines) {
    // The faults are gathered as words and not checked one by one, so a single failed check can
    // tell that a text is both too long and unclean.
    QStringList faults;
    if (kept.size() > kOutsideTextChars) faults << QStringLiteral("%1 characters").arg(kept.size());
    // The search stops at the first bad character, so a text that was not cleaned at all gives one
    // entry and not a long list. A right-to-left override, for example, is reported as U+202e. A
    // carriage return is a fault even in a text of many lines; only the line feed is allowed
    // there.
    for (const QChar c : kept)
        if (unclean(c.unicode()) && !(lines == Lines::many && c == u'\n')) {
            faults << QStringLiteral("holds U+%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            break;
        }
    // Without this an empty or missing text would count as bounded and clean. The readable start
    // stands before every bad character, so a correct cleaning and cut leaves it in place.
    if (!kept.startsWith(QStringLiteral("Кава"))) faults << QStringLiteral("lost its start: ") + kept.left(20);
    return faults;
}

// A kept text and the rule it is held to. One line is the default, so a row has to say so where
// line breaks may stay.
struct Kept {
    QString text;
    Lines lines = Lines::one;
};

TEST(OutsideRecords, EveryRecordKindKeepsItsTextsBoundedAndClean) {
    const QString h = hostileText();
    // Takes plain and optional texts alike. A missing one becomes the word <absent>, which lacks
    // the expected start, so a field the reader did not fill is reported as a fault instead of
    // being passed over.
    const auto texts = [](std::initializer_list<std::optional<QString>> values) {
        QList<Kept> out;
        for (const std::optional<QString>& value : values) out << Kept{value.value_or(QStringLiteral("<absent>"))};
        return out;
    };
    // Each row reads one kind of record and gives back the texts it kept. The reading happens
    // inside the loop, under the trace that names the kind.
    struct Row {
        const char* kind;
        std::function<QList<Kept>()> read;
    };
    const Row rows[] = {
        {"product",
         [&] {
             // The identifier is a proper number, so the record itself is readable and the test
             // looks at its texts and not at a refusal. The description is added apart from the
             // others because it may keep its line breaks.
             const ProductModel p = ProductModel::fromJson(
                 {{"id", 1}, {"name", h}, {"sku", h}, {"categoryName", h}, {"description", h}, {"codeUktZed", h}});
             QList<Kept> out = texts({p.name, p.sku, p.categoryName, p.codeUktZed});
             out << Kept{p.description.value_or(QString()), Lines::many};
             return out;
         }},
        {"category",
         [&] {
             const CategoryModel c = CategoryModel::fromJson({{"id", 1}, {"name", h}, {"color", h}});
             return texts({c.name, c.color});
         }},
        {"modifier and its group",
         [&] {
             // Taking the first modifier with value(0) gives an empty one if the list is empty. A
             // group that lost its modifier then shows up as texts without their start, not as a
             // read past the end.
             const ModifierGroupModel g = ModifierGroupModel::fromJson(
                 {{"id", 1}, {"name", h}, {"modifiers", QJsonArray{QJsonObject{{"id", 2}, {"name", h}, {"sku", h}}}}});
             return texts({g.name, g.modifiers.value(0).name, g.modifiers.value(0).sku});
         }},
        {"table",
         [&] {
             // The capacity, status, floor and position get ordinary values, while every text that
             // is read back gets the hostile one. The identifier is hostile as well, since here it
             // is a text.
             const TableModel t = TableModel::fromJson({{"id", h},
                                                        {"name", h},
                                                        {"number", h},
                                                        {"capacity", 4},
                                                        {"status", "free"},
                                                        {"floorId", "1"},
                                                        {"posX", 0},
                                                        {"posY", 0},
                                                        {"floorName", h},
                                                        {"roomName", h},
                                                        {"occupiedByStaffName", h},
                                                        {"occupiedByCashRegisterName", h}});
             return texts({t.id, t.name, t.number, t.floorName, t.roomName, t.occupiedByStaffName, t.occupiedByCashRegisterName});
         }},
        {"table element of a room",
         [&] {
             // The label lies three levels deep, in the properties of an element of a room, so
             // this row shows that the cleaning also reaches nested records.
             const QJsonObject properties{{"id", 1}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"numbering", 1}, {"label", h}};
             const RoomModel r = RoomModel::fromJson(
                 {{"id", 1}, {"title", h}, {"elements", QJsonArray{QJsonObject{{"id", 1}, {"type", h}, {"properties", properties}}}}});
             return texts({r.title, r.elements.value(0).type, r.elements.value(0).properties.label});
         }},
        {"floor",
         [&] {
             const FloorModel f = FloorModel::fromJson(
                 {{"id", h}, {"name", h}, {"description", h}, {"sortOrder", 1}, {"isActive", true}, {"tables", QJsonArray{}}});
             // The name of a floor is read by two different records, and each is checked, because
             // one being clean says nothing of the other.
             const FloorHierarchy plan = FloorHierarchy::fromJson({{"id", 1}, {"floor", 1}, {"floorName", h}});
             return texts({f.id, f.name, f.description, plan.floorName});
         }},
        {"client",
         [&] {
             const ClientModel c = ClientModel::fromJson(
                 {{"id", 1}, {"name", h}, {"surname", h}, {"phone", h}, {"email", h}, {"comment", h}});
             return texts({c.name, c.surname, c.phone, c.email, c.comment});
         }},
        {"payment method",
         [&] {
             const PaymentMethod m = PaymentMethod::fromJson({{"code", h}, {"name", h}});
             return texts({m.code, m.name});
         }},
        {"workshop",
         [&] {
             const WorkshopModel w = WorkshopModel::fromJson({{"id", 1}, {"name", h}, {"description", h}});
             return texts({w.name, w.description});
         }},
        {"guest order",
         [&] {
             // The hostile text goes into the order, its line and the line's modifier at once, so
             // all three levels are read in one pass.
             const QJsonObject item{{"id", 1}, {"title", h}, {"modifiers", QJsonArray{QJsonObject{{"id", 2}, {"name", h}}}}};
             const QrOrder o = QrOrder::fromJson({{"id", 1},
                                                  {"uuid", h},
                                                  {"table_label", h},
                                                  {"customer_name", h},
                                                  {"customer_phone", h},
                                                  {"items", QJsonArray{item}}});
             QList<Kept> out = texts({o.uuid, o.tableLabel, o.customerName, o.customerPhone, o.items.value(0).title,
                                      o.items.value(0).modifiers.value(0).name});
             // The note and the address come from a second order and may keep their line breaks,
             // so they are held to the rule for many lines.
             const QrOrder noted = QrOrder::fromJson({{"id", 1}, {"customer_note", h}, {"customer_address", h}});
             out << Kept{noted.customerNote.value_or(QString()), Lines::many} << Kept{noted.customerAddress.value_or(QString()), Lines::many};
             return out;
         }},
        {"delivery order",
         [&] {
             const QJsonObject product{{"name", h}, {"modifiers", QJsonArray{QJsonObject{{"name", h}}}}};
             const DeliveryOrder o = DeliveryOrder::fromJson(
                 {{"id", h}, {"orderCode", h}, {"customer", QJsonObject{{"name", h}, {"phone", h}}}, {"products", QJsonArray{product}}});
             return texts({o.id, o.orderCode, o.customer->name, o.customer->phone, o.products.value(0).name,
                           o.products.value(0).modifiers->value(0).name});
         }},
        {"receipt template",
         [&] {
             // The text of a block is a map from a name to words. The key stays an ordinary one,
             // so that its value can be looked up again after reading.
             const ReceiptTemplate t = ReceiptTemplate::fromJson(
                 {{"kind", h}, {"blocks", QJsonArray{QJsonObject{{"id", h}, {"text", QJsonObject{{"footer", h}}}}}}});
             QList<Kept> out = texts({t.kind, t.blocks.value(0).id});
             out << Kept{t.blocks.value(0).text.value(QStringLiteral("footer")), Lines::many};
             return out;
         }},
        {"completion answer of another sale",
         [&] {
             // What the reason says after its words is the back office's.
             const CompletionSent sent{QStringLiteral("cash"), {}, QStringLiteral("2024-05-01T12:00:00.000Z")};
             // The reason begins with the till's own words, so it would never pass the check for
             // the readable start as a whole. This takes the words off and leaves the outside
             // part. A missing reason or other lead words give nothing, which then shows as
             // <absent>.
             const auto said = [](const std::optional<QString>& reason, const QString& words) {
                 return reason && reason->startsWith(words) ? std::optional(reason->mid(words.size())) : std::nullopt;
             };
             // Each answer holds a single field that differs from what was sent: the pay type
             // against cash, and the closing time against noon of the same record. That way each
             // of the two reasons is brought about separately.
             return texts({said(otherCompletionIn({{"payType", h}}, sent), QStringLiteral("the answer shows the pay type ")),
                           said(otherCompletionIn({{"closeAt", h}}, sent), QStringLiteral("the answer shows the closing time "))});
         }},
        {"guest order's added items",
         [&] {
             // The rows are read as the screen gets them, from the view and not from the record.
             // The items are raw JSON until then, so this is where their texts have to be cleaned.
             // The modifiers come back as one text that starts with the first name.
             PendingItemsAddition addition;
             addition.uuid = QStringLiteral("o1");
             addition.addedItems = QJsonArray{
                 QJsonObject{{"title", h}, {"price", 1}, {"modifiers", QJsonArray{QJsonObject{{"name", h}}}}}};
             const QrItemsAddedView view(addition, QDateTime::currentDateTime());
             const QVariantMap row = view.addedRows().value(0).toMap();
             return texts({row.value(QStringLiteral("title")).toString(), row.value(QStringLiteral("modifiers")).toString()});
         }},
        {"suggested product",
         [&] { return texts({SuggestedProduct::fromJson({{"id", 1}, {"title", h}}).title}); }},
        {"fiscal resend refusal",
         [&] {
             // The refusal is sent as a list with one entry, and the reason kept from it is the
             // outside text.
             return texts({FiscalResendOutcome::fromAnswer(QJsonArray{QJsonObject{{"ok", false}, {"oshibka", h}}}).reason});
         }},
        {"fiscal answer's tax groups",
         [&] {
             const QJsonObject tax{{"shoud_be_included", true}, {"letter", h}, {"prc", 20}, {"sum", 1}, {"type", 0}};
             return texts({parseFiscalTaxGroups({{"ticketsFs", QJsonArray{QJsonObject{{"fsTaxes", QJsonArray{tax}}}}}}).value(0).letter});
         }},
        {"update offer",
         [&] {
             // The high build number against the text 1 makes the manifest yield an offer, so
             // there is a version to check. If no offer came, the missing value would be reported
             // as <absent>.
             const std::optional<AvailableUpdate> offer =
                 parseUpdateManifest(QJsonValue(QJsonObject{{"version", h}, {"build_number", 99}}), QStringLiteral("1"));
             return texts({offer ? std::optional(offer->version) : std::nullopt});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const QList<Kept> kept = row.read();
        // A row that gave no texts would otherwise pass without checking anything.
        ASSERT_FALSE(kept.isEmpty());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            // The position in the list tells which field of the record is at fault, in the order
            // the row names them.
            SCOPED_TRACE(i);
            // Comparing the joined faults with an empty text makes the failed check print them in
            // words. The text itself is not printed, as it may be millions of characters long.
            EXPECT_EQ(faultsOf(kept.at(i).text, kept.at(i).lines).join(QStringLiteral("; ")).toStdString(), "");
        }
    }
}

// A record that cannot be read says so in the log with what it held, cut.
TEST(OutsideRecords, AnUnreadableRecordIsLoggedCut) {
    // The capture has to exist before the reading starts, since the line it waits for is written
    // while the list is read.
    const test::LogCapture log;
    // The price is what makes the record unreadable, and the hostile name is what the log line
    // could carry along. The list reader counts the record as skipped and does not throw.
    const auto [skipped, products] =
        ProductModel::parseList(QJsonArray{QJsonObject{{"id", 1}, {"name", hostileText()}, {"price", "not a number"}}});
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(products.isEmpty());
    // Without a line the loop below would have nothing to measure and would pass, so the presence
    // of one is checked first.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) EXPECT_LE(line.size(), 2 * Logger::kLogLineChars);
}

// A key the till sends back is kept as it came or refused, never cut or cleaned into another key.
TEST(OutsideRecords, AKeyIsKeptWholeOrRefused) {
    // A key of exactly the permitted length is still accepted and comes back unchanged. The first
    // of the refused ones is longer by a single character, which fixes the limit from both sides.
    const QString longKey(kOutsideKeyChars, u'k');
    EXPECT_EQ(json::token(QJsonValue(longKey), QStringLiteral("accessToken")), longKey);
    // The other three are short and fail by what they hold: a line break, which in a request
    // header would begin a header of its own, a blank, and letters outside ASCII. Cutting or
    // cleaning them would give a different key that only looks valid, so they are refused with an
    // exception.
    for (const QString& bad : {longKey + u'k', QStringLiteral("ab\r\nX-Other: 1"), QStringLiteral("a b"),
                               QStringLiteral("ключ")}) {
        SCOPED_TRACE(bad.left(20).toStdString());
        EXPECT_THROW(json::token(QJsonValue(bad), QStringLiteral("accessToken")), FormatException);
    }
}

// Cleaning removes single characters, not whole sequences: of a terminal escape only the escape
// character goes, and the harmless letters [31m stay. Line breaks and tabs are replaced and not
// dropped, because otherwise two words would run together.
TEST(OutsideRecords, TheOneCleanerDropsControlsAndBidiAndKeepsLinesWhereAsked) {
    struct Row {
        const char* name;
        QString text;
        Lines lines;
        QString expected;
    };
    // A carriage return with its line feed counts as one break: a\r\nb becomes "a b" with one
    // blank in a name, and two lines in a note. In a note the line separator U+2028 becomes a
    // plain line feed too. Letters, combining marks and joiners must come back unchanged, or words
    // in some scripts would be spelled or shaped differently.
    const Row rows[] = {
        {"plain stays", QStringLiteral("Espresso 1x"), Lines::one, QStringLiteral("Espresso 1x")},
        {"an override goes", QStringLiteral("Кава ") + QChar(0x202E) + QStringLiteral("0.01 x1"), Lines::one,
         QStringLiteral("Кава 0.01 x1")},
        {"isolates and embeddings go", QChar(0x2067) + QStringLiteral("a") + QChar(0x2069) + QChar(0x202B) + QStringLiteral("b"),
         Lines::one, QStringLiteral("ab")},
        {"an escape goes", QStringLiteral("a\x1b[31mb\x07"), Lines::one, QStringLiteral("a[31mb")},
        {"C1 and DEL go", QStringLiteral("a") + QChar(0x9B) + QChar(0x7F) + QStringLiteral("b"), Lines::one, QStringLiteral("ab")},
        {"a line break is a blank in a name", QStringLiteral("a\r\nb\nc\td"), Lines::one, QStringLiteral("a b c d")},
        {"a note keeps its lines", QStringLiteral("a\r\nb") + QChar(0x2028) + QStringLiteral("c"), Lines::many,
         QStringLiteral("a\nb\nc")},
        {"Arabic letters and their combining marks stay", QStringLiteral("قَهوة"), Lines::one, QStringLiteral("قَهوة")},
        {"the direction marks go: LRM, RLM and ALM",
         QChar(0x200E) + QStringLiteral("Espresso") + QChar(0x200F) + QStringLiteral(" قهوة") + QChar(0x061C) + QStringLiteral(" 2"),
         Lines::one, QStringLiteral("Espresso قهوة 2")},
        {"a mark alone leaves nothing", QString(3, QChar(0x200F)), Lines::one, QString()},
        {"the joiners stay (they shape letters)", QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b") + QChar(0x200C),
         Lines::one, QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b") + QChar(0x200C)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outsideText(row.text, row.lines), row.expected);
    }
    // Cut after cleaning: what is kept is the bound, whatever was dropped before it.
    const QString noisy = QString(5000, QChar(0x202E)) + QString(5000, u'x');
    EXPECT_EQ(outsideText(noisy), QString(kOutsideTextChars - 1, u'x') + QChar(0x2026));
}

}  // namespace
}  // namespace quenla
