/*
 * Checks how the JSON records of login, shifts, staff roles, cash registers and institutions are
 * read, written and refused, and what the rights in a role then allow. Most tests are tables: a
 * row holds a JSON text and the expected fields, or a text that must throw FormatException.
 * Records are also written, sent through JSON text and read again, and must compare equal. The
 * role tests go further and pass what was read to the permission functions, so that a missing
 * right is seen to grant nothing at each place that asks.
 */
#include "domain/access/staff_permissions.h"
#include "core/errors/exceptions.h"
#include "data/models/auth_model.h"
#include "data/models/session_context.h"
#include "data/models/user_model.h"
#include "services/auth/pin_confirmation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

// The parse check guards the tables: a mistyped literal would otherwise become an empty object,
// and a row expecting a refusal would pass for the wrong reason.
QJsonObject obj(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Round trip through JSON text, as the value would travel.
QJsonObject viaText(const QJsonObject& json) {
    return QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object();
}

// Makes an expected value that is present. text("") means an empty text was read, which these
// tests keep apart from nullopt, nothing read.
std::optional<QString> text(const char* value) { return QString::fromUtf8(value); }

// An opening time is looked for in start_time, then opened_at, then the open_date and open_time
// pair; an empty start_time counts as missing. A closing time goes by closed_at and then the
// close_date and close_time pair.
TEST(ShiftRecord, ReadsEveryKeyVariant) {
    struct Case {
        const char* json;
        std::optional<QString> startTime;
        std::optional<QString> closedAt;
    };
    // A date with a time part is cut before the pair is joined: "2024-03-05T00:00:00.000Z" and
    // "09:30:00" give "2024-03-05T09:30:00". Half a pair gives nothing. An empty closed_at gives
    // way to a full pair, but remains as an empty text when only close_date is there.
    const QList<Case> cases = {
        {R"({"id": 1, "start_time": "2024-03-05T09:30:00", "opened_at": "2024-01-01T00:00:00"})",
         text("2024-03-05T09:30:00"), std::nullopt},
        {R"({"id": 1, "start_time": "", "opened_at": "2024-03-05T09:30:00"})", text("2024-03-05T09:30:00"),
         std::nullopt},
        {R"({"id": 1, "opened_at": "2024-03-05T09:30:00", "open_date": "2020-01-01", "open_time": "08:00"})",
         text("2024-03-05T09:30:00"), std::nullopt},
        {R"({"id": 1, "open_date": "2024-03-05T00:00:00.000Z", "open_time": "09:30:00"})", text("2024-03-05T09:30:00"),
         std::nullopt},
        {R"({"id": 1, "open_date": "2024-03-05", "open_time": "09:30"})", text("2024-03-05T09:30"), std::nullopt},
        {R"({"id": 1, "start_time": "", "open_date": "2024-03-05", "open_time": "09:30"})", text("2024-03-05T09:30"),
         std::nullopt},
        {R"({"id": 1, "open_date": "2024-03-05"})", std::nullopt, std::nullopt},
        {R"({"id": 1, "open_time": "09:30"})", std::nullopt, std::nullopt},
        {R"({"id": 1, "opened_at": ""})", text(""), std::nullopt},
        {R"({"id": 1, "start_time": null, "opened_at": null})", std::nullopt, std::nullopt},
        {R"({"id": 1, "closed_at": "2024-03-05T18:00:00", "close_date": "2020-01-01", "close_time": "01:00"})",
         std::nullopt, text("2024-03-05T18:00:00")},
        {R"({"id": 1, "close_date": "2024-03-05T00:00:00.000Z", "close_time": "18:00:00"})", std::nullopt,
         text("2024-03-05T18:00:00")},
        {R"({"id": 1, "closed_at": "", "close_date": "2024-03-05", "close_time": "18:00"})", std::nullopt,
         text("2024-03-05T18:00")},
        {R"({"id": 1, "closed_at": "", "close_date": "2024-03-05"})", std::nullopt, text("")},
        {R"({"id": 1, "close_time": "18:00"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both fields are compared in each row, so a value read into the wrong one shows up as
        // well.
        const Shift shift = Shift::fromJson(obj(c.json));
        EXPECT_EQ(shift.startTime, c.startTime) << c.json;
        EXPECT_EQ(shift.closedAt, c.closedAt) << c.json;
    }
}

// The date and time pairs come out as the single keys start_time and closed_at, and the unknown
// "extra" is dropped.
TEST(ShiftRecord, WritesTheSixKeysWhateverVariantWasRead) {
    const Shift shift = Shift::fromJson(obj(
        R"({"id": 42, "status": "CLOSED", "open_date": "2024-03-05", "open_time": "09:30:00", "end_time": "e",
            "z_report_filed": true, "close_date": "2024-03-05", "close_time": "18:00:00", "extra": 1})"));
    const QJsonObject written = shift.toJson();
    EXPECT_EQ(written, obj(R"({"id": 42, "status": "CLOSED", "start_time": "2024-03-05T09:30:00", "end_time": "e",
                               "z_report_filed": true, "closed_at": "2024-03-05T18:00:00"})"));
    // The written keys are the ones looked at first when reading, so the record comes back equal
    // although it was first read from other keys.
    EXPECT_EQ(Shift::fromJson(viaText(written)), shift);

    // Missing texts are written as null and not left out, and a missing z_report_filed becomes
    // false. Reading the nulls gives the same record again.
    const Shift bare = Shift::fromJson(obj(R"({"id": 3})"));
    EXPECT_EQ(bare.toJson(), obj(R"({"id": 3, "status": null, "start_time": null, "end_time": null,
                                     "z_report_filed": false, "closed_at": null})"));
    EXPECT_EQ(Shift::fromJson(bare.toJson()), bare);
}

// A given status wins over the closing time: OPEN with a closed_at is still open. Only without a
// status does the presence of a closing time decide. The comparison is case-sensitive, so "open"
// is passed through but does not count as open.
TEST(ShiftRecord, EffectiveStatusDecidesWhetherItIsOpen) {
    struct Case {
        const char* json;
        const char* status;
        bool open;
    };
    const QList<Case> cases = {
        {R"({"id": 1})", "OPEN", true},
        {R"({"id": 1, "closed_at": "2024-03-05T18:00:00"})", "CLOSED", false},
        {R"({"id": 1, "close_date": "2024-03-05", "close_time": "18:00"})", "CLOSED", false},
        // An empty closing text is still a closing time.
        {R"({"id": 1, "closed_at": ""})", "CLOSED", false},
        {R"({"id": 1, "status": "CLOSED"})", "CLOSED", false},
        {R"({"id": 1, "status": "OPEN", "closed_at": "2024-03-05T18:00:00"})", "OPEN", true},
        {R"({"id": 1, "status": "open"})", "open", false},
        {R"({"id": 1, "status": null, "closed_at": null})", "OPEN", true},
    };
    for (const Case& c : cases) {
        const Shift shift = Shift::fromJson(obj(c.json));
        EXPECT_EQ(shift.effectiveStatus(), QString::fromUtf8(c.status)) << c.json;
        EXPECT_EQ(shift.isOpen(), c.open) << c.json;
    }
}

TEST(ShiftRecord, RefusesWrongKinds) {
    // The id must be a whole number that fits: 7.5 and 1e300 are refused, not cut. A value of the
    // wrong kind is refused even where it could not be used, such as a close_time array without a
    // close_date.
    const QList<const char*> bad = {
        R"({})",
        R"({"id": null})",
        R"({"id": "7"})",
        R"({"id": 7.5})",
        R"({"id": 1e300})",
        R"({"id": true})",
        R"({"id": 1, "status": 1})",
        R"({"id": 1, "end_time": 5})",
        R"({"id": 1, "z_report_filed": "true"})",
        R"({"id": 1, "z_report_filed": 1})",
        R"({"id": 1, "start_time": 123})",
        R"({"id": 1, "opened_at": 123})",
        R"({"id": 1, "open_date": 20240305, "open_time": "09:30"})",
        R"({"id": 1, "closed_at": false})",
        R"({"id": 1, "close_time": ["18:00"]})",
    };
    for (const char* json : bad) EXPECT_THROW(Shift::fromJson(obj(json)), FormatException) << json;
    // Qt's parser keeps a whole-number real as an integer: 7.0 reads as 7.
    EXPECT_EQ(Shift::fromJson(obj(R"({"id": 7.0})")).id, 7);
}

// An absent or null key means no right and no discount maximum, not an error. The maximum may also
// come as text, with spaces around it: " 12.5 " reads as 12.5.
TEST(StaffRoleRecord, AMissingRightIsRefused) {
    struct Case {
        const char* json;
        StaffRole expected;
    };
    StaffRole owner;
    owner.isOwner = true;
    StaffRole limited;
    limited.manualDiscount = true;
    limited.manualDiscountMax = 15.0;
    StaffRole textual;
    textual.manualDiscountMax = 12.5;
    // Given by position. The single false, in fourth place, is isOwner, so a change in the order
    // of StaffRole's members has to be followed here.
    const StaffRole all{true, true, true, false, true, std::nullopt, true};
    const QList<Case> cases = {
        {R"({})", StaffRole{}},
        {R"({"join_pos": null, "manual_discount_max": null})", StaffRole{}},
        {R"({"is_owner": true})", owner},
        {R"({"manual_discount": true, "manual_discount_max": 15})", limited},
        {R"({"manual_discount_max": "12.5"})", textual},
        {R"({"manual_discount_max": " 12.5 "})", textual},
        {R"({"join_pos": true, "open_shift": true, "manage_ticket": true, "is_owner": false,
             "manual_discount": true, "legalEntityKeys": true})",
         all},
        // The camel-case key is the one read; a snake-case twin is not.
        {R"({"legal_entity_keys": true})", StaffRole{}},
    };
    for (const Case& c : cases) EXPECT_EQ(StaffRole::fromJson(obj(c.json)), c.expected) << c.json;

    // A role built without values is the one read from {}: no right at all.
    const StaffRole built;
    EXPECT_FALSE(built.joinPos || built.openShift || built.manageTicket || built.manualDiscount ||
                 built.legalEntityKeys || built.isOwner);
    EXPECT_FALSE(built.manualDiscountMax);
}

// One reading of a role wherever one is read: the login answer, the session kept on the till,
// the staff record the PIN confirmation checks. A role that lost its keys grants nothing there,
// and so nothing of what the rights guard.
TEST(StaffRoleRecord, EveryReadingOfARoleRefusesWhatItDoesNotGrant) {
    // One way in which a role reaches the program. `read` puts the bare role into the larger JSON,
    // reads that, and hands back the role found inside.
    struct Reading {
        const char* name;
        std::function<std::optional<StaffRole>(const QJsonObject& role)> read;  // none: not readable
    };
    // Turns a refused reading into nullopt, so that it can be compared with a denied right.
    // Another kind of exception still fails the test.
    const auto readable = [](const std::function<StaffRole()>& read) -> std::optional<StaffRole> {
        try {
            return read();
        } catch (const FormatException&) {
            return std::nullopt;
        }
    };
    const QList<Reading> readings = {
        {"the role itself", [&](const QJsonObject& role) { return readable([&] { return StaffRole::fromJson(role); }); }},
        {"the login answer",
         [&](const QJsonObject& role) {
             QJsonObject answer = obj(R"({"staff": {"id": 1, "name": "I", "surname": "B"}, "accessToken": "t"})");
             // JSON objects are copied out by value, so the changed staff object has to be
             // inserted back or the role would be lost. The rest of the answer is complete,
             // leaving the role as the only part that varies.
             QJsonObject staff = answer.value("staff").toObject();
             staff.insert("role", role);
             answer.insert("staff", staff);
             return readable([&] { return PinLoginResponse::fromJson(answer).user.role; });
         }},
        {"the session kept on the till",
         [&](const QJsonObject& role) {
             QJsonObject saved = obj(R"({"user": {"id": 1, "name": "I", "surname": "B"},
                                         "cashRegister": {"id": 2, "name": "Bar"},
                                         "institution": {"id": 3, "title": "Cafe", "timezone": "Europe/Kyiv"}})");
             QJsonObject user = saved.value("user").toObject();
             user.insert("role", role);
             saved.insert("user", user);
             // The saved session keeps the person under "user", where the login answer has
             // "staff"; both end in the same role type.
             return readable([&] { return SessionContext::fromJson(saved).user.role; });
         }},
    };
    struct Row {
        const char* role;
        bool openShift;  // the right the PIN confirmation asks
    };
    // Only a real JSON true grants the right. Missing, null, false, the text "true" and the number
    // 1 all leave the confirmation refused.
    const Row rows[] = {
        {R"({})", false},
        {R"({"open_shift": null})", false},
        {R"({"open_shift": "true"})", false},
        {R"({"open_shift": 1})", false},
        {R"({"open_shift": false, "is_owner": false})", false},
        {R"({"open_shift": true})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        const QJsonObject role = obj(row.role);
        // mayOpenShift takes the raw staff JSON and not a StaffRole, which is why its answer is
        // compared with that of each record reader below.
        const bool confirmed = mayOpenShift(QJsonObject{{"id", 1}, {"role", role}});
        EXPECT_EQ(confirmed, row.openShift) << "the PIN confirmation";
        for (const Reading& reading : readings) {
            SCOPED_TRACE(reading.name);
            const std::optional<StaffRole> read = reading.read(role);
            // A refused reading and a role read without the right both come out false here, so a
            // reader may either throw or deny, but not grant.
            EXPECT_EQ(read && read->openShift, confirmed);
            // Nothing was read, so there is no role to pass on. The comparison above has already
            // counted it as no right.
            if (!read) continue;
            EXPECT_EQ(mayInstallUpdate(read), row.openShift);
            // No row grants anything besides open_shift, so these must stay false even in the last
            // row, and the discount limit stays 0.
            EXPECT_FALSE(read->manageTicket || read->joinPos || read->legalEntityKeys || read->isOwner);
            EXPECT_EQ(manualDiscountLimit(read), 0);
            // Only the role is filled in, so the two session checks depend on it alone. Opening a
            // ticket needs a right no row has, and the refusal is therefore the same each time.
            SessionContext session;
            session.user.role = *read;
            EXPECT_EQ(mayOpenShifts(session), row.openShift);
            EXPECT_EQ(ticketOpeningRefusal(session), std::optional<QString>(QStringLiteral("permissions.noManageTicket")));
        }
    }
}

TEST(StaffRoleRecord, RefusesWrongKinds) {
    // "nan" and "inf" are texts Qt converts to a double without an error, so they have to be
    // refused explicitly. An empty text is refused too, while an absent maximum is allowed.
    const QList<const char*> bad = {
        R"({"manual_discount_max": "fifteen"})",
        R"({"manual_discount_max": ""})",
        R"({"manual_discount_max": "nan"})",
        R"({"manual_discount_max": "inf"})",
        R"({"manual_discount_max": true})",
        R"({"manual_discount_max": [10]})",
        R"({"join_pos": "yes"})",
        R"({"is_owner": 1})",
        R"({"legalEntityKeys": "false"})",
    };
    for (const char* json : bad) EXPECT_THROW(StaffRole::fromJson(obj(json)), FormatException) << json;
}

// Reading back through text must give an equal role. An unset maximum is still written, as null,
// so the number of keys does not depend on the values.
TEST(StaffRoleRecord, RoundTripsThroughItsSevenKeys) {
    StaffRole role{false, true, false, true, false, 33.5, false};
    const QJsonObject json = role.toJson();
    EXPECT_EQ(json.keys().size(), 7);
    EXPECT_EQ(json.value("manual_discount_max").toDouble(), 33.5);
    EXPECT_EQ(StaffRole::fromJson(viaText(json)), role);
    EXPECT_TRUE(StaffRole{}.toJson().value("manual_discount_max").isNull());
}

TEST(ManualDiscountLimit, FollowsTheRole) {
    struct Case {
        std::optional<StaffRole> role;
        double expected;
    };
    auto role = [](bool owner, bool manual, std::optional<double> max) {
        StaffRole r;
        r.isOwner = owner;
        r.manualDiscount = manual;
        r.manualDiscountMax = max;
        return std::optional<StaffRole>(r);
    };
    const QList<Case> cases = {
        // No session, no role: no right at all.
        {std::nullopt, 0},
        {StaffRole{}, 0},
        {role(true, false, std::nullopt), 100},
        {role(true, false, 5), 100},
        {role(false, true, 150), 100},
        {role(false, true, -5), 0},
        {role(false, true, 37.5), 37.5},
        {role(false, true, 0), 0},
        {role(false, false, std::nullopt), 0},
        {role(false, false, 80), 0},
        {role(false, true, std::numeric_limits<double>::quiet_NaN()), 0},
    };
    // The case number is printed because a row has no text of its own. NaN compares false with
    // everything, so a plain clamp would let it through; the expected limit is 0.
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(manualDiscountLimit(cases[i].role), cases[i].expected) << "case " << i;

    EXPECT_EQ(manualDiscountLimit(StaffRole::fromJson(obj("{}"))), 0);
}

// Ids are cut to whole numbers here: 7.9 reads as 7 and 5.7 in the product list as 5. A shift's id
// is stricter and throws on a fraction.
TEST(StaffUserRecord, ReadsAndRefuses) {
    const StaffUser user = StaffUser::fromJson(obj(
        R"({"id": 7.9, "name": "Olena", "surname": "Koval", "role": {"is_owner": true},
            "excluding_products": [3, 4.0, 5.7]})"));
    EXPECT_EQ(user.id, 7);
    EXPECT_EQ(user.excludingProducts, (QList<qint64>{3, 4, 5}));
    EXPECT_TRUE(user.role.isOwner);
    EXPECT_EQ(StaffUser::fromJson(viaText(user.toJson())), user);

    // A missing product list reads as an empty one, but the role has to be there, even if only as
    // {}.
    EXPECT_TRUE(StaffUser::fromJson(obj(R"({"id": 1, "name": "a", "surname": "b", "role": {}})"))
                    .excludingProducts.isEmpty());

    // Required keys, their kinds and the kinds of the list's elements are all checked. The last
    // row shows that an error inside the role refuses the whole user.
    const QList<const char*> bad = {
        R"({"name": "a", "surname": "b", "role": {}})",
        R"({"id": "1", "name": "a", "surname": "b", "role": {}})",
        R"({"id": 1, "surname": "b", "role": {}})",
        R"({"id": 1, "name": 5, "surname": "b", "role": {}})",
        R"({"id": 1, "name": "a", "surname": "b"})",
        R"({"id": 1, "name": "a", "surname": "b", "role": []})",
        R"({"id": 1, "name": "a", "surname": "b", "role": {}, "excluding_products": ["3"]})",
        R"({"id": 1, "name": "a", "surname": "b", "role": {}, "excluding_products": 3})",
        R"({"id": 1, "name": "a", "surname": "b", "role": {"manual_discount_max": "x"}})",
    };
    for (const char* json : bad) EXPECT_THROW(StaffUser::fromJson(obj(json)), FormatException) << json;
}

// A register has an active shift as soon as its list holds one; absent, null and empty lists all
// mean none. A missing or null is_fiscal reads as false.
TEST(CashRegisterRecord, ReadsShiftsAndActiveShift) {
    struct Case {
        const char* json;
        bool fiscal;
        bool active;
    };
    const QList<Case> cases = {
        {R"({"id": 1, "name": "Bar"})", false, false},
        {R"({"id": 1, "name": "Bar", "shifts": null, "is_fiscal": null})", false, false},
        {R"({"id": 1, "name": "Bar", "shifts": []})", false, false},
        {R"({"id": 1, "name": "Bar", "is_fiscal": true, "shifts": [{"id": 9}]})", true, true},
    };
    for (const Case& c : cases) {
        const CashRegister reg = CashRegister::fromJson(obj(c.json));
        EXPECT_EQ(reg.isFiscal, c.fiscal) << c.json;
        EXPECT_EQ(reg.hasActiveShift(), c.active) << c.json;
        EXPECT_EQ(CashRegister::fromJson(viaText(reg.toJson())), reg) << c.json;
    }
    EXPECT_EQ(CashRegister::fromJson(obj(R"({"id": 7.0, "name": "A", "shifts": [{"id": 9}]})")).shifts,
              (QList<CashRegisterShift>{{9}}));
    // The id is cut like a staff id, not refused: 7.8 gives 7.
    EXPECT_EQ(CashRegister::fromJson(obj(R"({"id": 7.8, "name": "A"})")).id, 7);

    // An entry in shifts must be an object with an id. A bare 9 or an empty object refuses the
    // whole register.
    const QList<const char*> bad = {
        R"({"id": 1})",
        R"({"id": "1", "name": "A"})",
        R"({"id": 1, "name": "A", "is_fiscal": "yes"})",
        R"({"id": 1, "name": "A", "shifts": {"id": 9}})",
        R"({"id": 1, "name": "A", "shifts": [9]})",
        R"({"id": 1, "name": "A", "shifts": [{}]})",
    };
    for (const char* json : bad) EXPECT_THROW(CashRegister::fromJson(obj(json)), FormatException) << json;
}

// Four of the flags default to true and two to false, so a missing key can mean yes or no
// depending on which it is. A missing currency stays unset.
TEST(InstitutionCheckRecord, DefaultsRoundTripAndRefusals) {
    const InstitutionCheckResponse bare =
        InstitutionCheckResponse::fromJson(obj(R"({"id": 5, "title": "Cafe", "timezone": "Europe/Kyiv"})"));
    EXPECT_TRUE(bare.isInTheInstitution && bare.isTakeaway && bare.isDelivery && bare.isTables);
    EXPECT_FALSE(bare.workWithKitchen || bare.preOrders);
    EXPECT_FALSE(bare.currency);

    // Each flag is the opposite of its default, so a key forgotten in writing or reading would
    // come back as the default and break the equality.
    const InstitutionCheckResponse full{5, "Cafe", "Europe/Kyiv", QString("UAH"), false, false, false, false, true, true};
    EXPECT_EQ(InstitutionCheckResponse::fromJson(viaText(full.toJson())), full);
    EXPECT_EQ(full.toJson().keys().size(), 10);

    // id, title and timezone are required. The optional keys may be missing, but are refused when
    // present with the wrong kind.
    const QList<const char*> bad = {
        R"({"title": "Cafe", "timezone": "Europe/Kyiv"})",
        R"({"id": 5, "timezone": "Europe/Kyiv"})",
        R"({"id": 5, "title": "Cafe"})",
        R"({"id": 5, "title": "Cafe", "timezone": "Europe/Kyiv", "currency": 980})",
        R"({"id": 5, "title": "Cafe", "timezone": "Europe/Kyiv", "is_tables": "false"})",
    };
    for (const char* json : bad) EXPECT_THROW(InstitutionCheckResponse::fromJson(obj(json)), FormatException) << json;
}

// A missing device token is written as null, so the request has the same four keys with or without
// one. The token takes part in the comparison of two requests.
TEST(PinLoginRecords, RequestAlwaysWritesFourKeys) {
    PinLoginRequest request{"1234", "inst-token", 3, std::nullopt};
    EXPECT_EQ(request.toJson(),
              obj(R"({"pin": "1234", "institution": "inst-token", "cashRegisterId": 3, "deviceToken": null})"));
    PinLoginRequest withDevice = request;
    withDevice.deviceToken = "dev";
    EXPECT_EQ(withDevice.toJson().value("deviceToken").toString(), "dev");
    EXPECT_NE(withDevice, request);
}

// Reads an answer with each optional part present, then one without them. The unknown key is
// ignored and the role's maximum comes from text: "20" gives 20.0.
TEST(PinLoginRecords, ResponseReadsOptionalPartsAndRoundTrips) {
    const char* full = R"({
        "staff": {"id": 1, "name": "Ivan", "surname": "Bondar", "role": {"manual_discount_max": "20"}},
        "shift": {"id": 10, "opened_at": "2024-03-05T09:30:00"},
        "accessToken": "tok",
        "institution": {"id": 5, "title": "Cafe", "timezone": "Europe/Kyiv"},
        "legalEntities": [{"id": 2, "name": "FOP", "drfo": "123"}],
        "deviceToken": "dev",
        "unknown": 1})";
    const PinLoginResponse answer = PinLoginResponse::fromJson(obj(full));
    EXPECT_EQ(answer.user.role.manualDiscountMax, 20.0);
    ASSERT_TRUE(answer.shift);
    EXPECT_EQ(answer.shift->startTime, "2024-03-05T09:30:00");
    ASSERT_TRUE(answer.legalEntities);
    // The JSON calls this key "drfo"; the record's member is taxId.
    EXPECT_EQ(answer.legalEntities->at(0).taxId, "123");
    EXPECT_EQ(PinLoginResponse::fromJson(viaText(answer.toJson())), answer);
    // The person is `user` in the record but "staff" in the JSON, in both directions. Writing
    // "user" would produce an answer that cannot be read back.
    EXPECT_TRUE(answer.toJson().contains("staff"));
    EXPECT_FALSE(answer.toJson().contains("user"));

    const PinLoginResponse minimal = PinLoginResponse::fromJson(
        obj(R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t"})"));
    EXPECT_FALSE(minimal.shift);
    EXPECT_FALSE(minimal.institution);
    EXPECT_FALSE(minimal.legalEntities);  // absent, not empty
    EXPECT_FALSE(minimal.deviceToken);
    EXPECT_EQ(PinLoginResponse::fromJson(viaText(minimal.toJson())), minimal);

    // An empty list is kept apart from an absent one, and equality tells the two records apart.
    const PinLoginResponse emptyList = PinLoginResponse::fromJson(
        obj(R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t",
                "legalEntities": []})"));
    ASSERT_TRUE(emptyList.legalEntities);
    EXPECT_TRUE(emptyList.legalEntities->isEmpty());
    EXPECT_NE(emptyList, minimal);
}

TEST(PinLoginRecords, ResponseRefusesWrongKinds) {
    // The optional parts may be absent, but one that is present must be readable in full: a shift
    // id of 2.5 or an institution without its keys refuses the whole answer. Only staff and
    // accessToken are required.
    const QList<const char*> bad = {
        R"({"accessToken": "t"})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": 5})",
        R"({"staff": "x", "accessToken": "t"})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {"manual_discount_max": "lots"}},
            "accessToken": "t"})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "shift": {"id": 2.5}})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "shift": []})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "legalEntities": {}})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "legalEntities": [1]})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "deviceToken": 1})",
        R"({"staff": {"id": 1, "name": "I", "surname": "B", "role": {}}, "accessToken": "t", "institution": {}})",
    };
    for (const char* json : bad) EXPECT_THROW(PinLoginResponse::fromJson(obj(json)), FormatException) << json;
}

TEST(UserModelRecord, BuiltFromTheStaffMemberOfALogin) {
    StaffUser staff;
    // This is 2^53 + 1, the first whole number a double cannot hold. If the id went through a
    // double on its way to text, it would end in 992.
    staff.id = 9007199254740993LL;
    staff.name = "Olena";
    staff.surname = "Koval";
    const UserModel user = UserModel::fromStaffUser(staff);
    EXPECT_EQ(user.id, "9007199254740993");
    EXPECT_EQ(user.name, "Olena Koval");
    EXPECT_EQ(user.email, "");
    EXPECT_EQ(user.role, "staff");
    EXPECT_TRUE(user.isActive);
    // Values that are not set are written as null, so all ten keys are present. The two dates have
    // snake-case names, while isActive and institutionId are camel case.
    EXPECT_EQ(user.toJson(), obj(R"({"id": "9007199254740993", "email": "", "name": "Olena Koval", "phone": null,
                                    "avatar": null, "role": "staff", "isActive": true, "institutionId": null,
                                    "created_at": null, "updated_at": null})"));

    UserModel dated = user;
    // A UTC time is written with milliseconds and a Z, even when the milliseconds are zero.
    dated.createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC);
    EXPECT_EQ(dated.toJson().value("created_at").toString(), "2024-03-05T09:30:00.000Z");
}

}  // namespace
}  // namespace quenla
