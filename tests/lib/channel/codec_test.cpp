/*
 * Checks the channel's binary message format both ways: values, method calls and reply envelopes
 * go through the encoders and back, and some are compared byte for byte. Failure shows differently
 * by entry point: decodeMethodCall() returns an empty result for bytes it can't read, while
 * decodeEnvelope() and encodeValue() throw CodecError. The later tests feed in truncated,
 * oversized, deeply nested and random input, where decoding has to end in one of those ways.
 */
#include "channel/codec.h"

#include <QDate>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

namespace quenla::channel {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(ChannelCodec, ValuesRoundTripWithTheirType) {
    // QVariantMap takes text keys only, so a map keyed by an int and by null needs GenericMap.
    GenericMap numbered;
    numbered.entries = {{QVariant(1), QVariant(QStringLiteral("one"))}, {QVariant(), QVariant(true)}};
    struct Row {
        const char* name;
        QVariant value;
    };
    // The lengths 254 and 70000 lie past the two points where the size prefix grows: 253 is the
    // last one-byte size and 65535 the last that fits in two bytes.
    const QList<Row> rows{
        {"null", QVariant()},
        {"true", true},
        {"false", false},
        {"int32", QVariant(int(-7))},
        {"int32 limit", QVariant(std::numeric_limits<int>::min())},
        {"int64", QVariant(qlonglong(1700000000123))},
        {"real", QVariant(2.5)},
        {"text with letters beyond ASCII", QVariant(QStringLiteral("Принтер ✅"))},
        {"empty text", QVariant(QString())},
        {"text of 254 bytes", QVariant(QString(254, u'x'))},
        {"text of 70000 bytes", QVariant(QString(70000, u'y'))},
        {"bytes", QVariant(QByteArray("\x1b\x40\x00\xff", 4))},
        {"int32 list", QVariant::fromValue(QList<qint32>{1, -2, 3})},
        {"int64 list", QVariant::fromValue(QList<qint64>{1, 1LL << 40})},
        {"real list", QVariant::fromValue(QList<double>{0.5, -1.25})},
        {"float list", QVariant::fromValue(QList<float>{0.5f})},
        {"list", QVariant(QVariantList{1, QStringLiteral("a"), QVariant(), QVariantList{true}})},
        {"map", QVariant(QVariantMap{{"macAddress", "AA:BB"}, {"bytes", QByteArray("xy")}, {"n", 3}})},
        {"map with other keys", QVariant::fromValue(numbered)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QVariant back = decodeValue(encodeValue(row.value));
        // QVariant's == converts between number types, so an int read back as a qlonglong would
        // still compare equal; the type id has to be checked separately.
        EXPECT_EQ(back.typeId(), row.value.isValid() ? row.value.typeId() : QMetaType::UnknownType);
        EXPECT_EQ(back, row.value);
    }
}

TEST(ChannelCodec, WireFormOfCallsAndReplies) {
    // Method name, then the arguments; sizes of one byte below 254.
    EXPECT_EQ(encodeMethodCall({QStringLiteral("setup"), {}}), hex("07057365747570" "00"));
    EXPECT_EQ(encodeMethodCall({QStringLiteral("connectBle"), QVariantMap{{"macAddress", "A"}}}),
              hex("070a636f6e6e656374426c65" "0d01" "070a6d616341646472657373" "070141"));
    // A real is aligned to 8 bytes from the start of the message.
    EXPECT_EQ(encodeSuccessEnvelope(1.0), hex("00" "06" "000000000000" "000000000000f03f"));
    // Marker, type and count take three bytes, so one zero pads the int32 data to offset 4.
    EXPECT_EQ(encodeSuccessEnvelope(QVariant::fromValue(QList<qint32>{1})), hex("00" "0901" "00" "01000000"));
    EXPECT_EQ(encodeValue(qlonglong(-2)), hex("04feffffffffffffff"));
    EXPECT_EQ(encodeErrorEnvelope(QStringLiteral("E"), QStringLiteral("m")), hex("01" "070145" "07016d" "00"));
    // Longer sizes: 254 and two bytes, 255 and four.
    EXPECT_EQ(encodeValue(QByteArray(300, 'a')).left(4), hex("08fe2c01"));
    // Sizes go low byte first: 70000 is 0x00011170 and becomes 70 11 01 00, just as 300, 0x012c,
    // becomes 2c 01.
    EXPECT_EQ(encodeValue(QByteArray(70000, 'a')).left(6), hex("08ff70110100"));
}

TEST(ChannelCodec, EnvelopesDecodeToTheirKind) {
    const MethodResult ok = decodeEnvelope(encodeSuccessEnvelope(true));
    EXPECT_EQ(ok.kind, MethodResult::Kind::success);
    EXPECT_EQ(ok.value, QVariant(true));

    const MethodResult failed = decodeEnvelope(encodeErrorEnvelope("INVALID_ARGS", "macAddress is required"));
    EXPECT_EQ(failed.kind, MethodResult::Kind::error);
    EXPECT_EQ(failed.code, QStringLiteral("INVALID_ARGS"));
    EXPECT_EQ(failed.message, QStringLiteral("macAddress is required"));
    EXPECT_FALSE(failed.details.isValid());

    // An error with a stack trace after the details.
    const MethodResult traced = decodeEnvelope(hex("01" "070145" "00" "00" "070174"));
    // Message and details are null here, and the extra text "t" after them must not be refused as
    // stray bytes.
    EXPECT_EQ(traced.code, QStringLiteral("E"));

    // An empty reply is not malformed: it is what a caller gets when nobody handles the channel.
    EXPECT_EQ(decodeEnvelope({}).kind, MethodResult::Kind::notImplemented);

    const auto call = decodeMethodCall(encodeMethodCall({QStringLiteral("printRawBle"), QVariantMap{{"bytes", QByteArray("x")}}}));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, QStringLiteral("printRawBle"));
    EXPECT_EQ(call->arguments.toMap().value("bytes"), QVariant(QByteArray("x")));
}

TEST(ChannelCodec, ValuesWithoutAWireFormAreRefused) {
    EXPECT_THROW(encodeValue(QVariant(QDate(2024, 1, 1))), CodecError);
    EXPECT_THROW(encodeValue(QVariant(std::numeric_limits<qulonglong>::max())), CodecError);
}

TEST(ChannelCodec, MalformedMessagesAreRefusedWithoutCrashing) {
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The declared sizes far exceed the bytes that follow, for example 0x7fffffff for a text with
    // one byte left, so they must be compared with the remaining length before memory is reserved.
    // The short real has its type byte at offset 3: four bytes of padding follow, then just three
    // of its eight.
    const QList<Row> rows{
        {"empty", {}},
        {"no method name", hex("0305000000" "00")},
        {"unknown type", hex("0701" "41" "63")},
        {"text longer than the message", hex("07ff" "ffffff7f" "41")},
        {"list longer than the message", hex("070141" "0cff" "ffffff7f")},
        {"map longer than the message", hex("070141" "0dff" "ffffff0f" "00")},
        {"typed list longer than the message", hex("070141" "0aff" "ffffff1f")},
        {"real cut short", hex("070141" "06" "0000000000" "0000")},
        {"bytes after the arguments", hex("070141" "00" "00")},
        {"arguments missing", hex("070141")},
        {"size cut short", hex("070141" "08fe01")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(decodeMethodCall(row.bytes));
    }
    EXPECT_THROW(decodeEnvelope(hex("02")), CodecError);
    EXPECT_THROW(decodeEnvelope(hex("00" "07ff")), CodecError);
    EXPECT_THROW(decodeEnvelope(hex("01" "0301000000" "00" "00")), CodecError);

    // Deep nesting is refused rather than followed.
    QByteArray deep = hex("070141");
    // Each 0c01 is a list of one element and the final 00 fills the innermost, so the message is
    // well formed and its depth is the sole ground for refusal. A decoder recursing 100000 levels
    // could exhaust the stack.
    for (int i = 0; i < 100000; ++i) deep += hex("0c01");
    deep += hex("00");
    EXPECT_FALSE(decodeMethodCall(deep));
}

TEST(ChannelCodec, EveryCutAndRandomBytesDecodeOrFailCleanly) {
    const QByteArray whole = encodeMethodCall(
        {QStringLiteral("printRawBle"),
         QVariantMap{{"macAddress", "00:11:22:33:44:55"}, {"bytes", QByteArray(300, 'z')}, {"n", 2.5},
                     {"list", QVariantList{1, qlonglong(2), QVariant::fromValue(QList<double>{1.0})}}}});
    ASSERT_TRUE(decodeMethodCall(whole));
    for (qsizetype cut = 0; cut < whole.size(); ++cut) EXPECT_FALSE(decodeMethodCall(whole.left(cut))) << cut;

    // The fixed seed gives the same noise in each run, so a failure can be repeated. Lengths run
    // from 1 to 63, as the upper bound is excluded.
    QRandomGenerator random(38);
    for (int i = 0; i < 5000; ++i) {
        QByteArray noise(random.bounded(1, 64), Qt::Uninitialized);
        for (char& c : noise) c = char(random.bounded(256));
        // Only that it returns: a value or nothing.
        (void)decodeMethodCall(noise);
        // Just CodecError is caught; another exception type would escape and fail the test.
        try {
            (void)decodeEnvelope(noise);
        } catch (const CodecError&) {
        }
    }
}

}  // namespace
}  // namespace quenla::channel
