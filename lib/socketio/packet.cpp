/*
 * Translates Engine.IO frames and the Socket.IO packets inside them between text and structs. A
 * frame is a type digit followed by its data; a packet adds an optional attachment count,
 * namespace, ack id and JSON payload, in that order. Decoders return an error text instead of
 * throwing. Packet::decode() walks the text once with a single index and leaves the rules for each
 * type to validate(), which encode() does not call.
 */
#include "socketio/packet.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quenla::socketio {

namespace {

// Ack ids and attachment counts longer than this are refused rather than overflowed.
constexpr int kMaxDigits = 15;

// Any JSON value, including a bare text or number, or nothing when the text is not one value.
std::optional<QJsonValue> parseJsonValue(const QString& text) {
    QJsonParseError error;
    // The brackets let a bare value parse as a document. They also expose wrong input by the
    // array's size: "1,2" gives two items and an empty text gives none, and both are refused.
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

QString writeJsonValue(const QJsonValue& value) {
    // Compact output has no spaces around the brackets, so cutting one character from each end
    // leaves exactly the value.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// ASCII only; QChar's own digit test also accepts digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Returns an empty text for a valid packet, otherwise the reason it is refused.
QString validate(const Packet& packet) {
    const auto& data = packet.data;
    switch (packet.type) {
    case Packet::Type::Connect:
        if (data && !data->isObject()) return QStringLiteral("connect payload is not an object");
        return {};
    case Packet::Type::Disconnect:
        if (data) return QStringLiteral("disconnect carries a payload");
        return {};
    case Packet::Type::ConnectError:
        if (!data || !(data->isObject() || data->isString()))
            return QStringLiteral("connect error payload is not an object");
        return {};
    case Packet::Type::Event:
    case Packet::Type::BinaryEvent: {
        // The check for an empty array must come before the name is taken from position 0.
        if (!data || !data->isArray() || data->toArray().isEmpty())
            return QStringLiteral("event payload is not a non-empty array");
        const QJsonValue name = data->toArray().at(0);
        if (!name.isString()) return QStringLiteral("event name is not a text");
        if (isReservedEventName(name.toString())) return QStringLiteral("event name is reserved");
        return {};
    }
    case Packet::Type::Ack:
    case Packet::Type::BinaryAck:
        // Unlike an event, an ack may carry an empty array.
        if (!data || !data->isArray()) return QStringLiteral("ack payload is not an array");
        if (!packet.id) return QStringLiteral("ack without an id");
        return {};
    }
    return QStringLiteral("unknown packet type");
}

}  // namespace

QString EnginePacket::encode() const { return QString::number(static_cast<int>(type)) + data; }

std::expected<EnginePacket, QString> EnginePacket::decode(const QString& frame) {
    if (frame.isEmpty()) return std::unexpected(QStringLiteral("empty frame"));
    const QChar first = frame.at(0);
    if (first < u'0' || first > u'6') return std::unexpected(QStringLiteral("unknown engine packet type"));
    // The data may be empty, as in a bare ping "2".
    return EnginePacket{static_cast<Type>(first.unicode() - u'0'), frame.mid(1)};
}

std::expected<Handshake, QString> Handshake::decode(const QString& data) {
    const std::optional<QJsonValue> value = parseJsonValue(data);
    if (!value || !value->isObject()) return std::unexpected(QStringLiteral("handshake is not an object"));
    const QJsonObject object = value->toObject();
    Handshake handshake;
    handshake.sid = object.value(QStringLiteral("sid")).toString();
    // A sid that is missing or not a text reads as empty and is refused here as well.
    if (handshake.sid.isEmpty()) return std::unexpected(QStringLiteral("handshake without sid"));
    // Up to a day each: a larger figure is a broken server, and the sum must fit a timer.
    constexpr double kMaxMs = 24.0 * 3600 * 1000;
    const auto readMs = [&](const QString& key) -> int {
        const QJsonValue v = object.value(key);
        if (!v.isDouble()) return 0;
        const double ms = v.toDouble();
        // Zero stands for missing or invalid. The negated comparison also catches NaN, and
        // fractions are refused. Two figures at the limit add up to 172,800,000, well within an
        // int.
        if (!(ms > 0) || ms > kMaxMs || ms != std::floor(ms)) return 0;
        return static_cast<int>(ms);
    };
    handshake.pingIntervalMs = readMs(QStringLiteral("pingInterval"));
    handshake.pingTimeoutMs = readMs(QStringLiteral("pingTimeout"));
    if (handshake.pingIntervalMs == 0 || handshake.pingTimeoutMs == 0)
        return std::unexpected(QStringLiteral("handshake without valid ping times"));
    // Optional: a missing figure or one that is no number becomes 0.
    handshake.maxPayload = static_cast<qint64>(object.value(QStringLiteral("maxPayload")).toDouble());
    return handshake;
}

// An event for "/chat" with id 7 and payload ["hi"] becomes 2/chat,7["hi"]. The default namespace
// is left out, while a binary type carries its count even when it is 0.
QString Packet::encode() const {
    QString text = QString::number(static_cast<int>(type));
    if (type == Type::BinaryEvent || type == Type::BinaryAck) text += QString::number(attachments) + u'-';
    if (!nsp.isEmpty() && nsp != u"/") text += nsp + u',';
    if (id) text += QString::number(*id);
    if (data) text += writeJsonValue(*data);
    return text;
}

std::expected<Packet, QString> Packet::decode(const QString& text) {
    if (text.isEmpty()) return std::unexpected(QStringLiteral("empty packet"));
    const QChar first = text.at(0);
    if (first < u'0' || first > u'6') return std::unexpected(QStringLiteral("unknown packet type"));
    Packet packet;
    packet.type = static_cast<Type>(first.unicode() - u'0');
    qsizetype i = 1;
    const qsizetype n = text.size();

    if (packet.type == Type::BinaryEvent || packet.type == Type::BinaryAck) {
        const qsizetype start = i;
        while (i < n && isDigit(text.at(i))) ++i;
        // Needs at least one digit, at most 15, and a dash right after them: "51-" has the count
        // 1, while "5-" and "51" are refused.
        if (i == start || i >= n || text.at(i) != u'-' || i - start > kMaxDigits)
            return std::unexpected(QStringLiteral("bad attachment count"));
        bool ok = false;
        const qint64 count = text.mid(start, i - start).toLongLong(&ok);
        // A separate ceiling on the count, which also keeps the cast to int in range.
        if (!ok || count > 1000) return std::unexpected(QStringLiteral("bad attachment count"));
        packet.attachments = static_cast<int>(count);
        ++i;
    }

    if (i < n && text.at(i) == u'/') {
        const qsizetype comma = text.indexOf(u',', i);
        // Without a comma the rest of the text is the namespace: "0/chat" leaves no id and no
        // payload.
        const qsizetype end = comma < 0 ? n : comma;
        packet.nsp = text.mid(i, end - i);
        i = comma < 0 ? n : comma + 1;
    }

    if (i < n && isDigit(text.at(i))) {
        const qsizetype start = i;
        while (i < n && isDigit(text.at(i))) ++i;
        // Fifteen digits fit 64 bits, so the conversion below cannot overflow.
        if (i - start > kMaxDigits) return std::unexpected(QStringLiteral("ack id too long"));
        packet.id = text.mid(start, i - start).toLongLong();
    }

    // The whole rest must be one JSON value. With nothing left, the payload stays unset and
    // validate() decides whether the type allows that.
    if (i < n) {
        packet.data = parseJsonValue(text.mid(i));
        if (!packet.data) return std::unexpected(QStringLiteral("invalid JSON payload"));
    }

    if (const QString problem = validate(packet); !problem.isEmpty()) return std::unexpected(problem);
    return packet;
}

// The comparison is exact and case-sensitive, so "Connect" is not reserved.
bool isReservedEventName(const QString& name) {
    static const QStringList reserved{QStringLiteral("connect"),       QStringLiteral("connect_error"),
                                      QStringLiteral("disconnect"),    QStringLiteral("disconnecting"),
                                      QStringLiteral("newListener"),   QStringLiteral("removeListener")};
    return reserved.contains(name);
}

}  // namespace quenla::socketio
