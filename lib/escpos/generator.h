#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quenla::escpos {

// Bad input to a command: text outside Latin-1, a row not 12 columns wide, a picture wider
// than the paper, QR data out of range.
class EscPosError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Align { left, center, right };

// Styles of a text line; height and width are multipliers of 1 or 2.
struct Styles {
    bool bold = false;
    Align align = Align::left;
    int height = 1;
    int width = 1;
    bool operator==(const Styles&) const = default;
};

enum class PaperSize { mm58, mm80 };

// One cell of a row: its share of the 12 columns of the paper.
struct Column {
    QString text;
    int width = 6;
    Styles styles;
};

enum class QrEcc { L, M, Q, H };

// Builds ESC/POS commands for one job. Every call returns the bytes of one command group and
// records what it set on the printer, so calls must be appended in the order they were made.
// Until reset() the printer's styles are unknown and the first text sets all of them.
class Generator {
public:
    explicit Generator(PaperSize paper);

    PaperSize paperSize() const { return _paper; }
    int charsPerLine() const;  // font A, normal width: 32 or 48
    int dots() const;          // printable dots across: 384 or 576

    QByteArray reset();  // ESC @
    // Latin-1 text and a line feed; throws EscPosError for any character above U+00FF.
    QByteArray text(const QString& text, const Styles& styles = {});
    // Bytes already encoded for the printer's current code table, and a line feed.
    QByteArray encodedText(const QByteArray& bytes, const Styles& styles = {});
    // One line of columns whose widths add up to 12; text longer than its cell goes on
    // further lines of the same cell. Latin-1 only, like text().
    QByteArray row(const QList<Column>& columns);
    QByteArray hr();                   // dashes across the paper
    QByteArray feed(int lines);        // ESC d n
    QByteArray emptyLines(int lines);  // n line feeds
    QByteArray cut();                  // five line feeds, GS V 48
    // Centred QR code (model 2) of Latin-1 data; module size 1 to 16.
    QByteArray qrcode(const QString& data, int moduleSize = 4, QrEcc ecc = QrEcc::L);
    // Centred raster picture (GS v 0, normal density): dark pixels print, transparent ones do not.
    QByteArray imageRaster(const QImage& image);

    // Text bytes as they go on paper: C0 controls and DEL become blanks, so no text can carry
    // a printer command. Every text command passes through it.
    static QByteArray blankControls(QByteArray bytes);

private:
    QByteArray styleBytes(const Styles& styles);
    QByteArray alignBytes(Align align);
    static QByteArray latin1(const QString& text, const char* what);

    PaperSize _paper;
    std::optional<bool> _bold;
    std::optional<Align> _align;
    std::optional<int> _size;  // the GS ! value
};

}  // namespace quenla::escpos
