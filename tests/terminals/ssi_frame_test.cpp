/*
 * Pins down the SSI wire format from JSON text to framed bytes and back. The first tests cover the
 * pieces a frame relies on, namely JSON with a fixed key order and strict UTF-8 decoding. The
 * framing tests then check exact bytes and the size limit, and the reader tests feed streams in
 * awkward pieces, with damage and in floods, to see that whole objects come out once and in order.
 * The last test covers conversion between amounts and kopecks.
 */
#include "services/terminals/ssi_protocol.h"

#include "core/utils/ordered_json.h"
#include "core/utils/strict_utf8.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// fromHex skips characters that are not hex digits, so byte strings may be grouped with spaces.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// A frame put together by hand, independent of ssiFrame.
QByteArray frame(const QByteArray& payload, std::optional<quint8> check = std::nullopt) {
    // The check byte is the XOR of the payload alone, without marker or length: for {} it is 7B ^
    // 7D = 06. Passing check forces another value, to build a damaged frame.
    quint8 lrc = 0;
    for (char c : payload) lrc ^= quint8(c);
    QByteArray out = hex("026601");
    // The length is two bytes, high byte first, and counts only the payload: 14 bytes give 00 0E.
    out.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF)).append(payload);
    out.append(char(check.value_or(lrc)));
    return out;
}

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// QJsonObject sorts its keys, so a message whose byte order matters needs this type; "zeta" before
// "amount" would expose any sorting.
TEST(OrderedJsonTest, WritesCompactJsonInTheGivenOrder) {
    const OrderedJson message = OrderedJson::object(
        {{"method", "Purchase"},
         {"params", OrderedJson::object({{"zeta", 1}, {"amount", "12550"}, {"flag", true}, {"none", OrderedJson()},
                                         {"list", OrderedJson::array({1.5, "a\"b", OrderedJson::object()})}})}});
    EXPECT_EQ(message.toCompactJson(),
              R"({"method":"Purchase","params":{"zeta":1,"amount":"12550","flag":true,"none":null,"list":[1.5,"a\"b",{}]}})");
    EXPECT_EQ(OrderedJson::object({{"ü", "€"}}).toCompactJson(), QByteArray("{\"ü\":\"€\"}"));
    EXPECT_EQ(message.value("method"), "Purchase");
    OrderedJson replaced = OrderedJson::object({{"a", 1}, {"b", 2}});
    // Replacing a value keeps the key's place; moving "a" to the end would change the bytes sent.
    replaced.insert("a", 3);
    EXPECT_EQ(replaced.toCompactJson(), R"({"a":3,"b":2})");
}

TEST(StrictUtf8Test, RefusesMalformedSequences) {
    EXPECT_EQ(strictUtf8("caf\xc3\xa9"), QStringLiteral("café"));
    // Empty input is valid and gives an empty string, not the missing value that marks malformed
    // bytes.
    EXPECT_EQ(strictUtf8(""), QString());
    // Covers a byte that never occurs in UTF-8, a cut sequence, a missing continuation byte, an
    // overlong form, a surrogate and a five-byte form.
    for (const char* bad : {"\xff", "\xc3", "a\xc3(", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"}) {
        SCOPED_TRACE(QByteArray(bad).toHex().toStdString());
        EXPECT_FALSE(strictUtf8(bad));
    }
}

TEST(SsiFrameTest, EmptyObjectAndSizeLimit) {
    EXPECT_EQ(ssiFrame(OrderedJson::object()), hex("0266010002 7B7D 06").replace(' ', ""));
    EXPECT_EQ(ssiFrame(OrderedJson::object()).toHex(), "02660100027b7d06");

    // {"a":"..."} is 8 bytes around the text.
    const OrderedJson largest = OrderedJson::object({{"a", QString(65535 - 8, 'x')}});
    const QByteArray framed = ssiFrame(largest);
    // The 6 extra bytes are three of marker, two of length and one check byte. 65535 is the most
    // that two length bytes can hold.
    EXPECT_EQ(framed.size(), 65535 + 6);
    EXPECT_EQ(framed.mid(3, 2).toHex(), "ffff");
    EXPECT_EQ(framed, frame(largest.toCompactJson()));

    // One byte more would wrap the length to 0000, so it has to be refused before framing.
    const OrderedJson tooLarge = OrderedJson::object({{"a", QString(65536 - 8, 'x')}});
    try {
        ssiFrame(tooLarge);
        FAIL() << "framed 65536 bytes";
    } catch (const SsiArgumentError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("SSI: данные кадра длиннее 64 КБ (65536)"));
    }
    EXPECT_EQ(ssiLrc(hex("7B7D")), 0x06);
    EXPECT_EQ(ssiLrc(""), 0);
}

TEST(SsiFrameReaderTest, ReassemblyTable) {
    const QByteArray a = frame(R"({"method":"A"})");
    const QByteArray b = frame(R"({"method":"B"})");
    const QByteArray arrayFrame = frame("[1,2]");
    const QByteArray notUtf8 = frame("{\"m\":\"\xff\"}");
    // The true check byte of this payload is 7B, so 00 is certain to be wrong.
    const QByteArray badCheck = frame(R"({"method":"X"})", 0x00);
    struct Row {
        const char* name;
        QList<QByteArray> reads;
        QList<int> yieldsPerRead;  // objects completed by each read
        QStringList methods;
    };
    // After a rejected frame the search resumes inside it, not behind it: in the last row the
    // outer frame fails its check, yet A, carried whole in its payload, is still delivered. In
    // "garbage before", the stray 02 66 is followed by 02 instead of 01 and must not swallow the
    // real start.
    const Row rows[] = {
        {"split inside the length", {a.left(4), a.mid(4)}, {0, 1}, {"A"}},
        {"split after the header", {a.left(3), a.mid(3)}, {0, 1}, {"A"}},
        {"split before the check byte", {a.chopped(1), a.right(1)}, {0, 1}, {"A"}},
        {"two in one read", {a + b}, {2}, {"A", "B"}},
        {"garbage before", {hex("0000FF0266") + a}, {1}, {"A"}},
        {"bad check byte, then a good frame", {badCheck + b}, {1}, {"B"}},
        {"array payload is dropped", {arrayFrame + a}, {1}, {"A"}},
        {"payload not UTF-8 is dropped", {notUtf8 + b}, {1}, {"B"}},
        {"trailing 02 kept", {hex("AAAA02"), a.mid(1)}, {0, 1}, {"A"}},
        {"trailing 02 66 kept", {hex("AAAA0266"), a.mid(2)}, {0, 1}, {"A"}},
        {"frame start inside a rejected frame", {frame(a, 0x00) + b}, {2}, {"A", "B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SsiFrameReader frameReader;
        QStringList methods;
        for (qsizetype i = 0; i < row.reads.size(); ++i) {
            const auto objects = frameReader.add(row.reads[i]);
            // Counting per read catches an object handed out too early or held back until a later
            // read, which the final list alone would miss.
            EXPECT_EQ(objects.size(), row.yieldsPerRead[i]) << "read " << i;
            for (const auto& o : objects) methods << o.value("method").toString();
        }
        EXPECT_EQ(methods, row.methods);
    }
}

TEST(SsiFrameReaderTest, EverySplitPointAndByteByByte) {
    // The é takes two bytes, so one of the cuts falls inside a character; decoding has to wait for
    // the whole payload. Cuts at 0 and at the end add an empty read.
    const QByteArray stream = hex("55") + frame(R"({"method":"A","params":{"x":"é"}})") + frame("{}");
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        SsiFrameReader frameReader;
        auto objects = frameReader.add(stream.left(cut));
        objects += frameReader.add(stream.mid(cut));
        ASSERT_EQ(objects.size(), 2);
        EXPECT_EQ(objects[0], obj(R"({"method":"A","params":{"x":"é"}})"));
        EXPECT_EQ(objects[1], QJsonObject{});
    }
    SsiFrameReader frameReader;
    QList<QJsonObject> objects;
    for (char byte : stream) objects += frameReader.add(QByteArrayView(&byte, 1));
    EXPECT_EQ(objects.size(), 2);
    // Nothing may linger after the last complete frame, neither the leading junk byte nor the
    // consumed frames.
    EXPECT_EQ(frameReader.buffered(), 0);
}

// The start marker is three bytes long, so the last two received may be the beginning of one split
// across reads. Anything older can be dropped.
TEST(SsiFrameReaderTest, KeepsAtMostTwoBytesWithoutAStart) {
    SsiFrameReader frameReader;
    EXPECT_TRUE(frameReader.add(QByteArray(1000, 'x')).isEmpty());
    EXPECT_EQ(frameReader.buffered(), 2);
    SsiFrameReader one;
    one.add(hex("AA"));
    EXPECT_EQ(one.buffered(), 1);
}

// What a hostile peer may send: every byte is looked at a bounded number of times, at most one
// frame's worth is kept, and a good frame after the flood is still found.
TEST(SsiFrameReaderTest, HostileStreamsCostWorkInProportionToTheirBytes) {
    constexpr qsizetype kMegabyte = 1 << 20;
    // Start markers 5 bytes apart, each claiming a 64 KB payload: every one is a candidate.
    QByteArray markers;
    while (markers.size() < kMegabyte) markers += hex("026601FFFF");
    // Markers with lengths of every size among noise, as a scrambled peer sends them.
    QByteArray noise;
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run, so a failure
    // can be repeated.
    quint32 seed = 12345;
    while (noise.size() < 2 * kMegabyte) {
        seed = seed * 1103515245u + 12345u;
        noise += hex("026601");
        noise.append(char(seed >> 24)).append(char(seed >> 16));
        // Adds 0 to 96 filler bytes, usually far fewer than the length just claimed, so claims
        // overlap the markers that follow.
        for (int i = 0; i < int((seed >> 8) % 97); ++i) {
            seed = seed * 1103515245u + 12345u;
            noise.append(char(seed >> 16));
        }
    }
    QByteArray goodFrames;
    while (goodFrames.size() < kMegabyte) goodFrames += frame(R"({"method":"Status","params":{"n":1}})");
    const qsizetype goodCount = goodFrames.size() / frame(R"({"method":"Status","params":{"n":1}})").size();
    // After a flood, a frame's length of plain bytes lets every claim made inside it fail.
    const QByteArray settle(kSsiMaxPayload + 6, 'x');
    const QByteArray last = frame(R"({"method":"Purchase"})");

    struct Row {
        const char* name;
        QByteArray stream;
        qsizetype readSize;
        qsizetype objects;  // before the last frame
    };
    const Row rows[] = {
        {"1 MB of start markers in one read", markers, markers.size(), 0},
        {"1 MB of start markers in 4 KB reads", markers, 4096, 0},
        {"2 MB of scrambled frames in 64 KB reads", noise, 65536, -1},
        {"1 MB of good frames in 1 KB reads", goodFrames, 1024, goodCount},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SsiFrameReader frameReader;
        const QByteArray stream = row.stream + settle;
        qsizetype objects = 0;
        qsizetype mostKept = 0;
        for (qsizetype at = 0; at < stream.size(); at += row.readSize) {
            // The last read is usually shorter, and sliced() must not be asked for bytes past the
            // end.
            objects += frameReader.add(QByteArrayView(stream).sliced(at, std::min(row.readSize, stream.size() - at))).size();
            // Sampled after add() returns, so it measures what is kept between reads, not what one
            // large read needs while it is processed.
            mostKept = std::max(mostKept, frameReader.buffered());
        }
        // -1 skips the count for the noise, where a valid frame could turn up by chance.
        if (row.objects >= 0) {
            EXPECT_EQ(objects, row.objects);
        }
        // Checking the full claimed payload at every marker would cost about 209,716 × 65,535,
        // nearly 14 billion bytes, in the marker rows. The limit there is about 4.5 million.
        EXPECT_LE(frameReader.examined(), 4 * stream.size())
            << frameReader.examined() << " bytes looked at for " << stream.size() << " received";
        EXPECT_LE(mostKept, kSsiMaxPayload + 6) << "more than one frame's worth kept";
        const auto after = frameReader.add(last);
        // Exactly one object: the flood must neither hide this frame nor leave a late one to come
        // out with it.
        ASSERT_EQ(after.size(), 1) << "the frame after the flood was lost";
        EXPECT_EQ(after[0].value("method"), "Purchase");
    }
}

TEST(SsiAmountsTest, KopecksBothWays) {
    struct Row {
        double amount;
        const char* kopecks;
    };
    // In binary, 0.29 * 100 is just under 29 and 1.15 * 100 just under 115, so cutting off the
    // fraction would lose a kopeck. Half a kopeck rounds up, and -0.004 rounds to a plain "0"
    // without a sign.
    for (const Row& row : {Row{125.5, "12550"}, Row{0.29, "29"}, Row{0, "0"}, Row{0.005, "1"}, Row{-0.004, "0"},
                           Row{1.15, "115"}, Row{1000000.01, "100000001"}}) {
        SCOPED_TRACE(row.amount);
        EXPECT_EQ(ssiAmount(row.amount), QString::fromLatin1(row.kopecks));
    }
    try {
        // This is a whole kopeck below zero, so it throws, whereas -0.004 above disappears in
        // rounding and is accepted.
        ssiAmount(-0.01);
        FAIL() << "negative amount accepted";
    } catch (const SsiArgumentError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("SSI: отрицательная сумма"));
    }

    // The way back takes whole kopecks as text or number and always writes two decimals, so 7
    // becomes 0.07. Negative values pass here, though ssiAmount refuses them. A fraction such as
    // "12.5" gives no value instead of being rounded.
    struct Back {
        const char* name;
        QJsonValue value;
        std::optional<QString> units;
    };
    const Back backs[] = {
        {"text", QJsonValue("12550"), "125.50"},
        {"number", QJsonValue(99), "0.99"},
        {"blanks around", QJsonValue(" 7 "), "0.07"},
        {"negative", QJsonValue("-150"), "-1.50"},
        {"fraction", QJsonValue("12.5"), std::nullopt},
        {"absent", QJsonValue(QJsonValue::Null), std::nullopt},
        {"word", QJsonValue("abc"), std::nullopt},
    };
    for (const Back& row : backs) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ssiCurrencyAmount(row.value), row.units);
    }
}

}  // namespace
}  // namespace quenla
