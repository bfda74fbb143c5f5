/*
 * Builds and parses SSI frames and converts amounts to and from kopecks. Outgoing messages go
 * through ssiFrame, which closes the frame with ssiLrc of the payload. Incoming bytes go to
 * SsiFrameReader::add in pieces of any size: it appends them to _buffer, has findStart look for
 * the marker from _pos, and gives out the objects of completed frames. An incomplete frame stays
 * in the buffer, so a reader must be fed one stream, in order.
 */
#include "services/terminals/ssi_protocol.h"

#include "core/utils/strict_utf8.h"
#include "data/models/json_fields.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace quenla {

namespace {

constexpr char kStart[] = {0x02, 0x66, 0x01};

}  // namespace

int ssiLrc(QByteArrayView bytes) {
    quint8 lrc = 0;
    for (const char byte : bytes) lrc ^= quint8(byte);
    return lrc;
}

QByteArray ssiFrame(const OrderedJson& message) {
    const QByteArray payload = message.toCompactJson();
    const qsizetype n = payload.size();
    if (n > kSsiMaxPayload) throw SsiArgumentError(QStringLiteral("SSI: данные кадра длиннее 64 КБ (%1)").arg(n));
    QByteArray frame;
    frame.reserve(n + 6);
    frame.append(kStart, 3);
    // The high byte goes first: 300 bytes are written as 01 2C, which add reads back as 1 * 256 +
    // 44.
    frame.append(char((n >> 8) & 0xFF));
    frame.append(char(n & 0xFF));
    frame.append(payload);
    frame.append(char(ssiLrc(payload)));
    return frame;
}

qsizetype SsiFrameReader::findStart() {
    const qsizetype found = _buffer.indexOf(QByteArrayView(kStart, 3), _pos);
    _examined += (found >= 0 ? found + 3 : _buffer.size()) - _pos;
    if (found >= 0) return found;
    const qsizetype size = _buffer.size();
    // A marker may be split between two reads, so a trailing 02, or 02 66, counts as a start and
    // is kept for the next call.
    if (size - _pos >= 1 && _buffer[size - 1] == 0x02) return size - 1;
    if (size - _pos >= 2 && _buffer[size - 2] == 0x02 && _buffer[size - 1] == 0x66) return size - 2;
    return -1;
}

QList<QJsonObject> SsiFrameReader::add(QByteArrayView bytes, bool decode) {
    // Consumed bytes are dropped once they are the larger part, so every byte is copied a
    // bounded number of times. A XOR of a range does not depend on the bytes before it, so
    // the running XORs lose their first entries along with the bytes.
    if (_pos > 0 && _pos >= _buffer.size() / 2) {
        _buffer.remove(0, _pos);
        _runningXor.erase(_runningXor.begin(), _runningXor.begin() + _pos);
        _pos = 0;
    }
    _buffer.append(bytes);
    const size_t known = _runningXor.size();
    _runningXor.resize(known + size_t(bytes.size()));
    quint8* next = _runningXor.data() + known;
    // The vector keeps at least one entry, even after the erase, so the new entries can continue
    // from the last XOR.
    quint8 running = next[-1];
    for (const char byte : bytes) *next++ = running ^= quint8(byte);
    _examined += bytes.size();
    _received += bytes.size();
    QList<QJsonObject> out;
    for (;;) {
        const qsizetype start = findStart();
        if (start < 0) {
            if (_buffer.size() - _pos > 2) _pos = _buffer.size() - 2;
            return out;
        }
        _pos = start;
        const qsizetype available = _buffer.size() - _pos;
        if (available < 5) return out;
        const qsizetype n = qsizetype(quint8(_buffer[_pos + 3])) * 256 + quint8(_buffer[_pos + 4]);
        // Marker 3, length 2 and check byte 1 make n + 6; until all of it is here, _pos stays on
        // the start and the next call tries again.
        if (available < n + 6) return out;
        _examined += 1;
        if (xorOf(_pos + 5, _pos + 5 + n) != quint8(_buffer[_pos + 5 + n])) {
            _pos += 1;  // the search resumes inside the rejected frame
            continue;
        }
        const QByteArrayView payload(_buffer.constData() + _pos + 5, n);
        // Moving _pos leaves the bytes in place, so the payload view stays valid for the decoding
        // below.
        _pos += n + 6;
        if (!decode) continue;
        _examined += n;
        if (!strictUtf8(payload)) continue;
        _parsed += n;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) out.append(document.object());
    }
}

QString ssiAmount(double amount) {
    if (!std::isfinite(amount)) throw SsiArgumentError(QStringLiteral("SSI: неверная сумма"));
    const double kopecks = std::round(amount * 100.0);
    if (kopecks < 0) throw SsiArgumentError(QStringLiteral("SSI: отрицательная сумма"));
    // Below 2^53, about 9.007e15, a double holds whole numbers exactly, so the cast to qint64
    // loses nothing.
    if (kopecks > 9.0e15) throw SsiArgumentError(QStringLiteral("SSI: неверная сумма"));
    return QString::number(qint64(kopecks));
}

std::optional<QString> ssiCurrencyAmount(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = json::textForm(value).trimmed();
    if (!kInteger.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 kopecks = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    // Negating as unsigned also covers the lowest qint64, which has no positive counterpart. For
    // -5 the magnitude is 5, which splits into 0 and 05 and gives "-0.05".
    const quint64 magnitude = kopecks < 0 ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    return (kopecks < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace quenla
