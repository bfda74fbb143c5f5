#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <utility>

namespace quenla::channel {

// The binary value codec of the method channel. Values are QVariants:
//   null             invalid QVariant (or nullptr)
//   bool             bool
//   32-bit integer   int
//   64-bit integer   qlonglong (also uint and qulonglong up to the signed limit)
//   real             double (float is widened)
//   text             QString (UTF-8 on the wire)
//   byte list        QByteArray
//   typed lists      QList<qint32>, QList<qint64>, QList<double>, QList<float>
//   list             QVariantList (QStringList is written as a list)
//   map              QVariantMap when every key is a text, else GenericMap
// Numbers are little-endian; reals and typed lists are aligned to their element size, counted
// from the start of the message.

// A map with keys other than texts, in wire order.
struct GenericMap {
    QList<std::pair<QVariant, QVariant>> entries;
    bool operator==(const GenericMap& other) const;
};

// A value that cannot be written, or bytes that are not a well-formed message.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends one value. Throws CodecError for a type the codec has no form for.
void writeValue(QByteArray& out, const QVariant& value);
QByteArray encodeValue(const QVariant& value);
// Exactly one value, nothing after it. Throws CodecError.
QVariant decodeValue(const QByteArray& bytes);

struct MethodCall {
    QString method;
    QVariant arguments;
};

QByteArray encodeMethodCall(const MethodCall& call);
// Nothing when the bytes are not a method name (text) followed by one value.
std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes);

// The outcome of a call as its caller sees it.
struct MethodResult {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    QVariant value;  // success
    QString code;    // error
    QString message;
    QVariant details;

    static MethodResult success(QVariant value) { return {Kind::success, std::move(value), {}, {}, {}}; }
    static MethodResult error(QString code, QString message, QVariant details = {}) {
        return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResult notImplemented() { return {}; }
};

QByteArray encodeSuccessEnvelope(const QVariant& value);
QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details = {});
// An empty reply means nobody handles the method (notImplemented). Throws CodecError for a
// malformed envelope.
MethodResult decodeEnvelope(const QByteArray& bytes);

}  // namespace quenla::channel

Q_DECLARE_METATYPE(quenla::channel::GenericMap)
