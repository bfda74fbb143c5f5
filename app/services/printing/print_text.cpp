/*
 * Supplies text styles, small string helpers and one shared logger to the code that prints
 * documents.
 */
#include "services/printing/print_text.h"

namespace quenla {

const Logger& printerServiceLog() {
    static const Logger logger(QStringLiteral("PosPrinterService"));
    return logger;
}

escpos::Styles styled(escpos::Align align, bool bold, int width, int height) {
    escpos::Styles styles;
    styles.align = align;
    styles.bold = bold;
    styles.width = width;
    styles.height = height;
    return styles;
}

escpos::Styles scaled(escpos::Align align, bool bold, int size) { return styled(align, bold, size, size); }

// Pads but does not cut: 7 gives 07, while 123 stays 123.
QString twoDigits(int value) { return QString::number(value).rightJustified(2, u'0'); }

// Leading space stays; a text of only spaces becomes empty.
QString trimmedEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

}  // namespace quenla
