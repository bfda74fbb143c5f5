/*
 * Builds one print job from generator output mixed with hand-written command bytes, compares its
 * readable dump with the expected text, and checks the size of the picture drawn from the same
 * job.
 */
#include "escpos/generator.h"
#include "escpos_dump.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quenla::tools {
namespace {

using escpos::Generator;

TEST(EscposDump, ShowsLinesInTheirCodeTableAndCommandsInBrackets) {
    Generator g(escpos::PaperSize::mm58);
    QByteArray job = g.reset();
    job += g.text(QStringLiteral("Hello"));
    job += QByteArray("\x1b\x74\x11", 3) + g.encodedText(QByteArray("\x8a\xa0\xa2", 3));
    job += QByteArray("\x1b\x74\x2f", 3) + g.encodedText(QByteArray("\xe1\xc7", 2));
    QImage picture(16, 2, QImage::Format_RGB32);
    picture.fill(Qt::black);
    job += g.imageRaster(picture);
    job += g.qrcode(QStringLiteral("AB"), 6, escpos::QrEcc::M);
    job += g.feed(2);
    // The explicit lengths keep the zero bytes, at which a plain literal would end.
    job += QByteArray("Z\x1b\x70\x00\x19\xfa", 6) + QByteArray("\x10\x14\x01\x00\x05", 5);
    job += g.cut();
    // One [ESC a 1] covers both picture and QR code, as the generator doesn't repeat an alignment
    // already in force.
    EXPECT_EQ(dumpJob(job), QStringLiteral("[ESC @]\nHello\n[ESC t 17]\nКав\n[ESC t 47]\nلا\n[ESC a 1]\n[raster 16x2]\n"
                                           "[QR M 6] AB\n[ESC d 2]\nZ\n[ESC p 0 25 250]\n[DLE DC4 1 0 5]\n\n\n\n\n\n[cut]\n"));
    const QImage drawn = drawJob(job, 384);
    EXPECT_EQ(drawn.width(), 384);
    EXPECT_GT(drawn.height(), 24 * 4);
}

}  // namespace
}  // namespace quenla::tools
