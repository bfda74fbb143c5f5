/*
 * Tests what the session service keeps in memory and on disk across logins, shift updates and
 * restarts. A PIN login goes through initializeSession, which builds the session and saves it both
 * as JSON text and as single values; restoreSession uses the JSON and falls back to the single
 * values when the text cannot be used. A restart is played by a second SessionService over the
 * same storage, since it starts with no session of its own. The fake clock starts at noon UTC on 1
 * May 2024, so timestamps can be compared exactly.
 */
#include "session_rig.h"

#include "domain/access/staff_permissions.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/screens/transactions/transactions_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "services/currency/currency_service.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using namespace storage_keys;

using test::SessionRig;

TEST(SessionService, BuildsSavesAndRestoresTheLoginsSession) {
    test::FakeClock clock;
    SessionRig rig;
    // Starts from another currency, so that UAH below can come only from the login's Europe/Kyiv
    // time zone.
    currencyService().updateFromTimezone(QStringLiteral("America/New_York"));
    // One entity has a cashier and one has none, so the JSON round trip is checked for both.
    const QList<LegalEntity> entities = {test::entity(1, "FOP One", 11), test::entity(2, "FOP Two")};
    test::runVoid(rig.service.initializeSession(test::kassa(), test::institution(), entities,
                                                test::loginAnswer(17, "acc-1", test::shiftOf(100))));

    ASSERT_TRUE(rig.service.currentSession());
    const SessionContext built = *rig.service.currentSession();
    EXPECT_EQ(built.user.id, 17);
    EXPECT_EQ(built.user.excludingProducts, (QList<qint64>{7, 9}));
    EXPECT_FALSE(built.user.email);
    EXPECT_EQ(built.shift, test::shiftOf(100));
    EXPECT_EQ(built.legalEntities, entities);
    EXPECT_TRUE(built.isOnline);
    EXPECT_EQ(built.lastSyncTime, "2024-05-01T15:00:00.000+03:00");  // noon UTC in Kyiv, with its offset
    EXPECT_EQ(currencyService().code(), "UAH");

    // The single values and the JSON text are on disk; the institution token is not.
    const StorageService& s = rig.storage();
    EXPECT_EQ(s.getUserId(), "17");
    EXPECT_EQ(s.getCashRegisterName(), "Main hall");
    EXPECT_TRUE(s.getCashRegisterIsFiscal());
    EXPECT_EQ(s.getInstitutionName(), "Kavarnia Demo");
    EXPECT_EQ(s.getInstitutionTimezone(), "Europe/Kyiv");
    EXPECT_EQ(rig.auth.prefs.getInt(kShiftId), 100);
    ASSERT_TRUE(s.getSessionContext());
    EXPECT_FALSE(s.getSessionContext()->contains("inst-token"));

    SessionService afterRestart(rig.auth.storage);
    const auto restored = test::run(afterRestart.restoreSession());
    ASSERT_TRUE(restored.value && *restored.value);
    SessionContext expected = built;
    expected.institution.token.reset();
    EXPECT_EQ(**restored.value, expected);
    EXPECT_EQ(afterRestart.currentSession(), expected);
}

TEST(SessionService, RestoreFallsBackToTheSingleValuesAndNeedsAStoredLogin) {
    struct Case {
        const char* name;
        bool accessToken;
        std::optional<QString> json;
        std::optional<QString> userId;
        std::optional<QString> institutionIdText;  // stored as text
        bool withNames;
        std::optional<qint64> userIdRead;  // nothing: no session
        qint64 institutionIdRead;
    };
    // An empty userIdRead means that no session comes back, because the access token or the user
    // id is missing. Ids are stored as text, and text that is no number reads as 0, as "abc" and
    // "x" show. Where the JSON carries user id 1 and the single value says 5, the result is 5: the
    // incomplete JSON is dropped as a whole and not mixed with the single values.
    const QList<Case> cases = {
        {"no access token, JSON stored", false, "{\"user\":{}}", "5", std::nullopt, true, std::nullopt, 0},
        {"unreadable JSON, no names", true, "{not json", "5", std::nullopt, false, 5, 0},
        {"JSON lacks the title", true, "{\"user\":{\"id\":1}}", "5", "12", true, 5, 12},
        {"JSON is a list", true, "[1]", "abc", "x", true, 0, 0},
        {"no JSON at all", true, std::nullopt, "8", "12", true, 8, 12},
        {"no user id", true, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        test::LogCapture logs;
        SessionRig rig;
        if (!c.accessToken) rig.auth.secure.remove(kAccessToken);
        if (c.json) rig.storage().saveSessionContext(*c.json);
        if (c.userId) rig.storage().saveUserId(*c.userId);
        rig.storage().saveCashRegisterId(3);
        // Written straight to the preferences as text, since one case needs a value that is no
        // number.
        if (c.institutionIdText) rig.auth.prefs.setString(kInstitutionId, *c.institutionIdText);
        if (c.withNames) {
            rig.storage().saveCashRegisterInfo(3, true, "Bar");
            rig.auth.prefs.setString(kInstitutionName, "Kavarnia");
        }

        const auto restored = test::run(rig.service.restoreSession());
        ASSERT_TRUE(restored.value);
        if (!c.userIdRead) {
            EXPECT_FALSE(*restored.value);
            EXPECT_FALSE(rig.service.currentSession());
            continue;
        }
        ASSERT_TRUE(*restored.value);
        const SessionContext& got = **restored.value;
        EXPECT_EQ(got.user.id, *c.userIdRead);
        EXPECT_EQ(got.user.name, "User");
        EXPECT_EQ(got.user.surname, "");
        // The role was in the text: a rebuilt user has no right until the PIN login.
        StaffRole none;
        // The flags are cleared by name because the expected role has none of them; the other
        // fields keep the defaults of StaffRole.
        none.joinPos = none.openShift = none.manageTicket = none.manualDiscount = none.legalEntityKeys = false;
        EXPECT_EQ(got.user.role, none);
        EXPECT_EQ(got.cashRegister.id, 3);
        EXPECT_EQ(got.cashRegister.name, c.withNames ? "Bar" : "Cash Register");
        EXPECT_EQ(got.cashRegister.isFiscal, c.withNames);
        EXPECT_EQ(got.institution.id, c.institutionIdRead);
        EXPECT_EQ(got.institution.title, c.withNames ? "Kavarnia" : "Institution");
        EXPECT_EQ(got.institution.timezone, "UTC");
        EXPECT_TRUE(got.institution.isInTheInstitution && got.institution.isTakeaway && got.institution.isDelivery &&
                    got.institution.isTables);
        EXPECT_FALSE(got.institution.workWithKitchen || got.institution.preOrders);
        EXPECT_FALSE(got.shift);
        EXPECT_FALSE(got.legalEntities);
        EXPECT_TRUE(got.isOnline);
        EXPECT_EQ(got.lastSyncTime, "2024-05-01T15:00:00.000+03:00");
        // A failed parse is logged only when there was text to parse; the case without JSON goes
        // to the single values with no such line.
        EXPECT_EQ(logs.contains("SessionService: Failed to parse session JSON, trying reconstruction: "),
                  c.json.has_value());
    }
}

// A stored session that cannot be read as this login's grants nothing: the till still knows its
// register and institution (the PIN screen shows them), but every right waits for the PIN login.
TEST(SessionService, AStoredSessionThatCannotBeReadGrantsNothing) {
    // What a save of user 5 on register 3 writes, and an owner's older session.
    const auto written = [](qint64 userId, qint64 registerId, bool owner) {
        SessionContext context;
        context.user.id = userId;
        context.user.name = QStringLiteral("Olena");
        // The older texts are written with an owner's role, so that taking them over would show at
        // least as isOwner.
        context.user.role.isOwner = owner;
        context.cashRegister = test::kassa(registerId);
        context.institution = test::institution();
        context.shift = test::shiftOf(100);
        context.isOnline = true;
        return QString::fromUtf8(QJsonDocument(context.toJson()).toJson(QJsonDocument::Compact));
    };
    const QString whole = written(5, 3, false);
    QJsonObject noInstitution = QJsonDocument::fromJson(whole.toUtf8()).object();
    // The institution is taken out of an otherwise whole text, so that the JSON parses but no
    // session can be built from it.
    noInstitution.remove(QStringLiteral("institution"));
    struct Way {
        const char* name;
        std::optional<QString> json;
    };
    // The last two texts are readable in full, but name user 9 or register 8 while the single
    // values say 5 and 3. Such a text belongs to an earlier login and must not lend its owner role
    // to the current one.
    const Way ways[] = {
        {"a write cut in the middle", whole.left(whole.size() / 2)},
        {"bytes that are no JSON", QStringLiteral("{not json")},
        {"a JSON list", QStringLiteral("[1]")},
        {"a required key missing", QString::fromUtf8(QJsonDocument(noInstitution).toJson(QJsonDocument::Compact))},
        {"an empty text", QString()},
        {"no text: the first save found the disk full", std::nullopt},
        {"an owner's older session: the last save found the disk full", written(9, 3, true)},
        {"an older session on another register", written(5, 8, true)},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        test::FakeClock clock;
        SessionRig rig;
        rig.storage().saveUserId(QStringLiteral("5"));
        // The single values are those of the login that counts; saving the register info also
        // replaces the rig's register id 1 with 3.
        rig.storage().saveCashRegisterInfo(3, false, QStringLiteral("Bar"));
        if (way.json) rig.storage().saveSessionContext(*way.json);

        const auto restored = test::run(rig.service.restoreSession());
        // Refusing the text must not lose the session altogether: the register is still rebuilt
        // from the single values.
        ASSERT_TRUE(restored.value && *restored.value) << "the PIN screen lost its register";
        const SessionContext& got = **restored.value;
        EXPECT_EQ(got.user.id, 5);
        EXPECT_EQ(got.cashRegister.id, 3);
        EXPECT_EQ(got.cashRegister.name, "Bar");
        const StaffRole& role = got.user.role;
        struct Right {
            const char* name;
            bool granted;
        };
        // ticketOpeningRefusal gives a reason when opening is refused, so the right is granted
        // when there is none; a discount limit of 0 means no right to discounts.
        const Right rights[] = {
            {"open and close shifts", canManageStaffShifts(got)},
            {"open tickets", !ticketOpeningRefusal(got).has_value()},
            {"manage tickets", mayManageTickets(role)},
            {"take cash out", mayTakeCashOut(role)},
            {"give a manual discount", manualDiscountLimit(role) > 0},
            {"act as the owner", role.isOwner},
        };
        for (const Right& right : rights) EXPECT_FALSE(right.granted) << right.name;
    }
}

TEST(SessionService, UpdateShiftReplacesTheShiftOnlyOfASession) {
    test::FakeClock clock;
    test::LogCapture logs;
    SessionRig rig;
    // The service has no session yet, so the update is dropped in memory as well as on disk, and
    // no stray shift id is left for a restore to find.
    test::runVoid(rig.service.updateShift(test::shiftOf(5)));
    EXPECT_FALSE(rig.service.currentSession());
    EXPECT_FALSE(rig.storage().getSessionContext());
    EXPECT_FALSE(rig.auth.prefs.getInt(kShiftId));

    test::runVoid(rig.service.initializeSession(test::kassa(), test::institution(), std::nullopt,
                                                test::loginAnswer(17, "acc-1", std::nullopt)));
    EXPECT_FALSE(rig.auth.prefs.getInt(kShiftId));  // no shift: nothing written under "shift_id"
    // One minute, in milliseconds, moves lastSyncTime from 15:00 to 15:01 and shows that
    // updateShift stamps the session anew.
    clock.advance(60'000);
    // No status is set, so CLOSED in the log line has to be worked out from closedAt.
    Shift closed = test::shiftOf(101, std::nullopt);
    closed.closedAt = "2024-05-01T15:01:00.000+03:00";
    test::runVoid(rig.service.updateShift(closed));
    EXPECT_TRUE(logs.contains("SessionService: Updating shift to status: CLOSED"));
    EXPECT_EQ(rig.service.currentSession()->shift, closed);
    EXPECT_EQ(rig.service.currentSession()->lastSyncTime, "2024-05-01T15:01:00.000+03:00");
    EXPECT_EQ(rig.auth.prefs.getInt(kShiftId), 101);
    // A fresh service on the same storage shows that the update was saved, not just held in
    // memory.
    EXPECT_EQ(test::run(SessionService(rig.auth.storage).restoreSession()).value->value().shift, closed);
}

// The register's shift closed last stays in the session, as its last closed shift, through the
// next PIN logins when they name no shift, on every road to them: a lock, another staff member, a
// restart of the till. A shift held open (closed at another till) is kept closed, as of the login.
// A login naming a shift or another register keeps nothing of it.
TEST(SessionService, ThePinLoginKeepsTheRegistersShiftClosedLastWhenItNamesNone) {
    Shift closed = test::shiftOf(100, QStringLiteral("CLOSED"), QStringLiteral("2024-05-01T08:00:00Z"));
    closed.closedAt = QStringLiteral("2024-05-01T14:00:00Z");
    const Shift open = test::shiftOf(100, QStringLiteral("OPEN"), QStringLiteral("2024-05-01T08:00:00Z"));
    // A shift still held open when the login names none is taken as closed elsewhere. Its real
    // closing time is not known here, so the time of the login is used: noon UTC, written as 15:00
    // at +03:00.
    Shift closedAtLogin = open;
    closedAtLogin.status = QStringLiteral("CLOSED");
    closedAtLogin.closedAt = QStringLiteral("2024-05-01T15:00:00.000+03:00");  // the fake clock's now
    struct Case {
        const char* name;
        std::optional<Shift> held;     // the shift of the session before the login
        bool restart;                  // the till restarted between the two logins
        qint64 userId;                 // who logs in next
        qint64 registerId;             // on which register
        std::optional<Shift> named;    // the shift the login names
        std::optional<Shift> expected; // the last closed shift after the login
    };
    // A restart does not change the outcome of a like case. A named shift or a different register
    // clears the last closed shift, even when the named shift is the one held open.
    const Case cases[] = {
        {"lock, the same PIN again", closed, false, 17, 1, std::nullopt, closed},
        {"another staff member", closed, false, 18, 1, std::nullopt, closed},
        {"after a restart", closed, true, 17, 1, std::nullopt, closed},
        {"the login names a new shift", closed, false, 17, 1, test::shiftOf(101), std::nullopt},
        {"another register", closed, false, 17, 2, std::nullopt, std::nullopt},
        {"another register after a restart", closed, true, 17, 2, std::nullopt, std::nullopt},
        {"held open, closed at another till", open, false, 17, 1, std::nullopt, closedAtLogin},
        {"held open, after a restart", open, true, 18, 1, std::nullopt, closedAtLogin},
        {"held open, the login names it still", open, false, 17, 1, open, std::nullopt},
        {"held open, another register", open, false, 17, 2, std::nullopt, std::nullopt},
        {"no shift held", std::nullopt, false, 17, 1, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::FakeClock clock;
        SessionRig rig;
        test::runVoid(rig.service.initializeSession(test::kassa(1), test::institution(), std::nullopt,
                                                    test::loginAnswer(17, "acc-1", std::nullopt)));
        // The first login names no shift, so the held one enters by updateShift and is both in
        // memory and on disk before the next login.
        if (k.held) test::runVoid(rig.service.updateShift(*k.held));

        SessionService afterRestart(rig.auth.storage);
        SessionService& service = k.restart ? afterRestart : rig.service;
        // The new service must restore before the login: until then it has no previous session
        // from which to keep a shift.
        if (k.restart) {
            ASSERT_TRUE(test::run(afterRestart.restoreSession()).value->has_value());
        }
        test::runVoid(service.initializeSession(test::kassa(k.registerId), test::institution(), std::nullopt,
                                                test::loginAnswer(k.userId, "acc-2", k.named)));
        ASSERT_TRUE(service.currentSession());
        EXPECT_EQ(service.currentSession()->user.id, k.userId);
        EXPECT_EQ(service.currentSession()->cashRegister.id, k.registerId);
        // The current shift is exactly what the login named; the held one may live on only as
        // lastClosedShift.
        EXPECT_EQ(service.currentSession()->shift, k.named);
        EXPECT_EQ(service.currentSession()->lastClosedShift, k.expected);
        // Kept on disk as well: the next restart finds it.
        const SessionContext restored = test::run(SessionService(rig.auth.storage).restoreSession()).value->value();
        EXPECT_EQ(restored.shift, k.named);
        EXPECT_EQ(restored.lastClosedShift, k.expected);
        // A second PIN login that names no shift keeps it still.
        if (!k.named) {
            // By now the session has no current shift, so the kept one has to be carried over from
            // lastClosedShift rather than from shift. Where nothing was kept, nothing may appear.
            test::runVoid(service.initializeSession(test::kassa(k.registerId), test::institution(), std::nullopt,
                                                    test::loginAnswer(k.userId, "acc-3", std::nullopt)));
            EXPECT_EQ(service.currentSession()->lastClosedShift, k.expected);
        }
    }
}

}  // namespace
}  // namespace quenla
