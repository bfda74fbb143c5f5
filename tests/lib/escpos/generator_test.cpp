/*
 * Compares the ESC/POS bytes that Generator returns with hand-built sequences. A Generator
 * remembers the alignment, bold, size and code table in force and emits a command when one has to
 * change, so the expected bytes depend on earlier calls to the same object. reset() brings that
 * memory to a known state. Input that can't be printed, such as text outside Latin-1, columns that
 * don't add up or a picture that is too wide, throws EscPosError.
 */
#include "escpos/generator.h"
#include "escpos_dump.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quenla::escpos {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out += char(v);
    return out;
}

Styles styled(bool bold, Align align, int height = 1, int width = 1) {
    Styles s;
    s.bold = bold;
    s.align = align;
    s.height = height;
    s.width = width;
    return s;
}

TEST(EscposGenerator, PaperProfilesAndPlainCommands) {
    Generator small(PaperSize::mm58);
    Generator wide(PaperSize::mm80);
    EXPECT_EQ(small.charsPerLine(), 32);
    EXPECT_EQ(wide.charsPerLine(), 48);
    EXPECT_EQ(small.reset(), bytes({0x1B, 0x40}));
    wide.reset();
    EXPECT_EQ(small.hr(), QByteArray(32, '-') + '\n');
    EXPECT_EQ(wide.hr(), QByteArray(48, '-') + '\n');
    EXPECT_EQ(small.feed(2), bytes({0x1B, 0x64, 2}));
    EXPECT_EQ(small.emptyLines(2), QByteArray("\n\n"));
    // cut() brings its own five line feeds, so a feed added before it comes on top of them.
    EXPECT_EQ(small.cut(), QByteArray(5, '\n') + bytes({0x1D, 0x56, 48}));
}

TEST(EscposGenerator, StylesAreSentWhenTheyChange) {
    Generator g(PaperSize::mm80);
    // Before a reset nothing is known of the printer: the first line sets every style.
    EXPECT_EQ(g.text("a"), bytes({0x1B, 'a', 0, 0x1B, 'E', 0, 0x1D, '!', 0}) + "a\n");
    EXPECT_EQ(g.text("b"), QByteArray("b\n"));
    // The size byte holds width minus one in its high four bits and height minus one in its low
    // four: double both ways gives 0x11, and double height alone gives 0x01 in the next check.
    EXPECT_EQ(g.text("c", styled(true, Align::center, 2, 2)), bytes({0x1B, 'a', 1, 0x1B, 'E', 1, 0x1D, '!', 0x11}) + "c\n");
    EXPECT_EQ(g.text("d", styled(true, Align::center, 2, 1)), bytes({0x1D, '!', 0x01}) + "d\n");
    EXPECT_EQ(g.text("e", styled(false, Align::right)), bytes({0x1B, 'a', 2, 0x1B, 'E', 0, 0x1D, '!', 0}) + "e\n");
    g.reset();
    EXPECT_EQ(g.text("f"), QByteArray("f\n"));
}

TEST(EscposGenerator, TextIsLatin1AndAccentedLettersSelectTheirTable) {
    Generator g(PaperSize::mm80);
    g.reset();
    EXPECT_EQ(g.text(QStringLiteral("Crème")), bytes({0x1B, 't', 16}) + "Cr\xe8me\n");
    // Table 16 stays selected, so plain text needs no command to switch back.
    EXPECT_EQ(g.text(QStringLiteral("Plain")), QByteArray("Plain\n"));
    EXPECT_THROW(g.text(QStringLiteral("Київ")), EscPosError);
    EXPECT_THROW(g.row({{QStringLiteral("Київ"), 12, {}}}), EscPosError);
    EXPECT_THROW(g.qrcode(QStringLiteral("Київ")), EscPosError);
}

TEST(EscposGenerator, ControlCharactersInTextReachPaperAsBlanks) {
    Generator g(PaperSize::mm58);
    QByteArray job = g.reset();
    // QStringLiteral takes its length from the literal itself, so the text goes on past the
    // embedded zeros.
    const QString name = QStringLiteral("Cake \x1bp\x00\x19\xfa \x10\x14\x01\x00\x05 \x7f\tend");
    job += g.text(name);
    job += g.encodedText(name.toLatin1());
    job += g.row({{name, 6, {}}, {name, 6, styled(true, Align::right)}});
    const QString dump = tools::dumpJob(job);
    EXPECT_FALSE(dump.contains(QStringLiteral("[ESC p"))) << qPrintable(dump);
    EXPECT_FALSE(dump.contains(QStringLiteral("[DLE"))) << qPrintable(dump);
    EXPECT_FALSE(dump.contains(QStringLiteral("[0x"))) << qPrintable(dump);
    g.reset();
    // Each control byte becomes one blank, 7f included, and the p after ESC stays as an ordinary
    // letter.
    EXPECT_EQ(g.encodedText(QByteArray("a\x1b\x70\x00\x10\x14\x7fz", 8)), QByteArray("a p    z\n"));
}

TEST(EscposGenerator, RowsShareTwelveColumnsAndWrapLongCells) {
    Generator g(PaperSize::mm58);
    g.reset();
    EXPECT_EQ(g.row({{"Tea", 6, {}}, {"9.00", 6, styled(false, Align::right)}}),
              QByteArray("Tea") + QByteArray(13, ' ') + QByteArray(12, ' ') + "9.00\n");
    // Four of twelve columns on 32 characters would be 10.67, cut to 10; the last cell takes what
    // is left, 12. The seven spare places around "mid" split into 3 before and 4 after.
    EXPECT_EQ(g.row({{"ab", 4, {}}, {"mid", 4, styled(true, Align::center)}, {"z", 4, {}}}),
              QByteArray("ab        ") + bytes({0x1B, 'E', 1}) + "   mid    " + bytes({0x1B, 'E', 0}) + "z           \n");
    // 16 characters per half line: the value goes on into a second line of its cell.
    EXPECT_EQ(g.row({{"Total", 6, {}}, {"12345678901234567890", 6, styled(false, Align::right)}}),
              QByteArray("Total           1234567890123456\n") + QByteArray(16, ' ') + "            7890\n");
    EXPECT_THROW(g.row({{"a", 6, {}}, {"b", 5, {}}}), EscPosError);
    // These widths do add up to twelve; it is the zero width that is refused.
    EXPECT_THROW(g.row({{"a", 0, {}}, {"b", 12, {}}}), EscPosError);
}

TEST(EscposGenerator, QrCodeIsCentredModelTwo) {
    Generator g(PaperSize::mm80);
    g.reset();
    // The two bytes after 'k' give the length of what follows, low byte first: the data command
    // counts '1', 'P', '0' and two characters, which makes 5. The data has to be stored before the
    // print command comes.
    EXPECT_EQ(g.qrcode("AB", 6, QrEcc::M),
              bytes({0x1B, 'a', 1,                                         // centred
                     0x1D, '(', 'k', 4, 0, '1', 'A', '2', 0,                // model 2
                     0x1D, '(', 'k', 3, 0, '1', 'C', 6,                     // module size
                     0x1D, '(', 'k', 3, 0, '1', 'E', '1',                   // level M
                     0x1D, '(', 'k', 5, 0, '1', 'P', '0', 'A', 'B',         // data
                     0x1D, '(', 'k', 3, 0, '1', 'Q', '0'}));                // print
    EXPECT_THROW(g.qrcode(""), EscPosError);
    EXPECT_THROW(g.qrcode("x", 0), EscPosError);
    EXPECT_THROW(g.qrcode("x", 17), EscPosError);
    EXPECT_THROW(g.qrcode(QString(7090, u'1')), EscPosError);
}

// The data goes in byte mode: the largest code (version 40) holds this many bytes per level.
TEST(EscposGenerator, QrDataIsCappedByTheByteCapacityOfItsLevel) {
    struct Row {
        QrEcc ecc;
        int capacity;
    };
    const Row rows[] = {{QrEcc::L, 2953}, {QrEcc::M, 2331}, {QrEcc::Q, 1663}, {QrEcc::H, 1273}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        Generator g(PaperSize::mm80);
        EXPECT_NO_THROW(g.qrcode(QString(row.capacity, u'x'), 4, row.ecc));
        EXPECT_THROW(g.qrcode(QString(row.capacity + 1, u'x'), 4, row.ecc), EscPosError);
    }
}

TEST(EscposGenerator, RasterIsCentredDarkPixelsPrint) {
    Generator g(PaperSize::mm58);
    g.reset();
    QImage image(10, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::black);
    image.setPixelColor(9, 1, QColor(60, 60, 60));
    image.setPixelColor(5, 1, QColor(200, 200, 200));
    // Ten pixels take two bytes per row, with the leftmost pixel in the highest bit: x = 0 gives
    // 0x80, and x = 9 gives 0x40 in the second byte. Qt::transparent is black with zero alpha, so
    // the background stays blank only because alpha counts; grey 200 is too light to print.
    EXPECT_EQ(g.imageRaster(image),
              bytes({0x1B, 'a', 1, 0x1D, 'v', '0', 0, 2, 0, 2, 0, 0x80, 0x00, 0x00, 0x40}));

    QImage wide(385, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    EXPECT_THROW(g.imageRaster(wide), EscPosError);
    EXPECT_THROW(g.imageRaster(QImage()), EscPosError);

    // A tall picture goes out in bands every printer takes.
    QImage tall(8, 3000, QImage::Format_RGB32);
    tall.fill(Qt::black);
    // Each row is one byte here. The 3000 rows split into 2048 (0x0800) and 952 (0x03B8), each
    // band behind its own 8-byte header. No alignment command leads, since the first picture left
    // the generator centred.
    const QByteArray out = g.imageRaster(tall);
    EXPECT_EQ(out.mid(0, 8), bytes({0x1D, 'v', '0', 0, 1, 0, 0x00, 0x08}));
    EXPECT_EQ(out.mid(8 + 2048, 8), bytes({0x1D, 'v', '0', 0, 1, 0, 0xB8, 0x03}));
    EXPECT_EQ(out.size(), 16 + 3000);
}

}  // namespace
}  // namespace quenla::escpos
