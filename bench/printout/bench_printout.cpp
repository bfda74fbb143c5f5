// printout_bench: text output to printer bytes against bare Qt floors. An Arabic line drawn
// and rastered at 384 dots (goal: under 20 ms) against drawing the same text into a picture
// of that size; 100 Cyrillic lines in CP866 (goal: under 1 ms) against 100 Latin lines
// turned into Latin-1. Prints rows for scripts/bench; --quick measures each once.
#include "escpos/generator.h"
#include "services/printing/locale_print_helper.h"
#include "support/rows.h"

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
    return sink > 0 ? 0 : 1;
}
