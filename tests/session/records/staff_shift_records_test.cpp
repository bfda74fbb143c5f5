/*
 * Pins down how the JSON readers for staff shifts, fiscal shift info and the answer to closing all
 * shifts treat present, null, absent and wrongly typed keys. Literal text is parsed by
 * staffShiftObj, handed to a fromJson, and the resulting record, its toJson or the logged warning
 * is compared with expected values. The good cases show in which order alternative keys are tried;
 * the bad lists show that a present value of the wrong kind throws FormatException instead of
 * being skipped. The tests share no state, and those concerned with logging make their own
 * LogCapture.
 */
#include "core/errors/exceptions.h"
#include "data/models/staff_shift.h"

#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// A parse error is recorded without stopping the test, which goes on with the empty object of a
// null document. That object could itself make a reader throw, so this check is what tells a typo
// in a literal from a real refusal.
QJsonObject staffShiftObj(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

TEST(StaffShiftRecord, ReadsNamesFromTheStaffObjectOrTheTopLevel) {
    struct Case {
        QByteArray json;
        QString name;
        QString surname;
        QString fullName;
    };
    // A staff object decides the source of both names together: in the second case it has no
    // surname, and the top-level "Level" is not borrowed. A null staff counts as absent, so the
    // fourth case reads the top level. fullName puts a space between the names only when both are
    // there: "" and "Level" give "Level".
    const QList<Case> cases = {
        {R"({"id": 1, "open_date": "2024-03-05", "open_time": "09:00:00", "staff_id": 7,
             "staff": {"name": "Olena", "surname": "Koval"}, "name": "Top", "surname": "Level"})",
         "Olena", "Koval", "Olena Koval"},
        {R"({"id": 1, "open_date": "2024-03-05", "open_time": "09:00:00", "staff_id": 7,
             "staff": {"name": "Olena"}, "surname": "Level"})",
         "Olena", "", "Olena"},
        {R"({"id": 1, "open_date": "2024-03-05", "open_time": "09:00:00", "staff_id": 7,
             "name": "Top", "surname": "Level"})",
         "Top", "Level", "Top Level"},
        {R"({"id": 1, "open_date": "2024-03-05", "open_time": "09:00:00", "staff_id": 7, "staff": null,
             "surname": "Level"})",
         "", "Level", "Level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        const StaffShift shift = StaffShift::fromJson(staffShiftObj(c.json));
        EXPECT_EQ(shift.name, c.name);
        EXPECT_EQ(shift.surname, c.surname);
        EXPECT_EQ(shift.fullName(), c.fullName);
    }
}

TEST(StaffShiftRecord, OpenOnlyWithoutBothClosingParts) {
    struct Case {
        const char* closing;
        bool open;
    };
    // One closing part is enough to end the open state: a close_date with a null close_time
    // already gives false. Null and absent mean the same.
    const QList<Case> cases = {
        {"", true},
        {R"(, "close_date": null, "close_time": null)", true},
        {R"(, "close_date": "2024-03-05", "close_time": null)", false},
        {R"(, "close_time": "18:00:00")", false},
        {R"(, "close_date": "2024-03-05", "close_time": "18:00:00")", false},
    };
    for (const Case& c : cases) {
        // The fragment is spliced in before the closing brace, so a non-empty one has to begin
        // with its own comma. "d" and "t" are accepted because the opening parts are read as plain
        // text, not as dates.
        const QByteArray json = QByteArray(R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2)") +
                                c.closing + "}";
        EXPECT_EQ(StaffShift::fromJson(staffShiftObj(json)).isOpen(), c.open) << json.constData();
    }
}

TEST(StaffShiftRecord, KeepsNoCredentialAndWritesNineKeys) {
    const StaffShift shift = StaffShift::fromJson(staffShiftObj(
        R"({"id": 3, "open_date": "2024-03-05", "open_time": "09:00:00", "staff_id": 7, "jwt": "eyJ.secret.sig",
            "staff": {"name": "Olena", "surname": "Koval"}, "cash_register_id": 4})"));
    const QJsonObject written = shift.toJson();
    // Object equality covers the whole key set, so an extra key such as jwt or a nested staff
    // fails here too. The names move from staff to the top level, and the absent closing parts are
    // written as explicit nulls.
    EXPECT_EQ(written, staffShiftObj(R"({"id": 3, "open_date": "2024-03-05", "open_time": "09:00:00", "close_date": null,
                               "close_time": null, "staff_id": 7, "name": "Olena", "surname": "Koval",
                               "cash_register_id": 4})"));
    // Searching the serialized text instead of one key would catch the token under another name or
    // inside a nested object as well.
    EXPECT_FALSE(QJsonDocument(written).toJson().contains("secret"));
    // The round trip works because the names were written at the top level, where fromJson looks
    // when there is no staff object. Only the first record was read from text with a jwt, so
    // equality cannot depend on it.
    EXPECT_EQ(StaffShift::fromJson(written), shift);
}

TEST(StaffShiftRecord, RefusesMissingOrWrongKinds) {
    // Nothing is converted: "1" is not taken as an id and 1.5 is not rounded. Optional keys are
    // checked as soon as they are present, even jwt, whose value is not kept.
    const QList<QByteArray> bad = {
        R"({"open_date": "d", "open_time": "t", "staff_id": 2})",
        R"({"id": "1", "open_date": "d", "open_time": "t", "staff_id": 2})",
        R"({"id": 1.5, "open_date": "d", "open_time": "t", "staff_id": 2})",
        R"({"id": 1, "open_date": "d", "staff_id": 2})",
        R"({"id": 1, "open_date": 20240305, "open_time": "t", "staff_id": 2})",
        R"({"id": 1, "open_date": "d", "open_time": "t"})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": "2"})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2, "close_date": 5})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2, "cash_register_id": "4"})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2, "staff": "Olena"})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2, "staff": {"name": 5}})",
        R"({"id": 1, "open_date": "d", "open_time": "t", "staff_id": 2, "jwt": 5})",
    };
    for (const QByteArray& json : bad)
        EXPECT_THROW(StaffShift::fromJson(staffShiftObj(json)), FormatException) << json.constData();
    EXPECT_EQ(CloseStaffShiftRequest{12}.toJson(), staffShiftObj(R"({"staffShiftId": 12})"));
}

TEST(FiscalShiftInfoRecord, FallsBackThroughItsKeys) {
    struct Case {
        QByteArray json;
        FiscalShiftInfo expected;
    };
    // The camelCase key goes first, then snake_case, then id or the nested cashRegister; nulls are
    // passed over, so null, 3 and 4 give shiftId 3. openedAt fills only what is still missing:
    // beside openDate "2024-01-01" it supplies just the time 09:30:15. Its fraction and zone are
    // cut off, and without a time part the time stays empty.
    const QList<Case> cases = {
        {R"({"shiftId": 1, "cashRegisterId": 2, "cashRegisterName": "Bar", "openDate": "2024-03-05",
             "openTime": "09:00:00", "startSumm": 100.5})",
         {1, 2, "Bar", "2024-03-05", "09:00:00", 100.5}},
        {R"({"shift_id": 1, "cash_register_id": 2, "cash_register_name": "Bar", "open_date": "2024-03-05",
             "open_time": "09:00:00", "start_summ": 100})",
         {1, 2, "Bar", "2024-03-05", "09:00:00", 100}},
        {R"({"id": 1, "cashRegister": {"id": 2, "name": "Bar"}, "openedAt": "2024-03-05T09:30:15.123Z",
             "startAmount": 250})",
         {1, 2, "Bar", "2024-03-05", "09:30:15", 250}},
        {R"({"shiftId": null, "shift_id": 3, "id": 4, "cashRegisterId": null, "cash_register_id": 5,
             "cashRegister": {"id": 6}})",
         {3, 5, "", "", "", 0}},
        {R"({"shiftId": 1, "cashRegisterId": 2, "openDate": "2024-01-01", "openedAt": "2024-03-05T09:30:15"})",
         {1, 2, "", "2024-01-01", "09:30:15", 0}},
        {R"({"shiftId": 1, "cashRegisterId": 2, "openedAt": "2024-03-05"})", {1, 2, "", "2024-03-05", "", 0}},
    };
    // One capture spans the whole loop, so the check after it shows that no case with both ids
    // found was logged.
    test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        const FiscalShiftInfo info = FiscalShiftInfo::fromJson(staffShiftObj(c.json));
        EXPECT_EQ(info, c.expected);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    EXPECT_EQ(FiscalShiftInfo({1, 2, "Bar", "", "", 0}).toString(),
              "FiscalShiftInfo(shiftId: 1, cashRegisterId: 2, cashRegisterName: Bar)");
}

TEST(FiscalShiftInfoRecord, WarnsAboutMissingIdsAndStillReads) {
    test::LogCapture log;
    // The register id is found through cashRegister, but no key supplies the shift id, which
    // becomes 0. One missing id is enough for the warning.
    const FiscalShiftInfo info = FiscalShiftInfo::fromJson(staffShiftObj(R"({"cashRegister": {"id": 7}, "startSumm": 1})"));
    EXPECT_EQ(info.shiftId, 0);
    EXPECT_EQ(info.cashRegisterId, 7);
    ASSERT_EQ(log.lines().size(), 1);
    // The keys come out alphabetically because QJsonObject keeps them sorted, whatever their order
    // in the text.
    EXPECT_EQ(log.lines().first(),
              "FiscalShiftInfo.fromJson: Missing IDs - shiftId: 0, cashRegisterId: 7, raw json keys: "
              "[cashRegister, startSumm]");
    EXPECT_EQ(log.levels().first(), Logger::Level::Warning);
}

TEST(FiscalShiftInfoRecord, PresentValuesOfTheWrongKindFail) {
    // Falling back is for absent or null keys only: the first entry has a usable shift_id, yet the
    // text in shiftId throws. Missing ids alone would merely warn, so each exception here comes
    // from the wrong kind.
    const QList<QByteArray> bad = {
        R"({"shiftId": "1", "shift_id": 2})",
        R"({"shiftId": 1.5})",
        R"({"cashRegisterId": "2"})",
        R"({"cashRegister": 2})",
        R"({"cashRegister": {"id": "2"}})",
        R"({"cashRegisterName": 5})",
        R"({"cashRegister": {"name": 5}})",
        R"({"openDate": 20240305})",
        R"({"openedAt": 1709629200})",
        R"({"startSumm": "100"})",
        R"({"startAmount": true})",
    };
    test::LogCapture quiet;
    for (const QByteArray& json : bad)
        EXPECT_THROW(FiscalShiftInfo::fromJson(staffShiftObj(json)), FormatException) << json.constData();
}

TEST(CloseAllShiftsAnswer, ReadsKeepsAndRefuses) {
    const CloseAllShiftsResponse answer = CloseAllShiftsResponse::fromJson(staffShiftObj(
        R"({"closedCount": 3, "cashRegisterIds": [1, 2], "staffIds": [5, 6, 7], "closedInstitutionShifts": 1,
            "message": "done", "fiscalShiftsRequiringClosure": [{"shiftId": 9, "cashRegisterId": 2}]})"));
    EXPECT_EQ(answer.closedCount, 3);
    EXPECT_EQ(answer.cashRegisterIds, (QList<qint64>{1, 2}));
    // Stops the test on a wrong size, since first() must not be called on an empty list.
    ASSERT_EQ(answer.fiscalShiftsRequiringClosure.size(), 1);
    EXPECT_EQ(answer.fiscalShiftsRequiringClosure.first().shiftId, 9);
    EXPECT_TRUE(answer.hasFiscalShiftsRequiringClosure());

    const CloseAllShiftsResponse empty = CloseAllShiftsResponse::fromJson(staffShiftObj("{}"));
    EXPECT_EQ(empty, CloseAllShiftsResponse{});
    EXPECT_FALSE(empty.hasFiscalShiftsRequiringClosure());
    EXPECT_FALSE(CloseAllShiftsResponse::fromJson(staffShiftObj(R"({"fiscalShiftsRequiringClosure": null})"))
                     .hasFiscalShiftsRequiringClosure());

    // Lists are checked element by element, so [1, "2"] fails despite its good first entry. A bad
    // nested shift fails the whole answer; no partial result is returned.
    const QList<QByteArray> bad = {
        R"({"closedCount": "3"})",
        R"({"closedCount": 2.5})",
        R"({"cashRegisterIds": [1, "2"]})",
        R"({"cashRegisterIds": 1})",
        R"({"staffIds": ["5"]})",
        R"({"closedInstitutionShifts": "1"})",
        R"({"message": 5})",
        R"({"fiscalShiftsRequiringClosure": [5]})",
        R"({"fiscalShiftsRequiringClosure": {"shiftId": 1}})",
        R"({"fiscalShiftsRequiringClosure": [{"shiftId": "x"}]})",
    };
    test::LogCapture quiet;
    for (const QByteArray& json : bad)
        EXPECT_THROW(CloseAllShiftsResponse::fromJson(staffShiftObj(json)), FormatException) << json.constData();
}

}  // namespace
}  // namespace quenla
