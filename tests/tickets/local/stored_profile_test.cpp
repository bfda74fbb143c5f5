// A profile folder written by an earlier build of the till (fixtures/stored_profile: the boxes,
// preferences.ini and secure_store.json) is read back by this build with nothing lost.
#include "core/constants/storage_keys.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/pos_terminal_local_datasource.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/models/payment_line.h"
#include "presentation/providers/payment/payment_memo.h"
#include "services/auth/offline_pin.h"
#include "services/storage/local_stores.h"
#include "services/storage/storage_service.h"
#include "support/fake_clock.h"
#include "support/task_result.h"
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// The moment the profile was written; offline PIN records age from it.
QDateTime writtenAt() { return QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC); }

// These values mirror what the fixture folder holds. The token and the register number are also
// arguments of the PIN lookups, so a change here without a matching fixture makes those fail.
const QString kInstitutionToken = QStringLiteral("institution-token-of-the-profile");
constexpr qint64 kRegister = 7;
constexpr qint64 kStaff = 42;
const QString kPin = QStringLiteral("2468");

// Malformed text gives an empty object without an error.
QJsonObject parsed(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// One ticket covers both kinds of product line, a piece with a modifier and a weighed one with an
// empty modifier list, as well as guests, runners and staff. Its uuid is the key under which the
// test looks up every other record of the ticket.
TicketModel storedTicket() {
    return TicketModel::fromJson(parsed(R"({
        "uuid": "b7d1c6e0-5a10-4c55-9d0e-3f1a2b3c4d5e", "number": "0315", "status": "open", "type": "hall",
        "tableId": 12, "comment": "by the window", "discountPercent": 5,
        "price": 236.5, "bonusDiscount": 0, "createdAt": "2026-03-02T11:20:00.000+02:00",
        "guests": [{"uuid": "g-1", "products": [
            {"uuid": "l-1", "productId": 501, "title": "Borscht", "price": 120, "quantity": 1,
             "comment": "no sour cream", "isWeightGoods": false, "amountType": "piece",
             "modifiers": [{"uuid": "m-1", "modifierId": 9, "title": "Bread", "price": 10, "quantity": 2}]},
            {"uuid": "l-2", "productId": 502, "title": "Cheese", "price": 450, "quantity": 215,
             "isWeightGoods": true, "amountType": "weight", "modifiers": []}]}],
        "runners": [{"uuid": "r-1", "status": "sent", "createdAt": "2026-03-02T11:25:00.000+02:00"}],
        "staff": {"id": 42, "name": "Olena", "surname": "Koval"}
    })"));
}
QString ticketUuid() { return storedTicket().uuid; }

// The register and staff numbers are the same as kRegister and kStaff.
QJsonObject storedOwner() {
    return parsed(R"({"institution": "5f1d9a", "cashRegisterId": 7, "staffId": 42})");
}
// The two lines add up to the ticket's price: 100 + 136.5 = 236.5. The card part comes back in the
// test as the remembered charge.
QList<PaymentLine> storedPaymentLines() {
    return {PaymentLine{QStringLiteral("cash"), 100}, PaymentLine{QStringLiteral("card"), 136.5}};
}
// `clientId` is an explicit null on purpose: comparing JSON objects tells a null key from a
// missing one, so the stored record must have it too.
QJsonObject storedCompletion() {
    QJsonObject record = parsed(R"({"ticketType": "hall", "payType": "mixed", "isFiscal": true,
        "discountPercent": 5, "shouldBeFiscalByQueue": false, "printTicket": true, "clientId": null,
        "completedAt": "2026-03-02T11:40:00.000+02:00"})");
    // The lines are added through PaymentLine::toJson, which ties the expected record to the form
    // the till writes today.
    QJsonArray lines;
    for (const PaymentLine& line : storedPaymentLines()) lines.append(line.toJson());
    record.insert(QStringLiteral("payments"), lines);
    return record;
}
// Refers to line l-1 of the stored ticket, and its workshop 3 is the one active on the stored
// printer.
QJsonObject storedRunnerLine() {
    return parsed(R"({"uuid": "l-1", "productId": 501, "quantity": 1, "workShop": 3, "modifiers": []})");
}
// The list is compared in order, so the queue has to return the operations in the sequence shown
// here. The keys must keep this exact spelling to match the stored ones.
QList<QJsonObject> storedOperations() {
    return {parsed(R"({"vid": "gost+", "gost": "g-2"})"),
            parsed(R"({"vid": "kolvo", "poziciya": "l-1", "kolichestvo": 2})")};
}

// The explicit nulls and the nested `workShops` list make the reader handle absent values and
// nested records, not just plain fields.
PosPrinterDevice storedPrinter() {
    return PosPrinterDevice::fromJson(parsed(R"({
        "id": "printer-1", "name": "Bar", "connectionType": "network", "address": "192.168.1.50", "port": 9100,
        "status": "disconnected", "errorMessage": null, "isDefault": true, "lastConnected": null,
        "printTicket": true, "workShops": [{"workShopId": 3, "active": true}], "printRunnerComment": true,
        "printerWidthMM": 58, "isAvailable": null, "useCyrillicImages": true, "compactMode": false})"));
}
PosTerminalDevice storedTerminal() {
    return PosTerminalDevice::fromJson(parsed(R"({
        "id": "terminal-1", "name": "Counter", "provider": "ssi", "connectionType": "network",
        "status": "disconnected", "host": "192.168.1.60", "port": 2000, "macAddress": null,
        "terminalId": "T0001", "merchantId": "M-77", "lastConnected": null})"));
}

// The whole answer has to come back from the offline PIN check, and its access token is also the
// one expected from the secure store.
QJsonObject storedLoginAnswer() {
    return parsed(R"({"accessToken": "access-of-olena", "user": {"id": 42, "name": "Olena"}})");
}

// The profile folder's three stores, as the till opens them.
struct Profile {
    explicit Profile(const QString& folder)
        : boxes({folder, QString()}), prefs(openPreferencesStore(folder)), secure(openFileSecureStore(folder)),
          storage(*secure, *prefs) {
        boxes.init();
        boxes.openBoxes();
    }
    // Runs before the members are destroyed. In the test the profile is declared after its
    // temporary folder, so the boxes are closed while their files still exist.
    ~Profile() { boxes.store().closeAll(); }

    // `storage` is built from *secure and *prefs, so it has to stay declared after both: members
    // are initialised in this order and destroyed in reverse.
    BoxStoreService boxes;
    std::unique_ptr<prefs::PreferencesStore> prefs;
    std::unique_ptr<securestore::SecureStore> secure;
    StorageService storage;
};

QString fixtureFolder() { return test::sourceDir() + QStringLiteral("/tests/tickets/local/fixtures/stored_profile"); }

// A working copy: opening a box may write to its file.
void copyFolder(const QString& from, const QString& to) {
    // Hidden files and subfolders are included, so that the copy holds everything the profile has.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting off the length of `from` leaves a path that starts with a slash: /a/profile/x/y
        // copied from /a/profile gives /x/y, which is appended to `to`.
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A fatal assertion needs a function that returns void, and it leaves only this function,
        // not the test that called it.
        ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
        // QFile::copy carries the permissions over, so files from a read-only source tree would
        // stay read-only and the stores could not write to them.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST(StoredProfile, WhatAnEarlierBuildStoredIsReadBackWhole) {
    // One day after the moment of writing, so the offline PIN records are a day old when they are
    // checked.
    test::FakeClock clock{writtenAt().addDays(1)};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(fixtureFolder()).exists()) << fixtureFolder().toStdString();
    copyFolder(fixtureFolder(), dir.path());

    Profile profile(dir.path());
    const QString uuid = ticketUuid();

    // Tickets and the work waiting for the back office.
    TicketLocalDataSource tickets(profile.boxes);
    const QList<TicketModel> cached = tickets.getTickets();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.first(), storedTicket());
    // The written form is compared as well, which shows that saving the ticket again would give
    // the same JSON.
    EXPECT_EQ(cached.first().toJson(), storedTicket().toJson());
    const QList<TicketModel> pending = tickets.getPendingSyncTickets();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().uuid, uuid);
    EXPECT_EQ(tickets.getTicketOwner(uuid), storedOwner());
    // Falling back to an empty object turns missing updates into a failed comparison instead of a
    // read from an empty optional.
    EXPECT_EQ(tickets.getOfflineFieldUpdates(uuid).value_or(QJsonObject{}).value(QStringLiteral("comment")),
              QJsonValue(QStringLiteral("by the window")));
    const auto completion = tickets.getOfflineCompletionData(uuid);
    // Fatal, because the lines below dereference the value.
    ASSERT_TRUE(completion.has_value());
    EXPECT_EQ(*completion, storedCompletion());
    QList<PaymentLine> lines;
    for (const QJsonValue& line : completion->value(QStringLiteral("payments")).toArray())
        lines << PaymentLine::fromJson(line.toObject());
    EXPECT_EQ(lines, storedPaymentLines());
    EXPECT_EQ(tickets.getPendingRunnerData(uuid), QList<QJsonObject>{storedRunnerLine()});
    OperationQueueBox queue(profile.boxes);
    EXPECT_EQ(queue.operations(uuid), storedOperations());
    EXPECT_TRUE(tickets.skipped().isEmpty());

    // Money already taken for the ticket.
    PaymentMemo memo(profile.boxes.getBox(QStringLiteral("payments_taken")));
    const auto charge = memo.cardChargeOf(storedTicket().uuid, storedTicket().number);
    ASSERT_TRUE(charge.has_value());
    // Amounts in the memo are whole kopecks: the card line of 136.5 is 13650.
    EXPECT_EQ(charge->amount, money::Kopecks{13650});
    // The certificate hold is a separate record for the same ticket, 50.00 in kopecks, and is not
    // among the payment lines.
    EXPECT_EQ(memo.certificateHoldOf(uuid), money::Kopecks{5000});

    // Devices.
    PrinterLocalDataSourceImpl printers(profile.boxes);
    const auto savedPrinters = test::run(printers.getSavedPrinters());
    ASSERT_TRUE(savedPrinters.value.has_value());
    EXPECT_EQ(*savedPrinters.value, QList<PosPrinterDevice>{storedPrinter()});
    PosTerminalLocalDataSourceImpl terminals(profile.boxes);
    const auto savedTerminals = test::run(terminals.getSavedTerminals());
    ASSERT_TRUE(savedTerminals.value.has_value());
    EXPECT_EQ(*savedTerminals.value, QList<PosTerminalDevice>{storedTerminal()});

    // Preferences.
    EXPECT_EQ(profile.storage.getCashRegisterId(), kRegister);
    EXPECT_EQ(profile.storage.getCashRegisterName(), QStringLiteral("Hall till"));
    EXPECT_TRUE(profile.storage.getCashRegisterIsFiscal());
    EXPECT_EQ(profile.storage.getInstitutionName(), QStringLiteral("Cafe on the corner"));
    EXPECT_EQ(profile.storage.getInstitutionTimezone(), QStringLiteral("Europe/Kyiv"));
    // The user id is kept as text here, while the owner record and the login answer hold the
    // number 42.
    EXPECT_EQ(profile.storage.getUserId(), QStringLiteral("42"));
    EXPECT_EQ(profile.prefs->getString(storage_keys::kLocale), QStringLiteral("uk_UA"));
    // Pinned products are also kept as text, and their order counts in the comparison.
    EXPECT_EQ(profile.prefs->getStringList(storage_keys::kPinnedProductIds), (QStringList{"501", "502"}));

    // Secrets, and the offline PINs kept among them.
    EXPECT_EQ(profile.storage.getAccessToken(), QStringLiteral("access-of-olena"));
    EXPECT_EQ(profile.storage.getInstitutionToken(), kInstitutionToken);
    OfflinePin pins{PinSecureStore(*profile.secure), OfflinePin::kMinIterations};
    EXPECT_TRUE(pins.hasRegisterRecords(kRegister, kInstitutionToken));
    // A correct PIN gives back the complete login answer stored with the record, not just a yes.
    EXPECT_EQ(pins.checkPin(kRegister, kPin, kInstitutionToken), storedLoginAnswer());
    // This lookup takes no register number, unlike checkPin, and must still lead to the same staff
    // member.
    const auto admitted = pins.byAdmission(kPin, kInstitutionToken);
    ASSERT_TRUE(admitted.has_value());
    ASSERT_TRUE(admitted->staff.has_value());
    EXPECT_EQ(admitted->staff->value(QStringLiteral("id")), QJsonValue(42));
    // Four wrong PINs were counted before: the fifth starts the pause.
    EXPECT_TRUE(pins.recordVerdict(false).has_value());
}

}  // namespace
}  // namespace quenla
