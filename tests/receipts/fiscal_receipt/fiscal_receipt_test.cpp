/*
 * Renders a small fiscal sale into printer bytes, decodes them back into lines and checks what
 * lands on the paper. The tests start from the same cash sale, change the fields under test and
 * mostly go through dumped(), in whose output printer commands are lines that begin with a
 * bracket. Two filters then narrow that list: one leaves bare text for content checks, the other
 * keeps blank lines for checks of exact positions. Expected labels are partly looked up with
 * translate() and partly written in English, so the fallback locale has to be set before a test
 * body runs.
 */
#include "core/localization/localization.h"
#include "escpos_dump.h"
#include "services/printing/customer_receipt.h"
#include "services/printing/fiscal_receipt.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::tools;

namespace {

// Must stay as long as the paper width set in paper(), because tests compare whole lines with it:
// at another width no printed rule would be found.
const QString kRule = QString(48, u'-');

// A baseline with the fiscal number, check number and link filled in, so a test shows an omission
// by taking a field away. Card data, customer, tax groups and tax id are not set here and are
// added where needed. The check number has no dots, so the offline mark is absent unless a test
// changes it.
ReceiptData fiscalSale() {
    ReceiptData data;
    data.isFiscal = true;
    data.receiptNumber = QStringLiteral("1042");
    // Day, month, hour and minute are different one-digit numbers, so a swapped field or a lost
    // leading zero would show in the expected "04/03/2026" and "09:05". The zone is named instead
    // of being left to the machine's setting.
    data.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
    data.cashierName = QStringLiteral("Olena Koval");
    data.registerName = QStringLiteral("Bar");
    ReceiptItem tea;
    tea.name = QStringLiteral("Tea");
    tea.quantity = 1;
    tea.price = 30;
    data.items = {tea};
    data.subtotal = 30;
    data.total = 30;
    data.paymentMethod = QStringLiteral("cash");
    data.businessName = QStringLiteral("Demo Cafe");
    data.fiscalNumber = QStringLiteral("4000123456");
    data.fiscalCheckNumber = QStringLiteral("987654321");
    data.fiscalUrl = QStringLiteral("https://tax.example/check?id=1");
    return data;
}

// The width of 48 columns is tied to the length of kRule; change both together.
ReceiptConfig paper(bool compact = false) {
    ReceiptConfig config;
    config.paperWidth = 48;
    config.compactMode = compact;
    return config;
}

// Built during static initialisation, before SetUp() has chosen a locale, and used as the default
// template of dumped().
const ReceiptTemplate kFiscal = ReceiptTemplate::builtIn(QStringLiteral("fiscal"));

// The language is fixed to "en" here, apart from the current locale that translate() reads in the
// expectations. split() keeps empty parts, so a blank line on the paper arrives as an empty
// string, which the position checks rely on.
QStringList dumped(const ReceiptData& data, const ReceiptConfig& config = paper(), const ReceiptTemplate& t = kFiscal) {
    return dumpJob(buildReceiptBytesNow(data, config, QStringLiteral("en"), t)).split(u'\n');
}

// Text lines only, without commands and empty lines.
QStringList textOf(const QStringList& lines) {
    // Order is kept, so neighbouring indexes mean texts printed one after the other, even when
    // blank lines or commands stood between them on the paper.
    QStringList text;
    for (const QString& line : lines)
        if (!line.isEmpty() && !line.startsWith(u'[')) text << line;
    return text;
}

// Lines without commands, empty lines kept.
QStringList withoutCommands(const QStringList& lines) {
    // Use this one where spacing matters, for example to check that the line after the payment row
    // is empty.
    QStringList kept;
    for (const QString& line : lines)
        if (!line.startsWith(u'[')) kept << line;
    return kept;
}

// A prefix is enough because the lines looked for go on with a value, such as the number after its
// label.
bool anyStartsWith(const QStringList& lines, const QString& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

class FiscalReceiptTest : public ::testing::Test {
protected:
    // The locale is shared by the whole process, so it is set again before each test and a locale
    // left by an earlier one cannot change the labels.
    void SetUp() override { switchLocale(kFallbackLocale); }
};

// The groups come in the order B, A, C and must leave in that order, not sorted by letter. The
// group whose last number is 1 is labelled excise, those with 0 and 2 are labelled VAT. 11.125 has
// an exact binary form, so the expected 11.13 shows a half rounded up and not a side effect of
// storage. A group with a zero amount still gets its line.
TEST_F(FiscalReceiptTest, TaxLinesKeepTheirOrderWithLetterAndRate) {
    const QList<ReceiptTaxGroup> groups = {{QStringLiteral("B"), 5, 11.125, 1}, {QStringLiteral("A"), 20, 37.06, 0},
                                           {QStringLiteral("C"), 7.5, 0, 2}};
    const QList<FiscalTaxLine> expected = {
        {QStringLiteral("fiscalReceipt.excise"), QStringLiteral("B"), QStringLiteral("5.00"), QStringLiteral("11.13")},
        {QStringLiteral("fiscalReceipt.vat"), QStringLiteral("A"), QStringLiteral("20.00"), QStringLiteral("37.06")},
        {QStringLiteral("fiscalReceipt.vat"), QStringLiteral("C"), QStringLiteral("7.50"), QStringLiteral("0.00")},
    };
    EXPECT_EQ(buildFiscalTaxLines(groups), expected);

    ReceiptData data = fiscalSale();
    // Takes the first two groups, B and A, so excise has to be printed directly above VAT.
    data.taxGroups = groups.mid(0, 2);
    const QStringList text = textOf(dumped(data));
    // The " +" in the pattern stands for one or more spaces: the padding between label and amount
    // depends on the paper width and is not what is checked here.
    const qsizetype excise = text.indexOf(QRegularExpression(QStringLiteral("^EXCISE B 5.00% +11.13 UAH$")));
    const qsizetype vat = text.indexOf(QRegularExpression(QStringLiteral("^VAT A 20.00% +37.06 UAH$")));
    ASSERT_GE(excise, 0) << text.join(u'\n').toStdString();
    EXPECT_EQ(vat, excise + 1);
    // The discount row is printed also at zero.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^DISCOUNTS +0.00 UAH$"))));
}

TEST_F(FiscalReceiptTest, OfflineMarkOnlyForThreeGroupsOfDigits) {
    struct Case {
        std::optional<QString> checkNumber;
        bool offline;
    };
    // Outer spaces are ignored, so " 1.2.3 " counts as offline, while two groups, a plain number
    // and an absent number do not.
    for (const Case& c : {Case{QStringLiteral("12.345.6789"), true}, Case{QStringLiteral(" 1.2.3 "), true},
                          Case{QStringLiteral("12.345"), false}, Case{QStringLiteral("987654321"), false},
                          Case{std::nullopt, false}}) {
        ReceiptData data = fiscalSale();
        data.fiscalCheckNumber = c.checkNumber;
        // contains() on a list compares whole entries, so the mark has to stand on a line of its
        // own.
        EXPECT_EQ(textOf(dumped(data)).contains(translate(QStringLiteral("fiscalReceipt.offline"))), c.offline)
            << c.checkNumber.value_or("<none>").toStdString();
    }
}

TEST_F(FiscalReceiptTest, NumbersAndQrLeftOutWhenMissing) {
    ReceiptData data = fiscalSale();
    data.fiscalNumber.reset();
    // Empty instead of reset, unlike its two neighbours: a value that is present but empty has to
    // be left out just like an absent one.
    data.fiscalCheckNumber = QString();
    data.fiscalUrl.reset();
    const QStringList lines = dumped(data);
    const QStringList kept = withoutCommands(lines);
    // The QR code is a command, so it is searched for in the unfiltered list; withoutCommands()
    // would have removed it and the check could not fail.
    EXPECT_FALSE(anyStartsWith(lines, QStringLiteral("[QR")));
    EXPECT_FALSE(kept.contains(translate(QStringLiteral("fiscalReceipt.qrLabel"))));
    EXPECT_FALSE(anyStartsWith(kept, translate(QStringLiteral("fiscalReceipt.checkNumber"))));
    // The rule under the header is followed straight by the rule before the items.
    const qsizetype first = kept.indexOf(kRule);
    ASSERT_GE(first, 0);
    EXPECT_EQ(kept.value(first + 1), kRule);
}

// Having card data and having something to print are separate: the two ids alone make
// hasCardPaymentData() true and open the block, yet neither id is printed.
TEST_F(FiscalReceiptTest, CardBlock) {
    ReceiptData data = fiscalSale();
    data.paymentMethod = QStringLiteral("card");
    data.cardTerminalId = QStringLiteral("T0001");
    data.cardMerchantId = QStringLiteral("M0001");
    EXPECT_TRUE(hasCardPaymentData(data));
    // A terminal id alone: an empty line and two rules, nothing between them.
    QStringList kept = withoutCommands(dumped(data));
    qsizetype payment = kept.indexOf(QRegularExpression(QStringLiteral("^PAYMENT +CARD$")));
    ASSERT_GE(payment, 0) << kept.join(u'\n').toStdString();
    EXPECT_EQ(kept.mid(payment + 1, 3), (QStringList{QString(), kRule, kRule}));
    EXPECT_FALSE(kept.join(u'\n').contains(QStringLiteral("T0001")));
    EXPECT_FALSE(kept.join(u'\n').contains(QStringLiteral("M0001")));

    // With the payment row at p, the lines are now: p+1 blank, p+2 rule, p+3 card number, p+4 RRN,
    // p+5 closing rule. The empty bank name takes no row; if it did, the offsets after it would
    // move by one.
    data.cardPan = QStringLiteral("****1234");
    data.cardRrn = QStringLiteral("412345678901");
    data.cardBankName = QString();
    kept = withoutCommands(dumped(data));
    payment = kept.indexOf(QRegularExpression(QStringLiteral("^PAYMENT +CARD$")));
    ASSERT_GE(payment, 0);
    // simplified() squeezes the padding between label and value into one space, so the comparison
    // does not depend on the paper width.
    EXPECT_EQ(kept.value(payment + 3).simplified(), translate(QStringLiteral("fiscalReceipt.pan")) + QStringLiteral(" ****1234"));
    EXPECT_EQ(kept.value(payment + 4).simplified(), QStringLiteral("RRN 412345678901"));
    EXPECT_EQ(kept.value(payment + 5), kRule);

    ReceiptData cash = fiscalSale();
    // A bank name that is present but empty does not count as card data.
    cash.cardBankName = QString();
    EXPECT_FALSE(hasCardPaymentData(cash));
}

// The first word of the name is printed in capitals: "Olena Koval" gives "OLENA". An empty name
// still prints the row, with nothing after the label.
TEST_F(FiscalReceiptTest, CashierFirstNameInCapitals) {
    for (const auto& [name, printed] : {std::pair{QStringLiteral("Olena Koval"), QStringLiteral("OLENA")},
                                        std::pair{QStringLiteral("ivan"), QStringLiteral("IVAN")},
                                        std::pair{QString(), QString()}}) {
        ReceiptData data = fiscalSale();
        data.cashierName = name;
        const QStringList text = textOf(dumped(data));
        const QString label = translate(QStringLiteral("fiscalReceipt.cashier")) + u':';
        const qsizetype row = text.indexOf(QRegularExpression(label + QStringLiteral(".*")));
        ASSERT_GE(row, 0) << text.join(u'\n').toStdString();
        // Cuts off the label and then the padding, leaving the bare name. For the empty case the
        // result equals QString(), since Qt treats null and empty strings as equal.
        EXPECT_EQ(text[row].mid(label.size()).trimmed(), printed);
        // The register name is capitalised too, while its label keeps its case, and the row does
        // not depend on the cashier's name.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^Register: +BAR$"))));
    }
}

TEST_F(FiscalReceiptTest, TemplateBlocksThatCount) {
    // A mistake in the JSON text would not stop here: fromJson() then returns a null document,
    // whose object() is empty, so the template would be read from an empty object.
    const auto templ = [](const char* json) { return ReceiptTemplate::fromJson(QJsonDocument::fromJson(json).object()); };
    ReceiptData data = fiscalSale();
    // The name and the bonus points are both set, so switching the client block off can be seen to
    // remove both of them.
    data.customerName = QStringLiteral("Anna Smith");
    data.bonusPointsEarned = 5;

    // A customer template is replaced by the default fiscal one: its footer is not printed.
    const ReceiptTemplate customer = templ(R"({"kind":"receipt","blocks":[{"id":"footer","enabled":true,
        "text":{"en":"See you"}}]})");
    QStringList text = textOf(dumped(data, paper(), customer));
    EXPECT_FALSE(text.contains(QStringLiteral("See you")));
    EXPECT_TRUE(text.contains(QStringLiteral("Client: Anna Smith")));

    // A fiscal template's header and footer print; its client block off prints no client,
    // and the rule after it still follows the cashier.
    const ReceiptTemplate own = templ(R"({"kind":"fiscal","blocks":[
        {"id":"custom_header","enabled":true,"text":{"en":"Welcome"}},
        {"id":"client","enabled":false},
        {"id":"footer","enabled":true,"text":{"en":"See you"}}]})");
    // One rendering serves two views: lines keeps the blanks for the position check at the end,
    // text is for the content checks.
    const QStringList lines = withoutCommands(dumped(data, paper(), own));
    text = textOf(lines);
    EXPECT_TRUE(text.contains(QStringLiteral("Welcome")));
    EXPECT_TRUE(text.contains(QStringLiteral("See you")));
    EXPECT_FALSE(text.join(u'\n').contains(QStringLiteral("Anna")));
    EXPECT_FALSE(text.join(u'\n').contains(translate(QStringLiteral("receipt.bonusEarned"))));
    const qsizetype cashier = lines.indexOf(QRegularExpression(QStringLiteral("Cashier:.*")));
    ASSERT_GE(cashier, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(cashier + 1, 2), (QStringList{QString(), kRule}));
}

TEST_F(FiscalReceiptTest, CompactModeDropsTheOptionalEmptyLines) {
    // Line feeds right before the cut command.
    const auto feedsBeforeCut = [](const QByteArray& job) {
        // Works on the raw bytes, walking back from the last cut command over newline bytes. For
        // "abc\n\n" followed by the cut it starts at 5, stops at 3 and returns 2. Without a cut
        // command the index is -1 and the result 0.
        qsizetype at = job.lastIndexOf(QByteArray("\x1dV"));
        int feeds = 0;
        while (at > 0 && job.at(at - 1) == '\n') --at, ++feeds;
        return feeds;
    };
    ReceiptData data = fiscalSale();
    data.customerName = QStringLiteral("Anna Smith");
    const QByteArray full = buildReceiptBytesNow(data, paper(false), QStringLiteral("en"), kFiscal);
    const QByteArray compact = buildReceiptBytesNow(data, paper(true), QStringLiteral("en"), kFiscal);
    // Only the difference is fixed: the full job has exactly one more feed before the cut,
    // whatever the number itself is.
    EXPECT_EQ(feedsBeforeCut(full), feedsBeforeCut(compact) + 1);

    // Compact: no empty line anywhere before the branding.
    const QStringList lines = withoutCommands(dumpJob(compact).split(u'\n'));
    const qsizetype branding = lines.indexOf(QStringLiteral("AUTOMATION SYSTEM"));
    // Needed before mid(): a missing branding line would give -1, and mid(0, -1) returns the whole
    // list.
    ASSERT_GT(branding, 0);
    EXPECT_FALSE(lines.mid(0, branding).contains(QString())) << lines.join(u'\n').toStdString();
    // The index comes from the compact job and is used on the full one as well; a blank line must
    // turn up within that many lines there.
    EXPECT_TRUE(withoutCommands(dumpJob(full).split(u'\n')).mid(0, branding).contains(QString()));
}

TEST_F(FiscalReceiptTest, TaxIdAndDateNeverFailTheReceipt) {
    ReceiptData data = fiscalSale();
    // The three Cyrillic letters come out as three question marks, while the space and the digits
    // survive, so text that cannot be printed is replaced sign by sign and the receipt is still
    // produced.
    data.tin = QStringLiteral("ІПН 3012345678");
    const QStringList text = textOf(dumped(data));
    EXPECT_TRUE(text.contains(QStringLiteral("RNOKPP(TIN/EDRPOU)")));
    EXPECT_TRUE(text.contains(QStringLiteral("??? 3012345678")));
    // Local time: day/month/year at the left, hours:minutes at the right.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^04/03/2026 +09:05$"))));
}

}  // namespace
