/*
 * Appends the body of a fiscal receipt to a ReceiptComposer, block by block, so the order of the
 * statements is the order on paper. writeFiscalLayout drives the whole run; small builders first
 * turn tax groups and card details into plain rows, which it then translates and prints. Names and
 * labels go through the composer's text routines, while rules, the date row and the QR code come
 * from the generator and join the same byte buffer. A block without data drops out together with
 * its own rules and blank lines.
 */
#include "services/printing/fiscal_receipt.h"

#include "core/config/config.h"
#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "domain/fiscal/fiscal_status.h"
#include "services/printing/customer_receipt.h"
#include "services/printing/print_text.h"

namespace quenla {

namespace {

using escpos::Align;
using escpos::Styles;

// Absent and empty count the same; a text of blanks only still counts as filled.
bool filled(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Characters outside Latin-1 print as "?": these lines never fail the receipt.
QString latin1(QString text) {
    // Works on UTF-16 units of its own copy, so a character held as a surrogate pair becomes two
    // question marks.
    for (QChar& c : text)
        if (c.unicode() > 0xFF) c = u'?';
    return text;
}

// Labels follow the current translations; the `language` given to writeFiscalLayout picks only the
// template texts.
QString label(const char* key) { return translate(QString::fromLatin1(key)); }

}  // namespace

QList<FiscalTaxLine> buildFiscalTaxLines(const QList<ReceiptTaxGroup>& groups) {
    QList<FiscalTaxLine> lines;
    // One line for each group, in the given order and without merging, zero amounts included. A
    // rate of 20 becomes "20.00".
    for (const ReceiptTaxGroup& group : groups)
        lines << FiscalTaxLine{group.isExcise() ? QStringLiteral("fiscalReceipt.excise") : QStringLiteral("fiscalReceipt.vat"),
                               group.letter, QString::number(group.rate, 'f', 2), ReceiptComposer::money(group.amount)};
    return lines;
}

bool hasCardPaymentData(const ReceiptData& data) {
    return filled(data.cardIssuerName) || filled(data.cardPan) || filled(data.cardApprovalCode) || filled(data.cardRrn) ||
           filled(data.cardTerminalId) || filled(data.cardBankName);
}

QList<std::pair<QString, QString>> cardPaymentRows(const ReceiptData& data, bool withTerminal) {
    // The order of this array is the order on paper. It holds pointers into `data`, so a text is
    // copied only once its row is kept.
    const std::pair<const char*, const std::optional<QString>*> card[] = {
        {"fiscalReceipt.bank", &data.cardBankName},     {"fiscalReceipt.cardType", &data.cardIssuerName},
        {"fiscalReceipt.pan", &data.cardPan},           {"fiscalReceipt.approvalCode", &data.cardApprovalCode},
        {"fiscalReceipt.rrn", &data.cardRrn},           {"posTerminal.terminalId", &data.cardTerminalId},
    };
    QList<std::pair<QString, QString>> rows;
    for (const auto& [key, value] : card) {
        // Compares addresses, not texts: the terminal entry is known by the field it points to, so
        // another field with an equal text stays.
        if (!withTerminal && value == &data.cardTerminalId) continue;
        if (filled(*value)) rows.append({QString::fromLatin1(key), **value});
    }
    return rows;
}

void writeFiscalLayout(ReceiptComposer& job, const ReceiptData& data, const ReceiptConfig& config,
                       const QString& language, const ReceiptTemplate& given) {
    const QString fiscalKind = QStringLiteral("fiscal");
    const ReceiptTemplate tmpl = given.kind == fiscalKind ? given : ReceiptTemplate::builtIn(fiscalKind);
    escpos::Generator& generator = job.generator();
    const bool compact = config.compactMode;
    // Compact mode drops the blank lines between blocks but keeps the rules.
    const auto emptyLine = [&] {
        if (!compact) job.bytes() += generator.emptyLines(1);
    };
    const auto rule = [&] { job.bytes() += generator.hr(); };
    const QString currency = label("fiscalReceipt.currency");
    // The amount arrives as finished text and gets the currency label after one blank; `bold`
    // covers both columns.
    const auto moneyRow = [&](const QString& text, const QString& amount, bool bold = false) {
        job.addLabelValueRow(text, amount + u' ' + currency, bold, bold);
    };
    const Styles centre = styled(Align::center);

    emptyLine();
    const QString customHeader = QStringLiteral("custom_header");
    if (tmpl.isOn(customHeader)) {
        const std::optional<QString> text = tmpl.text(customHeader, language);
        // The switch alone is not enough: a missing text, or one of white space only, leaves out
        // the block and its blank line.
        if (text && !text->trimmed().isEmpty()) {
            job.addCustomText(*text);
            emptyLine();
        }
    }

    job.addText(data.businessName.value_or(QString()), styled(Align::center, true, 1, 2));
    emptyLine();
    if (filled(data.legalEntityName)) job.addText(*data.legalEntityName, centre);
    if (filled(data.businessAddress)) job.addText(*data.businessAddress, centre);
    if (filled(data.tin)) {
        job.bytes() += generator.text(QStringLiteral("RNOKPP(TIN/EDRPOU)"), centre);
        // This line skips the composer's text routine, so the number is reduced to Latin-1 before
        // the generator sees it.
        job.bytes() += generator.text(latin1(*data.tin), centre);
    }
    emptyLine();
    rule();

    if (filled(data.fiscalNumber) || filled(data.fiscalCheckNumber)) {
        emptyLine();
        const Styles bold = styled(Align::center, true);
        if (filled(data.fiscalNumber)) job.addText(label("fiscalReceipt.checkNumber") + u' ' + *data.fiscalNumber, bold);
        if (filled(data.fiscalCheckNumber))
            job.addText(label("fiscalReceipt.checkFiscalNumber") + u' ' + *data.fiscalCheckNumber, bold);
        // Inside the test for the two numbers, so a receipt with neither carries no offline mark.
        if (isOfflineNumber(data.fiscalCheckNumber)) job.addText(label("fiscalReceipt.offline"), bold);
        emptyLine();
    }
    rule();
    emptyLine();

    job.printItemLines(data.items, true);
    emptyLine();
    rule();

    // Sum and discounts print at any value, zero included, unlike the bonus row further down.
    moneyRow(label("fiscalReceipt.sum"), ReceiptComposer::money(data.subtotal));
    moneyRow(label("fiscalReceipt.discounts"), ReceiptComposer::money(data.discount));
    // Letter and rate fill the placeholders of the translated label; the amount stands in the
    // value column.
    for (const FiscalTaxLine& line : buildFiscalTaxLines(data.taxGroups))
        moneyRow(translate(line.labelKey, {{QStringLiteral("letter"), line.letter}, {QStringLiteral("rate"), line.rate}}),
                 line.amount);
    emptyLine();
    rule();
    emptyLine();

    moneyRow(label("fiscalReceipt.toPay"), ReceiptComposer::money(data.total), true);
    emptyLine();
    rule();
    emptyLine();

    // Capitals are applied after the translation, so an unknown method prints as it came, but in
    // capitals.
    job.addLabelValueRow(label("fiscalReceipt.paymentType"), translatePaymentMethod(data.paymentMethod).toUpper());
    if (const std::optional<QString> bonus = buildReceiptBonusPaid(data))
        moneyRow(label("receipt.bonusPaid").toUpper(), *bonus);

    if (hasCardPaymentData(data)) {
        emptyLine();
        rule();
        for (const auto& [key, value] : cardPaymentRows(data, false)) job.addLabelValueRow(translate(key), value);
        rule();
    }

    // Converted once, so that date and time belong to the same local moment. 14 November 2025,
    // 18:45 gives "14/11/2025" at the left and "18:45" at the right, in two columns of equal
    // width.
    const QDateTime local = data.timestamp.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    job.bytes() += generator.row(
        {{twoDigits(day.day()) + u'/' + twoDigits(day.month()) + u'/' + QString::number(day.year()), 6, styled(Align::left)},
         {twoDigits(time.hour()) + u':' + twoDigits(time.minute()), 6, styled(Align::right)}});
    emptyLine();
    rule();
    emptyLine();

    if (filled(data.fiscalUrl)) {
        try {
            // The printer reads QR data as bytes: UTF-8, handed over one byte per character.
            job.bytes() += generator.qrcode(QString::fromLatin1(data.fiscalUrl->toUtf8()), 6, escpos::QrEcc::M);
        } catch (const escpos::EscPosError& e) {
            // A refused code throws before anything is appended, so the buffer stays whole and the
            // receipt goes on. Other exception types pass through to the caller.
            Logger(QStringLiteral("PosPrinterService")).warning(QStringLiteral("QR code left out: ") + QString::fromUtf8(e.what()));
        }
        emptyLine();
        job.addText(label("fiscalReceipt.qrLabel"), centre);
        emptyLine();
        rule();
        emptyLine();
    }

    job.addLabelValueRow(label("fiscalReceipt.cashRegister") + u':', data.registerName.value_or(QString()).toUpper());
    // Only the part before the first blank is printed: "Anna Maria" gives "ANNA". A name without a
    // blank prints whole.
    const qsizetype blank = data.cashierName.indexOf(u' ');
    job.addLabelValueRow(label("fiscalReceipt.cashier") + u':',
                         (blank < 0 ? data.cashierName : data.cashierName.left(blank)).toUpper());
    emptyLine();

    const QString clientBlock = QStringLiteral("client");
    const std::optional<QString> name = buildReceiptClientName(data);
    // Points need the template option and a value of at least 1. The block below then needs its
    // own switch and either a name or points, so it never prints as a bare rule.
    const bool bonus = tmpl.option(clientBlock, QStringLiteral("bonus")) && data.bonusPointsEarned &&
                       *data.bonusPointsEarned >= 1;
    if (tmpl.isOn(clientBlock) && (name || bonus)) {
        rule();
        if (name) job.addText(label("receipt.client") + QStringLiteral(": ") + *name, centre);
        if (bonus) {
            job.addText(u'+' + QString::number(*data.bonusPointsEarned) + u' ' + label("receipt.bonusEarned"), centre);
            // The balance appears only under earned points, not by itself.
            if (data.clientTotalPoints)
                job.addText(label("receipt.bonusBalance") + QStringLiteral(": ") + QString::number(*data.clientTotalPoints),
                            centre);
        }
        emptyLine();
    }
    rule();
    emptyLine();

    const QString footer = QStringLiteral("footer");
    if (tmpl.isOn(footer)) {
        const std::optional<QString> text = tmpl.text(footer, language);
        if (text && !text->trimmed().isEmpty()) {
            job.addCustomText(*text);
            emptyLine();
        }
    }

    // These closing lines do not depend on the template and print on every fiscal receipt.
    job.addLatin1(QStringLiteral("QUENLA POS"), styled(Align::center, true, 1, 2));
    job.addLatin1(QStringLiteral("AUTOMATION SYSTEM"), centre);
    job.addLatin1(QString::fromUtf8(config::kSiteUrl), centre);
    // Unlike emptyLine, this keeps one blank line even in compact mode.
    job.bytes() += generator.emptyLines(compact ? 1 : 2);
}

}  // namespace quenla
