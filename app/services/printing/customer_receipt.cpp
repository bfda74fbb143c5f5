/*
 * Builds the ESC/POS bytes of a customer's receipt or unpaid bill. The builder resets the printer,
 * selects a code page if needed, hands over to the fiscal or the customer layout and ends with the
 * cut. The customer layout walks the template's blocks in print order and writes each through a
 * ReceiptComposer, which appends to one byte buffer, so the order of calls is the order on paper.
 * The composer fits labels and values to the paper's width and chooses between plain text, code
 * page text and pictures.
 */
#include "services/printing/customer_receipt.h"

#include "core/config/config.h"
#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"
#include "core/utils/outside_text.h"
#include "services/currency/currency_service.h"
#include "services/printing/fiscal_receipt.h"
#include "services/printing/locale_print_helper.h"
#include "services/printing/print_text.h"

#include <QRegularExpression>

#include <cmath>

namespace quenla {

namespace {

using escpos::Align;
using escpos::Styles;

Styles boldLeft() { return styled(Align::left, true); }

// A percent without decimals when whole, else with two and no trailing zeros.
QString percentText(double percent) {
    // A whole 10 gives "10", and 12.5 goes through "12.50" to "12.5".
    if (percent == std::trunc(percent)) return QString::number(percent, 'f', 0);
    QString text = QString::number(percent, 'f', 2);
    while (text.endsWith(u'0')) text.chop(1);
    // A value that only rounds to a whole number ends up here: 7.999 becomes "8.00", loses its
    // zeros to leave "8.", and then its point.
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

// Year in full, then month, day, hours, minutes and seconds of the local time.
QString dateText(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::number(d.year()) + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day()) + u' ' +
           twoDigits(t.hour()) + u':' + twoDigits(t.minute()) + u':' + twoDigits(t.second());
}

// Must stay an aggregate: brace initialisation then keeps the arrays behind the word lists alive
// as long as the table. A constructor taking the list would leave it pointing at a dead array.
struct PaymentWords {
    const char* key;
    std::initializer_list<const char*> words;
};

// Words are compared whole with a trimmed, lower-case method, so a new word must be written in
// lower case to match. Each key is a translation key.
const PaymentWords kPaymentWords[] = {
    {"payment.cash", {"cash", "наличные", "готівка", "نقدا", "نقد"}},
    {"payment.card", {"card", "карта", "картка", "بطاقة"}},
    {"payment.transfer", {"transfer", "перевод", "переказ", "تحويل"}},
    {"payment.terminal", {"terminal", "терминал", "термінал", "طرفية"}},
    {"payment.split", {"split", "разделить", "розділити", "تقسيم"}},
    {"tickets.payTypeMixed", {"mixed", "змішаний", "смешанный"}},
    {"tickets.payTypeInstitution", {"institution pay", "institution_pay"}},
};

// An option missing from the block counts as on, so a template has to switch a line off
// explicitly.
bool on(const ReceiptTemplateBlock& block, const char* option) {
    return block.options.value(QString::fromLatin1(option), true);
}

void writeCustomerLayout(ReceiptComposer& job, const ReceiptData& data, const ReceiptConfig& config,
                         const QString& language, const ReceiptTemplate& given) {
    const QString receiptKind = QStringLiteral("receipt");
    // A template of the fiscal kind is replaced by the built-in receipt. This happens when a bill
    // arrives with the fiscal template, since bills come to this layout too.
    const ReceiptTemplate tmpl =
        given.kind == QStringLiteral("fiscal") ? ReceiptTemplate::builtIn(receiptKind) : given;
    escpos::Generator& generator = job.generator();
    const auto label = [](const char* key) { return translate(QString::fromLatin1(key)); };
    // A bill: its title under the heading, no payment, no receipt QR code and no footer (its
    // thanks are for a visit paid).
    const bool bill = data.isBill;
    bool titled = !bill;

    for (const ReceiptTemplateBlock& block : tmpl.printOrder()) {
        if (!block.enabled) continue;
        const QString& id = block.id;
        // The bill's title goes before the first enabled block that is not a heading, whichever
        // that is, so it keeps its place when a template moves or disables blocks. For a receipt,
        // titled starts as true and this step is skipped.
        if (!titled && id != QStringLiteral("header") && id != QStringLiteral("custom_header")) {
            job.addText(label("receipt.bill"), styled(Align::center, true, 2, 2));
            job.bytes() += generator.emptyLines(1);
            titled = true;
        }
        if (id == QStringLiteral("header")) {
            job.addText(config.headerText.value_or(QStringLiteral("QUENLA POS")), styled(Align::center, false, 2, 2));
            job.bytes() += generator.emptyLines(1);
        } else if (id == QStringLiteral("custom_header")) {
            // Without a text for this language the block leaves no trace, not even its blank line.
            if (const std::optional<QString> text = tmpl.text(id, language)) {
                job.addCustomText(*text);
                job.bytes() += generator.emptyLines(1);
            }
        } else if (id == QStringLiteral("info")) {
            if (on(block, "number"))
                job.addText(label(bill ? "receipt.ticket" : "receipt.label") + QStringLiteral(": ") + data.receiptNumber,
                            boldLeft());
            if (on(block, "date")) job.addText(label("receipt.date") + QStringLiteral(": ") + dateText(data.timestamp));
            if (on(block, "cashier")) job.addText(label("receipt.cashier") + QStringLiteral(": ") + data.cashierName);
            if (on(block, "register"))
                job.addText(label("receipt.register") + QStringLiteral(": ") + data.registerName.value_or(QString()));
            job.bytes() += generator.hr();
        } else if (id == QStringLiteral("items")) {
            job.printItemLines(data.items, on(block, "modifiers"));
            job.bytes() += generator.hr();
        } else if (id == QStringLiteral("totals")) {
            job.row(label("receipt.subtotal"), ReceiptComposer::money(data.subtotal));
            // The test is on the rounded amount, so a tiny remainder from a calculation does not
            // print a discount row of zero.
            if (MoneyInput::roundToKopecks(data.discount) > 0 && on(block, "discount")) {
                QString discountLabel = label("receipt.discount");
                // The percent is added only when one is given: 12.5 makes the label end in "
                // (12.5%)", while a discount set as an amount shows no percent.
                if (data.discountPercent > 0)
                    discountLabel += QStringLiteral(" (") + percentText(data.discountPercent) + QStringLiteral("%)");
                job.row(discountLabel, paperMoney(data.discount, true));
            }
            // No tax row: the receipt data carries no tax amount.
            job.bytes() += generator.hr();
        } else if (id == QStringLiteral("total")) {
            job.addText(label(bill ? "receipt.toPay" : "receipt.total") + QStringLiteral(":  ") +
                            ReceiptComposer::money(data.total),
                        styled(Align::center, true, 2, 2));
            // Tells the guest that this paper is no proof of payment, as the large total above
            // could look like one.
            if (bill) job.addText(label("receipt.notPaid"), styled(Align::center, true));
            job.bytes() += generator.hr();
        } else if (id == QStringLiteral("payment")) {
            if (bill) continue;
            if (on(block, "method"))
                job.addText(label("receipt.payment") + QStringLiteral(": ") + translatePaymentMethod(data.paymentMethod),
                            boldLeft());
            // Money paid with bonuses has its own row, and it needs both a positive amount and the
            // block's option.
            if (data.bonusPaid > 0 && on(block, "bonus_paid"))
                job.row(label("receipt.bonusPaid"), ReceiptComposer::money(data.bonusPaid));
            if (on(block, "amount_paid")) job.row(label("receipt.amountPaid"), ReceiptComposer::money(data.amountPaid));
            // The card the terminal charged: what a refund on the terminal and the bank's slip name.
            for (const auto& [key, value] : cardPaymentRows(data, true)) job.row(translate(key), value);
        } else if (id == QStringLiteral("client")) {
            const std::optional<QString> name = buildReceiptClientName(data);
            // Points are promised only on a paid receipt and from one point up; a bill names the
            // client without them.
            const bool bonus = !bill && on(block, "bonus") && data.bonusPointsEarned && *data.bonusPointsEarned >= 1;
            // Checked before the rule is drawn, so a receipt with neither a name nor points gets
            // no stray line.
            if (!name && !bonus) continue;
            // On a bill the total's rule is just above.
            if (!bill) job.bytes() += generator.hr();
            if (name) job.addText(label("receipt.client") + QStringLiteral(": ") + *name, boldLeft());
            if (bonus) {
                job.addText(label("receipt.bonusEarned") + QStringLiteral(": +") + QString::number(*data.bonusPointsEarned),
                            boldLeft());
                // The balance depends on the earned line: a client who earned nothing on this
                // receipt sees no balance, even if it is known.
                if (data.clientTotalPoints)
                    job.addText(label("receipt.bonusBalance") + QStringLiteral(": ") +
                                QString::number(*data.clientTotalPoints));
            }
        } else if (id == QStringLiteral("qr")) {
            if (bill) continue;
            job.bytes() += generator.emptyLines(1);
            // A fiscal link takes precedence and gets the larger size, 6 against 4. Without one,
            // receipt number 17 is encoded as "RECEIPT:17".
            const bool fiscal = data.fiscalUrl && !data.fiscalUrl->isEmpty();
            const QString content = fiscal ? *data.fiscalUrl : QStringLiteral("RECEIPT:") + data.receiptNumber;
            // Data the generator refuses costs the receipt only its QR code: nothing is appended
            // when the call throws, and the remaining blocks still print.
            try {
                // The printer reads QR data as bytes: UTF-8, handed over one byte per character.
                job.bytes() += generator.qrcode(QString::fromLatin1(content.toUtf8()), fiscal ? 6 : 4, escpos::QrEcc::M);
            } catch (const escpos::EscPosError& e) {
                printerServiceLog().warning(QStringLiteral("QR code left out: ") + QString::fromUtf8(e.what()));
            }
        } else if (id == QStringLiteral("footer")) {
            if (bill) continue;
            job.bytes() += generator.emptyLines(1);
            // The built-in template has its footer ignored here in favour of the translated
            // thanks; an edited template uses its own text and falls back to the thanks when it
            // has none for this language.
            const std::optional<QString> text = tmpl.isDefault ? std::nullopt : tmpl.text(id, language);
            if (text) job.addCustomText(*text);
            else job.addText(label("receipt.thankYou"), styled(Align::center));
            job.bytes() += generator.emptyLines(1);
        }
    }

    // A bill has no footer block to leave space, so the gap before the closing lines is added
    // here. Those lines follow the loop and do not depend on the template.
    if (bill) job.bytes() += generator.emptyLines(1);
    job.addLatin1(QStringLiteral("QUENLA POS"), styled(Align::center, true, 1, 2));
    job.addLatin1(QStringLiteral("AUTOMATION SYSTEM"), styled(Align::center));
    job.addLatin1(QString::fromUtf8(config::kSiteUrl), styled(Align::center));
    job.bytes() += generator.emptyLines(1);
}

}  // namespace

// The width in characters decides both the paper and the picture width in dots: 24 gives 58 mm and
// 240, 32 gives 58 mm and 296, 48 gives 80 mm and 384. The limits 28 and 42 belong to the upper
// range.
ReceiptComposer::ReceiptComposer(const ReceiptConfig& config)
    : _generator(config.paperWidth < 42 ? escpos::PaperSize::mm58 : escpos::PaperSize::mm80),
      _paperWidth(int(config.paperWidth)),
      _pictureWidth(config.paperWidth < 28 ? 240 : config.paperWidth < 42 ? 296 : 384),
      _useCyrillicImages(config.useCyrillicImages) {}

// Text in different scripts can go through here, because the helper picks the form that is printed
// from the text and the picture setting.
void ReceiptComposer::addText(const QString& text, const Styles& styles) {
    _bytes += LocalePrintHelper::smartTextBytesNow(text, _generator, _pictureWidth, styles, _useCyrillicImages);
}

void ReceiptComposer::addLatin1(const QString& text, const Styles& styles) {
    QString latin = plainText(text);
    // The generator's plain text is Latin-1, so a character above 0xFF is replaced by a question
    // mark instead of being passed on.
    for (QChar& c : latin)
        if (c.unicode() > 0xFF) c = u'?';
    _bytes += _generator.text(latin, styles);
}

void ReceiptComposer::row(const QString& labelText, const QString& valueText, bool bold) {
    // Measured as printed: without the characters no printout keeps.
    const QString label = plainText(labelText);
    const QString value = plainText(valueText);
    // A label without a value is printed in the default style, whatever bold says.
    if (value.isEmpty()) {
        addText(label);
        return;
    }
    // At least one space must stay between the two. At width 32, a label of 8 and a value of 6 get
    // 32 - 8 - 6 = 18 spaces. An Arabic label is kept off this path, since padding counted from
    // the left does not suit text that runs right to left.
    if (!LocalePrintHelper::containsArabic(label) && _paperWidth >= label.size() + value.size() + 1) {
        addText(label + QString(_paperWidth - label.size() - value.size(), u' ') + value, styled(Align::left, bold));
        return;
    }
    // What does not fit is split over two lines, with the value at the right edge, so neither part
    // is cut.
    addText(label, styled(Align::left, bold));
    addText(value, styled(Align::right, bold));
}

// Prints a label and value in one of three ways: two equal columns when both are Latin text, one
// picture when pictures are on, or else one line in code page 866. The last two have a single
// weight, so bold on either part makes the whole line bold.
void ReceiptComposer::addLabelValueRow(const QString& labelText, const QString& valueText, bool boldLabel, bool boldValue) {
    const QString label = plainText(labelText);
    const QString value = plainText(valueText);
    // The number sign U+2116 is not in Latin-1 but is in code page 866, so it sends the row the
    // same way as Cyrillic.
    const auto special = [](const QString& text) {
        return LocalePrintHelper::containsCyrillic(text) || LocalePrintHelper::containsArabic(text) ||
               text.contains(QChar(0x2116));
    };
    if (!special(label) && !special(value)) {
        _bytes += _generator.row({{LocalePrintHelper::forLatin1(label), 6, styled(Align::left, boldLabel)},
                                  {LocalePrintHelper::forLatin1(value), 6, styled(Align::right, boldValue)}});
        return;
    }
    if (_useCyrillicImages) {
        _bytes += LocalePrintHelper::renderLabelValueAsImageNow(label, value, _generator, boldLabel || boldValue,
                                                                _paperWidth, _pictureWidth);
        return;
    }
    // The code page must be selected before the encoded bytes, or the printer would read them by
    // another table.
    _bytes += LocalePrintHelper::getCyrillicCodePageBytes();
    _bytes += _generator.encodedText(
        LocalePrintHelper::encodeCp866(LocalePrintHelper::labelValueLine(label, value, _paperWidth)),
        styled(Align::left, boldLabel || boldValue));
}

void ReceiptComposer::addCustomText(const QString& text) {
    // Empty parts are kept by the split, so blank lines in the text stay blank on paper, and an
    // empty text gives one blank line.
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().isEmpty()) _bytes += _generator.emptyLines(1);
        else addText(trimmedEnd(line), styled(Align::center));
    }
}

// An add-on's count covers the whole line and is not multiplied by the item's quantity. Take 2
// items at 50 with an add-on of 10 taken twice: own is 100 and addOns is 20. Listed, this prints
// 100, "2 x" 50, the add-on's 20 and a total of 120. Unlisted, it prints 120 and "2 x" 60.
void ReceiptComposer::printItemLines(const QList<ReceiptItem>& items, bool withAddOnLines) {
    for (const ReceiptItem& item : items) {
        const bool listed = withAddOnLines && !item.addOns.isEmpty();
        double addOns = 0;
        for (const ReceiptAddOn& addOn : item.addOns) addOns += addOn.price * double(addOn.count);
        const double own = double(item.quantity) * item.price;
        // When the add-ons are not listed, their cost is folded into the item's amount, so the
        // printed lines still add up to what was charged.
        const double amount = listed ? own : own + addOns;

        row(item.name, money(amount), true);
        // The unit price is worked back from the amount above, so quantity times price agrees with
        // it apart from rounding. The test also keeps a quantity of zero out of the division.
        if (item.quantity > 1)
            addText(QStringLiteral("  ") + QString::number(item.quantity) + QStringLiteral(" x ") +
                    money(amount / double(item.quantity)));
        if (!listed) continue;
        for (const ReceiptAddOn& addOn : item.addOns) {
            const QString line = QStringLiteral("  + ") + addOn.name;
            // An add-on without a price gets no amount column: one piece prints just its name, and
            // three print the name with " x3".
            if (addOn.price > 0)
                row(line + u' ' + QString::number(addOn.count) + QStringLiteral(" x ") + money(addOn.price),
                     money(addOn.price * double(addOn.count)));
            else if (addOn.count < 2)
                addText(line);
            else
                addText(line + QStringLiteral(" x") + QString::number(addOn.count));
        }
        // Reached only for an item with listed add-ons, where the amount beside its name leaves
        // them out and the guest needs the sum.
        row(QStringLiteral("  ") + translate(QStringLiteral("receipt.itemTotal")), money(own + addOns), true);
    }
}

QString ReceiptComposer::money(double amount) { return paperMoney(amount); }

QByteArray buildReceiptBytesNow(const ReceiptData& data, const ReceiptConfig& config, const QString& language,
                                const ReceiptTemplate& receiptTemplate) {
    printerServiceLog().info(QStringLiteral("Building receipt with locale: %1, isFiscal: %2, fiscalUrl: %3, fiscalNumber: %4, "
                              "paymentMethod: %5")
                   .arg(language, data.isFiscal ? QStringLiteral("true") : QStringLiteral("false"),
                        data.fiscalUrl.value_or(QStringLiteral("null")), data.fiscalNumber.value_or(QStringLiteral("null")),
                        data.paymentMethod));
    ReceiptComposer job(config);
    printerServiceLog().debug(QStringLiteral("Paper width chars=%1, using %2 generator")
                    .arg(config.paperWidth)
                    .arg(config.paperWidth < 42 ? QStringLiteral("58mm") : QStringLiteral("80mm")));
    // The reset comes first because it clears the printer's settings; sent later, it would undo
    // the code page chosen below.
    job.bytes() += job.generator().reset();
    // With pictures on, Cyrillic is drawn and not sent as characters, so the code page is left
    // alone.
    if ((language == QStringLiteral("uk") || language == QStringLiteral("ru")) && !config.useCyrillicImages)
        job.bytes() += LocalePrintHelper::getCyrillicCodePageBytes();
    // The bill flag wins over the fiscal one: an unpaid bill is not laid out as a fiscal document
    // even when both are set.
    if (data.isFiscal && !data.isBill) writeFiscalLayout(job, data, config, language, receiptTemplate);
    else writeCustomerLayout(job, data, config, language, receiptTemplate);
    job.bytes() += job.generator().cut();
    return job.bytes();
}

// Takes its arguments by value, so the task owns them and does not depend on the caller's objects.
// The build itself runs through without suspending.
QCoro::Task<QByteArray> buildReceiptBytes(ReceiptData data, ReceiptConfig config, QString language,
                                          ReceiptTemplate receiptTemplate) {
    QByteArray bytes = buildReceiptBytesNow(data, config, language, receiptTemplate);
    co_return bytes;
}

// " Cash " is trimmed and lowered to "cash" and gives the translation of payment.cash. A method
// not in the table comes back exactly as given, with its case and spaces, so custom methods still
// print.
QString translatePaymentMethod(const QString& method) {
    const QString word = method.trimmed().toLower();
    for (const PaymentWords& entry : kPaymentWords)
        for (const char* candidate : entry.words)
            if (word == QString::fromUtf8(candidate)) return translate(QString::fromLatin1(entry.key));
    return method;
}

std::optional<QString> buildReceiptClientName(const ReceiptData& data) {
    if (!data.customerName) return std::nullopt;
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    QString name = data.customerName->trimmed();
    // Line breaks and tabs inside the name also become single spaces, so the name reaches the
    // printer as one line. A missing name and one of spaces alone both give nothing.
    name.replace(kSpaces, QStringLiteral(" "));
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> buildReceiptBonusPaid(const ReceiptData& data) {
    // Written as a negation so that a value that is not a number also gives nothing, as zero and
    // negative amounts do.
    if (!(data.bonusPaid > 0)) return std::nullopt;
    return ReceiptComposer::money(data.bonusPaid);
}

}  // namespace quenla
