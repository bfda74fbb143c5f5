// The rows of the rest: logins, shifts and reports, bookings, tips and certificates, fiscal
// receipts, online orders, couriers and the kitchen board.
#include "core/changes/change_roads_support.h"

#include "auth/service/auth_fixture.h"
#include "data/datasources/local/booking_local_data_source.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/datasources/remote/certificate_api.h"
#include "data/datasources/remote/couriers_api.h"
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/datasources/remote/fiscal_resend_api.h"
#include "data/datasources/remote/kitchen_api.h"
#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/tips_api.h"
#include "data/repositories/booking_repository.h"
#include "data/repositories/delivery_repository.h"
#include "data/repositories/qr_repository.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "presentation/providers/couriers_provider.h"
#include "presentation/providers/delivery_notifier.h"
#include "presentation/providers/kitchen_board_provider.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/screens/online/order_delivery_controller.h"
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"
#include "prefs/preferences_store.h"

namespace quenla::test::changes {

namespace {

// The stored institution token and the PIN logins both take this value, so a till and the login it
// makes name the same institution.
const QString kInstitution = QStringLiteral("demo-kavarnia-2024");

// A link to the rig's back office, its time-out on the rig's clock.
ApiSettings settingsOf(Rig& rig, Fault = Fault::error503) { return rig.settings(); }

// A till of its own on a register, with its stores, logged in with the rig's token.
struct Till {
    // The stores are filled here so that a till can send at once, without a login. The fault is
    // handed on to settingsOf, which does not use it: the settings are the same for each fault.
    Till(Rig& rig, qint64 cashRegister, Fault fault = Fault::error503)
        : auth(settingsOf(rig, fault)), cashRegister(cashRegister) {
        auth.storage.saveInstitutionToken(kInstitution);
        auth.storage.saveCashRegisterId(cashRegister);
        auth.storage.saveAccessToken(kToken);
    }
    AuthRig auth;
    qint64 cashRegister;
};

// A till lives as long as the program, as the app's own services do: a login leaves the read of
// the admission list running after it.
std::shared_ptr<Till> tillOn(Rig& rig, qint64 cashRegister, Fault fault = Fault::error503) {
    // The list is allocated and never deleted, so its shared pointers keep each till until the
    // process ends, and no static destructor runs while a coroutine may still use one.
    static auto* const tills = new QList<std::shared_ptr<Till>>;
    // A new till is made on each call, even for a register that has one, so two tills on register
    // 1 keep separate stores, as logout needs.
    tills->append(std::make_shared<Till>(rig, cashRegister, fault));
    return tills->last();
}

// ---- logins ----

bool liveThere(Rig& rig, const std::optional<QString>& token) {
    // A till that holds no token has no login there, and the hook is not asked.
    if (!token) return false;
    return rig.backoffice.hook("GET", QStringLiteral("tokens?token=") + *token).value("valid").toBool();
}

Attempt login(Rig& rig, Fault fault) {
    auto till = tillOn(rig, 1, fault);
    // The Till constructor has saved kToken. The session is forgotten first, so that the token
    // made looks up comes from the login under test and not from the setup.
    till->auth.storage.forgetSession();
    Attempt a;
    a.act = [till] {
        return saidOfThrown(run(till->auth.auth.loginByPin(PinLoginRequest{QStringLiteral("2222"), kInstitution, 1, std::nullopt})).error);
    };
    // The login the till holds is one the back office holds.
    a.made = [&rig, till] { return liveThere(rig, till->auth.storage.getAccessToken()) ? 1 : 0; };
    return a;
}

// Uses two tills: one logs in by PIN for a fresh token, the other is given that token and logs out
// with it. The shared kToken is left alone, since later cases on this rig start with it.
Attempt logout(Rig& rig, Fault fault) {
    auto till = tillOn(rig, 1, fault);
    auto first = tillOn(rig, 1);
    // The walk arms its fault after make has returned, so this login, like the other setup in
    // these functions, meets a back office that answers plainly.
    const auto in = run(first->auth.auth.loginByPin(PinLoginRequest{QStringLiteral("2222"), kInstitution, 1, std::nullopt}));
    const QString token = in.value ? in.value->accessToken : QString();
    // Without a token the final check could take "not live" for a logout that was made, so an
    // empty one is reported here.
    EXPECT_FALSE(token.isEmpty());
    till->auth.storage.saveAccessToken(token);
    Attempt a;
    a.act = [till] { return saidOfThrown(runVoid(till->auth.auth.logout())); };
    // Asks about the token captured before the logout, because the till's own store may no longer
    // hold it by then.
    a.made = [&rig, token] { return liveThere(rig, token) ? 0 : 1; };
    return a;
}

// ---- shifts and reports ----

QList<QJsonObject> shiftsThere(Rig& rig) {
    QList<QJsonObject> shifts;
    for (const QJsonValue& s : rig.backoffice.hook("GET", "shifts").value("shifts").toArray()) shifts << s.toObject();
    return shifts;
}

// Counts the register's shifts whatever their status, so that the difference between two counts is
// the number of shifts opened in between.
int shiftsOn(Rig& rig, qint64 cashRegister) {
    const QList<QJsonObject> shifts = shiftsThere(rig);
    return static_cast<int>(std::count_if(shifts.cbegin(), shifts.cend(), [&](const QJsonObject& s) {
        return s.value("cashRegisterId").toInteger() == cashRegister;
    }));
}

// Gives nothing when the id is not listed. Callers turn that into an empty object, whose status
// reads as an empty string and so never equals CLOSED.
std::optional<QJsonObject> shiftThere(Rig& rig, qint64 id) {
    for (const QJsonObject& s : shiftsThere(rig))
        if (s.value("id").toInteger() == id) return s;
    return std::nullopt;
}

// Opens the shift by the hook and not by a till, so that no request for it shows among the sends
// the walk counts. The id lets a case check its own shift and not an earlier one on the same
// register.
qint64 openShiftAnew(Rig& rig, qint64 cashRegister) {
    const qint64 id =
        rig.backoffice.hook("POST", "shifts", QJsonObject{{"openShift", QJsonObject{{"register", cashRegister}, {"amount", 100}}}})
            .value("id")
            .toInteger();
    EXPECT_GT(id, 0);
    return id;
}

// The evidence the shift holder gives: the register list, and the shift open here before.
RegisterEvidence evidenceOf(Till& till, std::optional<qint64> openBefore) {
    // An open passes no earlier shift and a close passes the id it means to close. The register
    // list is what lets a lost answer be settled afterwards.
    return RegisterEvidence{registerListOf(till.auth.auth), till.cashRegister, openBefore};
}

Said saidOfResult(const Result<ShiftOpenResponse>& result) { return result ? Said::done : saidOf(result.error()); }

// Opens a register's shift (a fiscal one reuses the tax server's).
Attempt shiftOpened(Rig& rig, Fault fault, qint64 cashRegister, bool reuse) {
    // The register's shift is closed by the hook first, because one rig serves all the faults of a
    // row and the previous case has left a shift open.
    rig.backoffice.hook("POST", "shifts", QJsonObject{{"closeShift", cashRegister}});
    auto till = tillOn(rig, cashRegister, fault);
    auto source = std::make_shared<SessionRemoteDataSourceImpl>(till->auth.api);
    auto open = std::make_shared<OpenShiftUseCase>(*source);
    // Taken after the close and before the attempt. With 3 shifts on the register by then, one
    // open gives 4 - 3 = 1, and an open made twice gives 2.
    const int before = shiftsOn(rig, cashRegister);
    Attempt a;
    // The use case is built over the source and the source over the till's client, so the lambda
    // holds all three, and the retry runs on the same objects.
    a.act = [till, source, open, reuse] {
        if (reuse) {
            const auto got = run(open->reuse(100, QStringLiteral("from the tax server"), evidenceOf(*till, std::nullopt)));
            return got.value ? saidOfResult(*got.value) : Said::failed;
        }
        const auto got = run(open->attempt(100, {1}, std::nullopt, std::nullopt, evidenceOf(*till, std::nullopt)));
        // There are two layers: no value means the call ended in an exception and is said failed,
        // while a value still holds a result whose error may say the outcome is unknown.
        return got.value ? saidOfResult(got.value->result) : Said::failed;
    };
    a.made = [&rig, cashRegister, before] { return shiftsOn(rig, cashRegister) - before; };
    // Another till on the register opens its shift.
    a.alike = OtherTill{"POST", reuse ? "/shifts/reuse-fiscal" : "/shifts/open", QJsonObject{{"amount", 250}}};
    return a;
}

// The plain open runs on register 1 and the fiscal reuse on register 2.
Attempt shiftOpen(Rig& rig, Fault fault) { return shiftOpened(rig, fault, 1, false); }
Attempt fiscalShiftReused(Rig& rig, Fault fault) { return shiftOpened(rig, fault, 2, true); }

Attempt shiftClose(Rig& rig, Fault fault) {
    const qint64 id = openShiftAnew(rig, 1);
    auto till = tillOn(rig, 1, fault);
    auto source = std::make_shared<SessionRemoteDataSourceImpl>(till->auth.api);
    auto close = std::make_shared<CloseShiftUseCase>(*source);
    Attempt a;
    a.act = [till, source, close, id] {
        // The id of the shift opened in the setup goes along as the one open before. It ties a
        // later look at the register list to this shift and not just to the register.
        const auto got = run(close->call(480, QStringLiteral("end of day"), false, evidenceOf(*till, id)));
        if (!got.value) return Said::failed;
        return *got.value ? Said::done : saidOf(got.value->error());
    };
    // CLOSED reads the same whoever closed the shift, so this gives 0 or 1. The other till's close
    // has its own amount, 510 against 480, which is the difference a read-back can see.
    a.made = [&rig, id] { return shiftThere(rig, id).value_or(QJsonObject{}).value("status").toString() == u"CLOSED" ? 1 : 0; };
    // Another till on the register closes the shift.
    a.alike = OtherTill{"POST", "/shifts/close", QJsonObject{{"amount", 510}, {"closeStaffShift", false}, {"comment", "the other till"}}};
    return a;
}

Attempt zReport(Rig& rig, Fault fault) {
    // The report names no shift when it is sent, so a shift is opened for it here, and made looks
    // for the filed mark on that very shift.
    const qint64 id = openShiftAnew(rig, 1);
    auto till = tillOn(rig, 1, fault);
    auto source = std::make_shared<SessionRemoteDataSourceImpl>(till->auth.api);
    // No change by another till is given. The walk asks for one only where the route's evidence is
    // readBack or alike, and there it fails a row that has none.
    Attempt a;
    a.act = [till, source] { return saidOfThrown(run(source->sendZReport()).error); };
    a.made = [&rig, id] { return shiftThere(rig, id).value_or(QJsonObject{}).value("zReportFiled").toBool() ? 1 : 0; };
    return a;
}

Attempt pendingFiscalSynced(Rig& rig, Fault fault) {
    // Puts 2 pending fiscal shifts on register 1 before each case, because the previous case has
    // brought the count down to 0.
    rig.backoffice.hook("POST", "shifts", QJsonObject{{"pendingFiscal", QJsonObject{{"register", 1}, {"count", 2}}}});
    auto till = tillOn(rig, 1, fault);
    auto source = std::make_shared<SessionRemoteDataSourceImpl>(till->auth.api);
    Attempt a;
    a.act = [till, source] { return saidOfThrown(run(source->syncPendingFiscalShifts()).error); };
    a.made = [&rig] {
        // The data source is built over the client of a till that nothing here holds. It stays
        // valid because tillOn keeps each till for good; with a plain temporary till it would
        // dangle.
        SessionRemoteDataSourceImpl there(tillOn(rig, 1)->auth.api);
        const auto left = run(there.getPendingFiscalCount());
        // Made means a count that was read and is 0. A read that failed has no value and counts as
        // not made.
        return left.value && left.value->count == 0 ? 1 : 0;
    };
    return a;
}

// The request names the institution and no shift, so a staff shift is opened first and followed by
// its id: it must be gone from the list afterwards.
Attempt staffShiftsClosedAll(Rig& rig, Fault fault) {
    const qint64 id = rig.backoffice.hook("POST", "shifts", QJsonObject{{"openStaffShift", QJsonObject{{"staffId", 3}}}})
                          .value("id")
                          .toInteger();
    auto till = tillOn(rig, 1, fault);
    auto source = std::make_shared<StaffShiftRemoteDataSourceImpl>(till->auth.api);
    Attempt a;
    a.act = [till, source] { return saidOfThrown(run(source->closeAllShifts(kInstitution)).error); };
    a.made = [&rig, id] {
        StaffShiftRemoteDataSourceImpl again(rig.patient->client);
        const QList<StaffShift> still = run(again.getStaffShifts()).value.value_or(QList<StaffShift>{});
        return std::any_of(still.cbegin(), still.cend(), [id](const StaffShift& s) { return s.id == id; }) ? 0 : 1;
    };
    return a;
}

Attempt fiscalShiftForceClosed(Rig& rig, Fault fault) {
    const qint64 id = openShiftAnew(rig, 2);
    auto till = tillOn(rig, 2, fault);
    auto source = std::make_shared<StaffShiftRemoteDataSourceImpl>(till->auth.api);
    Attempt a;
    // The close names register, institution and shift. The other till's close differs in the
    // amount, 340 against 350, and in its comment, since both name the same shift.
    a.act = [till, source, id] { return saidOfThrown(runVoid(source->forceCloseFiscalShift(2, kInstitution, id, 350))); };
    a.made = [&rig, id] { return shiftThere(rig, id).value_or(QJsonObject{}).value("status").toString() == u"CLOSED" ? 1 : 0; };
    // Another till closes the same shift.
    a.alike = OtherTill{"POST", "/shifts/force-close-fiscal",
                        QJsonObject{{"shiftId", id}, {"cashRegisterId", 2}, {"amount", 340}, {"comment", "the other till"}}};
    return a;
}

// ---- bookings ----

// The booking road of a till: its client, note cache and store.
struct BookingTill {
    // The notes kept in prefs belong to this till, but the boxes are the rig's and are shared by
    // the tills made on it. What one case stores there is still there for the next.
    explicit BookingTill(Rig& rig, Fault fault)
        : remote(rig.link(fault).client, prefs, [] { return std::optional<qint64>(1); }, &rig.boxes),
          local(rig.boxes),
          repository(remote, local, *rig.network) {}
    // The order of these members matters: they are built from the top down, and remote takes
    // prefs, then repository takes remote and local. Moving one up would hand out an object not
    // yet built.
    prefs::MemoryPreferencesStore prefs;
    BookingRemoteDataSourceImpl remote;
    BookingLocalDataSourceImpl local;
    BookingRepositoryImpl repository;
};

// A day of its own for each case: a booking made in one never clashes with another's.
QDate bookingDay() {
    static int days = 0;
    // The first call gives tomorrow, the 28th gives the day 28 days ahead, and the 29th starts
    // again at tomorrow. The counter is shared by the rows of the whole program.
    return appClock().now().toLocalTime().date().addDays(1 + days++ % 28);
}

// Reads with the patient client and an empty note store of its own, so the answer is what the back
// office holds and not what the till under test remembers.
std::optional<BookingModel> bookingThere(Rig& rig, const QString& id, const QDate& day) {
    prefs::MemoryPreferencesStore notes;
    BookingRemoteDataSourceImpl reader(rig.patient->client, notes, [] { return std::optional<qint64>(); });
    // The range covers the local day from 00:00:00 to 23:59:59, which takes in both the 12:00 of
    // held bookings and the 19:30 of new ones.
    const auto read = run(reader.getBookings(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59))));
    for (const BookingModel& b : read.value.value_or(QList<BookingModel>{}))
        if (b.id == id) return b;
    return std::nullopt;
}

// A booking the back office holds, put there as another till made it, and shown on the till's
// bookings tab.
QString heldBooking(Rig& rig, BookingTill& till, const QDate& day) {
    // The starting values matter to the callers: 4 guests, so that an edit to 6 shows, and
    // PENDING, so that both ACCEPTED and CANCELLED are a change.
    const QString id = uuid();
    const QDateTime at(day, QTime(12, 0));
    rig.backoffice.hook("POST", "tables",
                        QJsonObject{{"bookings", QJsonArray{QJsonObject{{"uuid", id},
                                                                         {"name", "Iryna Shevchuk"},
                                                                         {"phone", "+380933334455"},
                                                                         {"guests", 4},
                                                                         {"bookTime", at.toUTC().toString(Qt::ISODateWithMs)},
                                                                         {"duration", 90},
                                                                         {"status", "PENDING"},
                                                                         {"tableId", 103},
                                                                         {"tableName", "3"},
                                                                         {"note", QJsonValue::Null},
                                                                         {"createdAt", at.toUTC().toString(Qt::ISODateWithMs)}}}}});
    // Loads the day through the till's own repository before the change, so that the till knows
    // the booking it is about to edit, confirm, cancel or delete.
    const auto shown = run(till.repository.getBookingsByDate(at));
    EXPECT_TRUE(shown.value && shown.value->has_value());
    return id;
}

Attempt bookingMade(Rig& rig, Fault fault) {
    auto till = std::make_shared<BookingTill>(rig, fault);
    const QDate day = bookingDay();
    NewBooking booking;
    // The id is chosen by the till and captured with the booking, so the retry sends the same one,
    // and made can look for exactly this booking.
    booking.id = uuid();
    booking.bookingDate = QDateTime(day, QTime(0, 0));
    booking.bookingTime = QStringLiteral("19:30");
    // The name carries the first eight characters of the id. The other till's booking copies name,
    // phone, table and time, which leaves the uuid as what tells the two apart.
    booking.customerName = QStringLiteral("Guest ") + booking.id.left(8);
    booking.customerPhone = QStringLiteral("+380501112233");
    booking.numberOfGuests = 2;
    booking.tableId = QStringLiteral("103");
    Attempt a;
    a.act = [till, booking] { return saidOf(run(till->repository.createBooking(booking))); };
    a.made = [&rig, booking, day] { return bookingThere(rig, booking.id, day) ? 1 : 0; };
    // Another till books the same table at the same time for the same guest.
    a.alike = OtherTill{"POST", "/bookings",
                        QJsonObject{{"uuid", uuid()}, {"name", booking.customerName}, {"phone", booking.customerPhone},
                                    {"guests", 2}, {"bookTime", QDateTime(day, QTime(19, 30)).toUTC().toString(Qt::ISODateWithMs)},
                                    {"duration", 120}, {"tableId", 103}}};
    return a;
}

Attempt bookingEdited(Rig& rig, Fault fault) {
    auto till = std::make_shared<BookingTill>(rig, fault);
    const QDate day = bookingDay();
    const QString id = heldBooking(rig, *till, day);
    BookingChanges changes;
    changes.numberOfGuests = 6;
    Attempt a;
    a.act = [till, id, changes] { return saidOf(run(till->repository.updateBooking(id, changes))); };
    // The hook put the booking there with 4 guests, so a 6 read back can only come from the edit.
    a.made = [&rig, id, day] { return bookingThere(rig, id, day).value_or(BookingModel{}).numberOfGuests == 6 ? 1 : 0; };
    return a;
}

// Accept and cancel differ in the repository call, the path of the other till and the status
// expected, so one flag picks all three.
Attempt bookingStatusSet(Rig& rig, Fault fault, bool accept) {
    auto till = std::make_shared<BookingTill>(rig, fault);
    const QDate day = bookingDay();
    const QString id = heldBooking(rig, *till, day);
    Attempt a;
    a.act = [till, id, accept] {
        return saidOf(run(accept ? till->repository.confirmBooking(id) : till->repository.cancelBooking(id)));
    };
    a.made = [&rig, id, day, accept] {
        const QString status = bookingThere(rig, id, day).value_or(BookingModel{}).status;
        // The brackets are needed: == binds tighter than ?:, so without them the status would be
        // compared with the flag and not with the chosen text.
        return status == (accept ? u"ACCEPTED" : u"CANCELLED") ? 1 : 0;
    };
    // Another till does the same to the same booking.
    a.alike = OtherTill{"PATCH", QStringLiteral("/bookings/%1/%2").arg(id, accept ? "accept" : "cancel"), QJsonValue()};
    return a;
}

// The table calls make with a rig and a fault and nothing else, so these two fix the flag for
// their rows.
Attempt bookingAccepted(Rig& rig, Fault fault) { return bookingStatusSet(rig, fault, true); }
Attempt bookingCancelled(Rig& rig, Fault fault) { return bookingStatusSet(rig, fault, false); }

Attempt bookingDeleted(Rig& rig, Fault fault) {
    auto till = std::make_shared<BookingTill>(rig, fault);
    const QDate day = bookingDay();
    const QString id = heldBooking(rig, *till, day);
    Attempt a;
    a.act = [till, id] { return saidOf(run(till->repository.deleteBooking(id))); };
    // Turned round from the other booking checks: the booking no longer being there is what counts
    // as made.
    a.made = [&rig, id, day] { return bookingThere(rig, id, day) ? 0 : 1; };
    // Another till deletes the same booking.
    a.alike = OtherTill{"DELETE", "/bookings/" + id, QJsonValue()};
    return a;
}

// ---- certificates and tips ----

// The dialog's word on its last attempt.
template <class Dialog>
Said saidOfDialog(Dialog& dialog, bool unknown) {
    // The answer may be absent, and an absent one does not equal true, so a dialog that never
    // finished is not done. The caller passes the unknown flag because the two dialogs name that
    // question differently.
    if (dialog.answer() == true) return Said::done;
    return unknown ? Said::mayHaveBeenMade : Said::failed;
}

Attempt certificateHeld(Rig& rig, Fault fault) {
    auto api = std::make_shared<CertificateApi>(rig.link(fault).client);
    const QString ticket = uuid();
    // Gives 100 to 999 kopecks, that is 1.00 to 9.99, so the amount is seldom the same from one
    // case to the next.
    const money::Kopecks amount{100 + QRandomGenerator::global()->bounded(900)};
    Attempt a;
    // Each try in a new dialog, as the cashier's retry is.
    a.act = [api, ticket, amount] {
        CertificateDialogController dialog;
        dialog.setup(ticket, amount, api.get());
        dialog.codeEdited(QStringLiteral("DEMO-100"));
        // The check runs before the redeem, as in the dialog. The read it makes comes ahead of the
        // hold, which is why the walk counts reads before the send and arms its read-back faults
        // after them.
        runVoid(dialog.checkCertificate());
        runVoid(dialog.redeem());
        return saidOfDialog(dialog, dialog.holdUnknown());
    };
    // Holds are counted by ticket, and both tries use the same ticket, so a second hold made by
    // the retry would give 2. The other till's hold has a ticket of its own and is not counted.
    a.made = [&rig, ticket] {
        int n = 0;
        for (const QJsonValue& h : rig.backoffice.hook("GET", "certificates").value("holds").toArray())
            if (h.toObject().value("ticketUuid").toString() == ticket) ++n;
        return n;
    };
    // Another till holds the same amount of the same certificate.
    a.alike = OtherTill{"POST", "/certificates/hold", CertificateApi::holdRequest(uuid(), QStringLiteral("DEMO-100"), amount)};
    return a;
}

Attempt tipSaved(Rig& rig, Fault fault) {
    auto api = std::make_shared<TipsApi>(rig.link(fault).client);
    // A random id from 1000 to 1000999 gives the case a ticket with no tips on it, so that one
    // saved tip reads back as a count of 1.
    const qint64 ticketId = 1000 + QRandomGenerator::global()->bounded(1000000);
    // The one tip of a ticket that held none before the save is taken as this save's, whoever
    // made it: another till's like it is told apart only where the ticket held a tip before.
    if (fault == Fault::likeThere) {
        TipsApi earlier(rig.patient->client);
        // Saved by card for 500 kopecks, so it differs from the tip under test in kind and in
        // amount. It goes by the patient client, outside the link being tested.
        EXPECT_FALSE(runVoid(earlier.record(ticketId, QStringLiteral("card"), money::Kopecks{500})));
    }
    Attempt a;
    a.act = [api, ticketId] {
        TipDialogController dialog;
        dialog.setup(ticketId, api.get());
        // The 10.00 typed here is the 1000 kopecks of the other till's tip. Change one and the
        // other must follow, or the two tips are no longer alike.
        dialog.amountEdited(QStringLiteral("10.00"));
        runVoid(dialog.record());
        return saidOfDialog(dialog, dialog.outcomeUnknown());
    };
    // Counts the ticket's tips whoever saved them. The extra tip above does not upset this,
    // because the walk leaves the likeThere case before it asks made.
    a.made = [&rig, ticketId] {
        TipsApi reader(rig.patient->client);
        return static_cast<int>(run(reader.ticketTips(ticketId)).value.value_or(QList<QJsonObject>{}).size());
    };
    // Another till saves the same tip on the same ticket.
    a.alike = OtherTill{"POST", "/tips", TipsApi::tipRequest(ticketId, QStringLiteral("cash"), money::Kopecks{1000})};
    return a;
}

// ---- fiscal receipts ----

Attempt receiptsResent(Rig& rig, Fault fault) {
    const QString receipt = uuid();
    // A new pending receipt is put there for each case, since the previous case has emptied the
    // list and a resend with nothing pending would prove nothing.
    rig.backoffice.hook("POST", "fiscal-pending", QJsonObject{{"receipts", QJsonArray{QJsonObject{{"uuid", receipt}, {"sum", 85}}}}});
    auto api = std::make_shared<FiscalResendApi>(rig.link(fault).client);
    Attempt a;
    a.act = [api] {
        const auto got = run(api->resendPending());
        if (got.error) return saidOfThrown(got.error);
        // An answer that arrived can still report receipts that were not sent, so done needs a
        // failed count of 0 and not just an answer.
        return got.value && got.value->failed == 0 ? Said::done : Said::failed;
    };
    a.made = [&rig] {
        FiscalResendApi reader(rig.patient->client);
        const auto left = run(reader.pendingCount());
        // Compares an optional with 0: a count that could not be read is not equal to 0 and so is
        // not taken for an empty list.
        return left.value == 0 ? 1 : 0;
    };
    return a;
}

// ---- QR orders ----

QJsonObject qrOrderThere(Rig& rig, const QString& order) {
    // The hook called without a body is used as a read. An order not found comes back as an empty
    // object, whose fields match none of the values the callers compare with.
    for (const QJsonValue& o : rig.backoffice.hook("POST", "qr").value("orders").toArray())
        if (o.toObject().value("uuid").toString() == order) return o.toObject();
    return {};
}

// The status is the order's starting point: pending for the answers to a new order, accepted where
// a courier is to be given.
QString qrOrder(Rig& rig, const QString& status = QStringLiteral("pending")) {
    const QJsonObject item{{"product_id", 121}, {"title", "Croissant"}, {"price", 50}, {"quantity", 1}, {"amount_type", "piece"}};
    return rig.backoffice.hook("POST", "qr", QJsonObject{{"add", QJsonObject{{"status", status}, {"items", QJsonArray{item}}}}})
        .value("uuid")
        .toString();
}

struct QrTill {
    QrTill(Rig& rig, Fault fault) : source(rig.link(fault).client), repository(source) {}
    // The source stands before the repository because the repository is built from it.
    QrRemoteDatasource source;
    QrRepository repository;
};

Attempt qrAccepted(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig);
    auto till = std::make_shared<QrTill>(rig, fault);
    Attempt a;
    a.act = [till, order] { return saidOf(run(till->repository.acceptOrder(order))); };
    // The order starts as pending, so accepted shows that the change was made, though not by which
    // till or how often.
    a.made = [&rig, order] { return qrOrderThere(rig, order).value("status").toString() == u"accepted" ? 1 : 0; };
    // Another till accepts the same order.
    a.alike = OtherTill{"PATCH", "/pos/qr-orders/" + order + "/accept", QJsonValue()};
    return a;
}

Attempt qrLinked(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig);
    // Gives 5000 to 104999. An order with no ticket reads as 0, which lies outside that range, so
    // it is never taken for linked.
    const qint64 ticketId = 5000 + QRandomGenerator::global()->bounded(100000);
    auto till = std::make_shared<QrTill>(rig, fault);
    Attempt a;
    a.act = [till, order, ticketId] {
        const auto got = run(till->repository.linkOrder(order, ticketId));
        // Done only when the order names this ticket.
        if (got.value && *got.value && (*got.value)->ticketId && (*got.value)->ticketId != ticketId) return Said::failed;
        return saidOf(got);
    };
    a.made = [&rig, order, ticketId] { return qrOrderThere(rig, order).value("ticket_id").toInteger() == ticketId ? 1 : 0; };
    return a;
}

Attempt qrRejected(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig);
    auto till = std::make_shared<QrTill>(rig, fault);
    Attempt a;
    // The reason differs from the other till's, "Kitchen closed" against "Out of stock", and is
    // what sets two rejections of one order apart.
    a.act = [till, order] { return saidOf(run(till->repository.rejectOrder(order, QStringLiteral("Kitchen closed")))); };
    a.made = [&rig, order] { return qrOrderThere(rig, order).value("status").toString() == u"rejected" ? 1 : 0; };
    // Another till rejects the same order.
    a.alike = OtherTill{"PATCH", "/pos/qr-orders/" + order + "/reject", QJsonObject{{"reason", "Out of stock"}}};
    return a;
}

Attempt qrItemsRemoved(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig);
    const QJsonObject roll{{"product_id", 122}, {"title", "Cinnamon roll"}, {"price", 55}};
    const QJsonObject items{{"uuid", order}, {"items", QJsonArray{roll}}};
    // The order already has the croissant from qrOrder. A second item is added and its id taken
    // from the answer, so the removal is of one added item and not of the whole order.
    const QJsonArray added = rig.backoffice.hook("POST", "qr", QJsonObject{{"items", items}}).value("added").toArray();
    const qint64 item = added.first().toObject().value("id").toInteger();
    auto till = std::make_shared<QrTill>(rig, fault);
    Attempt a;
    a.act = [till, order, item] { return saidOf(run(till->repository.rejectAddedItems(order, {item}))); };
    // Looks for the id and not the title, and in the back office's own copy of the order. 1 means
    // the item is no longer among its items.
    a.made = [&rig, order, item] {
        const QJsonArray items = qrOrderThere(rig, order).value("items").toArray();
        return std::any_of(items.cbegin(), items.cend(), [item](const QJsonValue& i) { return i.toObject().value("id").toInteger() == item; })
                   ? 0
                   : 1;
    };
    return a;
}

// ---- delivery and couriers ----


QString deliveryOrder(Rig& rig, const QString& status) {
    return rig.backoffice.hook("POST", "delivery", QJsonObject{{"add", QJsonObject{{"status", status}}}}).value("ids").toArray().first().toString();
}

// An order that is not listed gives an empty status, which equals none of the target statuses.
QString deliveryStatusThere(Rig& rig, const QString& order) {
    for (const QJsonValue& o : rig.backoffice.hook("POST", "delivery").value("orders").toArray())
        if (o.toObject().value("id").toString() == order) return o.toObject().value("status").toString();
    return {};
}

struct DeliveryTill {
    // The notifier is given the address of the repository beside it, so this struct must stay
    // where it was built. Callers hold it by shared pointer and do not copy it. The other parts
    // are null or empty.
    DeliveryTill(Rig& rig, Fault fault) : source(rig.link(fault).client), repository(source), notifier(DeliveryNotifier::Parts{&repository, nullptr, nullptr, {}, {}}) {}
    DeliveryRemoteDatasource source;
    DeliveryRepository repository;
    DeliveryNotifier notifier;
};

// One answer to a delivery order, from the status it waits in to the one it sets.
std::function<Attempt(Rig&, Fault)> deliveryAnswer(const char* action, const char* from, const char* to) {
    // Returns the function the table stores as make. The three texts are turned into QStrings
    // inside the capture, so the stored function owns them and they compare directly with u""
    // literals.
    return [action = QString::fromLatin1(action), from = QString::fromLatin1(from), to = QString::fromLatin1(to)](Rig& rig, Fault fault) {
        const QString order = deliveryOrder(rig, from);
        auto till = std::make_shared<DeliveryTill>(rig, fault);
        Attempt a;
        a.act = [till, order, action] {
            DeliveryNotifier& n = till->notifier;
            const std::optional<QString> comment = QStringLiteral("no courier");
            const auto reason = OrderCancellationReason::TOO_BUSY;
            // Just the chosen branch is evaluated, so one call is started. An action that matches
            // none of the four names falls through to cancel. The reason and comment are locals
            // that stay in scope until run has finished.
            QCoro::Task<bool> acting = action == u"accept"    ? n.acceptOrder(order)
                                       : action == u"prepare" ? n.startPreparing(order)
                                       : action == u"ready"   ? n.markOrderReady(order)
                                       : action == u"reject"  ? n.rejectOrder(order, reason, comment)
                                                              : n.cancelOrder(order, reason, comment);
            // The task is moved in because a coroutine task has one owner and cannot be copied.
            const auto got = run(std::move(acting));
            return saidByHolder(got.value == true, n.state().error);
        };
        // For accept the order starts as PENDING and must end as ACCEPTED. Each row's starting
        // status differs from its target, so a change that never arrived gives 0.
        a.made = [&rig, order, to] { return deliveryStatusThere(rig, order) == to ? 1 : 0; };
        // Another till answers the same order the same way.
        a.alike = OtherTill{"POST", QStringLiteral("/pos/delivery/orders/%1/%2").arg(order, action),
                            QJsonObject{{"reason", "TOO_BUSY"}, {"comment", "the other till"}}};
        return a;
    };
}

// The courier panel of a QR delivery order.
struct CourierTill {
    CourierTill(Rig& rig, Fault fault) : api(rig.link(fault).client) {
        // The override goes in before the panel is built over the container, so that the panel
        // finds this client. It is only borrowed: the container must not delete it.
        container.overrideWith(couriersApiProvider, detail::borrowed(api));
        panel = std::make_unique<OrderDeliveryController>(container);
    }
    // Members are destroyed from the bottom up, so the panel goes first, then the container, and
    // the client they both lean on goes last.
    CouriersApi api;
    state::ProviderContainer container;
    std::unique_ptr<OrderDeliveryController> panel;
};

Attempt courierAssigned(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig, QStringLiteral("accepted"));
    auto till = std::make_shared<CourierTill>(rig, fault);
    Attempt a;
    a.act = [till, order] {
        runVoid(till->panel->perform([order](CouriersApi& api) { return api.assign(order, 8); }, [] {}));
        // The panel knows failed or not failed and has no "may have been made". As the walk
        // rejects failed on the first try, the panel has to settle a lost answer itself before
        // perform ends.
        return till->panel->failed() ? Said::failed : Said::done;
    };
    // Courier 8 is the one assigned above; an order without a courier reads as 0.
    a.made = [&rig, order] { return qrOrderThere(rig, order).value("kurer_id").toInteger() == 8 ? 1 : 0; };
    return a;
}

Attempt deliveryAdvanced(Rig& rig, Fault fault) {
    const QString order = qrOrder(rig, QStringLiteral("accepted"));
    auto till = std::make_shared<CourierTill>(rig, fault);
    Attempt a;
    a.act = [till, order] {
        // The same text is sent as the new status and looked for in dostavka_status afterwards, so
        // the two must be changed together.
        runVoid(till->panel->perform([order](CouriersApi& api) { return api.advance(order, QStringLiteral("v_puti")); }, [] {}));
        return till->panel->failed() ? Said::failed : Said::done;
    };
    a.made = [&rig, order] { return qrOrderThere(rig, order).value("dostavka_status").toString() == u"v_puti" ? 1 : 0; };
    return a;
}

// ---- the kitchen board ----

// A paired kitchen screen over the demo board (its items anew).
struct PairedBoard {
    PairedBoard(Rig& rig, Fault fault) {
        // Resets the board for each case: the items are fixed ids, and the case before has already
        // made 9002 ready or dismissed 9003.
        rig.backoffice.hook("POST", "kds", QJsonObject{{"reset", true}});
        // The client asks for its key on each call, through this shared string. It is blank while
        // pairing and filled right after, so one client serves both before and after the pairing.
        auto key = std::make_shared<QString>();
        api = std::make_shared<KitchenApi>([key] { return std::optional<QString>(*key); }, settingsOf(rig, fault));
        const auto paired = run(api->pair(QStringLiteral("ABC2D9")));
        EXPECT_TRUE(paired.value);
        *key = paired.value ? paired.value->key : QString();
        // Built last because it takes the key by value: a board made before the pairing would keep
        // the blank one.
        board = std::make_unique<KitchenBoardController>(KitchenBoardDeps{*key, api, nullptr, nullptr, nullptr});
    }
    std::shared_ptr<KitchenApi> api;
    std::unique_ptr<KitchenBoardController> board;
};

std::optional<KitchenItem> itemThere(KitchenApi& api, qint64 id) {
    const KitchenBoard board = run(api.board()).value.value_or(KitchenBoard{});
    // Searches the recently ready items along with the open ones, so that an item just made ready
    // is still found and its status can be read.
    for (const KitchenItem& item : board.items + board.recentlyReady)
        if (item.id == id) return item;
    return std::nullopt;
}

Attempt kitchenItemReady(Rig& rig, Fault fault) {
    auto screen = std::make_shared<PairedBoard>(rig, fault);
    const qint64 item = 9002;  // the demo's Chicken Kyiv, new
    Attempt a;
    a.act = [screen, item] {
        runVoid(screen->board->act({item}, KitchenAction::ready));
        // The outcome is taken from the board's state: online and still paired counts as done,
        // anything else as failed. There is no third answer, so a lost reply has to be settled
        // inside act.
        return screen->board->state().online && !screen->board->state().unpaired ? Said::done : Said::failed;
    };
    // Reads through the screen's own client, which holds the key from the pairing. The walk has
    // disarmed the fault by then, so the read gets a plain answer.
    a.made = [screen, item] { return itemThere(*screen->api, item).value_or(KitchenItem{}).status == KitchenStatus::ready ? 1 : 0; };
    return a;
}

Attempt kitchenItemDismissed(Rig& rig, Fault fault) {
    auto screen = std::make_shared<PairedBoard>(rig, fault);
    const qint64 item = 9003;  // the demo's cancelled Varenyky
    Attempt a;
    a.act = [screen, item] {
        runVoid(screen->board->act({item}, KitchenAction::dismiss));
        return screen->board->state().online && !screen->board->state().unpaired ? Said::done : Said::failed;
    };
    // Dismissed means found in neither list of the board, while an item that was only made ready
    // would still turn up.
    a.made = [screen, item] { return itemThere(*screen->api, item) ? 0 : 1; };
    return a;
}

}  // namespace

// Rows are told apart by method and path together, so PUT and DELETE on /bookings/<id> are two
// rows. The closing $ in their pattern keeps /bookings/x/accept from counting as a send of either.
QList<ChangeRow> otherRows() {
    // A row's place in the joined table becomes the number at the end of its test name, so a row
    // put in the middle renames the tests after it. The paths must be spelt as the routes are
    // declared, placeholders included, or the lookup finds no route.
    return {
        {"POST", "/auth/login-by-pin", "^/auth/login-by-pin$", false, login},
        {"POST", "/auth/logout", "^/auth/logout$", false, logout, true},
        {"POST", "/shifts/open", "^/shifts/open$", false, shiftOpen},
        {"POST", "/shifts/reuse-fiscal", "^/shifts/reuse-fiscal$", false, fiscalShiftReused},
        {"POST", "/shifts/close", "^/shifts/close$", false, shiftClose, true},
        {"POST", "/reports/z-report", "^/reports/z-report$", false, zReport, true},
        {"POST", "/shifts/sync-pending-fiscal", "^/shifts/sync-pending-fiscal$", false, pendingFiscalSynced},
        {"POST", "/staffShifts/close-all", "^/staffShifts/close-all$", false, staffShiftsClosedAll},
        {"POST", "/shifts/force-close-fiscal", "^/shifts/force-close-fiscal$", true, fiscalShiftForceClosed, true},
        {"POST", "/bookings", "^/bookings$", false, bookingMade, true},
        {"PUT", "/bookings/<id>", "^/bookings/[^/]+$", true, bookingEdited, true},
        {"PATCH", "/bookings/<id>/accept", "^/bookings/[^/]+/accept$", true, bookingAccepted, true},
        {"PATCH", "/bookings/<id>/cancel", "^/bookings/[^/]+/cancel$", true, bookingCancelled, true},
        {"DELETE", "/bookings/<id>", "^/bookings/[^/]+$", true, bookingDeleted, true},
        {"POST", "/certificates/hold", "^/certificates/hold$", false, certificateHeld},
        {"POST", "/tips", "^/tips$", false, tipSaved},
        {"POST", "/fiscal-pending/resend", "^/fiscal-pending/resend$", false, receiptsResent, true},
        {"PATCH", "/pos/qr-orders/<uuid>/accept", "^/pos/qr-orders/[^/]+/accept$", true, qrAccepted},
        {"PATCH", "/pos/qr-orders/<uuid>/status", "^/pos/qr-orders/[^/]+/status$", true, qrLinked},
        {"PATCH", "/pos/qr-orders/<uuid>/reject", "^/pos/qr-orders/[^/]+/reject$", true, qrRejected},
        {"DELETE", "/pos/qr-orders/<uuid>/items", "^/pos/qr-orders/[^/]+/items$", true, qrItemsRemoved},
        {"POST", "/pos/delivery/orders/<id>/accept", "^/pos/delivery/orders/[^/]+/accept$", true,
         deliveryAnswer("accept", "PENDING", "ACCEPTED")},
        {"POST", "/pos/delivery/orders/<id>/prepare", "^/pos/delivery/orders/[^/]+/prepare$", true,
         deliveryAnswer("prepare", "ACCEPTED", "PREPARING")},
        {"POST", "/pos/delivery/orders/<id>/ready", "^/pos/delivery/orders/[^/]+/ready$", true,
         deliveryAnswer("ready", "PREPARING", "READY")},
        {"POST", "/pos/delivery/orders/<id>/reject", "^/pos/delivery/orders/[^/]+/reject$", true,
         deliveryAnswer("reject", "PENDING", "REJECTED")},
        {"POST", "/pos/delivery/orders/<id>/cancel", "^/pos/delivery/orders/[^/]+/cancel$", true,
         deliveryAnswer("cancel", "ACCEPTED", "CANCELLED")},
        {"PATCH", "/couriers/order/<uuid>", "^/couriers/order/[^/]+$", true, courierAssigned, true},
        {"PATCH", "/couriers/order/<uuid>/status", "^/couriers/order/[^/]+/status$", true, deliveryAdvanced, true},
        {"POST", "/kds/items/status", "^/kds/items/status$", false, kitchenItemReady, true},
        {"POST", "/kds/items/dismiss", "^/kds/items/dismiss$", false, kitchenItemDismissed, true},
    };
}

}  // namespace quenla::test::changes
