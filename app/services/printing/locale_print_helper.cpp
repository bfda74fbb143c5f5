/*
 * Turns a line of text in any script into printer bytes. smartTextBytesNow picks the road: Arabic
 * is drawn as a picture with Windows-1256 as the fallback, Cyrillic goes out in CP866 or on
 * request as a picture, and the rest is plain generator text. The picture steps report failure as
 * an empty result instead of throwing, which is what lets a caller fall back to the next road.
 * Drawing needs a running QGuiApplication; the encoders do not. Label and value pairs use the same
 * drawing steps but have a text fallback of their own.
 */
#include "services/printing/locale_print_helper.h"

#include "core/utils/logger.h"
#include "core/utils/outside_text.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace quenla {

namespace {

const Logger& helperLog() {
    static const Logger logger(QStringLiteral("LocalePrintHelper"));
    return logger;
}

// The numero sign lies outside the Cyrillic block, so containsCyrillic misses it and it is tested
// separately. CP866 has a byte for it.
constexpr char16_t kNumero = 0x2116;

// Windows-1256 bytes of U+0621..U+063A and U+0640..U+0652.
constexpr unsigned char kArabicLetters[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD,
                                            0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB};
// Indexed by the code minus 0x0640, with 19 entries up to U+0652. The order and the length must
// match the range test in encodeWindows1256.
constexpr unsigned char kArabicTatweelOn[] = {0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE3, 0xE4, 0xE5, 0xE6,
                                              0xEC, 0xED, 0xF0, 0xF1, 0xF2, 0xF3, 0xF5, 0xF6, 0xF8, 0xFA};

// Vowel signs and other non-spacing Arabic marks. The gaps are deliberate limits of the ranges:
// U+06DD, U+06DE, U+06E5, U+06E6 and U+06E9 are not such marks and stay in the text.
bool isHaraka(char16_t c) {
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 ||
           (c >= 0x06EA && c <= 0x06ED);
}

bool isPresentationForm(char16_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

struct Replacement {
    // A single UTF-16 unit, while the replacement may be several characters, so a line can grow.
    char16_t from;
    const char* to;
};

// Applied in this order when a line holds anything above U+00FF.
constexpr Replacement kLatinReplacements[] = {
    {0x2014, "-"},   {0x2013, "-"},   {0x201C, "\""}, {0x201D, "\""}, {0x2018, "'"},
    {0x2019, "'"},   {0x2026, "..."}, {0x00D7, "x"},  {0x20AC, "EUR"}, {0x00A3, "GBP"},
    {0x00A5, "JPY"}, {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x2122, "(TM)"}, {0x00B0, "deg"},
};

}  // namespace

QCoro::Task<QByteArray> LocalePrintHelper::smartTextBytes(QString text, escpos::Generator& generator, int widthDots,
                                                          escpos::Styles styles, bool forceImageForCyrillic) {
    QByteArray bytes = smartTextBytesNow(text, generator, widthDots, styles, forceImageForCyrillic);
    co_return bytes;
}

QByteArray LocalePrintHelper::smartTextBytesNow(const QString& line, escpos::Generator& generator, int widthDots,
                                                const escpos::Styles& styles, bool forceImageForCyrillic) {
    // No control or bidi formatting character reaches paper, whichever road the line takes.
    const QString text = plainText(line);
    // Only double height chooses the larger font; every other height is drawn at 32 dots.
    const int fontSize = styles.height == 2 ? 48 : 32;
    // Tested before Cyrillic, so a line that mixes both is laid out right to left. In the fallback
    // table its Cyrillic letters would print as "?".
    if (containsArabic(text)) {
        if (const auto picture = renderTextAsImageNow(text, styles.bold, widthDots, Direction::rightToLeft, fontSize)) {
            QByteArray bytes = imageToEscPosBytes(*picture, generator);
            if (!bytes.isEmpty()) return bytes;
        }
        return textToArabicBytes(text, generator, styles);
    }
    if (containsCyrillic(text) || text.contains(QChar(kNumero))) {
        // Without the force flag nothing is drawn. With it, a failed picture still ends in the
        // CP866 line below.
        if (forceImageForCyrillic) {
            if (const auto picture =
                    renderTextAsImageNow(text, styles.bold, widthDots, Direction::leftToRight, fontSize)) {
                QByteArray bytes = imageToEscPosBytes(*picture, generator);
                if (!bytes.isEmpty()) return bytes;
            }
        }
        return textToRussianBytes(text, generator, styles);
    }
    // Reached without Arabic, Cyrillic or the numero sign; letters of other scripts end as "?"
    // here.
    return generator.text(forLatin1(text), styles);
}

bool LocalePrintHelper::containsCyrillic(const QString& text) {
    // One such character decides the road for the whole line.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

bool LocalePrintHelper::containsArabic(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

QString LocalePrintHelper::forLatin1(const QString& text) {
    // A line wholly within Latin-1 passes unchanged, so "é" survives. One character above U+00FF
    // turns the whole line into ASCII: "5° – é" becomes "5deg - ?".
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; })) return text;
    QString out = text;
    for (const Replacement& r : kLatinReplacements) out.replace(QChar(r.from), QLatin1String(r.to));
    for (QChar& c : out)
        if (c.unicode() > 0x7F) c = u'?';
    return out;
}

// ESC t 17 selects the table that the bytes of encodeCp866 are meant for.
QByteArray LocalePrintHelper::getCyrillicCodePageBytes() { return QByteArray{"\x1b\x74\x11", 3}; }

// ESC t 47, the counterpart for the bytes of encodeWindows1256.
QByteArray LocalePrintHelper::getArabicCodePageBytes() { return QByteArray{"\x1b\x74\x2f", 3}; }

QByteArray LocalePrintHelper::textToRussianBytes(const QString& text, escpos::Generator& generator,
                                                 const escpos::Styles& styles) {
    // The table is selected again for each line, so the result does not depend on what an earlier
    // line left active.
    return getCyrillicCodePageBytes() + generator.encodedText(encodeCp866(text), styles);
}

QByteArray LocalePrintHelper::textToArabicBytes(const QString& text, escpos::Generator& generator,
                                                const escpos::Styles& styles) {
    return getArabicCodePageBytes() + generator.encodedText(encodeWindows1256(text), styles);
}

QByteArray LocalePrintHelper::encodeCp866(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // The small letters are split in CP866, hence two runs. U+0430 gives 0x80 + 0x20 = 0xA0,
        // while U+0440 starts the second run at 0xE0.
        if (c < 0x80) out += char(c);
        else if (c >= 0x0410 && c <= 0x043F) out += char(0x80 + (c - 0x0410));
        else if (c >= 0x0440 && c <= 0x044F) out += char(0xE0 + (c - 0x0440));
        else switch (c) {
            case 0x0401: out += char(0xF0); break;  // Ё
            case 0x0451: out += char(0xF1); break;  // ё
            case 0x0404: out += char(0xF2); break;  // Є
            case 0x0454: out += char(0xF3); break;  // є
            case 0x0407: out += char(0xF4); break;  // Ї
            case 0x0457: out += char(0xF5); break;  // ї
            case kNumero: out += char(0xFC); break;
            // CP866 has no such letter, so the Latin one of the same shape stands in.
            case 0x0406: out += 'I'; break;                  // І
            case 0x0456: out += 'i'; break;                  // і
            case 0x0490: out += char(0x83); break;           // Ґ as Г
            case 0x0491: out += char(0xA3); break;           // ґ as г
            case 0x00A0: out += ' '; break;
            case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case 0x201E: out += '"'; break;
            case 0x02BC: case 0x2018: case 0x2019: out += '\''; break;
            case 0x2013: case 0x2014: out += '-'; break;
            case 0x2026: out += "..."; break;
            case 0x20B4: out += "\xA3\xE0\xAD"; break;  // ₴ as грн
            default: out += '?';
        }
    }
    return out;
}

QByteArray LocalePrintHelper::encodeWindows1256(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Each table is indexed from the first code of its range. Arabic-Indic digits become ASCII
        // ones, U+0665 giving "5", and whatever no range covers becomes "?".
        if (c < 0x80) out += char(c);
        else if (c >= 0x0621 && c <= 0x063A) out += char(kArabicLetters[c - 0x0621]);
        else if (c >= 0x0640 && c <= 0x0652) out += char(kArabicTatweelOn[c - 0x0640]);
        else if (c >= 0x0660 && c <= 0x0669) out += char('0' + (c - 0x0660));
        else out += '?';
    }
    return out;
}

QString LocalePrintHelper::normalizeArabicText(const QString& text) {
    try {
        QString unfolded;
        unfolded.reserve(text.size());
        for (const QChar c : text) {
            // Only presentation forms are unfolded, so that compatibility characters elsewhere in
            // the line keep their look. The ligature U+FEFB becomes the two letters U+0644 and
            // U+0627.
            if (isPresentationForm(c.unicode())) unfolded += QString(c).normalized(QString::NormalizationForm_KC);
            else unfolded += c;
        }
        QString out;
        out.reserve(unfolded.size());
        // Runs after the unfolding, because a presentation form can itself contain a vowel sign
        // that only then becomes visible.
        for (const QChar c : unfolded)
            if (!isHaraka(c.unicode())) out += c;
        return out;
    } catch (const std::exception& e) {
        helperLog().warning(QStringLiteral("Arabic normalization failed: ") + QString::fromUtf8(e.what()));
        return text;
    }
}

QString LocalePrintHelper::pictureFontFamily() {
    // Runs once for the process, at the first picture. Both files are registered under the font
    // database, so bold text finds its own face; a file that fails is logged and the other one can
    // still name the family.
    static const QString family = [] {
        QString loaded;
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
            const int id =
                QFontDatabase::addApplicationFont(QStringLiteral(":/qt/qml/Quenla/assets/fonts/") + QLatin1String(file));
            if (id < 0) helperLog().warning(QStringLiteral("Picture font not loaded: ") + QLatin1String(file));
            else if (loaded.isEmpty()) loaded = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return loaded.isEmpty() ? QStringLiteral("DejaVu Sans") : loaded;
    }();
    return family;
}

QSize LocalePrintHelper::pictureSize(double contentWidth, double contentHeight, int widthDots, Direction direction) {
    int width = widthDots;
    // Left-to-right pictures are cropped to their text: 120.3 of 384 dots gives 121, and 500 gives
    // 384. Without any content the full width stays. Right-to-left text keeps the full width,
    // since its lines sit at the right edge.
    if (direction == Direction::leftToRight) {
        const int content = int(std::ceil(contentWidth));
        if (content > 0) width = std::min(content, widthDots);
    }
    const int height = int(std::ceil(contentHeight));
    // A layout without height still gets 30 rows, so the image is never empty for that reason.
    return {width, height < 1 ? 30 : height};
}

QCoro::Task<std::optional<QImage>> LocalePrintHelper::renderTextAsImage(QString text, bool bold, int widthDots,
                                                                        Direction direction, int fontSize) {
    std::optional<QImage> picture = renderTextAsImageNow(text, bold, widthDots, direction, fontSize);
    co_return picture;
}

std::optional<QImage> LocalePrintHelper::renderTextAsImageNow(const QString& line, bool bold, int widthDots,
                                                              Direction direction, int fontSize) {
    // A bidi override would reorder what follows it ("0.01 x1" drawn as "1x 10.00").
    const QString text = plainText(line);
    try {
        // Thrown into the handler below, so that a missing application or a bad width is logged
        // and gives nullopt like any other drawing error.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw std::runtime_error("no GUI application to draw with");
        if (widthDots < 1) throw std::runtime_error("picture width below one dot");
        const bool rtl = direction == Direction::rightToLeft;
        QString shown = text;
        if (rtl && containsArabic(text)) {
            shown = normalizeArabicText(text);
            helperLog().debug(QStringLiteral("Arabic text normalized: \"%1\" -> \"%2\"").arg(text, shown));
        }

        QFont font(pictureFontFamily());
        font.setPixelSize(fontSize);
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        font.setHintingPreference(QFont::PreferNoHinting);
        // No glyphs from other fonts of the machine: the same text gives the same dots everywhere.
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));

        QTextLayout layout(shown, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // AlignAbsolute stops Qt from mirroring the sides for right-to-left text; without it
        // AlignRight would mean the left edge.
        option.setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        double height = 0;
        double contentWidth = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width does the line breaking, so height and natural width are read only
            // afterwards. Lines are stacked: with a height of 38 the second starts at 38. The
            // widest one sets the content width.
            line.setLineWidth(widthDots);
            line.setPosition(QPointF(0, height));
            height += line.height();
            contentWidth = std::max(contentWidth, line.naturalTextWidth());
        }
        layout.endLayout();

        const QSize size = pictureSize(contentWidth, height, widthDots, direction);
        QImage picture(size, QImage::Format_RGB32);
        // Qt hands back a null image when it cannot allocate one of this size.
        if (picture.isNull()) return std::nullopt;
        picture.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is returned.
            QPainter painter(&picture);
            painter.setPen(Qt::black);
            // Right-to-left lines are already set against the right edge of the full width.
            layout.draw(&painter, QPointF(0, 0));
        }
        helperLog().debug(QStringLiteral("Image rendered: %1x%2").arg(size.width()).arg(size.height()));
        return picture;
    } catch (const std::exception& e) {
        helperLog().error(QStringLiteral("Error rendering text as image: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QByteArray LocalePrintHelper::imageToEscPosBytes(const QImage& image, escpos::Generator& generator) {
    try {
        // An image the generator refuses becomes empty bytes, which callers test for before they
        // fall back to text.
        return generator.imageRaster(image);
    } catch (const std::exception& e) {
        helperLog().error(QStringLiteral("Error converting image to ESC/POS: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QString LocalePrintHelper::labelValueLine(const QString& label, const QString& value, int charsPerLine) {
    // With 32 characters, "Total" and "12.50" leave 32 - 5 - 5 = 22 blanks. When the two are too
    // long the room is negative and one blank remains; the line then exceeds the count and the
    // drawing wraps it. The inner max keeps the clamp's upper bound from falling below its lower
    // one.
    const qsizetype room = qsizetype(charsPerLine) - label.size() - value.size();
    const qsizetype blanks = std::clamp<qsizetype>(room, 1, std::max(1, charsPerLine));
    return label + QString(blanks, u' ') + value;
}

QCoro::Task<QByteArray> LocalePrintHelper::renderLabelValueAsImage(QString label, QString value,
                                                                   escpos::Generator& generator, bool bold,
                                                                   int charsPerLine, int widthDots) {
    QByteArray bytes = renderLabelValueAsImageNow(label, value, generator, bold, charsPerLine, widthDots);
    co_return bytes;
}

QByteArray LocalePrintHelper::renderLabelValueAsImageNow(const QString& labelText, const QString& valueText,
                                                         escpos::Generator& generator, bool bold, int charsPerLine,
                                                         int widthDots) {
    // Cleaned before the blanks are counted, so that characters which never reach paper do not
    // take up room.
    const QString label = plainText(labelText);
    const QString value = plainText(valueText);
    const QString line = labelValueLine(label, value, charsPerLine);
    if (const auto picture = renderTextAsImageNow(line, bold, widthDots, Direction::leftToRight, 28)) {
        QByteArray bytes = imageToEscPosBytes(*picture, generator);
        if (!bytes.isEmpty()) return bytes;
    }
    helperLog().warning(QStringLiteral("Label and value not drawn as a picture; printed as text"));
    escpos::Styles styles;
    styles.bold = bold;
    // Joined by a colon rather than padded to the line width; what forLatin1 cannot map prints as
    // "?".
    return generator.text(forLatin1(label + QStringLiteral(": ") + value), styles);
}

}  // namespace quenla
