#pragma once

#include "escpos/generator.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace quenla {

// Turns one line of Latin, Cyrillic or Arabic text into printer bytes: Latin-1 text, CP866
// after ESC t 17, Windows-1256 after ESC t 47, or a picture. Never throws for any text.
// The ...Now forms do the same work synchronously.
class LocalePrintHelper {
public:
    enum class Direction { leftToRight, rightToLeft };

    static QCoro::Task<QByteArray> smartTextBytes(QString text, escpos::Generator& generator, int widthDots,
                                                  escpos::Styles styles, bool forceImageForCyrillic = false);
    static QByteArray smartTextBytesNow(const QString& text, escpos::Generator& generator, int widthDots,
                                        const escpos::Styles& styles, bool forceImageForCyrillic = false);

    static bool containsCyrillic(const QString& text);
    static bool containsArabic(const QString& text);
    static QString forLatin1(const QString& text);

    static QByteArray textToRussianBytes(const QString& text, escpos::Generator& generator,
                                         const escpos::Styles& styles);
    static QByteArray getCyrillicCodePageBytes();
    static QByteArray textToArabicBytes(const QString& text, escpos::Generator& generator,
                                        const escpos::Styles& styles);
    static QByteArray getArabicCodePageBytes();

    // One byte per UTF-16 code unit, "?" where the code page has nothing (the hryvnia sign
    // gives three bytes, the ellipsis three).
    static QByteArray encodeCp866(const QString& text);
    static QByteArray encodeWindows1256(const QString& text);

    static QCoro::Task<std::optional<QImage>> renderTextAsImage(QString text, bool bold, int widthDots,
                                                                Direction direction, int fontSize);
    static std::optional<QImage> renderTextAsImageNow(const QString& text, bool bold, int widthDots,
                                                      Direction direction, int fontSize);
    // The picture's size from the laid-out text: left-to-right as wide as the text (the given
    // width when the text has none), right-to-left the given width; at least 30 dots high.
    static QSize pictureSize(double contentWidth, double contentHeight, int widthDots, Direction direction);

    // Harakat removed, presentation forms and ligatures back to their letters (NFKC).
    static QString normalizeArabicText(const QString& text);

    static QByteArray imageToEscPosBytes(const QImage& image, escpos::Generator& generator);

    static QCoro::Task<QByteArray> renderLabelValueAsImage(QString label, QString value, escpos::Generator& generator,
                                                           bool bold, int charsPerLine, int widthDots);
    static QByteArray renderLabelValueAsImageNow(const QString& label, const QString& value,
                                                 escpos::Generator& generator, bool bold, int charsPerLine,
                                                 int widthDots);
    // Label, blanks, value: filling the line, with one blank at least.
    static QString labelValueLine(const QString& label, const QString& value, int charsPerLine);

    // The family pictures are drawn in: DejaVu Sans from the application's resources.
    static QString pictureFontFamily();
};

}  // namespace quenla
