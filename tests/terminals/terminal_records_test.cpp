/*
 * Checks how card terminal records are read, judged, masked and stored. Bank answers, device
 * records and masking are covered mostly by tables of JSON text with the expected outcome, where
 * each row runs under its own trace so that a failure names the row. The store tests put the real
 * data source on boxes in a temporary folder and run its tasks to their end through test::run and
 * test::runVoid. Reading is lenient there: a bad entry or a closed box shows only in the log,
 * while a failed write is both logged and passed to the caller. Log texts are therefore part of
 * what is checked.
 */
#include "data/datasources/local/pos_terminal_local_datasource.h"
#include "data/models/card_redaction.h"
#include "data/models/pos_terminal_device.h"

#include "boxstore/failing_box.h"
#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"
#include "support/log_capture.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Text that is not a JSON object gives an empty object instead of an error, so a slip in a literal
// shows up as a case with no fields at all.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// ---- Bank verdict --------------------------------------------------------------------------

TEST(PosTerminalPurchaseResponseTest, BankVerdictTable) {
    // `errorMessage` is optional because a failed answer may come without any message: an error
    // flag with no description gives success false and std::nullopt.
    struct Row {
        const char* name;
        const char* answer;
        bool success;
        std::optional<QString> errorMessage;
        QString responseCode;
        bool unknown;
    };
    // This text is the marker that outcomeUnknown looks for. The rows expect it when the answer
    // holds no error flag, no code and no complete pair of approval code and rrn.
    const QString unknown = QStringLiteral("posTerminalOutcomeUnknown");
    // The rows also fix which field wins when several speak. An error flag beats an approving
    // code, a `trnStatus` of 2 beats it too, and a code in `params` beats one at the top level:
    // with 0000 outside and 51 inside, the result is "Transaction declined: 51". The decline text
    // quotes the code as received, even when that code alone would approve.
    const Row rows[] = {
        {"code 0000 alone approves", R"({"params":{"responseCode":"0000"}})", true, std::nullopt, "0000", false},
        {"code 00 approves", R"({"params":{"responseCode":"00"}})", true, std::nullopt, "00", false},
        {"numeric code 0 approves", R"({"params":{"code":0}})", true, std::nullopt, "0", false},
        {"approval and rrn without code approve", R"({"params":{"approvalCode":"A1","rrn":"R1"}})", true,
         std::nullopt, "", false},
        {"approval with empty rrn is no authorisation", R"({"params":{"approvalCode":"A1","rrn":""}})", false,
         unknown, "", true},
        {"status 2 declines an approving code", R"({"params":{"responseCode":"0000","trnStatus":"2"}})", false,
         "Transaction declined: 0000", "0000", false},
        {"status approved in any case keeps approval", R"({"params":{"responseCode":"00","trnStatus":"APPROVED"}})",
         true, std::nullopt, "00", false},
        {"status 1 keeps approval", R"({"params":{"responseCode":"00","trnStatus":1}})", true, std::nullopt, "00",
         false},
        {"declining code", R"({"params":{"responseCode":"05"}})", false, "Transaction declined: 05", "05", false},
        {"code at the top level", R"({"responseCode":"0000","params":{}})", true, std::nullopt, "0000", false},
        {"params code before top-level code", R"({"code":"0000","params":{"code":"51"}})", false,
         "Transaction declined: 51", "51", false},
        {"error text true with description", R"({"error":"true","errorDescription":"Card blocked","params":{"responseCode":"00"}})",
         false, "Card blocked", "00", false},
        {"error true, description in params", R"({"error":true,"params":{"errorDescription":"No paper"}})", false,
         "No paper", "", false},
        {"error true without description", R"({"error":true,"params":{"responseCode":"00"}})", false, std::nullopt,
         "00", false},
        {"error false is no error", R"({"error":false,"params":{"responseCode":"00"}})", true, std::nullopt, "00",
         false},
        {"empty params: unknown outcome", R"({"params":{}})", false, unknown, "", true},
        {"null params: unknown outcome", R"({"params":null})", false, unknown, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto response = PosTerminalPurchaseResponse::fromJson(parse(row.answer));
        EXPECT_EQ(response.success, row.success);
        EXPECT_EQ(response.errorMessage, row.errorMessage);
        // A numeric code is kept as its text, so 0 becomes "0", and an answer without a code gives
        // an empty string.
        EXPECT_EQ(response.responseCode, row.responseCode);
        // A false `success` alone does not tell a refusal from an answer that settled nothing, so
        // the two are checked apart. Code 05 is a refusal; empty `params` leave the outcome open.
        EXPECT_EQ(outcomeUnknown(response), row.unknown);
    }
}

TEST(PosTerminalPurchaseResponseTest, FieldsComeFromParamsAndMerchantOnlyFromMerchant) {
    const auto r = PosTerminalPurchaseResponse::fromJson(parse(R"({"params":{
        "responseCode":"00","approvalCode":"A1","rrn":"R1","rrnExt":"RX","invoiceNumber":17,"amount":"100",
        "pan":"000011******3333","bankAcquirer":"Bank","issuerName":"Issuer","terminalId":"T1",
        "merchantId":"ignored","date":"0101","time":"1200","txnType":"sale","track1":"t1","hstFld63Sf89":"h"}})"));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.approvalCode, "A1");
    EXPECT_EQ(r.rrnExt, "RX");
    // The answer holds the number 17, which is read as text just like a string would be.
    EXPECT_EQ(r.invoiceNumber, "17");
    EXPECT_EQ(r.pan, "000011******3333");
    EXPECT_EQ(r.txnType, "sale");
    EXPECT_EQ(r.hstFld63Sf89, "h");
    // The answer above has a `merchantId` key, yet the field is filled from `merchant` alone, as
    // the "M7" check below shows.
    EXPECT_EQ(r.merchantId, std::nullopt);
    EXPECT_EQ(r.captureReference, std::nullopt);
    EXPECT_EQ(PosTerminalPurchaseResponse::fromJson(parse(R"({"params":{"merchant":"M7"}})")).merchantId, "M7");
}

// Null `params` count as an unknown outcome in the table above, but a string or an array there
// throws, so a caller gets an exception and no verdict.
TEST(PosTerminalPurchaseResponseTest, ParamsOfAnotherKindFailTheRead) {
    EXPECT_THROW(PosTerminalPurchaseResponse::fromJson(parse(R"({"params":"00"})")), FormatException);
    EXPECT_THROW(PosTerminalPurchaseResponse::fromJson(parse(R"({"params":[1]})")), FormatException);
}

TEST(PosTerminalPurchaseResponseTest, MadeUpFailuresCarryOnlyTheirMessage) {
    const auto r = PosTerminalPurchaseResponse::failure(QStringLiteral("posTerminalOutcomeUnknown"));
    EXPECT_TRUE(outcomeUnknown(r));
    PosTerminalPurchaseResponse onlyMessage;
    onlyMessage.errorMessage = QStringLiteral("posTerminalOutcomeUnknown");
    // Comparing whole records shows that failure() sets nothing beyond the message: every other
    // compared field keeps its default.
    EXPECT_EQ(r, onlyMessage);
    EXPECT_FALSE(outcomeUnknown(PosTerminalPurchaseResponse::failure(QStringLiteral("cancelled"))));
    // The marker text is not enough by itself. Once `success` is true, the outcome counts as known
    // whatever the message says.
    PosTerminalPurchaseResponse approved;
    approved.success = true;
    approved.errorMessage = QStringLiteral("posTerminalOutcomeUnknown");
    EXPECT_FALSE(outcomeUnknown(approved));
}

// ---- Device ----------------------------------------------------------------------------------

TEST(PosTerminalDeviceTest, ReadingTable) {
    struct Row {
        const char* name;
        const char* json;
        PosTerminalDevice expected;
    };
    // The provider, connection type and status chosen here differ from the defaults (privatbank,
    // network, disconnected), so a field that was not read would show up as a mismatch.
    PosTerminalDevice full;
    full.id = QStringLiteral("ssi_1");
    full.name = QStringLiteral("Front");
    full.provider = PosTerminalProvider::ssi;
    full.connectionType = PosTerminalConnectionType::usb;
    full.status = PosTerminalStatus::error;
    full.host = QStringLiteral("10.0.0.5");
    full.port = 3001;
    full.macAddress = QStringLiteral("AA:BB");
    full.terminalId = QStringLiteral("T9");
    full.merchantId = QStringLiteral("M9");
    // 10:00 at an offset of three hours is 07:00 UTC. Converting it to local time keeps the
    // moment, so this expectation does not depend on the zone of the machine.
    full.lastConnected = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone(3 * 3600)).toLocalTime();

    // Serves as the expected value for several rows: null fields, unknown enumeration names and an
    // unreadable time must all end up equal to a device that has nothing but its id.
    PosTerminalDevice onlyId;
    onlyId.id = QStringLiteral("pos_1");
    PosTerminalDevice zoneLess = onlyId;
    zoneLess.lastConnected = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::LocalTime);

    // Enumeration names are matched by exact case, so "SSI" is not `ssi` and falls back to the
    // default, and so does a status given as the number 7. A bad time is dropped in the same way,
    // without failing the read.
    const Row rows[] = {
        {"every field", R"({"id":"ssi_1","name":"Front","provider":"ssi","connectionType":"usb","status":"error",
            "host":"10.0.0.5","port":3001,"macAddress":"AA:BB","terminalId":"T9","merchantId":"M9",
            "lastConnected":"2026-03-01T10:00:00.000+03:00"})", full},
        {"only an id: defaults", R"({"id":"pos_1"})", onlyId},
        {"nulls are defaults", R"({"id":"pos_1","name":null,"provider":null,"host":null,"port":null,"lastConnected":null})",
         onlyId},
        {"unknown and upper-case names take defaults",
         R"({"id":"pos_1","provider":"SSI","connectionType":"wifi","status":7})", onlyId},
        {"unreadable time is absent", R"({"id":"pos_1","lastConnected":"yesterday"})", onlyId},
        {"zone-less time reads as local", R"({"id":"pos_1","lastConnected":"2026-03-01T10:00:00"})", zoneLess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PosTerminalDevice::fromJson(parse(row.json)), row.expected);
    }
    EXPECT_EQ(onlyId.name, "Unknown Terminal");
    // A network device without a host has no address to show.
    EXPECT_EQ(onlyId.displayAddress(), "Unknown");
}

// Plain fields are stricter than enumerations and times: a wrong JSON type throws instead of
// giving a default. A port must be a whole number, so neither the text "3000" nor 3000.5 is
// converted.
TEST(PosTerminalDeviceTest, MistypedFieldsFailTheRead) {
    for (const char* json : {R"({"id":5})", R"({"name":true})", R"({"port":"3000"})", R"({"port":3000.5})",
                             R"({"host":1})", R"({"macAddress":[]})", R"({"terminalId":{}})", R"({"merchantId":2})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(PosTerminalDevice::fromJson(parse(json)), FormatException);
    }
}

TEST(PosTerminalDeviceTest, WritesEveryKeyAndReadsBackEqual) {
    PosTerminalDevice bare;
    bare.id = QStringLiteral("pos_1");
    const QJsonObject written = bare.toJson();
    // The eleven keys are id, name, provider, connectionType and status, plus the six optional
    // ones listed below.
    EXPECT_EQ(written.keys().size(), 11);
    for (const char* key : {"host", "port", "macAddress", "terminalId", "merchantId", "lastConnected"}) {
        SCOPED_TRACE(key);
        // A missing key would give an undefined value, for which isNull() is false. This therefore
        // proves that the key is written with an explicit null.
        EXPECT_TRUE(written.value(QLatin1String(key)).isNull());
    }
    EXPECT_EQ(written.value("provider"), "privatbank");
    EXPECT_EQ(written.value("connectionType"), "network");
    EXPECT_EQ(written.value("status"), "disconnected");
    EXPECT_EQ(PosTerminalDevice::fromJson(written), bare);

    PosTerminalDevice full = bare;
    full.provider = PosTerminalProvider::abank;
    full.host = QStringLiteral("h");
    full.port = 2000;
    // 09:30:15.250 UTC becomes 12:30:15.250 in the text expected below, so this check needs the
    // process to run in a zone three hours ahead on that date.
    full.lastConnected = QDateTime(QDate(2026, 7, 1), QTime(9, 30, 15, 250), Qt::UTC).toLocalTime();
    const QJsonObject fullJson = full.toJson();
    // Kyiv summer time: the offset is written, so the moment reads back exactly.
    EXPECT_EQ(fullJson.value("lastConnected"), "2026-07-01T12:30:15.250+03:00");
    EXPECT_EQ(PosTerminalDevice::fromJson(fullJson), full);
    // Equal records must have equal hashes, or lookups in hashed containers would miss them.
    EXPECT_EQ(qHash(PosTerminalDevice::fromJson(fullJson)), qHash(full));
    // Unequal records may share a hash in principle; this pair shows that the hash takes in more
    // than the id, which both have in common.
    EXPECT_NE(qHash(full), qHash(bare));
}

// The connection type decides which field is shown, not which fields happen to be filled. The host
// and port stay set throughout, yet bluetooth shows "Unknown" until there is a MAC address, and
// usb shows "Unknown" even with both present.
TEST(PosTerminalDeviceTest, DisplayAddressAndEnumerationNames) {
    PosTerminalDevice d;
    d.host = QStringLiteral("10.0.0.5");
    EXPECT_EQ(d.displayAddress(), "10.0.0.5");
    d.port = 3000;
    EXPECT_EQ(d.displayAddress(), "10.0.0.5:3000");
    d.connectionType = PosTerminalConnectionType::bluetooth;
    EXPECT_EQ(d.displayAddress(), "Unknown");
    d.macAddress = QStringLiteral("00:11:22:33:44:55");
    EXPECT_EQ(d.displayAddress(), "00:11:22:33:44:55");
    d.connectionType = PosTerminalConnectionType::usb;
    EXPECT_EQ(d.displayAddress(), "Unknown");

    // toString gives the qualified form, while the JSON holds the bare name such as `ssi`, so the
    // one cannot stand in for the other.
    EXPECT_EQ(toString(PosTerminalProvider::ssi), "PosTerminalProvider.ssi");
    EXPECT_EQ(toString(PosTerminalStatus::connecting), "PosTerminalStatus.connecting");
    EXPECT_EQ(label(PosTerminalProvider::abank), "A-Bank");
    EXPECT_EQ(label(PosTerminalProvider::pumb), "PUMB");
}

// ---- Redaction -------------------------------------------------------------------------------

TEST(CardRedactionTest, RedactionTable) {
    struct Row {
        const char* name;
        const char* in;
        const char* out;
    };
    // There are two treatments: a card number keeps its key and shrinks to four stars and its last
    // four characters, so 1234567890 becomes "****7890", while holder, expiry, receipt and track
    // fields disappear with their keys. `PAN` and `Track2` show that the case of a key does not
    // matter and that a kept key retains its spelling.
    const Row rows[] = {
        {"pan keeps its last four", R"({"pan":"0000111122223333"})", R"({"pan":"****3333"})"},
        {"masked pan", R"({"pan":"000011******3333"})", R"({"pan":"****3333"})"},
        {"numeric pan", R"({"PAN":1234567890})", R"({"PAN":"****7890"})"},
        {"holder, expiry, receipt and tracks left out",
         R"({"cardHolderName":"A/B","cardExpiryDate":"12/30","receipt":"r","track1":"t","Track2":"t","rrn":"R"})",
         R"({"rrn":"R"})"},
        {"the SSI result's spellings", R"({"cardholderName":"A/B","expiryDate":"12/30","authCode":"A1"})",
         R"({"authCode":"A1"})"},
        {"at any depth", R"({"params":{"pan":"0000111122223333","x":[{"receipt":"r","pan":"99995555"}]}})",
         R"({"params":{"pan":"****3333","x":[{"pan":"****5555"}]}})"},
        {"null pan stays null", R"({"pan":null})", R"({"pan":null})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(redactCardData(parse(row.in)), QJsonValue(parse(row.out)));
    }
}

TEST(CardRedactionTest, ResponseTextFormHidesTheCard) {
    PosTerminalPurchaseResponse r;
    r.success = true;
    r.pan = QStringLiteral("0000111122223333");
    r.cardHolderName = QStringLiteral("TEST/CARDHOLDER");
    r.cardExpiryDate = QStringLiteral("12/30");
    // The track repeats the full card number, so the search for that number below covers this
    // field as well as `pan`.
    r.track1 = QStringLiteral("%B0000111122223333^TEST");
    r.receipt = QStringLiteral("RECEIPT TEXT");
    r.rrn = QStringLiteral("R1");
    const QString text = r.toString();
    EXPECT_TRUE(text.contains("****3333")) << text.toStdString();
    EXPECT_TRUE(text.contains("R1"));
    // The list includes the key `cardHolderName`, since the field has to be gone altogether and
    // not just emptied.
    for (const char* secret : {"0000111122223333", "TEST/CARDHOLDER", "12/30", "RECEIPT", "cardHolderName"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
}

// ---- Saved terminals -------------------------------------------------------------------------

class SavedTerminalsTest : public ::testing::Test {
protected:
    // The boxes can be opened only in a usable folder, hence the fatal check first; if it fails,
    // the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
    }
    // Asked for by name on each use, because reopening the boxes or replaceOpenBox can put another
    // object behind the name.
    std::shared_ptr<boxstore::Box> box() { return boxes.getBox(QStringLiteral("pos_terminals")); }
    static PosTerminalDevice device(const QString& id) {
        PosTerminalDevice d;
        d.id = id;
        d.name = QStringLiteral("Till ") + id;
        return d;
    }

    // The order of these members matters: `boxes` takes its paths from `dir`, and `store` refers
    // to `boxes`. Destruction runs backwards, so the folder is removed only after the boxes are
    // gone.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl store{boxes};
};

TEST_F(SavedTerminalsTest, ListsByIdSkippingBadEntries) {
    test::LogCapture log;
    box()->put("ssi_a", device("ssi_a").toJson());
    box()->put("pos_b", device("pos_b").toJson());
    // Written straight to the box, since the text port could not come from a device's own toJson.
    // Reading it throws, and the entry must be left out without spoiling the other three.
    box()->put("bad_port", QJsonObject{{"id", "bad_port"}, {"port", "3000"}});
    box()->put("pos_a", QJsonObject{{"id", "pos_a"}});

    const auto got = test::run(store.getSavedTerminals());
    ASSERT_TRUE(got.value);
    QStringList ids;
    for (const auto& d : *got.value) ids << d.id;
    // The entries went in as ssi_a, pos_b, bad_port, pos_a, so this order comes from the keys and
    // not from the time of saving.
    EXPECT_EQ(ids, (QStringList{"pos_a", "pos_b", "ssi_a"}));
    EXPECT_EQ(got.value->first().name, "Unknown Terminal");
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Failed to parse terminal - ")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Loaded 3 terminals"));
}

TEST_F(SavedTerminalsTest, SaveReplacesRemoveAndClearDelete) {
    PosTerminalDevice d = device("ssi_1");
    // runVoid gives a true value when the task ended in an error, as the failing box below shows,
    // so false means success.
    EXPECT_FALSE(test::runVoid(store.saveTerminal(d)));
    d.status = PosTerminalStatus::connected;
    d.lastConnected = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime();
    // The same id is saved again with another status and time. Three saves must therefore leave
    // two keys, with the later record under "ssi_1".
    EXPECT_FALSE(test::runVoid(store.saveTerminal(d)));
    EXPECT_FALSE(test::runVoid(store.saveTerminal(device("pos_1"))));
    EXPECT_EQ(box()->keys(), (QStringList{"pos_1", "ssi_1"}));
    EXPECT_EQ(box()->get("ssi_1"), d.toJson());

    // What is on disk reads back after the boxes are opened again.
    boxes.store().closeAll();
    boxes.openBoxes();
    auto got = test::run(store.getSavedTerminals());
    ASSERT_TRUE(got.value);
    EXPECT_EQ(*got.value, (QList<PosTerminalDevice>{device("pos_1"), d}));

    EXPECT_FALSE(test::runVoid(store.removeTerminal("pos_1")));
    // Removing an id that is not stored is no error and leaves the other entries alone.
    EXPECT_FALSE(test::runVoid(store.removeTerminal("missing")));
    EXPECT_EQ(box()->keys(), QStringList{"ssi_1"});
    EXPECT_FALSE(test::runVoid(store.clearAllTerminals()));
    EXPECT_EQ(box()->size(), 0);
}

TEST_F(SavedTerminalsTest, WriteFailuresAreLoggedAndPassedOn) {
    test::LogCapture log;
    // The predicate answers true for every write, so each one fails. The wrapper is built around
    // the real box before it takes that box's place under the same name, where the store then
    // finds it.
    auto failing = std::make_shared<boxstore::FailingBox>(box(), [](const boxstore::BoxWrite&) { return true; });
    boxes.store().replaceOpenBox("pos_terminals", failing);
    EXPECT_TRUE(test::runVoid(store.saveTerminal(device("pos_1"))));
    EXPECT_TRUE(test::runVoid(store.removeTerminal("pos_1")));
    EXPECT_TRUE(test::runVoid(store.clearAllTerminals()));
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Error saving terminal - "));
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Error removing terminal - "));
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Error clearing terminals - "));
}

// Neither init() nor openBoxes() is called, so the read finds no open box. The caller gets a
// normal empty list, and only the log tells this case from a till with no saved terminals.
TEST(SavedTerminalsNoBoxTest, AClosedBoxGivesAnEmptyListAndAnError) {
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl store{boxes};
    test::LogCapture log;
    const auto got = test::run(store.getSavedTerminals());
    ASSERT_TRUE(got.value);
    EXPECT_TRUE(got.value->isEmpty());
    EXPECT_TRUE(log.contains("PosTerminalLocalDataSource: Error loading terminals - ")) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace quenla
