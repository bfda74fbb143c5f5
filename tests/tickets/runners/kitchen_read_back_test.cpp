// Telling from the kitchen's list of sent lines whether a send went, by the fields that list
// publishes, against the list read just before the send.
#include "data/repositories/kitchen_read_back.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>

using namespace quenla;

namespace {

// The workshop is fixed at 2 for every line, so no row in these tables differs by workshop.
RunnerProductPayload sentLine(const char* uuid, qint64 productId, qint64 quantity, QList<RunnerModifierPayload> modifiers = {}) {
    return RunnerProductPayload{QString::fromLatin1(uuid), productId, quantity, 2, std::move(modifiers)};
}

// As the list shows a line: its published fields, modifiers maybe in another order or under
// other spellings.
QJsonObject listed(const RunnerProductPayload& line) { return line.toJson(); }

TEST(KitchenReadBack, ASendIsSeenOnlyByLinesThatCameAfterTheListReadBeforeIt) {
    const RunnerProductPayload tea = sentLine("l1", 40, 2, {{"m1", 5, 1}, {"m2", 6, 1}});
    const RunnerProductPayload cake = sentLine("l2", 41, 1);
    // The modifiers are swapped, m2 uses the short names id and qty, and m1 leaves its quantity
    // out. The line must still match tea, where m1 has quantity 1.
    QJsonObject teaOtherOrder = listed(tea);
    teaOtherOrder["modifiers"] = QJsonArray{QJsonObject{{"uuid", "m2"}, {"id", 6}, {"qty", 1}}, QJsonObject{{"uuid", "m1"}, {"modifierId", 5}}};
    using kitchen::Seen;
    struct Row {
        const char* name;
        // No value means that the list could not be read before the send; an empty list means it
        // was read and held nothing. The two lead to different answers.
        std::optional<QList<QJsonObject>> before;
        QList<QJsonObject> after;
        QList<RunnerProductPayload> send;
        Seen seen;
    };
    // What counts is how many times a line is listed, not whether it is listed: one tea before and
    // one after is notThere, one before and two after is there. Quantity is part of the match, so
    // 3 teas do not prove a send of 2. The answer is unknown when only some lines came, when a
    // line from before has vanished, or when the lines are there but no earlier list can tell
    // whether they are new. Without an earlier list, their absence still proves notThere.
    const Row rows[] = {
        {"all its lines came", QList<QJsonObject>{}, {listed(tea), listed(cake)}, {tea, cake}, Seen::there},
        {"its modifiers listed in another order and spelling", QList<QJsonObject>{}, {teaOtherOrder}, {tea}, Seen::there},
        {"nothing came", QList<QJsonObject>{listed(cake)}, {listed(cake)}, {tea}, Seen::notThere},
        {"the same line sent before, nothing new", QList<QJsonObject>{listed(tea)}, {listed(tea)}, {tea}, Seen::notThere},
        {"the same line sent before, and again", QList<QJsonObject>{listed(tea)}, {listed(tea), listed(tea)}, {tea}, Seen::there},
        {"another quantity came", QList<QJsonObject>{}, {listed(sentLine("l1", 40, 3, tea.modifiers))}, {tea}, Seen::notThere},
        {"part of it came", QList<QJsonObject>{}, {listed(tea)}, {tea, cake}, Seen::unknown},
        {"the list lost lines", QList<QJsonObject>{listed(cake)}, {listed(tea)}, {tea}, Seen::unknown},
        {"no list from before, its lines there", std::nullopt, {listed(tea)}, {tea}, Seen::unknown},
        {"no list from before, none of its lines", std::nullopt, {listed(cake)}, {tea}, Seen::notThere},
        {"lines of quantity 0 are never sent", QList<QJsonObject>{}, {listed(cake)}, {cake, sentLine("l3", 42, 0)}, Seen::there},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kitchen::sendSeen(row.before, row.after, row.send), row.seen);
    }
}

// Subtracts the lines that went from the lines still owed. A surplus on the side that went is not
// dropped but comes out as a negative line, which tells the kitchen to take those units back.
TEST(KitchenReadBack, WhatWentIsTakenOffWhatIsOwed) {
    const RunnerProductPayload tea = sentLine("l1", 40, 2, {{"m1", 5, 1}});
    const RunnerProductPayload cake = sentLine("l2", 41, 1);
    struct Row {
        const char* name;
        QList<RunnerProductPayload> owed;
        QList<RunnerProductPayload> went;
        QList<RunnerProductPayload> left;
    };
    // Units are subtracted per line uuid, product and modifiers. Owed 3 teas with 2 gone leaves 1;
    // owed none with 2 gone leaves -2. A changed modifier makes another line: 2 plain teas owed
    // after 2 with lemon went leaves both +2 plain and -2 with lemon. The same product under uuid
    // l3 does not settle l1. Parts that cancel leave nothing: 1, 1 and -1 owed with 1 gone gives
    // an empty list, while 2 and -2 owed with 2 gone still leaves -2.
    const Row rows[] = {
        {"all of it went", {tea, cake}, {tea, cake}, {}},
        {"one more tea since", {sentLine("l1", 40, 3, tea.modifiers), cake}, {tea}, {sentLine("l1", 40, 1, tea.modifiers), cake}},
        {"the tea taken off since: what went is taken back", {cake}, {tea, cake}, {sentLine("l1", 40, -2, tea.modifiers)}},
        {"the tea's lemon taken off since", {sentLine("l1", 40, 2)}, {tea}, {sentLine("l1", 40, 2), sentLine("l1", 40, -2, tea.modifiers)}},
        {"nothing went", {tea}, {}, {tea}},
        {"sent, then taken back, and both went", {tea, sentLine("l1", 40, -2, tea.modifiers), cake},
         {tea, sentLine("l1", 40, -2, tea.modifiers), cake}, {}},
        {"sent in two sends, then taken back, and all went", {sentLine("l1", 40, 1, tea.modifiers), sentLine("l1", 40, 1, tea.modifiers),
         sentLine("l1", 40, -2, tea.modifiers)}, {sentLine("l1", 40, 1, tea.modifiers), sentLine("l1", 40, 1, tea.modifiers),
         sentLine("l1", 40, -2, tea.modifiers)}, {}},
        {"sent, then taken back after the send went", {tea, sentLine("l1", 40, -2, tea.modifiers)}, {tea},
         {sentLine("l1", 40, -2, tea.modifiers)}},
        {"sent in two parts, one taken back, the first part went",
         {sentLine("l1", 40, 1, tea.modifiers), sentLine("l1", 40, 1, tea.modifiers), sentLine("l1", 40, -1, tea.modifiers)},
         {sentLine("l1", 40, 1, tea.modifiers)}, {}},
        {"taken back in two parts, the first went", {sentLine("l1", 40, -1, tea.modifiers), sentLine("l1", 40, -1, tea.modifiers)},
         {sentLine("l1", 40, -1, tea.modifiers)}, {sentLine("l1", 40, -1, tea.modifiers)}},
        {"part of a line went", {tea}, {sentLine("l1", 40, 1, tea.modifiers)}, {sentLine("l1", 40, 1, tea.modifiers)}},
        {"the lemon changed for honey after the send went",
         {tea, sentLine("l1", 40, -2, tea.modifiers), sentLine("l1", 40, 2, {{"m3", 7, 1}})}, {tea},
         {sentLine("l1", 40, -2, tea.modifiers), sentLine("l1", 40, 2, {{"m3", 7, 1}})}},
        {"two lemons instead of one, both sends went",
         {tea, sentLine("l1", 40, -2, tea.modifiers), sentLine("l1", 40, 2, {{"m1", 5, 2}})},
         {tea, sentLine("l1", 40, -2, tea.modifiers), sentLine("l1", 40, 2, {{"m1", 5, 2}})}, {}},
        {"the same product on two lines, one went", {tea, sentLine("l3", 40, 2, tea.modifiers)}, {tea},
         {sentLine("l3", 40, 2, tea.modifiers)}},
        {"the same product on two lines, the other went", {tea}, {sentLine("l3", 40, 2, tea.modifiers)},
         {tea, sentLine("l3", 40, -2, tea.modifiers)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The comparison goes through sameSend, so the order of the remaining lines counts and a
        // line of quantity 0 would pass unnoticed.
        EXPECT_TRUE(kitchen::sameSend(kitchen::without(row.owed, row.went), row.left));
    }
    // Two sends are the same when their lines agree in order, leaving aside lines of quantity 0.
    // Swapping tea and cake makes it another send.
    EXPECT_TRUE(kitchen::sameSend({tea, cake}, {tea, cake, sentLine("l3", 42, 0)}));
    EXPECT_FALSE(kitchen::sameSend({tea, cake}, {cake, tea}));
    // Checks that both lines survive the way to JSON and back; their contents are not compared
    // here.
    EXPECT_EQ(kitchen::linesFromJson(kitchen::toJson({tea, cake})).size(), 2);
}

}  // namespace
