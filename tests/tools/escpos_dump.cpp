/*
 * Turns an ESC/POS byte stream into one list of events and renders that list as text or as a
 * picture. A single pass over the bytes keeps the style, the code table and the stored QR settings
 * as running state, and a text run takes a copy of the style in force when it is closed. The text
 * form prints text runs and command labels and passes over the other events. The drawing passes
 * over the labels, collects text runs into lines, and stacks lines, pictures, QR squares, feeds
 * and cuts from top to bottom.
 */
#include "escpos_dump.h"

#include <unicode/ucnv.h>

#include <QFont>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <variant>

namespace quenla::tools {

namespace {

// align is 0 left, 1 centre, 2 right; width and height multiply the 12x24 cell.
struct Style {
    bool bold = false;
    int align = 0;
    int width = 1;
    int height = 1;
};

// One run in one style. A line with commands inside it becomes several runs, and only the run
// closed by the line feed has endsLine set.
struct Text {
    QString text;
    Style style;
    bool endsLine = false;
};
struct Command {
    QString label;
};
struct Raster {
    QImage image;
    int align = 1;
};
struct Qr {
    QString label;
    int module = 3;
};
struct Feed {
    int lines = 0;
};
struct Cut {};
using Event = std::variant<Text, Command, Raster, Qr, Feed, Cut>;

// Font A: 12 x 24 dots a character.
constexpr int cellWidth = 12;
constexpr int cellHeight = 24;

// A table number without a case here is read as Latin-1, and so are bytes that ICU fails to
// convert, so text is never dropped.
QString decode(const QByteArray& bytes, int table) {
    const char* name = "ISO-8859-1";
    switch (table) {
        case 0: name = "ibm-437"; break;
        case 16: name = "windows-1252"; break;
        case 17: name = "ibm-866"; break;
        case 47: name = "windows-1256"; break;
        default: break;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    QList<UChar> out(bytes.size() * 2 + 4);
    const int32_t length =
        ucnv_toUChars(converter, out.data(), int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &status);
    // Closed before the status is checked, so the failure path releases the converter too.
    ucnv_close(converter);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    return QString(reinterpret_cast<const QChar*>(out.constData()), length);
}

// toUpper also raises the x of the prefix, and the replace lowers it again: 27 gives 0x1B.
QString hex(unsigned char b) { return QStringLiteral("0x%1").arg(int(b), 2, 16, QChar(u'0')).toUpper().replace(u'X', u'x'); }

// Each branch moves i forward by at least one byte, so the loop ends on any input. A length that
// points past the end of the job just stops it.
QList<Event> parse(const QByteArray& job) {
    QList<Event> events;
    Style style;
    int table = 0;
    QByteArray pending;
    int qrModule = 3;
    QString qrEcc = QStringLiteral("L");
    QByteArray qrData;
    // Reading past the end gives 0, so a command cut short is decoded with zeros. The int literal
    // also makes the result an int, which is why labels show numbers and not characters.
    auto byteAt = [&](qsizetype i) { return i < job.size() ? static_cast<unsigned char>(job[i]) : 0; };
    // Decodes with the current table and copies the current style, so it must run before either
    // changes. A bare line feed still yields an empty run, which becomes a blank line.
    auto flush = [&](bool endsLine) {
        if (!pending.isEmpty() || endsLine) events.append(Text{decode(pending, table), style, endsLine});
        pending.clear();
    };
    // Closes the text before the command first; callers change style or table only after this
    // call.
    auto command = [&](const QString& label) {
        flush(false);
        events.append(Command{label});
    };

    qsizetype i = 0;
    while (i < job.size()) {
        const unsigned char b = byteAt(i);
        const qsizetype left = job.size() - i;
        if (b == 0x0A) {
            flush(true);
            i += 1;
        } else if (b == 0x1B && left >= 2) {
            const unsigned char c = byteAt(i + 1);
            if (c == '@') {
                command(QStringLiteral("[ESC @]"));
                style = {};
                table = 0;
                i += 2;
            } else if (QByteArray("aEt!dM-G").contains(char(c)) && left >= 3) {
                const int n = byteAt(i + 2);
                command(QStringLiteral("[ESC %1 %2]").arg(QChar(c)).arg(n));
                // Accepts the number and its ASCII digit alike: 1 and 49 both give 1.
                if (c == 'a') style.align = n % 48;
                if (c == 'E') style.bold = n & 1;
                if (c == 't') table = n;
                if (c == 'd') {
                    flush(false);
                    events.append(Feed{n});
                }
                i += 3;
            } else if (c == 'p' && left >= 5) {
                command(QStringLiteral("[ESC p %1 %2 %3]").arg(byteAt(i + 2)).arg(byteAt(i + 3)).arg(byteAt(i + 4)));
                i += 5;
            } else {
                // Also reached by a known command that the end of the job cuts short: a final ESC
                // a gives [ESC 0x61].
                command(QStringLiteral("[ESC %1]").arg(hex(c)));
                i += 2;
            }
        } else if (b == 0x1D && left >= 2) {
            const unsigned char c = byteAt(i + 1);
            if (c == '!' && left >= 3) {
                const int n = byteAt(i + 2);
                command(QStringLiteral("[GS ! %1]").arg(n));
                // The high four bits hold the extra width and the low four the extra height: 0x11
                // gives 2 by 2, 0 gives the normal size.
                style.width = (n >> 4) + 1;
                style.height = (n & 0x0F) + 1;
                i += 3;
            } else if (c == 'V' && left >= 3) {
                const int m = byteAt(i + 2);
                const bool partial = m == 1 || m == 49 || m == 66;
                flush(false);
                command(partial ? QStringLiteral("[cut partial]") : QStringLiteral("[cut]"));
                events.append(Cut{});
                // Forms 65 and 66 carry one more byte, the feed before the cut.
                i += (m == 65 || m == 66) ? 4 : 3;
            } else if (c == 'v' && byteAt(i + 2) == '0' && left >= 8) {
                // Low byte first, the width in bytes and the height in dots: 48 0 64 0 is a
                // picture of 384x64 with 3072 bytes of data.
                const int rowBytes = byteAt(i + 4) | (byteAt(i + 5) << 8);
                const int rows = byteAt(i + 6) | (byteAt(i + 7) << 8);
                const qsizetype size = qsizetype(rowBytes) * rows;
                QImage image(rowBytes * 8, rows, QImage::Format_Mono);
                image.setColor(0, qRgb(255, 255, 255));
                image.setColor(1, qRgb(0, 0, 0));
                image.fill(0);
                // Copied row by row because QImage pads its rows to 4 bytes while the job packs
                // them: a row of 37 bytes takes 40 in the image.
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < rowBytes; ++x)
                        image.scanLine(y)[x] = char(byteAt(i + 8 + qsizetype(y) * rowBytes + x));
                command(QStringLiteral("[raster %1x%2]").arg(rowBytes * 8).arg(rows));
                events.append(Raster{image, style.align});
                i += 8 + size;
            } else if (c == '(' && byteAt(i + 2) == 'k' && left >= 5) {
                // The length counts what follows it: body[1] is the function and its parameters
                // start at body[2].
                const int length = byteAt(i + 3) | (byteAt(i + 4) << 8);
                const QByteArray body = job.mid(i + 5, length);
                const char fn = body.size() >= 2 ? body[1] : 0;
                if (fn == 'C' && body.size() >= 3) qrModule = static_cast<unsigned char>(body[2]);
                // '0' to '3' pick L, M, Q, H; the mask keeps the index inside the four letters.
                if (fn == 'E' && body.size() >= 3) qrEcc = QString(QChar(u"LMQH"[(body[2] - '0') & 3]));
                if (fn == 'P') qrData = body.mid(3);
                if (fn == 'Q') {
                    const QString label = QStringLiteral("[QR %1 %2] ").arg(qrEcc).arg(qrModule) + QString::fromLatin1(qrData);
                    // Only the print function leaves events; the others just store values for it.
                    command(label);
                    events.append(Qr{label, qrModule});
                }
                i += 5 + length;
            } else {
                command(QStringLiteral("[GS %1]").arg(hex(c)));
                i += 2;
            }
        } else if (b == 0x10 && left >= 2 && byteAt(i + 1) == 0x14) {
            command(QStringLiteral("[DLE DC4 %1 %2 %3]").arg(byteAt(i + 2)).arg(byteAt(i + 3)).arg(byteAt(i + 4)));
            i += 5;
        } else if (b < 0x20 || b == 0x7F) {
            // An ESC, GS or DLE that is the last byte of the job ends up here as well.
            command(QStringLiteral("[%1]").arg(hex(b)));
            i += 1;
        } else {
            pending += char(b);
            i += 1;
        }
    }
    flush(false);
    return events;
}

}  // namespace

QString dumpJob(const QByteArray& job) {
    QString out;
    for (const Event& event : parse(job)) {
        if (const auto* text = std::get_if<Text>(&event)) out += text->text + u'\n';
        else if (const auto* command = std::get_if<Command>(&event)) out += command->label + u'\n';
    }
    return out;
}

// Works in two passes, since the height of the image must be known before it is created: events
// become blocks with a height and a drawing function, then the blocks are painted in order.
QImage drawJob(const QByteArray& job, int dots) {
    const QList<Event> events = parse(job);

    // Pieces of the line being set, drawn when it ends.
    QList<Text> line;
    QList<std::pair<int, std::function<void(QPainter&, int)>>> blocks;  // height, painter at y
    // The tallest run sets the height, and an empty line still takes 24 dots. Ten characters of
    // double width take 240 dots, so centred on 576 they start at 168.
    auto endLine = [&] {
        int height = cellHeight;
        int width = 0;
        for (const Text& piece : line) {
            height = std::max(height, cellHeight * piece.style.height);
            width += int(piece.text.size()) * cellWidth * piece.style.width;
        }
        // The first run decides the alignment of the whole line.
        const int align = line.isEmpty() ? 0 : line.first().style.align;
        const int start = align == 1 ? (dots - width) / 2 : align == 2 ? dots - width : 0;
        // The drawing function runs long after line is cleared, so it needs its own copy.
        const QList<Text> pieces = line;
        blocks.append({height, [pieces, start, height](QPainter& painter, int y) {
                           int x = start;
                           for (const Text& piece : pieces) {
                               QFont font(QStringLiteral("DejaVu Sans Mono"));
                               font.setPixelSize(20 * piece.style.height);
                               font.setBold(piece.style.bold);
                               font.setStretch(100 * piece.style.width * 2 / (1 + piece.style.height));
                               painter.setFont(font);
                               for (const QChar c : piece.text) {
                                   // One cell per character keeps the columns straight whatever
                                   // the advance of the font.
                                   painter.drawText(QRect(x, y, cellWidth * piece.style.width, height),
                                                    Qt::AlignCenter, QString(c));
                                   x += cellWidth * piece.style.width;
                               }
                           }
                       }});
        line.clear();
    };
    for (const Event& event : events) {
        if (const auto* text = std::get_if<Text>(&event)) {
            line.append(*text);
            if (text->endsLine) endLine();
        } else if (const auto* raster = std::get_if<Raster>(&event)) {
            const QImage image = raster->image;
            const int x = raster->align == 1 ? (dots - image.width()) / 2 : raster->align == 2 ? dots - image.width() : 0;
            blocks.append({image.height(), [image, x](QPainter& painter, int y) { painter.drawImage(x, y, image); }});
        } else if (const auto* qr = std::get_if<Qr>(&event)) {
            // The square is 29 modules wide whatever the data: module 6 gives 174 dots.
            const int side = 29 * qr->module;
            const QString label = qr->label;
            blocks.append({side, [label, side, dots](QPainter& painter, int y) {
                               const QRect box((dots - side) / 2, y, side, side);
                               painter.drawRect(box);
                               painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
                               painter.drawText(box.adjusted(4, 4, -4, -4), Qt::TextWrapAnywhere, label);
                           }});
        } else if (const auto* feed = std::get_if<Feed>(&event)) {
            blocks.append({feed->lines * cellHeight, [](QPainter&, int) {}});
        } else if (std::holds_alternative<Cut>(event)) {
            blocks.append({12, [dots](QPainter& painter, int y) {
                               painter.setPen(Qt::DashLine);
                               painter.drawLine(0, y + 6, dots, y + 6);
                               // All blocks share one painter, so the dashed pen would otherwise
                               // carry over to the next QR box.
                               painter.setPen(Qt::SolidLine);
                           }});
        }
    }
    // Text after the last line feed is drawn too.
    if (!line.isEmpty()) endLine();

    int height = 0;
    for (const auto& block : blocks) height += block.first;
    // At least one row, because an image of height 0 is null and cannot be painted on.
    QImage paper(dots, std::max(height, 1), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.setPen(Qt::black);
    int y = 0;
    for (const auto& block : blocks) {
        block.second(painter, y);
        y += block.first;
    }
    return paper;
}

}  // namespace quenla::tools
