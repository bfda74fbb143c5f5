#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <optional>

namespace quenla::socketio {

// Engine.IO v4 packet over WebSocket: one text frame, the type digit then the data.
struct EnginePacket {
    enum class Type { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };
    Type type = Type::Noop;
    QString data;

    bool operator==(const EnginePacket&) const = default;
    QString encode() const;
    static std::expected<EnginePacket, QString> decode(const QString& frame);
};

// The server's handshake, carried by the Engine.IO open packet.
struct Handshake {
    QString sid;
    int pingIntervalMs = 0;
    int pingTimeoutMs = 0;
    qint64 maxPayload = 0;

    static std::expected<Handshake, QString> decode(const QString& data);
};

// Socket.IO v5 packet: <type>[<attachments>-][<namespace>,][<ack id>][<JSON payload>].
struct Packet {
    enum class Type { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6 };
    Type type = Type::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    // Absent for a packet without payload (a plain connect or a disconnect).
    std::optional<QJsonValue> data;
    int attachments = 0;

    bool operator==(const Packet&) const = default;
    QString encode() const;
    // Checks the shape each type requires; the error text says what was wrong.
    static std::expected<Packet, QString> decode(const QString& text);
};

// Event names that belong to the protocol and are never sent or received as events.
bool isReservedEventName(const QString& name);

}  // namespace quenla::socketio
