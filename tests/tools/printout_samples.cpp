/*
 * Builds a fixed set of named print jobs as ESC/POS bytes, from single lines of text to receipts,
 * a bill, a kitchen slip, a test page and reports. Sale data, shift figures and times are
 * constants, and the application clock can be set to one fixed moment, so the input is the same on
 * each run. A table near the end ties each name to its builder, and both the list of names and the
 * lookup read that table. Call useSampleSetting before building: it installs the clock, loads the
 * translations and selects Ukrainian, the locale that builders in other languages switch back to.
 */
#include "printout_samples.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "escpos/generator.h"
#include "services/printing/customer_receipt.h"
#include "services/printing/kitchen_runner.h"
#include "services/printing/locale_print_helper.h"
#include "services/printing/report_print_helper.h"

#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <utility>

namespace quenla::tools {

namespace {

using escpos::Align;
using escpos::Generator;
using escpos::PaperSize;
using escpos::Styles;

// A real timer behind the clock's timer interface: SampleClock's time stands still, but intervals
// handed out by it still elapse and need a running event loop.
class SampleTimer final : public AppTimer {
public:
    // Signal joined to signal, so each timeout of the inner timer is emitted again as this
    // object's own.
    SampleTimer() { connect(&_timer, &QTimer::timeout, this, &AppTimer::timeout); }
    void start(int intervalMs) override { _timer.start(intervalMs); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }

private:
    QTimer _timer;
};

// now() gives the same moment on each call, so anything that measures elapsed time with it gets
// zero.
class SampleClock final : public Clock {
public:
    QDateTime now() const override {
        // The zone is named outright, so the moment does not shift with the time zone of the
        // machine.
        return QDateTime(QDate(2026, 3, 14), QTime(12, 30), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
    }
    std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<SampleTimer>(); }
};

Styles bold() {
    Styles styles;
    styles.bold = true;
    return styles;
}

// The same five lines serve two samples that differ only in the pictures flag, so their dumps can
// be set side by side. The lines mix plain Cyrillic with №, Ґ, ₴, guillemets, a dash and an
// ellipsis, and end with one in Latin letters.
QByteArray lineUk(bool pictures) {
    Generator generator(PaperSize::mm80);
    QByteArray job = generator.reset();
    const Styles plain;
    for (const QString& line : {QStringLiteral("Чек № 1042"), QStringLiteral("Ґрінка «Їжачок» — 45.00 ₴"),
                                QStringLiteral("Капучіно, ялинкове печиво…")})
        job += LocalePrintHelper::smartTextBytesNow(line, generator, 384, plain, pictures);
    job += LocalePrintHelper::smartTextBytesNow(QStringLiteral("Разом: 110.00 грн"), generator, 384, bold(), pictures);
    job += LocalePrintHelper::smartTextBytesNow(QStringLiteral("Thank you"), generator, 384, plain, pictures);
    job += generator.cut();
    return job;
}

QByteArray lineAr() {
    Generator generator(PaperSize::mm80);
    QByteArray job = generator.reset();
    // Harakat and a lam-alef ligature in presentation form, both normalised before drawing.
    job += LocalePrintHelper::smartTextBytesNow(QStringLiteral("قَهْوَة بالحليب ٤٥٫٠٠"), generator, 384, {});
    // Starts from the bold style and changes the height only, so the line is twice as tall but of
    // normal width.
    Styles large = bold();
    large.height = 2;
    job += LocalePrintHelper::smartTextBytesNow(QStringLiteral("ﻻ شكراً"), generator, 384, large);
    job += LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("المجموع"), QStringLiteral("45.00"), generator,
                                                         true, 48, 384);
    job += generator.cut();
    return job;
}

// Sends control bytes through four ways of printing text: smart text in Latin and in Cyrillic,
// Arabic bytes, and table columns. Were they to pass unchanged, dumpJob would list them as
// commands: 00 19 fa after ESC p reads as [ESC p 0 25 250], and 01 00 05 after DLE DC4 as [DLE DC4
// 1 0 5].
QByteArray lineControl() {
    Generator generator(PaperSize::mm58);
    QByteArray job = generator.reset();
    // ESC p (open the drawer) and DLE DC4 (pulse) inside names from outside.
    const QString latin = QStringLiteral("Cake \x1bp\x00\x19\xfa Lemon \x10\x14\x01\x00\x05 end");
    // QStringLiteral takes its length from the array, so the \x00 does not end the text. A \x
    // escape runs on over any hex digits that follow: p and the space end it here, while a letter
    // from a to f in that place would become part of it.
    const QString cyrillic = QStringLiteral("Торт \x1bp\x00\x19\xfa \x10\x14\x01\x00\x05 лимон");
    job += LocalePrintHelper::smartTextBytesNow(latin, generator, 296, {});
    job += LocalePrintHelper::smartTextBytesNow(cyrillic, generator, 296, {});
    job += LocalePrintHelper::textToArabicBytes(QStringLiteral("كعكة \x1bp\x00\x19\xfa"), generator, {});
    // The two cells share one row, so the drawer bytes in the left one and the pulse bytes in the
    // right one are tested within a single line.
    job += generator.row({{QStringLiteral("Tea\x1bp\x00"), 6, {}}, {QStringLiteral("\x10\x14\x01 9.00"), 6, {false, Align::right}}});
    job += generator.cut();
    return job;
}

// Brings centred text, a QR code, an empty line, a rule and a feed together in one job, so the
// spacing between them can be judged in one drawing.
QByteArray qr80() {
    Generator generator(PaperSize::mm80);
    QByteArray job = generator.reset();
    Styles centred;
    centred.align = Align::center;
    job += generator.text(QStringLiteral("Receipt 1042"), centred);
    job += generator.qrcode(QStringLiteral("https://quenla.example/r/1042"), 6, escpos::QrEcc::M);
    job += generator.emptyLines(1);
    job += generator.hr();
    job += generator.feed(2);
    job += generator.cut();
    return job;
}

// Customer receipts: one sale in each language, on both papers, in code tables and pictures.

QDateTime saleTime() {
    // Five seconds after the fixed clock, so a receipt that prints seconds shows 05, and the sale
    // time can be told from the clock's own time.
    return QDateTime(QDate(2026, 3, 14), QTime(12, 30, 5), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
}

// price is for one unit without add-ons. An add-on has its own total count, not a count per unit:
// two coffees with one syrup each are written as 2 and 2.
ReceiptItem saleItem(const QString& name, qint64 quantity, double price, QList<ReceiptAddOn> addOns = {}) {
    ReceiptItem item;
    item.name = name;
    item.quantity = quantity;
    item.price = price;
    item.addOns = std::move(addOns);
    return item;
}

// The till's texts in `locale` while one receipt is built.
QByteArray inLocale(const QString& locale, const std::function<QByteArray()>& build) {
    // The locale is global, which is why this takes a function: ready bytes passed as an argument
    // would have been built before the switch. It returns to uk_UA, not to the locale it found, so
    // calls must not be nested.
    switchLocale(locale);
    QByteArray bytes = build();
    switchLocale(QStringLiteral("uk_UA"));
    return bytes;
}

ReceiptData ukSale() {
    ReceiptData data;
    data.receiptNumber = QStringLiteral("1042");
    data.timestamp = saleTime();
    data.cashierName = QStringLiteral("Олена Коваль");
    data.registerName = QStringLiteral("Каса 1");
    data.items = {saleItem(QStringLiteral("Капучино"), 2, 45, {{QStringLiteral("Сироп"), 2, 10}}),
                  saleItem(QStringLiteral("Круасан з шинкою"), 1, 62),
                  saleItem(QStringLiteral("Сир (0.250 кг)"), 1, 87.5)};
    // The figures are set by hand and must agree with the items: 2 x 45 + 2 x 10 + 62 + 87.5 =
    // 259.5. Ten percent of that is 25.95, which leaves 233.55. Change an item and these have to
    // follow.
    data.subtotal = 259.5;
    data.discount = 25.95;
    data.discountPercent = 10;
    data.total = 233.55;
    data.paymentMethod = QStringLiteral("готівка");
    data.amountPaid = 233.55;
    data.customerName = QStringLiteral("Іван  Петренко");
    data.bonusPointsEarned = 5;
    data.clientTotalPoints = 120;
    return data;
}

QByteArray receipt58Uk() {
    ReceiptConfig config;
    // Counted in characters, not millimetres: 32 for the narrow paper and 48 for the wide one. At
    // 12 dots a character, 48 fill the 576 dots that drawJob takes by default.
    config.paperWidth = 32;
    config.headerText = QStringLiteral("Кав'ярня «Демо»");
    return buildReceiptBytesNow(ukSale(), config, QStringLiteral("uk"), ReceiptTemplate::builtIn(QStringLiteral("receipt")));
}

QByteArray receipt80UkPictures() {
    ReceiptConfig config;
    config.paperWidth = 48;
    // Apart from the wider paper and the address for the QR code, this flag is what sets the
    // sample apart from receipt58Uk: same sale, same header, same built-in template.
    config.useCyrillicImages = true;
    config.headerText = QStringLiteral("Кав'ярня «Демо»");
    ReceiptData data = ukSale();
    // Set on a copy of the sale while isFiscal is left alone, so this is an ordinary receipt that
    // carries a fiscal address.
    data.fiscalUrl = QStringLiteral("https://cabinet.tax.example/cashregs/check?id=4213&fn=4000123456");
    return buildReceiptBytesNow(data, config, QStringLiteral("uk"), ReceiptTemplate::builtIn(QStringLiteral("receipt")));
}

// The demo institution's own template: a header and footer of its own, no cashier line,
// the QR code before the client.
ReceiptTemplate demoTemplate() {
    ReceiptTemplate t;
    t.kind = QStringLiteral("receipt");
    t.isDefault = false;
    // Each entry gives the block's name, whether it is on, its switches and its texts by language.
    // The two texts exist in English only, and both samples that use this template build with en.
    t.blocks = {{QStringLiteral("header"), true, {}, {}},
                {QStringLiteral("custom_header"), true, {}, {{QStringLiteral("en"), QStringLiteral("Demo Coffee House\n1 Khreshchatyk St")}}},
                {QStringLiteral("info"), true, {{QStringLiteral("cashier"), false}}, {}},
                {QStringLiteral("items"), true, {}, {}},
                {QStringLiteral("totals"), true, {}, {}},
                {QStringLiteral("total"), true, {}, {}},
                {QStringLiteral("payment"), true, {}, {}},
                {QStringLiteral("qr"), true, {}, {}},
                {QStringLiteral("client"), true, {}, {}},
                {QStringLiteral("footer"), true, {}, {{QStringLiteral("en"), QStringLiteral("Thank you! See you again")}}}};
    return t;
}

QByteArray receipt80En() {
    ReceiptData data;
    data.receiptNumber = QStringLiteral("1043");
    data.timestamp = saleTime();
    data.cashierName = QStringLiteral("Olena");
    data.registerName = QStringLiteral("Bar");
    data.items = {saleItem(QStringLiteral("Flat white"), 3, 20, {{QStringLiteral("Oat milk"), 3, 8}, {QStringLiteral("Extra hot"), 3, 0}}),
                  saleItem(QStringLiteral("Crème brûlée"), 1, 95)};
    // 3 x 20 + 3 x 8 + 95 = 179; the free add-on adds nothing. 12.5 percent is 22.375, rounded to
    // 22.38, which leaves 156.62.
    data.subtotal = 179;
    data.discount = 22.38;
    data.discountPercent = 12.5;
    data.total = 156.62;
    data.bonusPaid = 20;
    data.paymentMethod = QStringLiteral("card");
    // The total less the 20 paid in bonus points: 156.62 - 20 = 136.62.
    data.amountPaid = 136.62;
    data.customerName = QStringLiteral("Anna Smith");
    ReceiptConfig config;
    config.paperWidth = 48;
    // The language is given twice: the global locale for the till's texts, and en for the receipt
    // itself. Capturing by reference is fine, because inLocale runs the function before it
    // returns.
    return inLocale(QStringLiteral("en_US"),
                    [&] { return buildReceiptBytesNow(data, config, QStringLiteral("en"), demoTemplate()); });
}

// The bill of the same order while it is open: nothing paid yet.
QByteArray bill80En() {
    // Items, discount and total repeat those of receipt80En, so the two printouts can be compared;
    // keep them equal when one changes. Payment method, amount paid and bonus keep their defaults.
    ReceiptData data;
    data.receiptNumber = QStringLiteral("#14823");
    data.timestamp = saleTime();
    data.cashierName = QStringLiteral("Olena");
    data.registerName = QStringLiteral("Bar");
    data.items = {saleItem(QStringLiteral("Flat white"), 3, 20, {{QStringLiteral("Oat milk"), 3, 8}, {QStringLiteral("Extra hot"), 3, 0}}),
                  saleItem(QStringLiteral("Crème brûlée"), 1, 95)};
    data.subtotal = 179;
    data.discount = 22.38;
    data.discountPercent = 12.5;
    data.total = 156.62;
    data.customerName = QStringLiteral("Anna Smith");
    data.isBill = true;
    ReceiptConfig config;
    config.paperWidth = 48;
    return inLocale(QStringLiteral("en_US"),
                    [&] { return buildReceiptBytesNow(data, config, QStringLiteral("en"), demoTemplate()); });
}

QByteArray receipt80Ar() {
    ReceiptData data;
    data.receiptNumber = QStringLiteral("1044");
    data.timestamp = saleTime();
    data.cashierName = QStringLiteral("سارة");
    data.items = {saleItem(QStringLiteral("قهوة عربية"), 2, 15), saleItem(QStringLiteral("كنافة"), 1, 40)};
    // 2 x 15 + 40 = 70. There is no discount, so the total equals the subtotal, and the register
    // and customer names are left unset.
    data.subtotal = 70;
    data.total = 70;
    data.paymentMethod = QStringLiteral("نقدا");
    data.amountPaid = 70;
    ReceiptConfig config;
    config.paperWidth = 48;
    config.headerText = QStringLiteral("مقهى ديمو");
    return inLocale(QStringLiteral("ar_SA"), [&] {
        return buildReceiptBytesNow(data, config, QStringLiteral("ar"), ReceiptTemplate::builtIn(QStringLiteral("receipt")));
    });
}

// Fiscal receipts: excise and VAT lines, a card payment and the fiscal QR code.
ReceiptData ukFiscalSale() {
    // Builds on ukSale, so the items and totals are the same as on the ordinary receipts; only the
    // fiscal fields, the tax groups and the payment differ.
    ReceiptData data = ukSale();
    data.isFiscal = true;
    data.businessName = QStringLiteral("Кав'ярня «Демо»");
    data.legalEntityName = QStringLiteral("ФОП Коваль Олена Іванівна");
    data.businessAddress = QStringLiteral("м. Київ, вул. Хрещатик, 1");
    data.tin = QStringLiteral("3012345678");
    data.fiscalNumber = QStringLiteral("4000123456");
    data.fiscalCheckNumber = QStringLiteral("987654321");
    data.fiscalUrl = QStringLiteral("https://cabinet.tax.example/cashregs/check?id=987654321&fn=4000123456");
    // The tax is contained in the total, not added to it: 5 / 105 of 233.55 is 11.12. Both amounts
    // are fixed, so they must be worked out again if the total of ukSale changes.
    data.taxGroups = {{QStringLiteral("Б"), 5, 11.12, 1}, {QStringLiteral("А"), 20, 37.06, 0}};
    // Replaces the cash payment that came with ukSale; the card fields below belong to it.
    data.paymentMethod = QStringLiteral("card");
    data.cardBankName = QStringLiteral("Demo Bank");
    data.cardIssuerName = QStringLiteral("VISA");
    data.cardPan = QStringLiteral("****1234");
    data.cardApprovalCode = QStringLiteral("A1B2C3");
    data.cardRrn = QStringLiteral("412345678901");
    data.cardTerminalId = QStringLiteral("T0001");
    data.cardMerchantId = QStringLiteral("M0001");
    return data;
}

// compact changes two things at once, the layout setting and the form of the check number, so a
// difference between the two samples can come from either.
QByteArray fiscal80Uk(bool compact) {
    ReceiptConfig config;
    config.paperWidth = 48;
    config.compactMode = compact;
    ReceiptData data = ukFiscalSale();
    // Registered offline: three groups of digits.
    if (compact) data.fiscalCheckNumber = QStringLiteral("12.345.6789");
    return buildReceiptBytesNow(data, config, QStringLiteral("uk"), ReceiptTemplate::builtIn(QStringLiteral("fiscal")));
}

// A kitchen send: a new line of 3 with a modifier twice and a line comment, a line of 2 taken
// back, and the cashier's comment.
QByteArray runner58Uk() {
    RunnerItem soup;
    soup.title = QStringLiteral("Борщ український");
    soup.quantity = 3;
    soup.comment = QStringLiteral("без сметани");
    soup.modifiers = {{QStringLiteral("Пампушки"), 2}, {QStringLiteral("Часник"), 1}};
    RunnerItem dumplings;
    dumplings.title = QStringLiteral("Вареники з вишнею");
    // The sign carries the meaning: a negative quantity is a line taken back, a positive one a
    // line to prepare.
    dumplings.quantity = -2;
    // The paper is given here in millimetres, 58, unlike the 32 characters in ReceiptConfig for
    // the same paper.
    return generateKitchenRunnerNow(QStringLiteral("uk"), 58, {soup, dumplings}, QStringLiteral("Стіл 4, швидко"),
                                    ReceiptTemplate::builtIn(QStringLiteral("kitchen")), QStringLiteral("1042"),
                                    QStringLiteral("Гарячий цех"));
}

QByteArray testPage80() {
    return buildTestPageBytesNow(QStringLiteral("network"), 80, QStringLiteral("192.168.1.50:9100"),
                                 QStringLiteral("Kitchen printer"));
}

// Reports: a day of two shifts, the open one with the day's only cash refund, booked as -3.00.
QDateTime kyiv(int day, int hour, int minute) {
    // Only day, hour and minute vary; year, month and zone are fixed, so the shift times fall in
    // the same month as the sample clock.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
}

ShiftSalesSummary closedShift() {
    ShiftSalesSummary s;
    s.shiftId = 41;
    s.openedAt = kyiv(14, 8, 0);
    s.closedAt = kyiv(14, 11, 45);
    s.startSum = 500;
    s.endSum = 1730.5;
    // The ways of paying add up to this: 1260.5 cash + 1100 card + 120 QR = 2480.5. The tax is the
    // sixth part of it, 413.42, which is 20 percent contained in the price.
    s.ticketCount = 12;
    s.ticketSum = 2480.5;
    s.ticketDiscountSum = 120;
    s.ticketTax = 413.42;
    s.ticketCashSum = 1260.5;
    s.ticketCardSum = 1100;
    s.ticketQrSum = 120;
    s.transactionIncomeSum = 200;
    s.transactionCostSum = 150;
    s.transactionIncasationSum = 1000;
    s.transactionRefundCashSum = 0;
    s.transactionRefundCardSum = 45;
    s.refundSum = 55;
    s.ticketNetSum = 2345.5;
    // The next shift opens with this amount, so it must match startSum in openShift.
    s.cashBalance = 730.5;
    return s;
}

// closedAt and endSum are not set, because this shift is still running.
ShiftSalesSummary openShift() {
    ShiftSalesSummary s;
    s.shiftId = 42;
    s.openedAt = kyiv(14, 12, 0);
    s.startSum = 730.5;
    s.ticketCount = 3;
    s.ticketSum = 310;
    s.ticketDiscountSum = 0;
    s.ticketTax = 51.67;
    s.ticketCashSum = 190;
    s.ticketCardSum = 120;
    s.ticketInstitutionPaySum = 45;
    s.transactionRefundCashSum = -3;
    s.refundSum = -3;
    s.ticketNetSum = 307;
    // 730.5 at the start + 190 in cash - 3 refunded = 917.5. The refund is stored as a negative
    // number, so it is added as it stands: the net sum is 310 + (-3) = 307.
    s.cashBalance = 917.5;
    return s;
}

QByteArray salesReport80Uk() {
    // Combines a closed and an open shift, so the report has to cope with a missing closing time
    // and with a refund stored as negative.
    const SalesReport report = SalesReport::fromShiftSummaries({closedShift(), openShift()});
    // The two moments bound the day from midnight to 23:59, and both shifts lie inside it.
    return ReportPrintHelper::buildSalesReportReceiptNow(kyiv(14, 23, 59), QStringLiteral("Кав'ярня «Демо»"),
                                                         QStringLiteral("uk_UA"), report, kyiv(14, 0, 0));
}

QByteArray shiftReportZ80Uk() {
    return ReportPrintHelper::buildShiftReportReceiptNow(closedShift(), QStringLiteral("Кав'ярня «Демо»"), false,
                                                         QStringLiteral("uk_UA"));
}

// One row per sample, in the order in which sampleNames lists them. Names must be unique, since
// the lookup stops at the first match. std::function lets plain builders stand beside lambdas that
// fix an argument, as for the two forms of lineUk and fiscal80Uk.
const std::pair<const char*, std::function<QByteArray()>> kSamples[] = {
    {"line-uk", [] { return lineUk(false); }},
    {"line-uk-picture", [] { return lineUk(true); }},
    {"line-ar", lineAr},
    {"line-control", lineControl},
    {"qr-80", qr80},
    {"receipt-58-uk", receipt58Uk},
    {"receipt-80-en", receipt80En},
    {"bill-80-en", bill80En},
    {"receipt-80-uk-pictures", receipt80UkPictures},
    {"receipt-80-ar", receipt80Ar},
    {"fiscal-80-uk", [] { return fiscal80Uk(false); }},
    {"fiscal-80-uk-compact", [] { return fiscal80Uk(true); }},
    {"runner-58-uk", runner58Uk},
    {"testpage-80", testPage80},
    {"sales-report-80-uk", salesReport80Uk},
    {"shift-report-z-80-uk", shiftReportZ80Uk},
};

}  // namespace

QStringList sampleNames() {
    QStringList names;
    for (const auto& sample : kSamples) names << QLatin1String(sample.first);
    return names;
}

// Builds the job anew on each call and keeps nothing. The match is exact and case-sensitive, and
// any name not in the table, an empty one included, ends in std::invalid_argument.
QByteArray buildSample(const QString& name) {
    for (const auto& sample : kSamples)
        if (name == QLatin1String(sample.first)) return sample.second();
    throw std::invalid_argument("no sample named " + name.toStdString());
}

void useSampleSetting() {
    // Static, because setAppClock is handed only a pointer: a plain local would be gone as soon as
    // this function returned.
    static SampleClock clock;
    setAppClock(&clock);
    // Loaded before the switch below, so that the Ukrainian texts are there when the locale is
    // selected.
    loadTranslations();
    switchLocale(QStringLiteral("uk_UA"));
}

}  // namespace quenla::tools
