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
// start keeps at most two bytes when none is in sight.
class SsiFrameReader {
public:
    // The objects these bytes complete, in stream order.
    QList<QJsonObject> add(QByteArrayView bytes);
    // Bytes kept for the next call (tests).
    qsizetype buffered() const { return _buffer.size() - _pos; }

private:
    qsizetype findStart() const;

    QByteArray _buffer;
    qsizetype _pos = 0;  // bytes before it are consumed
};

// An amount in currency units as whole kopecks ("12550" for 125.5), halves away from zero.
// Throws SsiArgumentError for a negative (or not finite) amount.
QString ssiAmount(double amount);
// Kopecks (text or number, white space around allowed) as currency units with two decimals:
// "12550" gives "125.50"; anything that is not an integer gives nothing.
std::optional<QString> ssiCurrencyAmount(const QJsonValue& value);

}  // namespace quenla
