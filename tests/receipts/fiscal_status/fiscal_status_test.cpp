/*
 * Checks the decisions behind the fiscal status with tables of inputs and expected results: why a
 * receipt is not fiscal, whether a number was given offline, and which problems to show and how
 * urgently. Small builders make the inputs, and no server, clock or screen is involved. Several
 * results are optional, where an absent value means "no reason" or "cannot tell" and must not be
 * mixed up with false. The tests share no state, so their order does not matter.
 */
#include "domain/fiscal/fiscal_status.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The three flags after the id are active, fiscal and key, in that order, and are easy to swap at
// a call. With a key the entity gets a cashier holding ten times its id, so entity 2 gets 20;
// without one the cashier stays unset.
LegalEntity entity(qint64 id, bool active, bool fiscal, bool key) {
    LegalEntity e;
    e.id = id;
    e.active = active;
    e.isFiscal = fiscal;
    if (key) e.cashier = LegalEntityCashier{id * 10};
    return e;
}

// The fields are set independently, so contradictory states can be built too, such as an unknown
// state that still carries minutes. Leaving the minutes out means "not given", which differs from
// 0.
FiscalOfflineState state(bool known, bool offline, std::optional<qint64> minutes = std::nullopt) {
    FiscalOfflineState s;
    s.known = known;
    s.offline = offline;
    s.minutesLeft = minutes;
    return s;
}

// Filled by position, so the order of the arguments must follow the order of the struct's members.
ShiftFiscalChecks shift(bool pending, bool checkFailed, bool noNetwork) { return {pending, checkFailed, noNetwork}; }

}  // namespace

// The register decides first: when it is not fiscal there is no reason to give, whatever the
// entities are. Then one entity must be both active and fiscal, and one such entity with a key is
// enough.
TEST(FiscalStatus, ReasonForANonFiscalReceipt) {
    using L = QList<LegalEntity>;
    const QString noEntity = QStringLiteral("ticketPanel.fiscalNoLegalEntity");
    const QString noKey = QStringLiteral("ticketPanel.fiscalNoCashierKey");
    struct Case {
        const char* name;
        bool fiscalRegister;
        std::optional<L> entities;
        std::optional<QString> expected;
    };
    // An absent list and an empty one give the same reason. In the row for the missing key, entity
    // 2 has a key but is not fiscal, so its key does not help entity 1.
    const QList<Case> cases = {
        {"register not fiscal, no entities", false, std::nullopt, std::nullopt},
        {"register not fiscal, entities without keys", false, L{entity(1, true, true, false)}, std::nullopt},
        {"entities absent", true, std::nullopt, noEntity},
        {"empty list", true, L{}, noEntity},
        {"only active entity is not fiscal", true, L{entity(1, true, false, true)}, noEntity},
        {"fiscal entity inactive", true, L{entity(1, false, true, true)}, noEntity},
        {"active fiscal entity without a key", true, L{entity(1, true, true, false), entity(2, true, false, true)}, noKey},
        {"one of two fiscal entities has a key", true, L{entity(1, true, true, false), entity(2, true, true, true)},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nonFiscalReasonOf(c.fiscalRegister, c.entities), c.expected) << c.name;
}

TEST(FiscalStatus, OfflineReceiptNumber) {
    struct Case {
        std::optional<QString> number;
        bool expected;
    };
    // Exactly three groups of ASCII digits joined by dots count, with outer spaces and tabs
    // ignored. The row with a line break and "99" fails because the whole text has to match, not
    // just its first line.
    const QList<Case> cases = {
        {QStringLiteral("12.345.6789"), true},
        {QStringLiteral("  12.345.6789\t"), true},
        {QStringLiteral("12.345"), false},
        {QStringLiteral("12.345.6789.1"), false},
        {QStringLiteral("12-345-6789"), false},
        {QStringLiteral("12..6789"), false},
        {QStringLiteral("1 2.345.6789"), false},
        // Digits of other scripts are no ASCII digits.
        {QStringLiteral("١٢.345.6789"), false},
        {QStringLiteral("12.345.6789\n99"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOfflineNumber(c.number), c.expected) << c.number.value_or("<none>").toStdString();
}

// The answer has three values: offline, not offline, or nothing learned.
TEST(FiscalStatus, OfflineFlagFromTheFetchedReceipt) {
    // Hides the helper of the same name above; here it builds a fetched receipt and not an offline
    // state.
    auto state = [](bool success, std::optional<QString> number) {
        FiscalReceiptState s;
        s.isSuccess = success;
        s.receiptNumber = std::move(number);
        return s;
    };
    EXPECT_EQ(offlineFromState(state(true, QStringLiteral("1.2.3"))), true);
    EXPECT_EQ(offlineFromState(state(true, QStringLiteral("123456"))), false);
    // The number looks offline, but a fetch that did not succeed proves nothing, so the result is
    // absent and not true. An empty or absent number after a success is treated the same way.
    EXPECT_EQ(offlineFromState(state(false, QStringLiteral("1.2.3"))), std::nullopt);
    EXPECT_EQ(offlineFromState(state(true, QString())), std::nullopt);
    EXPECT_EQ(offlineFromState(state(true, std::nullopt)), std::nullopt);
}

// A known state outranks the receipt number; the number counts only while the state is unknown. Of
// the offline rows only the one with less than 180 minutes is urgent: 179 is, 180 is not, and
// absent minutes are not.
TEST(FiscalStatus, ProblemsAndUrgency) {
    using V = FiscalProblemKind;
    using Vs = QList<V>;
    struct Case {
        const char* name;
        int count;
        FiscalOfflineState state;
        bool offlineNumber;
        ShiftFiscalChecks shift;
        Vs kinds;
        bool urgent;
    };
    const ShiftFiscalChecks calm = shift(false, false, false);
    // The last row has 500 minutes left and a check that failed for lack of network, neither of
    // which is urgent in the rows above, so the one waiting receipt makes it urgent. It also fixes
    // the order in which the kinds are listed.
    const QList<Case> cases = {
        {"nothing", 0, FiscalOfflineState::unknown(), false, calm, {}, false},
        {"unknown state, offline number", 0, FiscalOfflineState::unknown(), true, calm, {V::offline}, false},
        {"known, 179 minutes left", 0, state(true, true, 179), false, calm, {V::offline}, true},
        {"known, 180 minutes left", 0, state(true, true, 180), false, calm, {V::offline}, false},
        {"known, no minutes", 0, state(true, true), false, calm, {V::offline}, false},
        {"known not offline beats the offline number", 0, state(true, false), true, calm, {}, false},
        {"unknown state's minutes do not count", 0, state(false, true, 5), true, calm, {V::offline}, false},
        {"check failed without network", 0, FiscalOfflineState::unknown(), false, shift(false, true, true),
         {V::checkFailed}, false},
        {"check failed on the server", 0, FiscalOfflineState::unknown(), false, shift(false, true, false),
         {V::checkFailed}, true},
        {"pending shifts alone", 0, FiscalOfflineState::unknown(), false, shift(true, false, false), {V::shiftWaiting}, false},
        {"waiting receipts and pending shifts", 3, FiscalOfflineState::unknown(), false, shift(true, false, false),
         {V::shiftWaiting, V::nonFiscal}, true},
        {"everything, in order", 1, state(true, true, 500), false, shift(true, true, true),
         {V::offline, V::shiftWaiting, V::nonFiscal, V::checkFailed}, true},
    };
    for (const Case& c : cases) {
        const FiscalProblems got = fiscalProblems(c.count, c.state, c.offlineNumber, c.shift);
        EXPECT_EQ(got.kinds, c.kinds) << c.name;
        EXPECT_EQ(got.urgent, c.urgent) << c.name;
        // isNotEmpty() must agree with the list in every row, including the rows where no problem
        // is expected.
        EXPECT_EQ(got.isNotEmpty(), !c.kinds.isEmpty()) << c.name;
    }
}
