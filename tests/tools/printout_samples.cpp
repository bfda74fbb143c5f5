#include "printout_samples.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "escpos/generator.h"
#include "services/printing/locale_print_helper.h"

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

class SampleTimer final : public AppTimer {
public:
    SampleTimer() { connect(&_timer, &QTimer::timeout, this, &AppTimer::timeout); }
    void start(int intervalMs) override { _timer.start(intervalMs); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }

private:
    QTimer _timer;
};

class SampleClock final : public Clock {
public:
    QDateTime now() const override {
        return QDateTime(QDate(2026, 3, 14), QTime(12, 30), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
    }
    std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<SampleTimer>(); }
};

Styles bold() {
    Styles styles;
    styles.bold = true;
    return styles;
}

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
    Styles large = bold();
    large.height = 2;
    job += LocalePrintHelper::smartTextBytesNow(QStringLiteral("ﻻ شكراً"), generator, 384, large);
    job += LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("المجموع"), QStringLiteral("45.00"), generator,
                                                         true, 48, 384);
    job += generator.cut();
    return job;
}

QByteArray lineControl() {
    Generator generator(PaperSize::mm58);
    QByteArray job = generator.reset();
    // ESC p (open the drawer) and DLE DC4 (pulse) inside names from outside.
    const QString latin = QStringLiteral("Cake \x1bp\x00\x19\xfa Lemon \x10\x14\x01\x00\x05 end");
    const QString cyrillic = QStringLiteral("Торт \x1bp\x00\x19\xfa \x10\x14\x01\x00\x05 лимон");
    job += LocalePrintHelper::smartTextBytesNow(latin, generator, 296, {});
    job += LocalePrintHelper::smartTextBytesNow(cyrillic, generator, 296, {});
    job += LocalePrintHelper::textToArabicBytes(QStringLiteral("كعكة \x1bp\x00\x19\xfa"), generator, {});
    job += generator.row({{QStringLiteral("Tea\x1bp\x00"), 6, {}}, {QStringLiteral("\x10\x14\x01 9.00"), 6, {false, Align::right}}});
    job += generator.cut();
    return job;
}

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

const std::pair<const char*, std::function<QByteArray()>> kSamples[] = {
    {"line-uk", [] { return lineUk(false); }},
    {"line-uk-picture", [] { return lineUk(true); }},
    {"line-ar", lineAr},
    {"line-control", lineControl},
    {"qr-80", qr80},
};

}  // namespace

QStringList sampleNames() {
    QStringList names;
    for (const auto& sample : kSamples) names << QLatin1String(sample.first);
    return names;
}

QByteArray buildSample(const QString& name) {
    for (const auto& sample : kSamples)
        if (name == QLatin1String(sample.first)) return sample.second();
    throw std::invalid_argument("no sample named " + name.toStdString());
}

void useSampleSetting() {
    static SampleClock clock;
    setAppClock(&clock);
    loadTranslations();
    switchLocale(QStringLiteral("uk_UA"));
}

}  // namespace quenla::tools
