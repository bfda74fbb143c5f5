/*
 * Builds two kinds of print job as printer bytes: the runner a workshop gets for a ticket, and the
 * test page of one printer. The runner goes through the blocks of the kitchen template, prints
 * those switched on and sends its names, labels and comments through LocalePrintHelper. The test
 * page uses the generator directly and cleans the printer's name and address with forLatin1 first.
 * Both read the time from appClock() and end with a cut. The task forms only wrap the plain
 * functions, which do all the work in one go.
 */
#include "services/printing/kitchen_runner.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/ticket_model.h"
#include "escpos/generator.h"
#include "services/printing/locale_print_helper.h"
#include "services/printing/print_text.h"

#include <cstdlib>

namespace quenla {

namespace {

using escpos::Align;
using escpos::Styles;

// Runner text drawn as pictures takes the 58 mm width on every paper.
constexpr int kRunnerPictureDots = 384;

// Reads the moment in the zone it carries, so callers convert to local time first. Built from
// numbers rather than a locale format, the text looks the same in every language; the year is
// padded to four digits.
QString dateTimeText(const QDateTime& moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day()) +
           u' ' + twoDigits(t.hour()) + u':' + twoDigits(t.minute()) + u':' + twoDigits(t.second());
}

// The runner's generator and bytes with the one text routine of its lines.
class RunnerJob {
public:
    explicit RunnerJob(qint64 paperWidthMm)
        : _generator(paperWidthMm < 80 ? escpos::PaperSize::mm58 : escpos::PaperSize::mm80) {}

    // Appends to the job's bytes, so the order of calls is the order on paper. The picture width
    // is the same for both paper profiles.
    void addText(const QString& text, const Styles& styles = {}) {
        _bytes += LocalePrintHelper::smartTextBytesNow(text, _generator, kRunnerPictureDots, styles);
    }
    escpos::Generator& generator() { return _generator; }
    QByteArray& bytes() { return _bytes; }

private:
    escpos::Generator _generator;
    QByteArray _bytes;
};

}  // namespace

QByteArray generateKitchenRunnerNow(const QString& language, qint64 paperWidthMm, const QList<RunnerItem>& items,
                                    const std::optional<QString>& comment, const ReceiptTemplate& kitchenTemplate,
                                    const QString& ticketNumber, const QString& workshopName) {
    printerServiceLog().info(QStringLiteral("Generating kitchen runner for %1 (%2mm, locale: %3)")
                   .arg(workshopName)
                   .arg(paperWidthMm)
                   .arg(language));
    RunnerJob job(paperWidthMm);
    // The job's own generator by reference, so rules, feeds and the cut use the same paper profile
    // as the text.
    escpos::Generator& generator = job.generator();
    const Styles boldLeft = styled(Align::left, true);

    if (kitchenTemplate.isOn(QStringLiteral("header"))) {
        job.addText(workshopName.toUpper(), scaled(Align::center, true, 2));
        job.addText(translate(QStringLiteral("receipt.runner")).toUpper(), styled(Align::center, true));
        job.bytes() += generator.hr();
    }
    if (kitchenTemplate.isOn(QStringLiteral("ticket_info"))) {
        job.addText(translate(QStringLiteral("receipt.ticket")) + QStringLiteral(": ") + ticketNumber, boldLeft);
        // The time is an option within the block and prints only while "ticket_info" itself is on.
        // It needs no script handling, so it goes straight to the generator.
        if (kitchenTemplate.option(QStringLiteral("ticket_info"), QStringLiteral("time")))
            job.bytes() += generator.text(dateTimeText(appClock().now().toLocalTime()));
    }
    // Needs the switch and a text that is not empty; without one of them the rule and the label
    // stay away too.
    if (kitchenTemplate.isOn(QStringLiteral("comment")) && comment && !comment->isEmpty()) {
        job.bytes() += generator.hr();
        job.addText(translate(QStringLiteral("runner.comment")) + u':', boldLeft);
        job.addText(*comment, scaled(Align::left, true, 2));
    }
    if (kitchenTemplate.isOn(QStringLiteral("items"))) {
        const bool modifiers = kitchenTemplate.option(QStringLiteral("items"), QStringLiteral("modifiers"));
        const bool itemComments = kitchenTemplate.option(QStringLiteral("items"), QStringLiteral("item_comments"));
        // This rule and the one after the loop print even when the list is empty.
        job.bytes() += generator.hr();
        for (const RunnerItem& item : items) {
            const qint64 quantity = item.quantity.value_or(1);
            // A weighed line prints its amount with the unit. Otherwise 2 gives "+2", while -1
            // gives "-1" and 0 gives "0", as the number brings its own sign.
            const QString count = item.amountType ? weightText(quantity, *item.amountType)
                                  : quantity >= 1 ? u'+' + QString::number(quantity)
                                                  : QString::number(quantity);
            // Only an absent title becomes "Unknown"; an empty one stays empty in front of the
            // count.
            job.addText(item.title.value_or(QStringLiteral("Unknown")) + QStringLiteral("  ") + count, boldLeft);
            if (modifiers) {
                for (const RunnerItemModifier& modifier : item.modifiers) {
                    // Without a title there is nothing to name, so the modifier is skipped
                    // together with its quantity.
                    if (!modifier.title || modifier.title->isEmpty()) continue;
                    const qint64 times = modifier.quantity.value_or(1);
                    QString line = QStringLiteral("  + ") + *modifier.title;
                    // From 2 upwards the quantity is shown: 3 adds " x3". For 1 or less the title
                    // stands alone.
                    if (times >= 2) line += QStringLiteral(" x") + QString::number(times);
                    job.addText(line);
                }
            }
            if (itemComments && item.comment && !item.comment->isEmpty())
                job.addText(QStringLiteral("  ** ") + *item.comment + QStringLiteral(" **"), boldLeft);
        }
        job.bytes() += generator.hr();
    }
    if (kitchenTemplate.isOn(QStringLiteral("count"))) {
        // Units, taken back ones too; a weighed line is one.
        qint64 n = 0;
        // Lines of +2, -1 and 250 g give 2 + 1 + 1 = 4: the absolute value keeps a line taken back
        // from cancelling a sold one, and grams are not added as pieces.
        for (const RunnerItem& item : items) n += item.amountType ? 1 : std::abs(item.quantity.value_or(1));
        job.addText(translate(QStringLiteral("receipt.items"), {{QStringLiteral("count"), QString::number(n)}}, n),
                    styled(Align::center));
    }
    if (kitchenTemplate.isOn(QStringLiteral("footer"))) {
        if (const std::optional<QString> footer = kitchenTemplate.text(QStringLiteral("footer"), language)) {
            for (const QString& line : footer->split(u'\n')) {
                // A blank line becomes a bare line feed, which keeps the spacing of the footer
                // text without drawing or encoding anything.
                if (line.trimmed().isEmpty()) job.bytes() += '\n';
                else job.addText(trimmedEnd(line), styled(Align::center));
            }
        }
    }
    // The feed comes before the cut so that the last printed line has moved past the blade.
    job.bytes() += generator.feed(2);
    job.bytes() += generator.cut();
    printerServiceLog().info(QStringLiteral("Generated %1 bytes for kitchen runner").arg(job.bytes().size()));
    return job.bytes();
}

// The parameters are taken by value because a coroutine keeps its own copies in its frame;
// references could outlive the caller's objects.
QCoro::Task<QByteArray> generateKitchenRunner(QString language, qint64 paperWidthMm, QList<RunnerItem> items,
                                              std::optional<QString> comment, ReceiptTemplate kitchenTemplate,
                                              QString ticketNumber, QString workshopName) {
    QByteArray bytes =
        generateKitchenRunnerNow(language, paperWidthMm, items, comment, kitchenTemplate, ticketNumber, workshopName);
    co_return bytes;
}

QByteArray buildTestPageBytesNow(const QString& connectionType, qint64 paperWidthMm,
                                 const std::optional<QString>& address, const QString& printerName) {
    // The limit differs from the runner's: 72 mm paper gets the 80 mm profile here but the 58 mm
    // profile in RunnerJob.
    escpos::Generator generator(paperWidthMm > 58 ? escpos::PaperSize::mm80 : escpos::PaperSize::mm58);
    QByteArray bytes;
    bytes += generator.text(QStringLiteral("PRINTER TEST PAGE"), scaled(Align::center, true, 2));
    bytes += generator.emptyLines(1);
    bytes += generator.text(QStringLiteral("Printer: ") + LocalePrintHelper::forLatin1(printerName));
    // "N/A" stands in for an absent address only, whereas the connection type below gets it when
    // empty. That type is not converted, so it must hold characters the generator accepts.
    bytes += generator.text(QStringLiteral("Address: ") + LocalePrintHelper::forLatin1(address.value_or(QStringLiteral("N/A"))));
    bytes += generator.text(QStringLiteral("Type: ") + (connectionType.isEmpty() ? QStringLiteral("N/A") : connectionType));
    // One reading of the clock serves both the date line and the QR code, so the two always agree.
    // The code carries the milliseconds since the epoch and thus changes from one test to the
    // next.
    const QDateTime now = appClock().now();
    const QDateTime local = now.toLocalTime();
    // The clock has milliseconds only, so no microsecond digits ever follow.
    bytes += generator.text(QStringLiteral("Date: ") + dateTimeText(local) + u'.' +
                            QString::number(local.time().msec()).rightJustified(3, u'0'));
    bytes += generator.hr();
    bytes += generator.text(QStringLiteral("Normal text"));
    bytes += generator.text(QStringLiteral("Bold text"), styled(Align::left, true));
    bytes += generator.text(QStringLiteral("Large text"), scaled(Align::left, false, 2));
    bytes += generator.hr();
    const Styles centred = styled(Align::center);
    bytes += generator.qrcode(QStringLiteral("TEST:") + QString::number(now.toMSecsSinceEpoch()));
    bytes += generator.emptyLines(2);
    bytes += generator.text(QStringLiteral("Test completed successfully"), centred);
    bytes += generator.emptyLines(2);
    bytes += generator.cut();
    return bytes;
}

QCoro::Task<QByteArray> buildTestPageBytes(QString connectionType, qint64 paperWidthMm, std::optional<QString> address,
                                           QString printerName) {
    QByteArray bytes = buildTestPageBytesNow(connectionType, paperWidthMm, address, printerName);
    co_return bytes;
}

}  // namespace quenla
