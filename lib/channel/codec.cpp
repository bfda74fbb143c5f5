/*
 * Turns QVariants into tagged bytes and back, and builds the method calls and replies of the
 * channel from them. Writing goes through writeValue, which appends a type byte and then the
 * content, calling itself for the elements of lists and maps. Reading goes through a Reader, whose
 * position moves forward over one message and whose every step is checked against the bytes left.
 * Padding is counted from the start of the buffer on both sides, so a value has to be written
 * straight into its final message: encoded alone and pasted in at another offset, its padding
 * could be wrong.
 */
#include "channel/codec.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace quenla::channel {

namespace {

// These numbers are the type bytes on the wire, shared by writeValue and Reader::value; changing
// one makes messages from the other side unreadable.
enum Type : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kLargeInt = 5,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Deeper nesting is refused rather than followed (a hostile message could exhaust the stack).
constexpr int kMaxDepth = 64;

template <class T>
void putNumber(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Sizes below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size that follows.
// So 253 is the single byte 253, while 300 (0x012c) becomes 254, 0x2c, 0x01.
void putSize(QByteArray& out, qsizetype size) {
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        putNumber<quint16>(out, quint16(size));
    } else {
        out.append(char(255));
        putNumber<quint32>(out, quint32(size));
    }
}

void align(QByteArray& out, int alignment) {
    while (out.size() % alignment != 0) out.append('\0');
}

template <class T>
void putTypedList(QByteArray& out, quint8 type, const QList<T>& list) {
    out.append(char(type));
    putSize(out, list.size());
    // The padding comes after the size, just before the first element; typedList skips it at the
    // same place.
    align(out, sizeof(T));
    for (const T& element : list) putNumber<T>(out, element);
}

void writeMapEntries(QByteArray& out, const QList<std::pair<QVariant, QVariant>>& entries) {
    out.append(char(kMap));
    putSize(out, entries.size());
    for (const auto& [key, value] : entries) {
        writeValue(out, key);
        writeValue(out, value);
    }
}

// Keeps a reference to the message, not a copy, so the bytes must outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : _bytes(bytes) {}

    bool atEnd() const { return _pos == _bytes.size(); }

    quint8 byte() {
        need(1);
        return quint8(_bytes[_pos++]);
    }

    template <class T>
    T number() {
        need(sizeof(T));
        const T value = qFromLittleEndian<T>(_bytes.constData() + _pos);
        _pos += sizeof(T);
        return value;
    }

    qsizetype size() {
        const quint8 first = byte();
        if (first < 254) return first;
        if (first == 254) return number<quint16>();
        return number<quint32>();
    }

    void align(int alignment) {
        // The outer remainder turns a full step into none: with alignment 8, position 3 gives 5
        // bytes of padding and position 8 gives 0, not 8. The content of the padding is not looked
        // at.
        const qsizetype padding = (alignment - _pos % alignment) % alignment;
        need(padding);
        _pos += padding;
    }

    QByteArray take(qsizetype count) {
        need(count);
        const QByteArray part = _bytes.mid(_pos, count);
        _pos += count;
        return part;
    }

    template <class T>
    QList<T> typedList() {
        const qsizetype count = size();
        align(sizeof(T));
        // Checked before the reserve, so a short message cannot ask for a huge allocation.
        // Dividing the bytes left avoids an overflow in count times size: with 20 bytes left, 20 /
        // 8 allows 2 doubles and a count of 3 is refused.
        if (count > (_bytes.size() - _pos) / qsizetype(sizeof(T))) throw CodecError("typed list longer than the message");
        QList<T> list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i) list.append(number<T>());
        return list;
    }

    QVariant value(int depth) {
        // The outermost value has depth 0 and each list or map adds one, so a value inside 64
        // nested lists is still read and one inside 65 is refused.
        if (depth > kMaxDepth) throw CodecError("values nested too deeply");
        const quint8 type = byte();
        switch (type) {
        case kNull: return {};
        case kTrue: return true;
        case kFalse: return false;
        case kInt32: return QVariant(int(number<qint32>()));
        case kInt64: return QVariant(qlonglong(number<qint64>()));
        // A large integer arrives as text and stays a QString; writeValue has no case for this
        // type, so writing it again gives a plain text.
        case kLargeInt:
        case kString: return QString::fromUtf8(take(size()));
        case kFloat64:
            align(8);
            return QVariant(number<double>());
        case kUint8List: return take(size());
        case kInt32List: return QVariant::fromValue(typedList<qint32>());
        case kInt64List: return QVariant::fromValue(typedList<qint64>());
        case kFloat64List: return QVariant::fromValue(typedList<double>());
        case kFloat32List: return QVariant::fromValue(typedList<float>());
        case kList: {
            const qsizetype count = size();
            // Every element takes at least one byte.
            if (count > _bytes.size() - _pos) throw CodecError("list longer than the message");
            QVariantList list;
            list.reserve(count);
            for (qsizetype i = 0; i < count; ++i) list.append(value(depth + 1));
            return list;
        }
        case kMap: {
            const qsizetype count = size();
            // An entry is a key and a value of at least one byte each, hence half of the bytes
            // left.
            if (count > (_bytes.size() - _pos) / 2) throw CodecError("map longer than the message");
            GenericMap map;
            // Stays true for an empty map, which therefore becomes an empty QVariantMap.
            bool textKeys = true;
            for (qsizetype i = 0; i < count; ++i) {
                QVariant key = value(depth + 1);
                QVariant element = value(depth + 1);
                textKeys = textKeys && key.typeId() == QMetaType::QString;
                map.entries.append({std::move(key), std::move(element)});
            }
            if (!textKeys) return QVariant::fromValue(map);
            QVariantMap byText;
            // Here the wire order is lost, as QVariantMap sorts by key, and of equal keys the last
            // one wins. A GenericMap keeps both order and duplicates.
            for (const auto& [key, element] : map.entries) byText.insert(key.toString(), element);
            return byText;
        }
        default: throw CodecError("unknown value type " + std::to_string(type));
        }
    }

private:
    void need(qsizetype count) const {
        // Comparing with the bytes left, rather than adding count to the position, cannot
        // overflow; the position never passes the end.
        if (count < 0 || count > _bytes.size() - _pos) throw CodecError("message ends early");
    }

    const QByteArray& _bytes;
    qsizetype _pos = 0;
};

}  // namespace

// The order of entries counts: the same pairs in another order are not equal.
bool GenericMap::operator==(const GenericMap& other) const { return entries == other.entries; }

// When an element deep in a list or map has no wire form, the exception leaves the part already
// written in out, so the buffer must then be dropped.
void writeValue(QByteArray& out, const QVariant& value) {
    const int type = value.typeId();
    // Only an invalid QVariant or a nullptr is null on the wire. A QVariant holding a null QString
    // is valid and is written as an empty text.
    if (!value.isValid() || type == QMetaType::Nullptr) {
        out.append(char(kNull));
        return;
    }
    switch (type) {
    case QMetaType::Bool: out.append(char(value.toBool() ? kTrue : kFalse)); return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        out.append(char(kInt32));
        putNumber<qint32>(out, qint32(value.toInt()));
        return;
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
        // A uint takes 64 bits because its upper half, such as 4000000000, does not fit a signed
        // 32-bit number. It is read back as a qlonglong.
        out.append(char(kInt64));
        putNumber<qint64>(out, value.toLongLong());
        return;
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw CodecError("unsigned integer beyond the 64-bit signed range");
        out.append(char(kInt64));
        putNumber<qint64>(out, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        out.append(char(kFloat64));
        // Counted after the type byte: a double alone in a message has its type at 0, seven zero
        // bytes, and its number at 8 to 15.
        align(out, 8);
        putNumber<double>(out, value.toDouble());
        return;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        out.append(char(kString));
        // The size counts UTF-8 bytes, not characters: "é" is one QChar but has size 2.
        putSize(out, utf8.size());
        out.append(utf8);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        out.append(char(kUint8List));
        putSize(out, bytes.size());
        out.append(bytes);
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out.append(char(kList));
        putSize(out, list.size());
        for (const QVariant& element : list) writeValue(out, element);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(char(kMap));
        putSize(out, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeValue(out, it.key());
            writeValue(out, it.value());
        }
        return;
    }
    case QMetaType::QVariantHash: {
        // A hash has no fixed order, so equal hashes may give different bytes. It is read back as
        // a QVariantMap.
        const QVariantHash hash = value.toHash();
        out.append(char(kMap));
        putSize(out, hash.size());
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            writeValue(out, it.key());
            writeValue(out, it.value());
        }
        return;
    }
    default: break;
    }
    // The ids of these types are given at run time, so they cannot be case labels in the switch
    // above.
    if (type == QMetaType::fromType<QList<qint32>>().id()) return putTypedList(out, kInt32List, value.value<QList<qint32>>());
    if (type == QMetaType::fromType<QList<qint64>>().id()) return putTypedList(out, kInt64List, value.value<QList<qint64>>());
    if (type == QMetaType::fromType<QList<double>>().id()) return putTypedList(out, kFloat64List, value.value<QList<double>>());
    if (type == QMetaType::fromType<QList<float>>().id()) return putTypedList(out, kFloat32List, value.value<QList<float>>());
    if (type == QMetaType::fromType<GenericMap>().id()) return writeMapEntries(out, value.value<GenericMap>().entries);
    throw CodecError(std::string("no wire form for ") + value.typeName());
}

QByteArray encodeValue(const QVariant& value) {
    QByteArray out;
    writeValue(out, value);
    return out;
}

QVariant decodeValue(const QByteArray& bytes) {
    Reader reader(bytes);
    QVariant value = reader.value(0);
    if (!reader.atEnd()) throw CodecError("bytes after the value");
    return value;
}

QByteArray encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    writeValue(out, call.method);
    writeValue(out, call.arguments);
    return out;
}

std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes) {
    // Malformed bytes, an empty message included, give nullopt here, whereas decodeValue and
    // decodeEnvelope let the CodecError through.
    try {
        Reader reader(bytes);
        const QVariant method = reader.value(0);
        if (method.typeId() != QMetaType::QString) return std::nullopt;
        QVariant arguments = reader.value(0);
        if (!reader.atEnd()) return std::nullopt;
        return MethodCall{method.toString(), std::move(arguments)};
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

QByteArray encodeSuccessEnvelope(const QVariant& value) {
    // The leading 0 marks success and keeps the reply from being empty, which would mean
    // notImplemented: a null result is the two bytes 0, 0.
    QByteArray out(1, '\0');
    writeValue(out, value);
    return out;
}

QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details) {
    QByteArray out(1, '\1');
    writeValue(out, code);
    writeValue(out, message);
    writeValue(out, details);
    return out;
}

MethodResult decodeEnvelope(const QByteArray& bytes) {
    if (bytes.isEmpty()) return MethodResult::notImplemented();
    Reader reader(bytes);
    const quint8 kind = reader.byte();
    if (kind == 0) {
        QVariant value = reader.value(0);
        if (!reader.atEnd()) throw CodecError("bytes after the reply");
        return MethodResult::success(std::move(value));
    }
    if (kind != 1) throw CodecError("unknown reply kind");
    const QVariant code = reader.value(0);
    const QVariant message = reader.value(0);
    QVariant details = reader.value(0);
    // A stack trace may follow the details.
    if (!reader.atEnd()) {
        // The trace is read only to check its form and to reach the end of the message; it is not
        // part of the result.
        const QVariant trace = reader.value(0);
        if (trace.isValid() && trace.typeId() != QMetaType::QString) throw CodecError("stack trace is not a text");
    }
    if (!reader.atEnd()) throw CodecError("bytes after the reply");
    if (code.typeId() != QMetaType::QString) throw CodecError("error code is not a text");
    // A null message is allowed and becomes an empty QString, while the code has to be a text.
    if (message.isValid() && message.typeId() != QMetaType::QString) throw CodecError("error message is not a text");
    return MethodResult::error(code.toString(), message.toString(), std::move(details));
}

}  // namespace quenla::channel
