/*
 * Table-driven checks of how TerminalStreamReader cuts a byte stream into whole JSON objects. One
 * table feeds two parameterized tests: the first adds the chunks as listed, the second adds the
 * same bytes singly, and both must end with the same texts and the same leftover. A row's outcome
 * therefore cannot depend on where a read happens to end. Each test makes its own reader, so
 * nothing carries over from row to row.
 */
#include "services/terminals/terminal_stream_reader.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

struct StreamCase {
    const char* name;
    QList<QByteArray> chunks;  // fed one after another, the rest carried over
    QStringList texts;         // all texts, in order
    QByteArray rest;           // after the last chunk
};

class BankStreamReader : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BankStreamReader, SplitsTheStreamIntoWholeObjects) {
    const StreamCase& c = GetParam();
    TerminalStreamReader streamReader;
    QStringList texts;
    for (const QByteArray& chunk : c.chunks) texts.append(streamReader.add(chunk));
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(streamReader.unfinished(), c.rest);
    // Bytes ahead of an opening brace are not counted: in PartialObjectStaysInTheBuffer the xx is
    // gone and only the part from the brace on remains.
    EXPECT_EQ(streamReader.buffered(), c.rest.size());
}

// The reader keeps its place between reads: the same bytes one at a time read the same.
TEST_P(BankStreamReader, OneByteReadsGiveWhatWholeReadsGive) {
    const StreamCase& c = GetParam();
    TerminalStreamReader streamReader;
    QStringList texts;
    // Each view points at the loop variable and is good for that one add() call, so the reader has
    // to copy what it keeps.
    for (const QByteArray& chunk : c.chunks)
        for (const char byte : chunk) texts.append(streamReader.add(QByteArrayView(&byte, 1)));
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(streamReader.unfinished(), c.rest);

    // After a reset nothing of the old stream is kept.
    streamReader.reset();
    // The leading part has no opening brace and is dropped. A brace depth or in-string state left
    // from the old stream would move the point where the object ends.
    EXPECT_EQ(streamReader.add(R"("x"}{"after":1})"), QStringList{R"({"after":1})"});
}

// Built by count, because a QByteArray made from a C string stops before the NUL.
const QByteArray kNul(1, '\0');

// MultiByteCharacterSplitOverChunks parts the bytes d0 and 87 of one character, so text may be
// decoded only once the object is whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankStreamReader,
    ::testing::Values(
        StreamCase{"TwoNulEndedObjectsInOneChunk",
                   {QByteArray(R"({"method":"A"})") + kNul + R"({"method":"B"})" + kNul},
                   {R"({"method":"A"})", R"({"method":"B"})"},
                   ""},
        StreamCase{"OneObjectOverThreeChunks",
                   {R"({"meth)", R"(od":"Purch)", R"(ase","step":1})"},
                   {R"({"method":"Purchase","step":1})"},
                   ""},
        StreamCase{"PartialObjectStaysInTheBuffer", {R"(xx{"method":"Pu)"}, {}, R"({"method":"Pu)"},
        StreamCase{"BracesAndEscapedQuotesInsideStrings",
                   {R"({"a":"}\"{"})", R"({"b":"\\"})"},
                   {R"({"a":"}\"{"})", R"({"b":"\\"})"},
                   ""},
        StreamCase{"BytesBetweenObjectsAreDropped",
                   {QByteArray("junk") + kNul + R"({"a":1})" + "\r\n}" + kNul + R"({"b":{"c":[1,{"d":2}]}})" + "\r\n"},
                   {R"({"a":1})", R"({"b":{"c":[1,{"d":2}]}})"},
                   ""},
        StreamCase{"BadJsonThenAGoodObject", {R"({"a":}{"b":2})"}, {R"({"b":2})"}, ""},
        StreamCase{"BadUtf8ThenAGoodObject", {QByteArray("{\"a\":\"\xff\"}") + R"({"b":2})"}, {R"({"b":2})"}, ""},
        StreamCase{"MultiByteCharacterSplitOverChunks",
                   {QByteArray("{\"t\":\"\xd0"), QByteArray("\x87\"}")},
                   {QString::fromUtf8("{\"t\":\"\xd0\x87\"}")},
                   ""},
        StreamCase{"EscapeAtTheEndOfAChunk",
                   {R"({"a":"x\)", R"("}"})", R"({"b":1})"},
                   {R"({"a":"x\"}"})", R"({"b":1})"},
                   ""},
        StreamCase{"ClosedObjectThenAPartialOne",
                   {QByteArray(R"({"a":{"b":1}})") + kNul + R"({"c":"{)", QByteArray(R"(}"})") + "\r\n" + R"({"d":[)"},
                   {R"({"a":{"b":1}})", R"({"c":"{}"})"},
                   R"({"d":[)"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenla
