/*
 * Turns a small fixed sale into printer bytes and checks the result, either as raw bytes or as a
 * dump in which a command shows as a bracketed entry and printed text as plain characters. A test
 * usually changes a fresh copy of the sale, picks paper width, language and template, and then
 * looks up lines by how they start. Row layout is also tested on the composer directly, without a
 * whole receipt around it. The active locale is shared by the whole process, so a test that
 * switches it puts the fallback locale back before it ends, or later tests would see foreign
 * labels.
 */
#include "core/config/config.h"
#include "core/localization/localization.h"
#include "escpos_dump.h"
#include "services/printing/customer_receipt.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::tools;

namespace {

// Smallest complete cash sale: one item, no discount, bonus, client, card or fiscal data.
// Subtotal, total and amount paid are all 30, so a test that adds one field sees only the rows
// that this field brings. Each call returns a new value, so changes never leak between tests.
ReceiptData sale() {
    ReceiptData data;
    data.receiptNumber = QStringLiteral("1042");
    // The zone is fixed, so the printed time does not depend on the machine running the test.
    // Month, day, hour, minute and second are all single digits, which makes missing zero padding
    // visible.
    data.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
    data.cashierName = QStringLiteral("Olena");
    data.registerName = QStringLiteral("Bar");
    ReceiptItem tea;
    tea.name = QStringLiteral("Tea");
    tea.quantity = 1;
    tea.price = 30;
    data.items = {tea};
    data.subtotal = 30;
    data.total = 30;
    data.paymentMethod = QStringLiteral("cash");
    data.amountPaid = 30;
    return data;
}

// Sets the width in characters and leaves the other settings at their defaults.
ReceiptConfig paper(int chars) {
    ReceiptConfig config;
    config.paperWidth = chars;
    return config;
}

// Built once and shared by all tests. A test that needs other options copies it first, as the
// client block test does.
const ReceiptTemplate kDefault = ReceiptTemplate::builtIn(QStringLiteral("receipt"));

// JSON that does not parse becomes an empty object here and raises no error, so a typo in a test's
// template shows up only as an unexpected layout.
ReceiptTemplate templateOf(const char* json) {
    return ReceiptTemplate::fromJson(QJsonDocument::fromJson(json).object());
}

// Keeps commands and empty lines, for tests that look at pictures, QR codes or exact line content.
QStringList dumped(const QByteArray& job) { return dumpJob(job).split(u'\n'); }

// Text lines only, without commands and empty lines.
QStringList textOf(const QByteArray& job) {
    // Commands are recognised only by their opening bracket, so printed text that began with "["
    // would be dropped as well. Test data must not start a line that way.
    QStringList lines;
    for (const QString& line : dumped(job))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines;
}

// The defaults describe the common case: 48 characters, English, built-in template. The language
// argument does not switch the locale; a test that needs translated labels calls switchLocale
// itself.
QByteArray build(const ReceiptData& data, const ReceiptConfig& config = paper(48), const QString& language = "en",
                 const ReceiptTemplate& t = kDefault) {
    return buildReceiptBytesNow(data, config, language, t);
}

// Returns the first line with this prefix, or -1. Short prefixes can match a neighbour: "Card"
// also fits "Card type". Check the result before using it as an index, because -1 is outside the
// list.
qsizetype indexOf(const QStringList& lines, const QString& start) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start)) return i;
    return -1;
}

TEST(CustomerReceipt, PaperWidthChoosesProfileAndPictureWidth) {
    struct Row {
        int chars;
        int rule;
        int pictureDots;
    };
    ReceiptData data = sale();
    ReceiptConfig config;
    // Right-to-left pictures take the whole picture width.
    config.headerText = QStringLiteral("مقهى ديمو");
    // The widths sit on both sides of each step. From 27 to 28 characters the picture grows from
    // 240 to 296 dots while the rule stays at 32; from 41 to 42 the rule goes to 48 and the
    // picture to 384.
    for (const Row& row : {Row{24, 32, 240}, Row{27, 32, 240}, Row{28, 32, 296}, Row{32, 32, 296}, Row{41, 32, 296},
                           Row{42, 48, 384}, Row{48, 48, 384}}) {
        SCOPED_TRACE(row.chars);
        config.paperWidth = row.chars;
        const QStringList lines = dumped(build(data, config, QStringLiteral("ar")));
        EXPECT_TRUE(lines.contains(QString(row.rule, u'-')));
        // The list's contains compares whole lines, so a rule of 48 dashes does not count as one
        // of 32. Without this check a receipt mixing both rules would pass.
        EXPECT_FALSE(lines.contains(QString(row.rule == 32 ? 48 : 32, u'-')));
        const qsizetype raster = indexOf(lines, QStringLiteral("[raster "));
        ASSERT_GE(raster, 0);
        // The number before the "x" in the dump is the picture width in dots. The height is left
        // open, since it depends on how the text is drawn.
        EXPECT_TRUE(lines[raster].startsWith(QStringLiteral("[raster %1x").arg(row.pictureDots))) << lines[raster].toStdString();
    }
}

TEST(CustomerReceipt, CodeTableAfterReset) {
    struct Row {
        const char* language;
        bool pictures;
        bool cyrillicTable;
    };
    // The Cyrillic table is selected only for Ukrainian and Russian, and only while their text
    // goes out as characters. With pictures switched on, the same languages need no table.
    for (const Row& row : {Row{"uk", false, true}, Row{"ru", false, true}, Row{"uk", true, false},
                           Row{"ru", true, false}, Row{"en", false, false}, Row{"ar", false, false}}) {
        SCOPED_TRACE(std::string(row.language) + (row.pictures ? " pictures" : ""));
        ReceiptConfig config = paper(48);
        config.useCyrillicImages = row.pictures;
        const QByteArray job = build(sale(), config, QLatin1String(row.language));
        EXPECT_TRUE(job.startsWith("\x1b@"));
        // The reset takes bytes 0 and 1, so the table command has to fill bytes 2 to 4. It must
        // follow the reset, because a reset returns the printer to its default table.
        EXPECT_EQ(job.mid(2, 3) == QByteArray("\x1bt\x11", 3), row.cyrillicTable);
        // Five line feeds and the three-byte cut make up the eight bytes. The feeds come first so
        // that the last printed lines are past the cutter when the paper is cut.
        EXPECT_TRUE(job.endsWith(QByteArray("\n\n\n\n\n\x1dV0", 8)));
        EXPECT_EQ(job.count("\x1dV0"), 1);
    }
}

TEST(CustomerReceipt, DefaultLayoutInEnglish) {
    const QStringList lines = textOf(build(sale()));
    // Column rows are padded to exactly 48 characters: "Tea" takes 3 and "30.00" takes 5, which
    // leaves 40 blanks between them. The whole list is compared, so an extra, missing or moved
    // text line fails the test. Commands and the QR code are not part of it.
    const QStringList expected = {
        "QUENLA POS",
        "Receipt: 1042",
        "Date: 2026-03-04 09:05:07",
        "Cashier: Olena",
        "Register: Bar",
        QString(48, u'-'),
        "Tea" + QString(48 - 3 - 5, u' ') + "30.00",
        QString(48, u'-'),
        "Subtotal" + QString(48 - 8 - 5, u' ') + "30.00",
        QString(48, u'-'),
        "TOTAL:  30.00",
        QString(48, u'-'),
        "Payment: Cash",
        "Amount paid" + QString(48 - 11 - 5, u' ') + "30.00",
        "Thank you for your visit!",
        "QUENLA POS",
        "AUTOMATION SYSTEM",
        QString::fromUtf8(config::kSiteUrl),
    };
    EXPECT_EQ(lines, expected);
}

TEST(CustomerReceipt, BlocksFollowTheTemplateOrder) {
    // "footer" then "header": the footer prints first, then the header, then the missing
    // enabled defaults in their order; the disabled custom header and branding add nothing.
    const QStringList lines = textOf(build(sale(), paper(48), "en", templateOf(R"({"kind": "receipt", "blocks": [
        {"id": "footer"}, {"id": "header"}]})")));
    QStringList starts;
    for (const char* start : {"Thank you", "QUENLA POS", "Receipt:", "Tea", "Subtotal", "TOTAL:", "Payment:"})
        starts << QLatin1String(start);
    // Starting at -1 makes a missing first line fail too, because indexOf then gives -1, which is
    // not greater than -1.
    qsizetype last = -1;
    for (const QString& start : starts) {
        const qsizetype at = indexOf(lines, start);
        EXPECT_GT(at, last) << start.toStdString();
        last = at;
    }
    // A block that the template already names must not be added again when the missing defaults
    // are filled in.
    EXPECT_EQ(lines.count(QStringLiteral("Thank you for your visit!")), 1);
}

TEST(CustomerReceipt, AFiscalTemplateGivesTheDefaultReceiptLayout) {
    const ReceiptTemplate fiscal = ReceiptTemplate::builtIn(QStringLiteral("fiscal"));
    // Compares raw bytes, so commands, alignment and the QR code have to match as well as the
    // text.
    EXPECT_EQ(build(sale(), paper(48), "en", fiscal), build(sale()));
}

TEST(CustomerReceipt, DisabledBlocksAndOptions) {
    const ReceiptTemplate t = templateOf(R"({"kind": "receipt", "blocks": [
        {"id": "info", "options": {"cashier": false, "register": false, "date": "false"}},
        {"id": "qr", "enabled": false},
        {"id": "payment", "options": {"method": false, "amount_paid": false}}]})");
    const QByteArray job = build(sale(), paper(48), "en", t);
    const QStringList lines = textOf(job);
    EXPECT_EQ(indexOf(lines, "Cashier:"), -1);
    EXPECT_EQ(indexOf(lines, "Register:"), -1);
    EXPECT_EQ(indexOf(lines, "Payment:"), -1);
    EXPECT_EQ(indexOf(lines, "Amount paid"), -1);
    // An option stored as text is dropped, so it counts as on.
    EXPECT_GE(indexOf(lines, "Date:"), 0);
    // Read from the raw job because textOf drops command lines. These three bytes open each QR
    // command, so their absence means that no part of a code was sent.
    EXPECT_FALSE(job.contains("\x1d(k"));
}

TEST(CustomerReceipt, DiscountRow) {
    struct Row {
        const char* name;
        double discount;
        double percent;
        const char* label;  // nullptr: no row
    };
    // The percentage drops trailing zeros and keeps at most two decimals: 15 prints as "15%",
    // 12.345 as "12.35%". The amount alone decides whether there is a row, so 0 and 0.004 give
    // none even with a percentage of 15.
    const Row rows[] = {
        {"a fraction", 3.75, 12.5, "Discount (12.5%)"},
        {"whole", 4.5, 15, "Discount (15%)"},
        {"two decimals", 3.7, 12.345, "Discount (12.35%)"},
        {"no percent", 5, 0, "Discount"},
        {"no discount", 0, 15, nullptr},
        {"below half a kopeck", 0.004, 15, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiptData data = sale();
        data.discount = row.discount;
        data.discountPercent = row.percent;
        const QStringList lines = textOf(build(data));
        const qsizetype at = indexOf(lines, "Discount");
        if (!row.label) {
            EXPECT_EQ(at, -1);
            // The row is already known to be absent, and the checks below would index the list
            // with -1.
            continue;
        }
        ASSERT_GE(at, 0);
        const QString value = u'-' + ReceiptComposer::money(row.discount);
        // For "Discount (12.5%)" and "-3.75" this is 16 + 27 + 5 = 48 characters. strlen counts
        // bytes, which equals characters only because these labels are ASCII.
        EXPECT_EQ(lines[at], QLatin1String(row.label) + QString(48 - qsizetype(strlen(row.label)) - value.size(), u' ') + value);
    }
    ReceiptData data = sale();
    data.discount = 5;
    // The sale still carries a discount of 5, so only the option can be what hides the row.
    const ReceiptTemplate noDiscount =
        templateOf(R"({"kind": "receipt", "blocks": [{"id": "totals", "options": {"discount": false}}]})");
    EXPECT_EQ(indexOf(textOf(build(data, paper(48), "en", noDiscount)), "Discount"), -1);
}

TEST(CustomerReceipt, ItemWithAddOnsListedAndNot) {
    ReceiptData data = sale();
    ReceiptItem item;
    item.name = QStringLiteral("Latte");
    item.quantity = 3;
    item.price = 20;
    // Covers the three ways an add-on can print: one with a price shows count and price, a single
    // free one shows its name alone, and several free ones show the name with "x3". The counts are
    // for the whole line and are not multiplied by the 3 lattes.
    item.addOns = {{QStringLiteral("Syrup"), 2, 5}, {QStringLiteral("Ice"), 1, 0}, {QStringLiteral("Lid"), 3, 0}};
    data.items = {item};
    const auto row = [](const QString& label, const QString& value) {
        return label + QString(32 - label.size() - value.size(), u' ') + value;
    };
    const ReceiptTemplate listed =
        templateOf(R"({"kind": "receipt", "blocks": [{"id": "items", "options": {"modifiers": true}}]})");
    const ReceiptTemplate notListed =
        templateOf(R"({"kind": "receipt", "blocks": [{"id": "items", "options": {"modifiers": false}}]})");

    const QStringList withAddOns = textOf(build(data, paper(32), "en", listed));
    const qsizetype at = indexOf(withAddOns, "Latte");
    ASSERT_GE(at, 0);
    // The first row is the item without add-ons, 3 * 20 = 60. Syrup adds 2 * 5 = 10, and the
    // closing row gives 60 + 10 = 70.
    EXPECT_EQ(withAddOns.mid(at, 6), (QStringList{row("Latte", "60.00"), "  3 x 20.00", row("  + Syrup 2 x 5.00", "10.00"),
                                                  "  + Ice", "  + Lid x3", row("  Item total", "70.00")}));

    const QStringList withoutAddOns = textOf(build(data, paper(32), "en", notListed));
    const qsizetype at2 = indexOf(withoutAddOns, "Latte");
    ASSERT_GE(at2, 0);
    // With add-ons hidden, their price moves into the item: 70 in total, and 70 / 3 = 23.33 for
    // one. The line total is not rebuilt from the rounded price, which would give 69.99. The rule
    // as third line proves that no add-on row slipped in.
    EXPECT_EQ(withoutAddOns.mid(at2, 3), (QStringList{row("Latte", "70.00"), "  3 x 23.33", QString(32, u'-')}));
}

TEST(CustomerReceipt, RowsThatDoNotFitGoOnTwoLines) {
    // Drives the composer directly on narrow paper. A new composer holds no reset, so the test
    // appends one itself before the first row.
    ReceiptComposer job(paper(24));
    job.bytes() += job.generator().reset();
    // The name has 27 characters and is already wider than the paper. It keeps a line of its own,
    // and the value follows on the next one, aligned right.
    job.row(QStringLiteral("Very long product name here"), QStringLiteral("1234.00"), true);
    // An empty value leaves the label alone: no padding is added, and no ESC E 1 appears although
    // the flag is set.
    job.row(QStringLiteral("Exactly"), QString(), true);
    job.row(QStringLiteral("Fits"), QStringLiteral("1.00"));
    job.row(QStringLiteral("Seventeen chars!!"), QStringLiteral("1.00"));  // 17 + 4 + 1 <= 24
    // Alignment and emphasis are both switched back after the two-line row; otherwise they would
    // carry over to the rows below. The empty last entry comes from the line feed that ends the
    // job.
    EXPECT_EQ(dumpJob(job.bytes()).split(u'\n'),
              (QStringList{"[ESC @]", "[ESC E 1]", "Very long product name here", "[ESC a 2]", "1234.00", "[ESC a 0]",
                           "[ESC E 0]", "Exactly", "Fits" + QString(24 - 4 - 4, u' ') + "1.00",
                           "Seventeen chars!!" + QString(3, u' ') + "1.00", ""}));
}

TEST(CustomerReceipt, QrCode) {
    struct Row {
        const char* name;
        std::optional<QString> fiscalUrl;
        QByteArray data;
        int module;
    };
    // An empty URL counts the same as none: the code then carries the receipt number, with module
    // size 4. A real fiscal URL replaces that text and is drawn with size 6.
    const Row rows[] = {
        {"no fiscal URL", std::nullopt, "RECEIPT:1042", 4},
        {"empty fiscal URL", QString(), "RECEIPT:1042", 4},
        {"fiscal URL", QStringLiteral("https://tax.example/check?id=77"), "https://tax.example/check?id=77", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiptData data = sale();
        data.fiscalUrl = row.fiscalUrl;
        const QStringList lines = dumped(build(data));
        EXPECT_TRUE(lines.contains(QStringLiteral("[QR M %1] ").arg(row.module) + QString::fromLatin1(row.data)));
    }
    // Data outside Latin-1 goes as UTF-8 and fails nothing.
    ReceiptData data = sale();
    data.receiptNumber = QStringLiteral("№ 5-é");
    const QByteArray job = build(data);
    // The "0" is the last parameter byte of the QR store command, so the match shows that the
    // UTF-8 data starts directly after it.
    EXPECT_TRUE(job.contains(QByteArray("0RECEIPT:") + QStringLiteral("№ 5-é").toUtf8()));
    // Data too long for a QR code leaves the code out, not the receipt.
    data.fiscalUrl = QStringLiteral("https://tax.example/") + QString(8000, u'x');
    // The capture has to exist before the build, since the message is written while the receipt is
    // being built.
    test::LogCapture log;
    const QByteArray withoutCode = build(data);
    EXPECT_FALSE(withoutCode.contains("\x1d(k"));
    // The cut is the last thing in a job, so finding it shows that building went on after the code
    // was left out.
    EXPECT_TRUE(withoutCode.endsWith("\x1dV0"));
    EXPECT_TRUE(log.contains(QStringLiteral("PosPrinterService: QR code left out")));

    // The fiscal code goes at level M in byte mode, which holds 2331 bytes.
    struct Size {
        qsizetype bytes;
        bool printed;
    };
    for (const Size& size : {Size{2331, true}, Size{2332, false}}) {
        SCOPED_TRACE(size.bytes);
        const QString prefix = QStringLiteral("https://tax.example/?a=");
        // Prefix and filler are ASCII, so the number of characters equals the number of bytes and
        // the URL hits the limit exactly.
        data.fiscalUrl = prefix + QString(size.bytes - prefix.size(), u'x');
        // A new capture for each size keeps a message from an earlier build from counting for this
        // one.
        test::LogCapture sized;
        const QByteArray job = build(data);
        EXPECT_EQ(job.contains("\x1d(k"), size.printed);
        EXPECT_EQ(sized.contains(QStringLiteral("PosPrinterService: QR code left out")), !size.printed);
    }
}

TEST(CustomerReceipt, ClientBlock) {
    struct Row {
        const char* name;
        std::optional<QString> customer;
        std::optional<qint64> earned;
        std::optional<qint64> balance;
        const char* bonusOption;
        QStringList expected;  // the lines between the amount paid and the thank-you line
    };
    const QString rule(48, u'-');
    // A name made of blanks counts as no name, and runs of blanks inside a name shrink to one.
    // Zero earned points hide the balance too, so 0 with 10 prints nothing. The rule belongs to
    // the block and appears only if something follows it.
    const Row rows[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, "true", {}},
        {"blank name, no bonus", QStringLiteral("  \t "), 0, 10, "true", {}},
        {"name with runs of blanks", QStringLiteral("  Ivan \t  Petrenko "), std::nullopt, std::nullopt, "true",
         {rule, "Client: Ivan Petrenko"}},
        {"bonus without name", std::nullopt, 12, 340, "true", {rule, "Bonus earned: +12", "Bonus balance: 340"}},
        {"bonus without balance", QStringLiteral("Ivan"), 3, std::nullopt, "true",
         {rule, "Client: Ivan", "Bonus earned: +3"}},
        {"bonus switched off", QStringLiteral("Ivan"), 3, 9, "false", {rule, "Client: Ivan"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiptData data = sale();
        data.customerName = row.customer;
        data.bonusPointsEarned = row.earned;
        data.clientTotalPoints = row.balance;
        ReceiptTemplate t = kDefault;
        // The block is reached by position, so a change in the built-in template's block order
        // must be followed here. The comparison goes through std::string to compare the text and
        // not two pointers.
        t.blocks[7].options.insert(QStringLiteral("bonus"), row.bonusOption == std::string("true"));
        const QStringList lines = textOf(build(data, paper(48), "en", t));
        // A missing row gives -1 + 1 = 0, which the assertion below catches.
        const qsizetype from = indexOf(lines, "Amount paid") + 1;
        const qsizetype to = indexOf(lines, "Thank you");
        ASSERT_GT(from, 0);
        ASSERT_GE(to, from);
        // Takes everything between the two anchors, so an unexpected extra row fails as well.
        EXPECT_EQ(lines.mid(from, to - from), row.expected);
    }
}

TEST(CustomerReceipt, FooterAndCustomHeaderTexts) {
    // The %1 is filled in per build, so own and default templates differ in that flag alone. The
    // texts carry blanks at both ends, an empty line and a blank Ukrainian footer on purpose.
    const char* own = R"({"kind": "receipt", "isDefault": %1, "blocks": [
        {"id": "custom_header", "enabled": true, "text": {"en": "  Demo Cafe  \n\n 1 Main St\t"}},
        {"id": "footer", "text": {"en": "See you!\n  ", "uk": "   "}}]})";
    const QStringList ownLines = textOf(build(sale(), paper(48), "en", templateOf(QString::fromLatin1(own).arg("false").toUtf8())));
    EXPECT_GE(indexOf(ownLines, "  Demo Cafe"), 0);
    // The lookup goes by prefix and would accept trailing blanks; the full comparison shows that
    // they are gone while the leading ones stay.
    EXPECT_EQ(ownLines[indexOf(ownLines, "  Demo Cafe")], QStringLiteral("  Demo Cafe"));
    // textOf removes empty lines, so this shows the order of the two texts but not whether a blank
    // line is printed between them.
    EXPECT_EQ(ownLines[indexOf(ownLines, "  Demo Cafe") + 1], QStringLiteral(" 1 Main St"));
    EXPECT_GE(indexOf(ownLines, "See you!"), 0);
    EXPECT_EQ(indexOf(ownLines, "Thank you"), -1);

    // A default template prints the thank-you line whatever its footer says.
    const QStringList defaultLines =
        textOf(build(sale(), paper(48), "en", templateOf(QString::fromLatin1(own).arg("true").toUtf8())));
    EXPECT_EQ(indexOf(defaultLines, "See you!"), -1);
    EXPECT_GE(indexOf(defaultLines, "Thank you"), 0);
    EXPECT_GE(indexOf(defaultLines, "  Demo Cafe"), 0);

    // A blank footer text in the language falls back to the thank-you line.
    switchLocale(QStringLiteral("uk_UA"));
    const QStringList ukLines = textOf(build(sale(), paper(48), "uk", templateOf(QString::fromLatin1(own).arg("false").toUtf8())));
    // Put back right after the build, ahead of the checks, so that nothing below can leave the
    // Ukrainian locale active.
    switchLocale(kFallbackLocale);
    // CP866 has no "і": it prints as the Latin letter.
    EXPECT_GE(indexOf(ukLines, QStringLiteral("Дякуємо за вiзит!")), 0);
    // The custom header has English text only. It is left out in Ukrainian and does not fall back
    // to English.
    EXPECT_EQ(indexOf(ukLines, "  Demo Cafe"), -1);
}

TEST(CustomerReceipt, PaymentRows) {
    struct Row {
        const char* name;
        double bonusPaid;
        double amountPaid;
        QStringList expected;
    };
    const auto row = [](const QString& label, const QString& value) {
        return label + QString(48 - label.size() - value.size(), u' ') + value;
    };
    // The bonus row needs an amount above zero, while the amount paid prints even at 0.00. In the
    // second case 12.50 and 17.50 add up to the total of 30.
    const Row rows[] = {
        {"no bonus", 0, 30, {"Payment: Cash", row("Amount paid", "30.00")}},
        {"bonus", 12.5, 17.5, {"Payment: Cash", row("Paid with bonus", "12.50"), row("Amount paid", "17.50")}},
        {"nothing paid still prints", 0, 0, {"Payment: Cash", row("Amount paid", "0.00")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReceiptData data = sale();
        data.bonusPaid = r.bonusPaid;
        data.amountPaid = r.amountPaid;
        const QStringList lines = textOf(build(data));
        const qsizetype from = indexOf(lines, "Payment:");
        EXPECT_EQ(lines.mid(from, r.expected.size()), r.expected);
        // The helper follows the same rule as the printed row: formatted money for a positive
        // bonus, no value otherwise.
        EXPECT_EQ(buildReceiptBonusPaid(data), r.bonusPaid > 0 ? std::optional(ReceiptComposer::money(r.bonusPaid)) : std::nullopt);
    }
}

// A card sale's receipt names the card the terminal charged under the payment rows: what is
// present of the bank, the card type, the masked number, the approval code, the RRN and the
// terminal, in that order; a sale without them prints none of the labels.
TEST(CustomerReceipt, CardRowsUnderThePayment) {
    const auto row = [](const QString& label, const QString& value) {
        return label + QString(48 - label.size() - value.size(), u' ') + value;
    };
    struct Row {
        const char* name;
        bool everything;
        QStringList expected;
    };
    // In the second case the bank, type and terminal are never set. Their rows vanish without a
    // gap, and the others keep their order.
    const Row rows[] = {
        {"every detail", true,
         {row("Amount paid", "30.00"), row("Bank", "Demo Bank"), row("Card type", "VISA"), row("Card", "000011******3333"),
          row("Approval code", "A12345"), row("RRN", "412345678901"), row("Terminal ID", "T0001")}},
        {"an SSI approval: no bank or type", false,
         {row("Amount paid", "30.00"), row("Card", "****3333"), row("Approval code", "A12345"), row("RRN", "412345678901")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReceiptData data = sale();
        data.paymentMethod = QStringLiteral("card");
        data.cardPan = r.everything ? QStringLiteral("000011******3333") : QStringLiteral("****3333");
        data.cardApprovalCode = QStringLiteral("A12345");
        data.cardRrn = QStringLiteral("412345678901");
        if (r.everything) {
            data.cardBankName = QStringLiteral("Demo Bank");
            data.cardIssuerName = QStringLiteral("VISA");
            data.cardTerminalId = QStringLiteral("T0001");
            data.cardMerchantId = QStringLiteral("M0001");
        }
        const QStringList lines = textOf(build(data));
        const qsizetype from = indexOf(lines, "Amount paid");
        EXPECT_EQ(lines.mid(from, r.expected.size()), r.expected) << lines.join(u'\n').toStdString();
        // Has weight in the first case, the one that sets a merchant number.
        EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("M0001"))) << "the merchant is not printed";
    }
    const QString cash = textOf(build(sale())).join(u'\n');
    for (const char* label : {"Bank", "Card type", "Approval code", "RRN", "Terminal ID"})
        EXPECT_FALSE(cash.contains(QString::fromLatin1(label))) << label;
}

TEST(CustomerReceipt, PaymentMethodNames) {
    switchLocale(QStringLiteral("uk_UA"));
    struct Row {
        const char* method;
        const char* key;  // nullptr: printed as it came
    };
    // Matching ignores case and outer blanks and knows names in several languages, so stored texts
    // from different locales lead to the same key. A combined text such as "Cash, Card" is not
    // split: it comes back unchanged, like an unknown method.
    const Row rows[] = {
        {"cash", "payment.cash"},          {"  Готівка ", "payment.cash"},   {"نقدا", "payment.cash"},
        {"КАРТКА", "payment.card"},        {"перевод", "payment.transfer"}, {"Terminal", "payment.terminal"},
        {"розділити", "payment.split"},    {"mixed", "tickets.payTypeMixed"},
        {"institution_pay", "tickets.payTypeInstitution"}, {"Institution Pay", "tickets.payTypeInstitution"},
        {"Cash, Card", nullptr},           {"crypto", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const QString method = QString::fromUtf8(row.method);
        // The expected text is looked up in the same locale, so this checks which key is chosen
        // and not the wording of the translation.
        EXPECT_EQ(translatePaymentMethod(method), row.key ? translate(QLatin1String(row.key)) : method);
    }
    switchLocale(kFallbackLocale);
}

TEST(CustomerReceipt, LabelValueRows) {
    struct Row {
        const char* name;
        QString label;
        QString value;
        bool boldLabel;
        QStringList expected;
    };
    // The label decides the road. "Total" needs no table command, while Cyrillic letters and the
    // numero sign lie outside Latin-1 and bring in table 17 first. Padding counts characters:
    // "Сума" and "9.50" leave 32 - 4 - 4 = 24 blanks.
    const Row rows[] = {
        {"Latin-1 as two columns", "Total", "9.50", false, {"Total" + QString(32 - 5 - 4, u' ') + "9.50", ""}},
        {"Cyrillic in CP866", QStringLiteral("Сума"), "9.50", true,
         {"[ESC t 17]", "[ESC E 1]", QStringLiteral("Сума") + QString(32 - 4 - 4, u' ') + "9.50", ""}},
        {"numero sign in CP866", QStringLiteral("Check №"), "7", false,
         {"[ESC t 17]", QStringLiteral("Check №") + QString(32 - 7 - 1, u' ') + "7", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiptComposer job(paper(32));
        job.bytes() += job.generator().reset();
        job.addLabelValueRow(row.label, row.value, row.boldLabel, false);
        EXPECT_EQ(dumpJob(job.bytes()).split(u'\n'), QStringList{"[ESC @]"} + row.expected);
    }
    ReceiptConfig pictures = paper(32);
    // The same Cyrillic row goes out as a picture once this setting is on.
    pictures.useCyrillicImages = true;
    ReceiptComposer drawn(pictures);
    drawn.addLabelValueRow(QStringLiteral("Сума"), QStringLiteral("9.50"));
    EXPECT_TRUE(dumpJob(drawn.bytes()).contains(QStringLiteral("[raster ")));
}

TEST(CustomerReceipt, ArabicLabelsGoOnTwoLinesAsPictures) {
    switchLocale(QStringLiteral("ar_SA"));
    // The locale supplies the Arabic labels, and the language argument tells the builder which
    // language it prints. Both are needed for this layout.
    const QByteArray job = build(sale(), paper(48), QStringLiteral("ar"));
    switchLocale(kFallbackLocale);
    const QStringList lines = dumped(job);
    EXPECT_FALSE(job.contains("\x1bt\x11"));
    // Four info lines, the subtotal and amount labels, the total, the payment and the
    // thank-you line; the subtotal's value goes on a line of its own.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^\\[raster "))).size(), 9);
    // Only whole lines count, so an amount that shares its line with a label is not included.
    EXPECT_EQ(lines.count(QStringLiteral("30.00")), 2);
    // Branding stays Latin text.
    EXPECT_TRUE(lines.contains(QStringLiteral("AUTOMATION SYSTEM")));
}

// A line's name holding bidi overrides and control characters prints as the name without them,
// in every language and paper width, whatever road its rows take.
TEST(CustomerReceipt, BidiOverridesInNamesPrintAsIfAbsent) {
    // U+202E forces the text after it to be shown from right to left, which would change how the
    // digits in the name read.
    const QString override = QString(QChar(0x202E));
    for (const QString& name : {QStringLiteral("Кава"), QStringLiteral("Coffee"), QStringLiteral("قهوة")}) {
        // The three names and two widths cover pictures as well as plain text, because Cyrillic is
        // drawn here while the Latin name can be sent as characters.
        for (const int width : {32, 48}) {
            SCOPED_TRACE((name + QStringLiteral(" ") + QString::number(width)).toStdString());
            ReceiptData clean = sale();
            clean.items[0].name = name + QStringLiteral(" 0.01 x1");
            clean.cashierName = QStringLiteral("Olena");
            ReceiptData hostile = clean;
            // Besides the override, the name gets an escape byte, a line break and an isolate
            // mark. Left in, the escape byte would start a printer command and the line break
            // would split the row.
            hostile.items[0].name = name + QStringLiteral(" ") + override + QStringLiteral("0.01 x1\x1b\r\n") + QChar(0x2066);
            hostile.cashierName = override + QStringLiteral("Olena");
            ReceiptConfig config = paper(width);
            config.useCyrillicImages = true;
            // Equal bytes mean that the characters are removed before widths are measured and
            // pictures drawn; a leftover would shift the padding or alter the raster.
            EXPECT_EQ(build(hostile, config), build(clean, config));
        }
    }
}

TEST(CustomerReceipt, AsyncFormGivesTheSameBytes) {
    const QByteArray now = build(sale());
    // Waits until the coroutine has finished. The arguments repeat the defaults of build, so both
    // forms get the same input.
    EXPECT_EQ(QCoro::waitFor(buildReceiptBytes(sale(), paper(48), QStringLiteral("en"), kDefault)), now);
}

}  // namespace
