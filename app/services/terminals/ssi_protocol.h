#pragma once

#include "core/utils/ordered_json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

// The SSI terminal's frame: 02 66 01, the payload length (two bytes, big-endian), the UTF-8
// JSON payload and the XOR of the payload bytes.
namespace quenla {

// A frame or an amount that cannot be made; the text is what callers show.
class SsiArgumentError : public std::invalid_argument {
public:
    explicit SsiArgumentError(const QString& text) : std::invalid_argument(text.toStdString()), _text(text) {}
    const QString& text() const { return _text; }

private:
    QString _text;
};

inline constexpr qsizetype kSsiMaxPayload = 65535;

// The XOR of all the bytes, from 0.
int ssiLrc(QByteArrayView bytes);

// One frame of the message, written as compact JSON with its keys in the given order.
// Throws SsiArgumentError when the payload is longer than 65535 bytes.
QByteArray ssiFrame(const OrderedJson& message);

// Reassembles frames from the received byte stream. Garbage, frames with a wrong check byte
// and payloads that are not a UTF-8 JSON object are dropped without a trace; the search for a
// start keeps at most two bytes when none is in sight. A rejected frame is searched again from
// its second byte, yet every byte is looked at a bounded number of times: the check byte is
// compared with running XORs kept beside the buffer, so a peer sending start markers that claim
// 64 KB each costs no more than the bytes it sends. Frames nobody asked for are consumed whole
// and never decoded.
class SsiFrameReader {
public:
    // The objects these bytes complete, in stream order; with `decode` false the frames they
    // complete are skipped without reading their payloads, and nothing is given.
    QList<QJsonObject> add(QByteArrayView bytes, bool decode = true);
    // Bytes kept for the next call (tests).
    qsizetype buffered() const { return _buffer.size() - _pos; }
    // Bytes looked at since it was made: searched, summed, checked or decoded (tests and benchmarks).
    qint64 examined() const { return _examined; }
    // Bytes received since it was made.
    qint64 received() const { return _received; }
    // Payload bytes decoded as JSON since it was made (tests).
    qint64 parsed() const { return _parsed; }

private:
    qsizetype findStart();
    // The XOR of the buffer's bytes from `from` up to `to`.
    quint8 xorOf(qsizetype from, qsizetype to) const { return _runningXor[size_t(to)] ^ _runningXor[size_t(from)]; }

    QByteArray _buffer;
    // Entry i is the XOR of the buffer's first i bytes; one more entry than the buffer has bytes.
    std::vector<quint8> _runningXor{0};
    qsizetype _pos = 0;  // bytes before it are consumed
    qint64 _examined = 0;
    qint64 _received = 0;
    qint64 _parsed = 0;
};

// An amount in currency units as whole kopecks ("12550" for 125.5), halves away from zero.
// Throws SsiArgumentError for a negative (or not finite) amount.
QString ssiAmount(double amount);
// Kopecks (text or number, white space around allowed) as currency units with two decimals:
// "12550" gives "125.50"; anything that is not an integer gives nothing.
std::optional<QString> ssiCurrencyAmount(const QJsonValue& value);

}  // namespace quenla
