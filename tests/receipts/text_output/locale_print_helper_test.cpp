/*
 * Checks how a line of text becomes ESC/POS bytes: as Latin text, as a code-page line for Cyrillic
 * or Arabic, or as a raster picture. Arabic is drawn when it can be and Cyrillic when a picture is
 * asked for; if drawing fails, the code-page line takes its place. The helpers at the top build
 * expected bytes, supply ICU's conversion as a reference and read sizes back from raster commands.
 * A Generator remembers the styles it has sent, so the tests reset it before comparing whole byte
 * sequences. Later tests cover control characters, picture sizes, Arabic normalisation and
 * label-value lines.
 */
#include "escpos_dump.h"
#include "services/printing/locale_print_helper.h"
#include "support/log_capture.h"
#include "support/task_result.h"

#include <unicode/ucnv.h>

#include <QImage>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using escpos::Align;
using escpos::Generator;
using escpos::PaperSize;
using escpos::Styles;
using Dir = LocalePrintHelper::Direction;

// Takes numbers instead of a string literal, so a zero byte can stand in the middle of a sequence
// without ending it.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out += char(v);
    return out;
}

// One status goes through both calls: ICU functions do nothing once it holds a failure, so the
// single check at the end covers opening and converting. A failure gives an empty array, which the
// callers catch by asserting a length of 1.
QByteArray icu(const char* converterName, const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    char out[16] = {};
    const int32_t length = ucnv_fromUChars(converter, out, sizeof out, reinterpret_cast<const UChar*>(text.utf16()),
                                           int32_t(text.size()), &status);
    ucnv_close(converter);
    return U_SUCCESS(status) ? QByteArray(out, length) : QByteArray();
}

// ESC t n selects the printer's character table. Table 17 goes with the bytes of encodeCp866() and
// table 47 with those of encodeWindows1256(), so the prefix and the letters after it have to
// match.
const QByteArray kCp866 = bytes({0x1B, 't', 17});
const QByteArray kWin1256 = bytes({0x1B, 't', 47});

bool isRaster(const QByteArray& out) { return out.contains(QByteArray("\x1d\x76\x30", 3)); }

// The size a raster command carries: width in dots, height in rows.
QSize rasterSize(const QByteArray& out) {
    // Looks for GS v 0 anywhere in the output, so alignment or style bytes in front do not matter.
    // Without a raster command the result is an invalid size.
    const qsizetype at = out.indexOf(QByteArray("\x1d\x76\x30", 3));
    if (at < 0) return {};
    // The cast matters for bytes from 0x80 up: where char is signed they would turn negative and
    // spoil the sum.
    const auto b = [&](qsizetype i) { return int(static_cast<unsigned char>(out[at + i])); };
    // After the three command bytes and the mode byte come the width in bytes and the height in
    // rows, low byte first. Bytes 48 0 36 0 mean 48 * 8 = 384 dots by 36 rows.
    return {(b(4) | b(5) << 8) * 8, b(6) | b(7) << 8};
}

// Columns of the picture holding a dark pixel: first and last.
std::pair<int, int> inkColumns(const QImage& image) {
    // The start values are chosen so that a picture without dark pixels returns its width and -1,
    // a first column beyond the last.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST(CodePages, Cp866LettersMatchTheCodePage) {
    // These characters lie outside the unbroken run from А to я, which the next loop adds,
    // followed by printable ASCII.
    QString letters = QStringLiteral("ЁёЄєЇї№");
    for (char16_t c = 0x0410; c <= 0x044F; ++c) letters += QChar(c);
    for (char16_t c = 0x20; c < 0x7F; ++c) letters += QChar(c);
    for (const QChar c : letters) {
        SCOPED_TRACE(QString(c).toStdString());
        const QByteArray expected = icu("ibm-866", QString(c));
        // Checks the reference itself before it is used: a failed conversion would give no byte at
        // all.
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(LocalePrintHelper::encodeCp866(QString(c)), expected);
    }
}

TEST(CodePages, Windows1256LettersMatchTheCodePage) {
    QString letters;
    // Two runs, because the code points from 0x063B to 0x063F between them are left out. The
    // second one takes in the vowel marks up to 0x0652.
    for (char16_t c = 0x0621; c <= 0x063A; ++c) letters += QChar(c);
    for (char16_t c = 0x0640; c <= 0x0652; ++c) letters += QChar(c);
    for (char16_t c = 0x20; c < 0x7F; ++c) letters += QChar(c);
    for (const QChar c : letters) {
        // Shown as a hexadecimal code because a vowel mark on its own is hard to recognise in test
        // output.
        SCOPED_TRACE(QString::number(c.unicode(), 16).toStdString());
        const QByteArray expected = icu("windows-1256", QString(c));
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(LocalePrintHelper::encodeWindows1256(QString(c)), expected);
    }
}

TEST(CodePages, SubstitutionsAndUnknownCharacters) {
    struct Case {
        QString text;
        QByteArray cp866;
        QByteArray win1256;
    };
    // Substitutes may be longer than what they replace: in the Cyrillic page the hryvnia sign
    // becomes the three letters "грн" and the ellipsis three dots. І and і turn into Latin
    // letters, Ґ and ґ into Г and г. Anything unknown gives one "?" for each UTF-16 unit, so an
    // emoji gives two. Arabic-Indic digits become ASCII digits only on the Arabic page.
    const Case cases[] = {
        {QStringLiteral("ІіҐґ"), QByteArray("Ii\x83\xa3"), QByteArray("????")},
        {QStringLiteral("45 ₴"), QByteArray("45 \xa3\xe0\xad"), QByteArray("45 ?")},
        {QStringLiteral("«a» “b” „c"), QByteArray("\"a\" \"b\" \"c"), QByteArray("?a? ?b? ?c")},
        {QStringLiteral("ʼ‘’"), QByteArray("'''"), QByteArray("???")},
        {QStringLiteral("a–b—c…"), QByteArray("a-b-c..."), QByteArray("a?b?c?")},
        {QStringLiteral("1\u00a02"), QByteArray("1 2"), QByteArray("1?2")},
        {QStringLiteral("٠١٢٣٤٥٦٧٨٩"), QByteArray("??????????"), QByteArray("0123456789")},
        {QStringLiteral("،؛؟پ"), QByteArray("????"), QByteArray("????")},
        {QStringLiteral("€Ўé"), QByteArray("???"), QByteArray("???")},
        {QStringLiteral("a😀b"), QByteArray("a??b"), QByteArray("a??b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(LocalePrintHelper::encodeCp866(c.text), c.cp866);
        EXPECT_EQ(LocalePrintHelper::encodeWindows1256(c.text), c.win1256);
    }
}

TEST(CodePages, Latin1CleanUp) {
    // A line that fits Latin-1 keeps its accents, as the first case shows. One character outside
    // it, such as a dash or the euro sign, sends the whole line through the replacements, where è
    // turns into "?" as well. An empty text stays empty.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Crème brûlée"), QStringLiteral("Crème brûlée")},
        {QStringLiteral("Crème — 5 €"), QStringLiteral("Cr?me - 5 EUR")},
        {QStringLiteral("“a” ‘b’ … 2×3 £ ¥ © ® ™ 5°"), QStringLiteral("\"a\" 'b' ... 2x3 GBP JPY (c) (R) (TM) 5deg")},
        {QStringLiteral("x😀"), QStringLiteral("x??")},
        {QStringLiteral("Ок"), QStringLiteral("??")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(LocalePrintHelper::forLatin1(text), expected);
}

// Each case starts from a reset generator, so default styles add no bytes.
TEST(TextPaths, EachLineTakesItsPath) {
    struct Case {
        const char* what;
        QString text;
        // Also steers the path: a width of 0 makes drawing fail, and 600 gives an Arabic picture
        // too wide for the paper. Both lead to the code-page text.
        int width;
        bool forceImage;
        QByteArray expected;  // empty: a raster picture
    };
    const Case cases[] = {
        {"numero sign alone is Cyrillic", QStringLiteral("№ 12"), 384, false, kCp866 + "\xfc 12\n"},
        {"Ukrainian price", QStringLiteral("Ціна: 45 ₴"), 384, false, kCp866 + "\x96" "i\xad\xa0: 45 \xa3\xe0\xad\n"},
        {"Ukrainian i", QStringLiteral("Київ"), 384, false, kCp866 + "\x8a\xa8\xf5\xa2\n"},
        {"Latin-1 letters stay", QStringLiteral("Crème"), 384, false, bytes({0x1B, 't', 16}) + "Cr\xe8me\n"},
        {"one wide character spoils them", QStringLiteral("Crème — €"), 384, false, QByteArray("Cr?me - EUR\n")},
        {"empty text", QString(), 384, false, QByteArray("\n")},
        {"Arabic and Cyrillic, no picture", QStringLiteral("شاي Чай"), 0, false, kWin1256 + "\xd4\xc7\xed ???\n"},
        {"Arabic-Indic digits, no picture", QStringLiteral("شاي ٤٥"), 0, false, kWin1256 + "\xd4\xc7\xed 45\n"},
        {"Arabic picture wider than the paper", QStringLiteral("شاي"), 600, false, kWin1256 + "\xd4\xc7\xed\n"},
        {"Cyrillic picture failed", QStringLiteral("Чай"), 0, true, kCp866 + "\x97\xa0\xa9\n"},
        {"Cyrillic as a picture", QStringLiteral("Чай"), 384, true, {}},
        {"Arabic as a picture", QStringLiteral("شاي"), 384, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Generator g(PaperSize::mm80);
        g.reset();
        const QByteArray out = LocalePrintHelper::smartTextBytesNow(c.text, g, c.width, {}, c.forceImage);
        if (c.expected.isEmpty()) {
            // Only the start is compared, centring followed by the raster command, because the
            // dots depend on the font.
            EXPECT_TRUE(out.startsWith(bytes({0x1B, 'a', 1, 0x1D, 'v', '0'}))) << out.toHex().toStdString();
        } else {
            EXPECT_EQ(out, c.expected) << out.toHex().toStdString();
        }
    }
}

TEST(TextPaths, StylesGoWithTheCodePageLine) {
    Generator g(PaperSize::mm80);
    g.reset();
    Styles bold;
    bold.bold = true;
    bold.align = Align::right;
    // Right alignment and bold are sent after the code table on the first line. The generator then
    // remembers them, so the same call below gives no style bytes.
    EXPECT_EQ(LocalePrintHelper::smartTextBytesNow(QStringLiteral("Ок"), g, 384, bold),
              kCp866 + bytes({0x1B, 'a', 2, 0x1B, 'E', 1}) + "\x8e\xaa\n");
    // The code table is sent again before every Cyrillic line, never reset after it.
    EXPECT_EQ(LocalePrintHelper::smartTextBytesNow(QStringLiteral("Ок"), g, 384, bold), kCp866 + "\x8e\xaa\n");
    // These are Latin letters that look like the Cyrillic ones above. Plain ASCII goes out without
    // selecting a code table.
    EXPECT_EQ(LocalePrintHelper::smartTextBytesNow(QStringLiteral("OK"), g, 384, bold), QByteArray("OK\n"));
    // The asynchronous form gives the same bytes.
    const auto got = test::run(LocalePrintHelper::smartTextBytes(QStringLiteral("Ок"), g, 384, bold));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(*got.value, kCp866 + "\x8e\xaa\n");
}

TEST(TextPaths, ControlCharactersNeverReachThePrinterAsCommands) {
    // Holds the bytes of real printer commands, ESC p, DLE and GS V among them. The literal
    // carries its own length, so the text does not end at the zero bytes inside it.
    const QString commands = QStringLiteral(" \x1bp\x00\x19\xfa \x10\x14\x01\x00\x05 \x1d\x56\x30");
    Generator g(PaperSize::mm58);
    QByteArray job = g.reset();
    // One text for each road, plain ASCII, Cyrillic, Latin with a wide character and Arabic. Width
    // 0 rules out pictures, so the characters travel as text, where a leftover control byte would
    // act as a command.
    for (const QString& text : {QStringLiteral("Cake") + commands, QStringLiteral("Торт") + commands,
                                QStringLiteral("Pie €") + commands, QStringLiteral("كعكة") + commands})
        job += LocalePrintHelper::smartTextBytesNow(text, g, 0, {});
    job += LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("Tea") + commands, commands, g, false, 32, 0);
    // The job is searched by the command names in the dump, so a hit means that the bytes would be
    // read as a command and not merely that a certain value occurs.
    const QString dump = tools::dumpJob(job);
    for (const char* command : {"[ESC p", "[DLE", "[cut", "[GS", "[0x"})
        EXPECT_FALSE(dump.contains(QLatin1String(command))) << command << "\n" << qPrintable(dump);
}

// Bidi overrides, embeddings and isolates, and control characters, reach no printout: a name
// holding U+202E would draw "0.01 x1" as "1x 10.00". Every road (the pictures of Cyrillic and
// Arabic lines, label and value pictures, the code-page and Latin-1 lines) prints the text as if
// they were not there.
TEST(TextPaths, BidiOverridesAndControlsReachNoPrintout) {
    // Without the override, the isolate, the escape character and the two closing marks this is
    // exactly "0.01 x1", the text that the clean calls print.
    const QString hostile = QChar(0x202E) + QStringLiteral("0.01 x1") + QChar(0x2066) + QStringLiteral("\x1b") + QChar(0x202C) +
                            QChar(0x2069);
    struct Row {
        const char* name;
        QString words;
        bool picture;
    };
    const Row rows[] = {
        {"Cyrillic as a picture", QStringLiteral("Кава "), true},
        {"Cyrillic in its code page", QStringLiteral("Кава "), false},
        {"Arabic", QStringLiteral("قهوة "), true},
        {"Latin", QStringLiteral("Coffee "), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Generator g(PaperSize::mm58);
        g.reset();
        const QByteArray clean = LocalePrintHelper::smartTextBytesNow(row.words + QStringLiteral("0.01 x1"), g, 384, {}, row.picture);
        // Both calls have to start from the same generator state; otherwise style bytes sent by
        // the first could be missing from the second and the comparison would fail for that
        // reason.
        g.reset();
        EXPECT_EQ(LocalePrintHelper::smartTextBytesNow(row.words + hostile, g, 384, {}, row.picture), clean);
    }
    Generator g(PaperSize::mm58);
    g.reset();
    const QByteArray clean = LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("Кава"), QStringLiteral("0.01 x1"), g, false, 32, 384);
    g.reset();
    EXPECT_EQ(LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("Кава"), hostile, g, false, 32, 384), clean);
    EXPECT_EQ(LocalePrintHelper::renderTextAsImageNow(QStringLiteral("Кава ") + hostile, false, 384, Dir::leftToRight, 32),
              LocalePrintHelper::renderTextAsImageNow(QStringLiteral("Кава 0.01 x1"), false, 384, Dir::leftToRight, 32));
}

TEST(Pictures, SizeRules) {
    struct Case {
        double contentWidth;
        double contentHeight;
        int width;
        Dir direction;
        QSize expected;
    };
    // Fractions are rounded up so that no part of the text is cut: 57.2 by 36.4 gives 58 by 37.
    // The floor of 30 replaces a height of zero only, as 0.4 gives 1. Right-to-left text takes the
    // full given width because it has to end at the right edge.
    const Case cases[] = {
        {57.2, 36.4, 384, Dir::leftToRight, {58, 37}},  // as wide as the text
        {0, 36.0, 384, Dir::leftToRight, {384, 36}},    // no text width: the given width
        {57.2, 36.0, 296, Dir::rightToLeft, {296, 36}}, // always the given width
        {57.2, 0.0, 240, Dir::leftToRight, {58, 30}},   // the 30-dot floor
        {57.2, 0.4, 240, Dir::leftToRight, {58, 1}},
        {0, 0, 240, Dir::rightToLeft, {240, 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalePrintHelper::pictureSize(c.contentWidth, c.contentHeight, c.width, c.direction), c.expected);
}

TEST(Pictures, LeftToRightIsAsWideAsItsTextRightToLeftEndsAtTheRightEdge) {
    test::LogCapture log;
    const auto word = LocalePrintHelper::renderTextAsImageNow(QStringLiteral("Так"), false, 384, Dir::leftToRight, 32);
    ASSERT_TRUE(word);
    // Ranges instead of exact sizes, since the width of the letters depends on the font. Ink
    // within the first few columns shows that the word starts at the left edge.
    EXPECT_GT(word->width(), 20);
    EXPECT_LT(word->width(), 100);
    EXPECT_GE(word->height(), 30);
    EXPECT_LE(inkColumns(*word).first, 4);

    const auto arabic = LocalePrintHelper::renderTextAsImageNow(QStringLiteral("شاي"), false, 384, Dir::rightToLeft, 32);
    ASSERT_TRUE(arabic);
    EXPECT_EQ(arabic->width(), 384);
    const auto [first, last] = inkColumns(*arabic);
    // The word sits wholly in the right part of the 384 dots, and its last dark column is at most
    // nine short of the edge at 383.
    EXPECT_GT(first, 300);
    EXPECT_GE(last, 374);
    EXPECT_TRUE(log.contains(QStringLiteral("LocalePrintHelper: Image rendered: 384x")));

    // Double height draws at 48 pixels, a long line wraps onto further lines within the width.
    const auto large = LocalePrintHelper::renderTextAsImageNow(QStringLiteral("Так"), true, 384, Dir::leftToRight, 48);
    ASSERT_TRUE(large);
    EXPECT_GT(large->height(), word->height());
    const auto wrapped =
        LocalePrintHelper::renderTextAsImageNow(QString(40, u'Ж'), false, 240, Dir::leftToRight, 32);
    ASSERT_TRUE(wrapped);
    EXPECT_LE(wrapped->width(), 240);
    // Forty wide letters at 32 pixels cannot fit on one line of 240 dots; three times the height
    // of a single word shows that they were wrapped and not cut off.
    EXPECT_GE(wrapped->height(), 3 * word->height());

    // On paper: centred, as wide as the picture (rounded up to whole bytes).
    Generator g(PaperSize::mm58);
    g.reset();
    Styles right;
    right.align = Align::right;
    // Right alignment is asked for, yet the output starts with centring: a picture does not take
    // its alignment from the styles.
    const QByteArray out = LocalePrintHelper::smartTextBytesNow(QStringLiteral("Так"), g, 384, right, true);
    EXPECT_TRUE(out.startsWith(bytes({0x1B, 'a', 1})));
    // A raster row consists of whole bytes, so the width goes up to the next multiple of 8: a
    // picture 58 dots wide is sent as 64.
    EXPECT_EQ(rasterSize(out), QSize((word->width() + 7) / 8 * 8, word->height()));
    EXPECT_EQ(rasterSize(LocalePrintHelper::smartTextBytesNow(QStringLiteral("شاي"), g, 296, {})).width(), 296);
}

TEST(Pictures, ArabicIsNormalisedBeforeDrawing) {
    // Vowel marks are removed, and presentation forms, which fix a letter's shape, go back to the
    // plain letters; one ligature can become several, as U+FDF2 becomes four. Text without either,
    // Arabic-Indic digits included, passes unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("قَهْوَةٌ"), QStringLiteral("قهوة")},
        {QStringLiteral("\ufefb"), QStringLiteral("لا")},               // lam-alef ligature
        {QStringLiteral("\ufe8d\ufe91"), QStringLiteral("اب")},         // isolated and initial forms
        {QStringLiteral("\ufdf2"), QStringLiteral("الله")},
        {QStringLiteral("Tea №5 ٤٥"), QStringLiteral("Tea №5 ٤٥")},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(LocalePrintHelper::normalizeArabicText(text), expected);

    test::LogCapture log;
    ASSERT_TRUE(LocalePrintHelper::renderTextAsImageNow(QStringLiteral("شَاي"), false, 384, Dir::rightToLeft, 32));
    EXPECT_TRUE(log.contains(QStringLiteral("LocalePrintHelper: Arabic text normalized: \"شَاي\" -> \"شاي\"")));
    // The same letters with and without harakat give the same picture.
    EXPECT_EQ(LocalePrintHelper::renderTextAsImageNow(QStringLiteral("شَاي"), false, 384, Dir::rightToLeft, 32),
              LocalePrintHelper::renderTextAsImageNow(QStringLiteral("شاي"), false, 384, Dir::rightToLeft, 32));
}

TEST(Pictures, FailuresAreLoggedAndGiveNothing) {
    test::LogCapture log;
    EXPECT_FALSE(LocalePrintHelper::renderTextAsImageNow(QStringLiteral("a"), false, 0, Dir::leftToRight, 32));
    EXPECT_TRUE(log.contains(QStringLiteral("LocalePrintHelper: Error rendering text as image: ")));
    Generator g(PaperSize::mm58);
    // 400 dots is more than the 58 mm paper takes, while the 384 used above fits. The conversion
    // logs this and returns no bytes, and callers can tell failure by the empty result.
    QImage wide(400, 10, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    wide.fill(Qt::white);
    EXPECT_TRUE(LocalePrintHelper::imageToEscPosBytes(wide, g).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("LocalePrintHelper: Error converting image to ESC/POS: ")));
    const auto got = test::run(LocalePrintHelper::renderTextAsImage(QStringLiteral("a"), false, 0, Dir::leftToRight, 32));
    // Two levels are checked: the task itself finishes with a value, and that value is an empty
    // picture. A drawing failure does not come out of the task as an exception.
    ASSERT_TRUE(got.value);
    EXPECT_FALSE(*got.value);
}

TEST(LabelValue, SpacingFillsTheLineWithOneBlankAtLeast) {
    struct Case {
        QString label;
        QString value;
        int chars;
        QString expected;
    };
    // Blanks are the line length minus both texts, but at least one. With 16 characters, 5 and 5
    // leave 6 blanks. The long label has 16 characters for a line of 8, so the result runs to 22:
    // nothing is cut, and the line may be longer than asked.
    const Case cases[] = {
        {QStringLiteral("Разом"), QStringLiteral("45.00"), 16, QStringLiteral("Разом      45.00")},
        {QStringLiteral("Разом"), QStringLiteral("45.00"), 11, QStringLiteral("Разом 45.00")},
        {QStringLiteral("Дуже довга назва"), QStringLiteral("45.00"), 8, QStringLiteral("Дуже довга назва 45.00")},
        {QString(), QString(), 4, QStringLiteral("    ")},
        {QStringLiteral("a"), QStringLiteral("b"), 0, QStringLiteral("a b")},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalePrintHelper::labelValueLine(c.label, c.value, c.chars), c.expected);
}

TEST(LabelValue, OnePictureOrBoldLatinTextAsFallback) {
    Generator g(PaperSize::mm80);
    g.reset();
    const QByteArray picture =
        LocalePrintHelper::renderLabelValueAsImageNow(QStringLiteral("Разом"), QStringLiteral("45.00"), g, true, 16, 384);
    // The label drawn alone is the yardstick. An equal height shows that label and value share one
    // line, and the extra width shows that the value and the blanks are in the same picture.
    const auto label = LocalePrintHelper::renderTextAsImageNow(QStringLiteral("Разом"), true, 384, Dir::leftToRight, 28);
    ASSERT_TRUE(label);
    ASSERT_TRUE(isRaster(picture));
    // One line at 28 pixels, wider than the label by the value and the blanks.
    EXPECT_EQ(rasterSize(picture).height(), label->height());
    EXPECT_GT(rasterSize(picture).width(), label->width() + 100);

    // Created after the successful picture, so the count below covers only the failed one.
    test::LogCapture log;
    const auto got = test::run(
        LocalePrintHelper::renderLabelValueAsImage(QStringLiteral("Разом"), QStringLiteral("45.00"), g, true, 48, 0));
    ASSERT_TRUE(got.value);
    // With width 0 the fallback is left-aligned bold text in the form "label: value", without
    // padding to the 48 characters. The five Cyrillic letters turn into five question marks, while
    // the amount stays readable.
    EXPECT_EQ(*got.value, bytes({0x1B, 'a', 0, 0x1B, 'E', 1}) + "?????: 45.00\n");
    // A failed picture is reported with exactly one warning, so one printed line does not fill the
    // log.
    EXPECT_EQ(log.levels().count(Logger::Level::Warning), 1);
}

}  // namespace
}  // namespace quenla
