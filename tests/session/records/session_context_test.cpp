/*
 * Checks how a session context and its parts are read from JSON, written back, printed, compared
 * and hashed. Several tests start from the small text kMinimal or from the filled value of
 * sampleContext, and send it through fromJson and toJson. saveAndRestore joins both directions by
 * way of real JSON bytes, so one comparison afterwards covers writer and reader together. The
 * tables of cases pair a text with its expectation, and texts that break a reading rule must end
 * in FormatException. The tests share no changing state, so they can run in any order.
 */
#include "core/errors/exceptions.h"
#include "data/models/session_context.h"
#include "services/currency/currency_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// A parse error is recorded as a test failure but does not stop the test: the caller then gets the
// empty object of a null document. Text whose top level is an array also comes back as an empty
// object, without a failure here.
QJsonObject obj(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

// Saved as the preference text and read back.
SessionContext saveAndRestore(const SessionContext& context) {
    // Going through bytes, instead of handing the object straight to fromJson, leaves only what
    // JSON text can carry. If the text did not parse, fromJson would get an empty object and throw
    // for the missing user.
    const QByteArray stored = QJsonDocument(context.toJson()).toJson(QJsonDocument::Compact);
    return SessionContext::fromJson(QJsonDocument::fromJson(stored).object());
}

// Sets only the id, the name and the two tax numbers. The other fields keep their defaults, and
// the check of a bare entity's written form relies on that.
LegalEntity entity(qint64 id, std::optional<QString> taxId, std::optional<QString> drfo) {
    LegalEntity e;
    e.id = id;
    e.name = QStringLiteral("Entity %1").arg(id);
    e.taxId = std::move(taxId);
    e.drfo = std::move(drfo);
    return e;
}

// Each call builds a new but equal value, which the equality test needs. User phone, institution
// token and last closed shift stay unset, so a test that sets one of the latter two really changes
// the context. Shift and legal entities must stay filled, because other tests dereference them
// without asking first.
SessionContext sampleContext() {
    SessionContext context;
    context.user.id = 11;
    context.user.name = "Olena";
    context.user.surname = "Koval";
    context.user.role.manualDiscountMax = 25.0;
    context.user.role.isOwner = true;
    context.user.email = "olena@example.org";
    context.user.excludingProducts = {3, 4};
    // The last value is the register's shift id. It is 77, the same as the id of the shift built
    // below.
    context.cashRegister = {2, "Bar", true, 77};
    context.institution.id = 5;
    context.institution.title = "Cafe";
    context.institution.timezone = "Europe/Kyiv";
    context.institution.workWithKitchen = true;
    context.institution.isTables = false;
    Shift shift;
    shift.id = 77;
    shift.status = "OPEN";
    shift.startTime = "2024-03-05T09:30:00";
    context.shift = shift;
    LegalEntity full = entity(1, QString("1111"), QString("2222"));
    full.active = true;
    full.isFiscal = true;
    full.address = "Main st 1";
    full.phone = "+380";
    full.institution = "Cafe";
    full.taxObjectId = 9;
    full.cashier = LegalEntityCashier{33};
    // The second entity repeats 555 in both tax fields on purpose of the round trip: with only
    // drfo set, reading would fill taxId from it and the restored entity would differ from the one
    // saved.
    context.legalEntities = QList<LegalEntity>{full, entity(2, QString("555"), QString("555"))};
    context.isOnline = true;
    context.lastSyncTime = "2024-03-05T09:31:02.123";
    return context;
}

// The role is an empty object and not left out, because a user without a role fails to read, while
// an empty role gives the default rights. The flags, shift, legal entities and sync time are
// missing so that tests can see their defaults.
const QByteArray kMinimal =
    R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}},
        "cashRegister": {"id": 2, "name": "Bar"},
        "institution": {"id": 3, "title": "Cafe", "timezone": "Europe/Kyiv"}})";

// The token lives only in memory. It is set here on a filled context, and the test then looks for
// it in the written object, the JSON text and the printed text.
TEST(SessionContextRecord, SavedFormRoundTripsAndHoldsNoToken) {
    SessionContext context = sampleContext();
    context.institution.token = "secret-institution-token";

    const QJsonObject stored = context.toJson();
    // isNull() is false for a missing key, so this also demands that the "token" key is written,
    // with null as its value.
    EXPECT_TRUE(stored.value("institution").toObject().value("token").isNull());
    // Searching the whole text catches the token under any other key or nesting level too.
    EXPECT_FALSE(QJsonDocument(stored).toJson().contains("secret-institution-token"));
    EXPECT_FALSE(context.toString().contains("secret-institution-token"));

    // The restored context must match the original in everything but the token. The last check
    // shows that the token takes part in equality, so a restored context does not equal the live
    // one while that one holds a token.
    SessionContext expected = context;
    expected.institution.token.reset();
    EXPECT_EQ(saveAndRestore(context), expected);
    EXPECT_NE(saveAndRestore(context), context);
}

TEST(SessionContextRecord, WritesEveryKeyWithNullForAbsentValues) {
    const SessionContext context = SessionContext::fromJson(obj(kMinimal));
    const QJsonObject stored = context.toJson();
    // keys() returns the names sorted, so the expected list is alphabetical and says nothing about
    // the order of writing. A new key in the saved form has to be added here.
    EXPECT_EQ(stored.keys(), (QStringList{"cashRegister", "institution", "isOnline", "lastClosedShift", "lastSyncTime",
                                          "legalEntities", "shift", "user"}));
    // These checks tell null from missing: a key that was not written would give Undefined, and
    // isNull() would be false.
    EXPECT_TRUE(stored.value("shift").isNull());
    EXPECT_TRUE(stored.value("lastClosedShift").isNull());
    EXPECT_TRUE(stored.value("legalEntities").isNull());
    EXPECT_TRUE(stored.value("lastSyncTime").isNull());
    EXPECT_EQ(stored.value("user").toObject().keys(),
              (QStringList{"email", "excluding_products", "id", "name", "phone", "role", "surname"}));
    // The input had neither is_fiscal nor shift_id. Both still appear, as false and null, because
    // the writer puts out defaults too.
    EXPECT_EQ(stored.value("cashRegister").toObject(), obj(R"({"id": 2, "name": "Bar", "is_fiscal": false,
                                                               "shift_id": null})"));
    // Only the number of keys is checked for these two objects, so adding a field to either
    // written form means raising its count.
    EXPECT_EQ(stored.value("institution").toObject().keys().size(), 10);
    EXPECT_EQ(stored.value("user").toObject().value("role").toObject().keys().size(), 7);

    // The taxId field is stored under "tin". Object comparison ignores key order but not extra
    // keys, so this pins the complete written form of an entity with nothing but id and name.
    LegalEntity bare = entity(4, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.toJson(), obj(R"({"id": 4, "name": "Entity 4", "tin": null, "drfo": null, "is_active": false,
                                     "is_fiscal": false, "address": null, "phone": null, "institution": null,
                                     "tax_object_id": null, "cashier": null})"));
}

TEST(SessionContextRecord, ReadingRules) {
    const SessionContext minimal = SessionContext::fromJson(obj(kMinimal));
    EXPECT_FALSE(minimal.shift);
    EXPECT_FALSE(minimal.lastClosedShift);
    EXPECT_FALSE(minimal.legalEntities);
    EXPECT_FALSE(minimal.isOnline);
    EXPECT_FALSE(minimal.lastSyncTime);
    EXPECT_TRUE(minimal.user.excludingProducts.isEmpty());
    // An empty role object must give exactly the default-built role, so defaults in the reader and
    // in the struct have to be changed together.
    EXPECT_EQ(minimal.user.role, StaffRole{});
    // Flags missing: ticket kinds and floor plan on, kitchen and pre-orders off.
    const SessionInstitution& inst = minimal.institution;
    EXPECT_TRUE(inst.isInTheInstitution && inst.isTakeaway && inst.isDelivery && inst.isTables);
    EXPECT_FALSE(inst.workWithKitchen || inst.preOrders);
    EXPECT_FALSE(minimal.cashRegister.isFiscal);
    EXPECT_FALSE(minimal.cashRegister.shiftId);

    // The check is a function because each text is about different fields. It gets the context
    // already read from the text beside it.
    struct Case {
        QByteArray json;
        std::function<void(const SessionContext&)> check;
    };
    const QList<Case> cases = {
        {R"({"user": {"id": 7.0, "name": "I", "surname": "B", "role": {}, "excluding_products": [3, 4.0]},
             "cashRegister": {"id": 2.9, "name": "Bar", "shift_id": 12.0},
             "institution": {"id": 3, "title": "Cafe", "timezone": "Europe/Kyiv"}, "shift": null,
             "legalEntities": null, "isOnline": null})",
         [](const SessionContext& c) {
             // Whole numbers written with a decimal point are accepted as ids: 7.0 reads as 7, and
             // 4.0 in the product list as 4.
             EXPECT_EQ(c.user.id, 7);
             EXPECT_EQ(c.user.excludingProducts, (QList<qint64>{3, 4}));
             // The register id drops its fraction, so 2.9 gives 2 and not 3. This differs from a
             // shift's own id, where 5.5 makes reading fail.
             EXPECT_EQ(c.cashRegister.id, 2);
             EXPECT_EQ(c.cashRegister.shiftId, 12);
             // An explicit null for shift, legalEntities or isOnline has the same effect as
             // leaving the key out.
             EXPECT_FALSE(c.shift);
             EXPECT_FALSE(c.legalEntities);
             EXPECT_FALSE(c.isOnline);
         }},
        {R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}, "excluding_products": null},
             "cashRegister": {"id": 2, "name": "Bar"},
             "institution": {"id": 3, "title": "Cafe", "timezone": "Europe/Kyiv", "token": "kept"},
             "legalEntities": [], "isOnline": true, "shift": {"id": 5, "closed_at": "2024-03-05T18:00:00"}})",
         [](const SessionContext& c) {
             // An empty array stays apart from a missing one: the optional holds a list with no
             // items. The assertion protects the dereference that follows, and on failure leaves
             // only this lambda, so later rows still run.
             ASSERT_TRUE(c.legalEntities);
             EXPECT_TRUE(c.legalEntities->isEmpty());
             EXPECT_TRUE(c.isOnline);
             // Reading does accept a token that stands in the text, although toJson writes null in
             // its place.
             EXPECT_EQ(c.institution.token, "kept");
             ASSERT_TRUE(c.shift);
             EXPECT_FALSE(c.shift->isOpen());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        c.check(SessionContext::fromJson(obj(c.json)));
    }
}

// One wrong value, however deep, must reject the whole context instead of giving a partly filled
// one. Each text has one defect: a missing title, user or role, or a value of the wrong kind, down
// to a cashier id given as text inside a legal entity. Flags must be real booleans, so neither 1
// nor "true" passes.
TEST(SessionContextRecord, ReadingFailsAsAWhole) {
    const QList<QByteArray> bad = {
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "timezone": "Europe/Kyiv"}})",
        R"({"cashRegister": {"id": 2, "name": "Bar"}, "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": "1", "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B"}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}, "excluding_products": ["3"]},
            "cashRegister": {"id": 2, "name": "Bar"}, "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar",
            "is_fiscal": "true"}, "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar",
            "shift_id": "12"}, "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z", "is_tables": 1}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "shift": "5"})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "shift": {"id": 5.5}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "legalEntities": [1]})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "legalEntities": {}})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "isOnline": "true"})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"}, "lastSyncTime": 5})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": {"id": 2, "name": "Bar"},
            "institution": {"id": 3, "title": "C", "timezone": "Z"},
            "legalEntities": [{"id": 1, "name": "E", "cashier": {"id": "3"}}]})",
        R"({"user": {"id": 1, "name": "I", "surname": "B", "role": {}}, "cashRegister": [],
            "institution": {"id": 3, "title": "C", "timezone": "Z"}})",
    };
    // A typing slip in a row would turn into an empty object, which also throws for its missing
    // user. The parse check inside obj is what makes such a row fail.
    for (const QByteArray& json : bad)
        EXPECT_THROW(SessionContext::fromJson(obj(json)), FormatException) << json.constData();
}

// taxId comes from "tin", and from "drfo" when "tin" is missing or null. The fallback works one
// way only: with just "tin" given, drfo stays empty.
TEST(LegalEntityRecord, TaxIdPrefersTinThenDrfo) {
    struct Case {
        QByteArray json;
        std::optional<QString> taxId;
        std::optional<QString> drfo;
    };
    const QList<Case> cases = {
        {R"({"id": 1, "name": "E", "tin": "1111", "drfo": "2222"})", QString("1111"), QString("2222")},
        {R"({"id": 1, "name": "E", "drfo": "2222"})", QString("2222"), QString("2222")},
        {R"({"id": 1, "name": "E", "tin": null, "drfo": "2222"})", QString("2222"), QString("2222")},
        {R"({"id": 1, "name": "E", "tin": "1111"})", QString("1111"), std::nullopt},
        {R"({"id": 1, "name": "E"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        const LegalEntity read = LegalEntity::fromJson(obj(c.json));
        EXPECT_EQ(read.taxId, c.taxId);
        EXPECT_EQ(read.drfo, c.drfo);
        // A second pass must change nothing. From {"drfo": "2222"} the first read sets both fields
        // to 2222, both keys are then written, and reading them gives the same entity.
        const LegalEntity again =
            LegalEntity::fromJson(QJsonDocument::fromJson(QJsonDocument(read.toJson()).toJson()).object());
        EXPECT_EQ(again, read);
    }
    // A tax number given as a JSON number is an error and does not count as missing.
    EXPECT_THROW(LegalEntity::fromJson(obj(R"({"id": 1, "name": "E", "tin": 1111})")), FormatException);
    EXPECT_THROW(LegalEntity::fromJson(obj(R"({"id": 1, "name": "E", "cashier": 3})")), FormatException);
    EXPECT_THROW(LegalEntity::fromJson(obj(R"({"id": 1, "name": "E", "is_active": "yes"})")), FormatException);
    // The tax object id is cut, not rounded: 8.6 gives 8.
    EXPECT_EQ(LegalEntity::fromJson(obj(R"({"id": 1, "name": "E", "tax_object_id": 8.6})")).taxObjectId, 8);
}

// QString::arg replaces place markers in the whole string it is called on, including text put in
// by an earlier arg call. Names and tax numbers that contain %1 or %2 would be altered by such
// chained calls, so the values here hold both markers and must come out unchanged.
TEST(LegalEntityRecord, TextFormShowsPlaceholdersInValuesAsTheyAre) {
    LegalEntity e = entity(1, QString("%2"), std::nullopt);
    e.name = "Shop %1 & %2";
    e.taxObjectId = 9;
    e.cashier = LegalEntityCashier{33};
    // As a std::string, the text is printed in readable form when the comparison fails.
    EXPECT_EQ(e.toString().toStdString(),
              "LegalEntity(id: 1, name: Shop %1 & %2, taxId: %2, drfo: null, active: false, isFiscal: false, "
              "address: null, phone: null, institution: null, taxObjectId: 9, cashier: LegalEntityCashier(id: 33))");

    // Inside a context the entity text is itself inserted into a larger text, so the markers must
    // survive this second level as well.
    SessionContext context = sampleContext();
    context.legalEntities = QList<LegalEntity>{e};
    EXPECT_TRUE(context.toString().contains("legalEntities: [LegalEntity(id: 1, name: Shop %1 & %2, taxId: %2,"));
}

TEST(SessionContextRecord, EqualityAndHashFollowEveryField) {
    const SessionContext a = sampleContext();
    const SessionContext b = sampleContext();
    EXPECT_EQ(a, b);
    // Equal values must have equal hashes, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(b));

    // Each change touches one part of the context, and its label is printed on failure to show
    // which part was ignored.
    struct Change {
        const char* what;
        std::function<void(SessionContext&)> apply;
    };
    const QList<Change> changes = {
        {"legal entities reordered", [](SessionContext& c) { std::swap((*c.legalEntities)[0], (*c.legalEntities)[1]); }},
        {"legal entities empty instead of absent", [](SessionContext& c) { c.legalEntities = QList<LegalEntity>{}; }},
        {"legal entities absent", [](SessionContext& c) { c.legalEntities.reset(); }},
        {"cashier key", [](SessionContext& c) { (*c.legalEntities)[0].cashier = LegalEntityCashier{34}; }},
        {"role right", [](SessionContext& c) { c.user.role.openShift = !c.user.role.openShift; }},
        {"discount maximum", [](SessionContext& c) { c.user.role.manualDiscountMax.reset(); }},
        {"excluded products order", [](SessionContext& c) { c.user.excludingProducts = {4, 3}; }},
        {"register shift id", [](SessionContext& c) { c.cashRegister.shiftId.reset(); }},
        {"institution token", [](SessionContext& c) { c.institution.token = "t"; }},
        {"kitchen flag", [](SessionContext& c) { c.institution.workWithKitchen = false; }},
        {"shift status", [](SessionContext& c) { c.shift->status = "CLOSED"; }},
        {"no shift", [](SessionContext& c) { c.shift.reset(); }},
        {"last closed shift", [](SessionContext& c) { c.lastClosedShift = c.shift; }},
        {"online", [](SessionContext& c) { c.isOnline = false; }},
        {"last sync", [](SessionContext& c) { c.lastSyncTime = "2024-03-05T10:00:00"; }},
    };
    for (const Change& change : changes) {
        // A fresh copy for each row keeps changes from adding up. Rows that reach into the shift
        // or the entity list rely on sampleContext having filled them.
        SessionContext changed = a;
        change.apply(changed);
        EXPECT_NE(changed, a) << change.what;
        // Hashes of different values may collide in principle, but a field left out of the hash
        // would give equal results here for certain.
        EXPECT_NE(qHash(changed), qHash(a)) << change.what;
    }
}

TEST(SessionContextRecord, CopyWithNewShiftKeepsTheRest) {
    const SessionContext context = sampleContext();
    SessionContext next = context;
    // The closed shift starts as a copy, so it keeps id 77 and the start time, and only the status
    // differs.
    Shift closed = *context.shift;
    closed.status = "CLOSED";
    next.shift = closed;
    next.lastClosedShift = closed;
    next.lastSyncTime = "2024-03-05T18:00:00";
    EXPECT_EQ(next.user, context.user);
    EXPECT_EQ(next.cashRegister, context.cashRegister);
    EXPECT_EQ(next.institution, context.institution);
    EXPECT_EQ(next.legalEntities, context.legalEntities);
    // This round trip covers a filled lastClosedShift, which sampleContext leaves empty.
    EXPECT_EQ(saveAndRestore(next), next);
}

TEST(SessionContextRecord, BuiltFromLoginRecords) {
    StaffUser staff;
    staff.id = 8;
    staff.name = "Ivan";
    staff.surname = "Bondar";
    staff.role.manualDiscount = false;
    staff.excludingProducts = {1, 2};
    const SessionUser user = SessionUser::fromStaffUser(staff);
    EXPECT_EQ(user.id, 8);
    EXPECT_EQ(user.name, "Ivan");
    EXPECT_EQ(user.surname, "Bondar");
    EXPECT_EQ(user.role, staff.role);
    EXPECT_EQ(user.excludingProducts, staff.excludingProducts);
    // A user built from a staff record has no email or phone, and both stay absent instead of
    // becoming empty strings.
    EXPECT_FALSE(user.email);
    EXPECT_FALSE(user.phone);

    // The values are matched to fields by position, so reordering the struct changes what this
    // line means. The six flags come last and are mixed so that a wrong mapping can show.
    const InstitutionCheckResponse check{5, "Cafe", "Europe/London", QString("GBP"), false, true, false, true, true, false};
    const SessionInstitution institution = SessionInstitution::fromCheckResponse(check, "inst-token");
    EXPECT_EQ(institution.id, 5);
    EXPECT_EQ(institution.title, "Cafe");
    EXPECT_EQ(institution.timezone, "Europe/London");
    EXPECT_EQ(institution.token, "inst-token");
    EXPECT_FALSE(institution.isInTheInstitution);
    EXPECT_TRUE(institution.isTakeaway);
    EXPECT_FALSE(institution.isDelivery);
    EXPECT_TRUE(institution.isTables);
    EXPECT_TRUE(institution.workWithKitchen);
    EXPECT_FALSE(institution.preOrders);
    // The token was stored in the field, as checked above, yet the printed form must leave it out.
    EXPECT_FALSE(institution.toString().contains("inst-token"));

    CurrencyService currency;
    currency.updateFromInstitution(institution);
    EXPECT_EQ(currency.code(), "GBP");
    // The copy differs from the first institution in its timezone alone. The move from GBP to UAH
    // on the same service therefore shows that the timezone decides the currency, and that a later
    // update replaces the earlier one.
    SessionInstitution kyiv = institution;
    kyiv.timezone = "Europe/Kyiv";
    currency.updateFromInstitution(kyiv);
    EXPECT_EQ(currency.code(), "UAH");
}

}  // namespace
}  // namespace quenla
