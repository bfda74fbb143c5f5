/*
 * Checks how socket.io packets, engine.io packets and the handshake are read from text and how
 * packets are written back. Tables of well-formed texts are decoded part by part and sent through
 * the encoder and decoder again, while a table of malformed ones must give errors. The encoder is
 * also held to exact texts, because a round trip alone would not notice a mistake that both
 * directions share. A fuzz test at the end feeds damaged packets to the three decoders.
 */
#include <socketio/packet.h>

#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace quenla::socketio {
namespace {

using Type = Packet::Type;

// One text and the parts it must decode to. id and data are optional because absent differs from
// zero or empty: 30[] is an Ack with id 0 and an empty array, while 1 has neither.
struct DecodeCase {
    const char* text;
    Type type;
    const char* nsp;
    std::optional<qint64> id;
    std::optional<QJsonValue> data;
    // The default lets rows without binary attachments leave the count out.
    int attachments = 0;
};

class PacketDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PacketDecode, ReadsEveryPart) {
    const DecodeCase& c = GetParam();
    const auto packet = Packet::decode(QString::fromUtf8(c.text));
    // Stops the test here on an error, since the lines below read the packet.
    ASSERT_TRUE(packet.has_value()) << c.text << ": " << packet.error().toStdString();
    EXPECT_EQ(packet->type, c.type);
    EXPECT_EQ(packet->nsp, QString::fromUtf8(c.nsp));
    EXPECT_EQ(packet->id, c.id);
    EXPECT_EQ(packet->data, c.data);
    EXPECT_EQ(packet->attachments, c.attachments);
    // What we write reads back the same.
    EXPECT_EQ(Packet::decode(packet->encode()), packet) << packet->encode().toStdString();
}

// The parts come in a fixed order: type digit, attachment count with a dash for binary types,
// namespace with a comma, ack id, JSON payload. So 62-/x,5[1,2] is type 6 with 2 attachments,
// namespace /x, id 5 and data [1,2], and 212["x"] is type 2 with id 12. A missing namespace means
// /, and one that ends the text needs no comma, as in 0/qr.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketDecode,
    ::testing::Values(
        DecodeCase{"0", Type::Connect, "/", {}, {}},
        DecodeCase{"0{\"sid\":\"abc\"}", Type::Connect, "/", {}, QJsonObject{{"sid", "abc"}}},
        DecodeCase{"0/kds,{\"token\":\"k\"}", Type::Connect, "/kds", {}, QJsonObject{{"token", "k"}}},
        DecodeCase{"0/qr", Type::Connect, "/qr", {}, {}},
        DecodeCase{"1", Type::Disconnect, "/", {}, {}},
        DecodeCase{"1/delivery,", Type::Disconnect, "/delivery", {}, {}},
        DecodeCase{"2[\"hello\",1,{\"a\":[true,null]}]", Type::Event, "/", {},
                   QJsonArray{"hello", 1, QJsonObject{{"a", QJsonArray{true, QJsonValue::Null}}}}},
        DecodeCase{"212[\"x\"]", Type::Event, "/", 12, QJsonArray{"x"}},
        DecodeCase{"2/qr,7[\"qr:order:new\",\"тест\"]", Type::Event, "/qr", 7, QJsonArray{"qr:order:new", "тест"}},
        DecodeCase{"30[]", Type::Ack, "/", 0, QJsonArray{}},
        DecodeCase{"3/kds,99[\"ok\",2]", Type::Ack, "/kds", 99, QJsonArray{"ok", 2}},
        DecodeCase{"4{\"message\":\"unauthorized\",\"data\":{\"code\":1}}", Type::ConnectError, "/", {},
                   QJsonObject{{"message", "unauthorized"}, {"data", QJsonObject{{"code", 1}}}}},
        DecodeCase{"4\"Invalid namespace\"", Type::ConnectError, "/", {}, QJsonValue("Invalid namespace")},
        DecodeCase{"51-[\"file\",{\"_placeholder\":true,\"num\":0}]", Type::BinaryEvent, "/", {},
                   QJsonArray{"file", QJsonObject{{"_placeholder", true}, {"num", 0}}}, 1},
        DecodeCase{"62-/x,5[1,2]", Type::BinaryAck, "/x", 5, QJsonArray{1, 2}, 2}));

// why is printed when the text is accepted by mistake.
struct BadCase {
    const char* text;
    const char* why;
};

class PacketRefuse : public ::testing::TestWithParam<BadCase> {};

TEST_P(PacketRefuse, GivesAnErrorNotAPacket) {
    const auto packet = Packet::decode(QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(packet.has_value()) << GetParam().why;
}

// Several rows are sound JSON with the wrong shape for their type, such as an object where an
// event needs an array. The long id has 16 digits after the type digit; it would fit in a qint64,
// so the decoder has to refuse it by a tighter limit than the type's own.
INSTANTIATE_TEST_SUITE_P(
    Malformed, PacketRefuse,
    ::testing::Values(BadCase{"", "empty"}, BadCase{"7[\"x\"]", "unknown type"}, BadCase{"a", "letter type"},
                      BadCase{"2", "event without payload"}, BadCase{"2[]", "event without name"},
                      BadCase{"2[1]", "event name not a text"}, BadCase{"2{\"a\":1}", "event payload an object"},
                      BadCase{"2[\"x\"", "truncated JSON"}, BadCase{"2[\"x\"]]", "trailing bracket"},
                      BadCase{"2[\"x\"],[1]", "two values"}, BadCase{"2[\"connect\"]", "reserved name"},
                      BadCase{"2[\"disconnect\",1]", "reserved name"}, BadCase{"0[1]", "connect payload an array"},
                      BadCase{"1{}", "disconnect with payload"}, BadCase{"3[1]", "ack without id"},
                      BadCase{"31{}", "ack payload an object"}, BadCase{"4", "connect error without payload"},
                      BadCase{"4[1]", "connect error payload an array"}, BadCase{"5[\"x\"]", "binary without count"},
                      BadCase{"5x-[\"x\"]", "binary count not a number"}, BadCase{"51", "binary truncated"},
                      BadCase{"21234567890123456[\"x\"]", "ack id too long"}, BadCase{"2/qr,", "event with namespace only"},
                      BadCase{"2 [\"x\"] x", "garbage after payload"}));

TEST(PacketEncode, WritesTheWireForm) {
    // The fields are given in the order type, namespace, id, data, attachments.
    EXPECT_EQ(Packet({Type::Connect, "/", {}, QJsonObject{{"accessToken", "t"}}, 0}).encode(),
              QStringLiteral("0{\"accessToken\":\"t\"}"));
    // The comma after a namespace is written even when nothing follows, though the decoder also
    // takes the text without it.
    EXPECT_EQ(Packet({Type::Connect, "/kds", {}, {}, 0}).encode(), QStringLiteral("0/kds,"));
    EXPECT_EQ(Packet({Type::Event, "/qr", 3, QJsonArray{"qr:subscribe", QJsonObject{{"institutionToken", "i"}}}, 0}).encode(),
              QStringLiteral("2/qr,3[\"qr:subscribe\",{\"institutionToken\":\"i\"}]"));
    // An id of 0 is a real id and must be written; leaving it out would give an Ack that the
    // decoder refuses.
    EXPECT_EQ(Packet({Type::Ack, "/", 0, QJsonArray{}, 0}).encode(), QStringLiteral("30[]"));
    EXPECT_EQ(Packet({Type::Disconnect, "/", {}, {}, 0}).encode(), QStringLiteral("1"));
}

TEST(EnginePacket, DecodesTypesAndRefusesUnknown) {
    EXPECT_EQ(EnginePacket::decode("2"), (EnginePacket{EnginePacket::Type::Ping, {}}));
    // The first character is the engine.io type and the rest is handed on unparsed. Here 4 marks a
    // message whose data, 2["a"], is a socket.io packet in its own right.
    EXPECT_EQ(EnginePacket::decode("42[\"a\"]"), (EnginePacket{EnginePacket::Type::Message, "2[\"a\"]"}));
    EXPECT_EQ(EnginePacket::decode("6"), (EnginePacket{EnginePacket::Type::Noop, {}}));
    EXPECT_FALSE(EnginePacket::decode("").has_value());
    EXPECT_FALSE(EnginePacket::decode("9").has_value());
    // The type must be the first character; a valid digit further on does not help.
    EXPECT_FALSE(EnginePacket::decode("x4").has_value());
    EXPECT_EQ((EnginePacket{EnginePacket::Type::Pong, "probe"}).encode(), QStringLiteral("3probe"));
}

TEST(Handshake, NeedsSidAndPingTimes) {
    const auto good = Handshake::decode(
        R"({"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->sid, QStringLiteral("s1"));
    EXPECT_EQ(good->pingIntervalMs, 25000);
    EXPECT_EQ(good->pingTimeoutMs, 20000);
    EXPECT_EQ(good->maxPayload, 1000000);

    // Apart from the first three, each text spoils one requirement: a missing time-out, an empty
    // sid, a negative time, a time given as text, one far too large for an integer and one that is
    // not whole.
    for (const char* bad : {"", "[]", "{}", R"({"sid":"s","pingInterval":1})",
                            R"({"sid":"","pingInterval":1,"pingTimeout":1})",
                            R"({"sid":"s","pingInterval":-5,"pingTimeout":1})",
                            R"({"sid":"s","pingInterval":"25000","pingTimeout":1})",
                            R"({"sid":"s","pingInterval":1e300,"pingTimeout":1})",
                            R"({"sid":"s","pingInterval":2.5,"pingTimeout":1})"}) {
        EXPECT_FALSE(Handshake::decode(QString::fromUtf8(bad)).has_value()) << bad;
    }
}

// Random and cut packets never crash the readers; what they accept survives a round trip.
TEST(PacketFuzz, RandomAndTruncatedInputIsHandled) {
    // A fixed seed makes the rounds repeatable, so a failure can be run again.
    QRandomGenerator random(20240501);
    // Damaged copies of these get past the first characters and deep into the readers, where pure
    // noise would mostly be refused at once.
    const QStringList seeds{
        "0{\"sid\":\"abc\"}", "2/qr,15[\"qr:order:items-added\",{\"uuid\":\"u\",\"addedItems\":[{\"id\":1}]}]",
        "3/kds,2[{\"a\":[1,2,{\"b\":null}]}]", "4{\"message\":\"unauthorized\"}", "51-[\"f\",{\"_placeholder\":true}]",
        "1/delivery,", "2[\"kitchenReady\",{\"pozicii\":[{\"nazvanie\":\"Борщ\",\"kolichestvo\":2}]}]"};
    const QString alphabet = QStringLiteral("0123456789[]{}\",:/-.aeZ \\u00e9\\\"ы\x01");
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const QString& seed = seeds.at(random.bounded(static_cast<int>(seeds.size())));
        // Each kind of damage gets 1000 of the 4000 rounds.
        switch (round % 4) {
        case 0:  // a cut seed
            // bounded leaves out its upper end, so the + 1 lets the whole seed through as well: a
            // seed of 14 characters is cut to a length from 0 to 14.
            text = seed.left(random.bounded(static_cast<int>(seed.size()) + 1));
            break;
        case 1: {  // a seed with characters changed
            text = seed;
            for (int k = 0; k < 3; ++k)
                text[random.bounded(static_cast<int>(text.size()))] = alphabet.at(random.bounded(static_cast<int>(alphabet.size())));
            break;
        }
        case 2: {  // pure noise
            const int length = random.bounded(40);
            for (int k = 0; k < length; ++k) text += alphabet.at(random.bounded(static_cast<int>(alphabet.size())));
            break;
        }
        default:  // a seed with a piece removed from the middle
            text = seed;
            // Takes out 0 to 7 characters, fewer when the end of the text comes first.
            text.remove(random.bounded(static_cast<int>(text.size())), random.bounded(8));
        }
        const auto engine = EnginePacket::decode(text);
        if (engine) {
            EXPECT_EQ(EnginePacket::decode(engine->encode()), engine);
        }
        // Reads the same text as the engine.io decoder, not the data that decoder split off.
        const auto packet = Packet::decode(text);
        if (packet) {
            ++accepted;
            EXPECT_EQ(Packet::decode(packet->encode()), packet) << text.toStdString();
        }
        // The result is not looked at; the call only has to return.
        Handshake::decode(text);
    }
    // If every text were refused, the round-trip check above would never run and the test would
    // pass without having shown anything.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace quenla::socketio
