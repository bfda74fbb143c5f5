// printout_bench: text output to printer bytes against bare Qt floors. An Arabic line drawn
// and rastered at 384 dots (goal: under 20 ms) against drawing the same text into a picture
// of that size; 100 Cyrillic lines in CP866 (goal: under 1 ms) against 100 Latin lines
// turned into Latin-1; an 80 mm Cyrillic customer receipt of 20 item lines in CP866 (goal:
// under 2 ms) against its lines and amounts formatted as Latin-1 text. Prints rows for
// scripts/bench; --quick measures each once.
#include "core/localization/localization.h"
#include "escpos/generator.h"
#include "services/printing/customer_receipt.h"
#include "services/printing/locale_print_helper.h"
#include "support/rows.h"
#include "support/program_end.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace quenla;

// Median time of one call in microseconds.
double medianUs(int runs, const std::function<void()>& work) {
    work();  // warm caches and fonts
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    const int runs = quick ? 1 : 51;
    qsizetype sink = 0;

    const QString arabic = QStringLiteral("قهوة بالحليب مع السكر ٤٥٫٠٠");
    const double arabicTill = medianUs(runs, [&] {
        escpos::Generator generator(escpos::PaperSize::mm80);
        sink += LocalePrintHelper::smartTextBytesNow(arabic, generator, 384, {}).size();
    });
    const double arabicFloor = medianUs(runs, [&] {
        QImage picture(384, 40, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QFont font(LocalePrintHelper::pictureFontFamily());
        font.setPixelSize(32);
        painter.setFont(font);
        painter.drawText(picture.rect(), Qt::AlignRight, arabic);
        sink += picture.width();
    });
    bench::printRow("Arabic line rastered at 384 dots", arabicTill, arabicFloor, "us");

    QStringList cyrillic;
    QStringList latin;
    for (int i = 0; i < 100; ++i) {
        cyrillic << QStringLiteral("Вареники з картоплею, %1 шт. — %2.00 ₴").arg(i % 7 + 1).arg(40 + i);
        latin << QStringLiteral("Dumplings with potato, %1 pc - %2.00 UAH").arg(i % 7 + 1).arg(40 + i);
    }
    const double cyrillicTill = medianUs(runs * 4, [&] {
        escpos::Generator generator(escpos::PaperSize::mm80);
        QByteArray job;
        for (const QString& line : cyrillic) job += LocalePrintHelper::smartTextBytesNow(line, generator, 384, {});
        sink += job.size();
    });
    const double cyrillicFloor = medianUs(runs * 4, [&] {
        QByteArray job;
        for (const QString& line : latin) job += line.toLatin1() + '\n';
        sink += job.size();
    });
    bench::printRow("100 Cyrillic code-page lines", cyrillicTill, cyrillicFloor, "us");

    loadTranslations();
    switchLocale(QStringLiteral("uk_UA"));
    ReceiptData sale;
    sale.receiptNumber = QStringLiteral("1042");
    sale.timestamp = QDateTime(QDate(2026, 3, 14), QTime(12, 30));
    sale.cashierName = QStringLiteral("Олена Коваль");
    sale.paymentMethod = QStringLiteral("готівка");
    for (int i = 0; i < 20; ++i) {
        ReceiptItem item;
        item.name = QStringLiteral("Вареники з картоплею %1").arg(i + 1);
        item.quantity = i % 3 + 1;
        item.price = 40 + i;
        sale.items << item;
        sale.subtotal += double(item.quantity) * item.price;
    }
    sale.total = sale.amountPaid = sale.subtotal;
    ReceiptConfig config;
    config.paperWidth = 48;
    const ReceiptTemplate receiptTemplate = ReceiptTemplate::builtIn(QStringLiteral("receipt"));
    const double receiptTill = medianUs(runs * 4, [&] {
        sink += buildReceiptBytesNow(sale, config, QStringLiteral("uk"), receiptTemplate).size();
    });
    const double receiptFloor = medianUs(runs * 4, [&] {
        QByteArray job;
        for (const ReceiptItem& item : sale.items)
            job += QStringLiteral("Dumplings with potato %1 %2").arg(item.quantity).arg(item.price, 0, 'f', 2).toLatin1() + '\n';
        sink += job.size();
    });
    bench::printRow("80 mm Cyrillic receipt of 20 lines", receiptTill, receiptFloor, "us");
    return quenla::bench::endProgram("printout_bench", sink > 0 ? 0 : 1);
}
