/*
 * Turns text, rows, QR codes and pictures into printer command bytes. The generator remembers the
 * alignment, weight and size it last sent and emits only the changes, so output that is discarded
 * or reordered leaves this record out of step with the printer. Text is checked for Latin-1,
 * stripped of control bytes and then wrapped in style commands. Input is checked before any style
 * is recorded, so a call that throws EscPosError leaves the record as it was.
 */
#include "escpos/generator.h"

#include <QPainter>

#include <algorithm>

namespace quenla::escpos {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

// Code table 16 holds the Latin-1 letters at their Latin-1 positions; the printer's default
// table 0 does not.
const QByteArray kLatinTable{"\x1b\x74\x10", 3};

// Bytes a model 2 code of version 40 holds in byte mode, by error correction level L, M, Q, H.
constexpr int kMaxQrBytes[] = {2953, 2331, 1663, 1273};
constexpr int kMaxRasterBand = 2048;  // rows per GS v 0: under every printer's limit

bool hasHighBytes(const QByteArray& bytes) {
    // The cast matters where char is signed: 0xE9 would be negative there and never reach 0x80.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

QByteArray qrFunction(char fn, const QByteArray& parameters) {
    // The length counts the two bytes '1' and fn as well as the parameters, and goes out low byte
    // first. For 301 parameter bytes it is 303, sent as 2F 01.
    const int length = int(parameters.size()) + 2;
    QByteArray out;
    out += GS;
    out += '(';
    out += 'k';
    out += char(length & 0xFF);
    out += char((length >> 8) & 0xFF);
    out += '1';
    out += fn;
    out += parameters;
    return out;
}

}  // namespace

Generator::Generator(PaperSize paper) : _paper(paper) {}

int Generator::charsPerLine() const { return _paper == PaperSize::mm58 ? 32 : 48; }

// Both papers give 12 dots per character: 384 / 32 and 576 / 48.
int Generator::dots() const { return _paper == PaperSize::mm58 ? 384 : 576; }

QByteArray Generator::reset() {
    // ESC @ puts the printer back to its defaults, so these become known values, not unknown ones;
    // plain text right after a reset needs no style bytes.
    _bold = false;
    _align = Align::left;
    _size = 0;
    return QByteArray{"\x1b\x40", 2};
}

QByteArray Generator::blankControls(QByteArray bytes) {
    // Line feeds are blanked too, so one text stays on one line and row() can count bytes as
    // printed characters.
    for (char& c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return bytes;
}

QByteArray Generator::latin1(const QString& text, const char* what) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            throw EscPosError(std::string(what) + " holds U+" +
                              QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0').toStdString() +
                              ", which is not Latin-1");
    return text.toLatin1();
}

QByteArray Generator::alignBytes(Align align) {
    // An empty _align equals no value, so the first call sends the command even for left.
    if (_align == align) return {};
    _align = align;
    return QByteArray{"\x1b\x61", 2} + char(static_cast<int>(align));
}

QByteArray Generator::styleBytes(const Styles& styles) {
    QByteArray out = alignBytes(styles.align);
    if (_bold != styles.bold) {
        _bold = styles.bold;
        out += ESC;
        out += 'E';
        out += char(styles.bold ? 1 : 0);
    }
    // Width goes in the high four bits and height in the low four, each less one: double width
    // alone gives 0x10, double both gives 0x11. Multipliers outside 1 to 2 are clamped.
    const int size = ((std::clamp(styles.width, 1, 2) - 1) << 4) | (std::clamp(styles.height, 1, 2) - 1);
    if (_size != size) {
        _size = size;
        out += GS;
        out += '!';
        out += char(size);
    }
    return out;
}

QByteArray Generator::text(const QString& text, const Styles& styles) {
    const QByteArray bytes = latin1(text, "text");
    QByteArray out;
    // The code table is not remembered like the styles, so it is selected again for each text that
    // needs it.
    if (hasHighBytes(bytes)) out += kLatinTable;
    out += encodedText(bytes, styles);
    return out;
}

QByteArray Generator::encodedText(const QByteArray& bytes, const Styles& styles) {
    QByteArray out = styleBytes(styles);
    out += blankControls(bytes);
    out += LF;
    return out;
}

QByteArray Generator::row(const QList<Column>& columns) {
    int total = 0;
    for (const Column& column : columns) {
        if (column.width < 1 || column.width > 12) throw EscPosError("a row column must be 1 to 12 wide");
        total += column.width;
    }
    if (total != 12) throw EscPosError("the columns of a row must add up to 12");

    struct Cell {
        QByteArray text;
        int chars;  // characters that fit at the column's width multiplier
        Styles styles;
    };
    QList<Cell> cells;
    bool high = false;
    int used = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        // The last cell takes what rounding left, so the row fills the line.
        const int dotsChars =
            i + 1 == columns.size() ? charsPerLine() - used : charsPerLine() * column.width / 12;
        used += dotsChars;
        const QByteArray bytes = blankControls(latin1(column.text, "row text"));
        high = high || hasHighBytes(bytes);
        // Double width halves what fits: 13 normal characters leave room for 6.
        cells.append({bytes, std::max(1, dotsChars / std::clamp(column.styles.width, 1, 2)), column.styles});
    }

    int lines = 1;
    // Rounds up, so 30 characters in a cell of 13 take (30 + 12) / 13 = 3 lines. The longest cell
    // sets the height of the row.
    for (const Cell& cell : cells) lines = std::max(lines, int((cell.text.size() + cell.chars - 1) / cell.chars));

    QByteArray out;
    if (high) out += kLatinTable;
    for (int line = 0; line < lines; ++line) {
        for (const Cell& cell : cells) {
            // Past the end of its text a cell yields an empty piece and is padded in full, which
            // keeps the cells to its right in place.
            const QByteArray piece = cell.text.mid(qsizetype(line) * cell.chars, cell.chars);
            const int pad = cell.chars - int(piece.size());
            int before = 0;
            if (cell.styles.align == Align::right) before = pad;
            if (cell.styles.align == Align::center) before = pad / 2;
            Styles printed = cell.styles;
            // The printer aligns whole lines, so a cell is aligned by spaces and the line itself
            // stays left.
            printed.align = Align::left;
            out += styleBytes(printed);
            out += QByteArray(before, ' ') + piece + QByteArray(pad - before, ' ');
        }
        out += LF;
    }
    return out;
}

QByteArray Generator::hr() { return encodedText(QByteArray(charsPerLine(), '-')); }

// The count is a single byte, so 300 becomes 255 and a negative number 0.
QByteArray Generator::feed(int lines) { return QByteArray{"\x1b\x64", 2} + char(std::clamp(lines, 0, 255)); }

QByteArray Generator::emptyLines(int lines) { return QByteArray(std::max(lines, 0), LF); }

QByteArray Generator::cut() { return emptyLines(5) + QByteArray{"\x1d\x56\x30", 3}; }

QByteArray Generator::qrcode(const QString& data, int moduleSize, QrEcc ecc) {
    const QByteArray bytes = latin1(data, "QR data");
    if (bytes.isEmpty()) throw EscPosError("QR data is empty");
    if (bytes.size() > kMaxQrBytes[static_cast<int>(ecc)])
        throw EscPosError("QR data of " + std::to_string(bytes.size()) + " bytes is longer than a QR code holds");
    if (moduleSize < 1 || moduleSize > 16) throw EscPosError("QR module size must be 1 to 16");

    // The checks are done, so the alignment may be recorded. The symbol's settings and data must
    // be stored before the last function, 'Q', prints it.
    QByteArray out = alignBytes(Align::center);
    out += qrFunction('A', QByteArray{"\x32\x00", 2});  // model 2
    out += qrFunction('C', QByteArray(1, char(moduleSize)));
    out += qrFunction('E', QByteArray(1, char('0' + static_cast<int>(ecc))));
    out += qrFunction('P', QByteArray(1, '0') + bytes);
    out += qrFunction('Q', QByteArray(1, '0'));
    return out;
}

QByteArray Generator::imageRaster(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) throw EscPosError("the picture is empty");
    if (image.width() > dots())
        throw EscPosError("the picture is " + std::to_string(image.width()) + " dots wide, the paper " +
                          std::to_string(dots()));

    // Over white, so transparent pixels stay blank.
    QImage flat;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    } else {
        flat = image.convertToFormat(QImage::Format_RGB32);
    }

    const int width = flat.width();
    // Rounded up to whole bytes: 100 dots take 13 bytes, and the 4 spare bits stay zero, which
    // prints nothing.
    const int rowBytes = (width + 7) / 8;
    QByteArray out = alignBytes(Align::center);
    // A picture 5000 rows high goes out as bands of 2048, 2048 and 904 rows, each with its own
    // header.
    for (int top = 0; top < flat.height(); top += kMaxRasterBand) {
        const int rows = std::min(kMaxRasterBand, flat.height() - top);
        // The explicit length keeps the trailing zero byte, which a plain C string would lose.
        out += QByteArray{"\x1d\x76\x30\x00", 4};
        out += char(rowBytes & 0xFF);
        out += char((rowBytes >> 8) & 0xFF);
        out += char(rows & 0xFF);
        out += char((rows >> 8) & 0xFF);
        const qsizetype start = out.size();
        out.resize(start + qsizetype(rowBytes) * rows, '\0');
        // Taken after the resize, which may move the buffer.
        char* bits = out.data() + start;
        for (int y = 0; y < rows; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(flat.constScanLine(top + y));
            // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
            for (int x = 0; x < width; ++x)
                if (qGray(line[x]) < 128) bits[qsizetype(y) * rowBytes + x / 8] |= char(0x80 >> (x % 8));
        }
    }
    return out;
}

}  // namespace quenla::escpos
