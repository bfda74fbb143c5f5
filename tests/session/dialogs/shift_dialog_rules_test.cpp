/*
 * Holds the plain rules behind the shift dialogs to tables of input and expected result: error
 * texts and the notice each one gives, the check of a typed amount, the fiscal readiness of a
 * session, the badges and the layout threshold. None of it needs a window, a container or a
 * server. A notice is a translation key with its parameters, so the tables compare keys and not
 * translated words.
 */
#include "domain/fiscal/fiscal_readiness.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/screens/shift/open_shift_controller.h"
#include "presentation/screens/shift/staff_shifts_controller.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using Params = QHash<QString, QString>;

// Codes are found inside longer texts, so a wrapped REQUEST_TIMEOUT still counts. The entity
// failure goes before the other codes: what follows its prefix is trimmed and shown as the name
// even when it reads NETWORK_ERROR, and a blank name falls back to the general message.
TEST(ShiftDialogRules, OpeningErrorTextsPickTheirMessage) {
    const QList<std::pair<std::optional<QString>, ShiftNotice>> cases = {
        {std::nullopt, {"shift.errorOpening", {}}},
        {"FISCAL_ENTITY_FAILED:  FOP Petrenko ", {"shift.fiscal.entityFailed", Params{{"name", "FOP Petrenko"}}}},
        {"FISCAL_ENTITY_FAILED:   ", {"shift.errorOpening", {}}},
        {"FISCAL_ENTITY_FAILED: NETWORK_ERROR", {"shift.fiscal.entityFailed", Params{{"name", "NETWORK_ERROR"}}}},
        {"FISCAL_SHIFT_NOT_OPEN: no", {"shift.errors.fiscalNotOpen", {}}},
        {"FISCAL_SHIFT_UNVERIFIED: later", {"shift.errors.fiscalUnverified", {}}},
        {"SERVER_ERROR_500", {"shift.errors.serverError", {}}},
        {"SERVER_UNAVAILABLE", {"shift.errors.serverUnavailable", {}}},
        {"NETWORK_ERROR", {"shift.errors.networkError", {}}},
        {"Failed to open shift: TimeoutException: REQUEST_TIMEOUT", {"shift.errors.timeout", {}}},
        {"UNAUTHORIZED", {"shift.errors.unauthorized", {}}},
        {"PERMISSION_DENIED", {"shift.errors.permissionDenied", {}}},
        {"Failed to open shift: ValidationException: VALIDATION_ERROR: bad", {"shift.errors.validationError", {}}},
        {"SHIFT_OPEN_REFUSED: closed day", {"shift.errorOpening", {}}},
        // Case matters: the codes are the client's own.
        {"network_error", {"shift.errorOpening", {}}},
    };
    for (const auto& [error, notice] : cases) EXPECT_EQ(openShiftErrorNotice(error), notice) << error.value_or("none").toStdString();

    // Recognised by English or Ukrainian wording as well as by the two codes.
    for (const char* text : {"Shift is already opened", "Зміна вже відкрита", "SHIFT_ALREADY_OPEN", "SHIFT_CONFLICT: x"})
        EXPECT_TRUE(saysAlreadyOpen(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(saysAlreadyOpen("SERVER_ERROR_500"));
}

TEST(ShiftDialogRules, ClosingErrorTextsPickTheirMessage) {
    // Where two signs meet, the order decides: NETWORK_ERROR 424 is about the Z report and not the
    // network. The ticket count is the number after the colon, so OPEN_TICKETS:12 gives 12 and the
    // bare code an empty count. Text without a known sign gets the general message.
    const QList<std::pair<std::optional<QString>, ShiftNotice>> cases = {
        {std::nullopt, {"shift.errorClosing", {}}},
        {"ServerException: LastDocumentMustBeZRep", {"shift.fiscal.sendZReportFirst", {}}},
        {QString::fromUtf8("Спершу Z-звіт"), {"shift.fiscal.sendZReportFirst", {}}},
        // Any "424", even inside another code, means the Z report.
        {"NETWORK_ERROR 424", {"shift.fiscal.sendZReportFirst", {}}},
        {"SERVER_ERROR_500", {"shift.errors.serverError", {}}},
        {"SERVER_UNAVAILABLE", {"shift.errors.serverUnavailable", {}}},
        {"NETWORK_ERROR", {"shift.errors.networkError", {}}},
        {"REQUEST_TIMEOUT", {"shift.errors.timeout", {}}},
        {"UNAUTHORIZED", {"shift.errors.unauthorized", {}}},
        {"OPEN_TICKETS:12 remain", {"shift.closeOpenTicketsFirst", Params{{"count", "12"}}}},
        {"OPEN_TICKETS remain", {"shift.closeOpenTicketsFirst", Params{{"count", ""}}}},
        {"SHIFT_NOT_OPEN: gone", {"shift.alreadyClosed", {}}},
        {"SHIFT_CONFLICT", {"shift.alreadyClosed", {}}},
        {"alreadyClosed", {"shift.alreadyClosed", {}}},
        {"PERMISSION_DENIED", {"shift.errors.permissionDenied", {}}},
        {"VALIDATION_ERROR: endSum", {"shift.errors.validationError", {}}},
        {"Ending cash amount cannot be negative", {"shift.errorClosing", {}}},
    };
    for (const auto& [error, notice] : cases) EXPECT_EQ(closeShiftErrorNotice(error), notice) << error.value_or("none").toStdString();
}

// An empty key means that the amount is accepted. Zero passes, and so does 1 234,50 with its group
// space and decimal comma. -1 is a readable number, so it gets its own message and not the one for
// text that is no number.
TEST(ShiftDialogRules, AmountRule) {
    const QList<std::pair<QString, QString>> cases = {
        {"", "common.required"},     {"abc", "common.invalidNumber"}, {"-1", "shift.amountCannotBeNegative"},
        {"0", ""},                   {"1 234,50", ""},               {"0.01", ""},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(amountRuleKey(text), key) << text.toStdString();
}

LegalEntity entity(qint64 id, bool active, bool key, std::optional<QString> drfo = std::nullopt,
                   std::optional<QString> taxId = std::nullopt) {
    // An entity has a key exactly when cashier is set. The cashier's id is ten times the entity's,
    // 20 for entity 2, so the two ids cannot be mistaken for each other.
    LegalEntity e;
    e.id = id;
    e.name = QStringLiteral("E%1").arg(id);
    e.active = active;
    e.drfo = std::move(drfo);
    e.taxId = std::move(taxId);
    if (key) e.cashier = LegalEntityCashier{id * 10};
    return e;
}

// An unset list and an empty one are different answers: on a fiscal register the first gives
// unknown, the second notConfigured.
TEST(ShiftDialogRules, FiscalReadinessOfTheSession) {
    auto session = [](bool fiscal, std::optional<QList<LegalEntity>> entities) {
        SessionContext s;
        s.cashRegister.isFiscal = fiscal;
        s.legalEntities = std::move(entities);
        return std::optional<SessionContext>(s);
    };
    using L = QList<LegalEntity>;
    struct Case {
        const char* name;
        std::optional<SessionContext> session;
        FiscalReadiness expected;
    };
    // Only active entities count. Inactive entity 2 without a key leaves the session ready, while
    // a single active one without a key is enough for notConfigured. A register that is not fiscal
    // is settled without any list.
    const QList<Case> cases = {
        {"no session", std::nullopt, FiscalReadiness::unknown},
        {"not fiscal, no list", session(false, std::nullopt), FiscalReadiness::notFiscal},
        {"fiscal, no list", session(true, std::nullopt), FiscalReadiness::unknown},
        {"fiscal, empty list", session(true, L{}), FiscalReadiness::notConfigured},
        {"only inactive", session(true, L{entity(1, false, true)}), FiscalReadiness::notConfigured},
        {"every active has a key", session(true, L{entity(1, true, true), entity(2, false, false)}), FiscalReadiness::ready},
        {"one active without a key", session(true, L{entity(1, true, true), entity(2, true, false)}),
         FiscalReadiness::notConfigured},
    };
    for (const Case& c : cases) EXPECT_EQ(fiscalReadiness(c.session), c.expected) << c.name;
}

// The badge follows the length of the number: ten digits give ФОП, while eight digits or no number
// at all give ТОВ.
TEST(ShiftDialogRules, EntityBadgeAndName) {
    EXPECT_EQ(legalFormBadge(entity(1, true, true, std::nullopt, "1234567890")), QStringLiteral("ФОП"));
    EXPECT_EQ(legalFormBadge(entity(1, true, true, std::nullopt, "12345678")), QStringLiteral("ТОВ"));
    // DRFO comes before the tax id.
    EXPECT_EQ(legalFormBadge(entity(1, true, true, "12345678", "1234567890")), QStringLiteral("ТОВ"));
    EXPECT_EQ(legalFormBadge(entity(1, true, true, "1234567890", "12345678")), QStringLiteral("ФОП"));
    EXPECT_EQ(legalFormBadge(entity(1, true, true)), QStringLiteral("ТОВ"));

    // Letters after the first of a word are lowered, and spaces are kept exactly, doubled, leading
    // and trailing ones included.
    EXPECT_EQ(titleCaseWords(QStringLiteral("ФОП ПЕТРЕНКО  ІВАН")), QStringLiteral("Фоп Петренко  Іван"));
    EXPECT_EQ(titleCaseWords(QStringLiteral(" tov kAVA ")), QStringLiteral(" Tov Kava "));
}

TEST(ShiftDialogRules, OpenTicketsBadgeAndLayout) {
    // Statuses are compared with case, so draft in small letters is not an open ticket; neither is
    // an empty status.
    for (const char* open : {"OPEN", "DRAFT", "IN_PROGRESS", "SENT_TO_KITCHEN", "PUSH_TICKET"}) EXPECT_TRUE(isOpenTicketStatus(open)) << open;
    for (const char* done : {"COMPLETED", "PAID", "CANCELED", "", "draft"}) EXPECT_FALSE(isOpenTicketStatus(done)) << done;
    // DRAFT and OPEN count and PAID does not, which makes 2 of the 3.
    EXPECT_EQ(openTicketCount({{"a", "DRAFT"}, {"b", "PAID"}, {"c", "OPEN"}}), 2);

    EXPECT_EQ(staffBadge(""), "?");
    EXPECT_EQ(staffBadge(QStringLiteral("олена Коваль")), QStringLiteral("О"));
    // The switch lies between 600 and 601 pixels, the same two widths at which the
    // StaffShiftsModal tests look at the drawn layouts.
    EXPECT_FALSE(staffShiftsWide(600));
    EXPECT_TRUE(staffShiftsWide(601));
}

}  // namespace
}  // namespace quenla
