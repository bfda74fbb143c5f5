/*
 * Drives the controller of the fiscal shift closing dialog against a data source that records the
 * forced closes instead of sending them. Each row of the table goes through attempt, which builds
 * a fresh dialog, types the amount, submits it and gathers the request, the notice and the
 * dialog's state into one value to compare. The fake and the toast outlive a row, so attempt
 * empties the record after the run and dismisses the toast before it. The second test works on a
 * dialog directly, for the facts it shows and for skipping.
 */
#include "lock_rig.h"

#include "core/errors/exceptions.h"
#include "services/currency/currency_service.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Records the forced closes; fails them while told to.
class FakeStaffShifts final : public StaffShiftRemoteDataSource {
public:
    QCoro::Task<QList<StaffShift>> getStaffShifts() override { co_return QList<StaffShift>{}; }
    QCoro::Task<bool> closeStaffShift(CloseStaffShiftRequest) override { co_return true; }
    QCoro::Task<CloseAllShiftsResponse> closeAllShifts(QString) override { co_return CloseAllShiftsResponse{}; }
    QCoro::Task<void> forceCloseFiscalShift(qint64 cashRegisterId, QString token, qint64 shiftId, double amount) override {
        // Recorded before the throw, so a refused close is seen too: its row expects both "2 inst
        // 41 10" and the error notice.
        sent << QStringLiteral("%1 %2 %3 %4").arg(cashRegisterId).arg(token).arg(shiftId).arg(amount);
        if (fail) throw ServerException("Open fiscal shift not found", 404);
        co_return;
    }
    QStringList sent;
    bool fail = false;
};

// The defaults make a shift that can be closed, 41 on register 2; a 0 for either id gives the
// incomplete data the dialog must refuse.
FiscalShiftInfo fiscal(qint64 shiftId = 41, qint64 registerId = 2) {
    FiscalShiftInfo info;
    info.shiftId = shiftId;
    info.cashRegisterId = registerId;
    info.cashRegisterName = QStringLiteral("Bar");
    info.openDate = QStringLiteral("2024-05-01");
    info.openTime = QStringLiteral("08:30:00");
    info.startAmount = 500.5;
    return info;
}

// Presses close with a typed amount; what was sent, the notice and whether the dialog ended.
struct Attempt {
    QStringList sent;
    QString notice;
    bool finished = false;
    bool closing = false;
};

Attempt attempt(FakeStaffShifts& staff, const FiscalShiftInfo& info, const QString& typed) {
    ToastNotification::dismiss();
    FiscalShiftCloseController dialog(info, "inst", 1, 1, staff);
    QSignalSpy finished(&dialog, &FiscalShiftCloseController::finished);
    QSignalSpy ended(&dialog, &FiscalShiftCloseController::attemptEnded);
    dialog.setAmountText(typed);
    dialog.submit();
    // The attempt may already have ended inside submit; waiting then would sit out the 2 seconds
    // for a second signal.
    if (ended.isEmpty()) {
        EXPECT_TRUE(ended.wait(2000));
    }
    Attempt a{staff.sent, test::notice(), !finished.isEmpty(), dialog.closing()};
    staff.sent.clear();
    return a;
}

TEST(FiscalShiftClose, AmountsIdsAndFailures) {
    FakeStaffShifts staff;
    const QString closed = translate("lock.fiscalShiftClosed", {{"name", "Bar"}});
    struct Case {
        const char* name;
        FiscalShiftInfo info;
        QString typed;
        bool fail;
        Attempt expected;
    };
    // An empty text and a typed 0 must stay apart: the first sends nothing and asks for an amount,
    // the second closes the shift with the amount 0.
    const QList<Case> cases = {
        {"empty", fiscal(), "", false, {{}, translate("lock.enterAmount"), false, false}},
        {"letters filtered away", fiscal(), "abc", false, {{}, translate("lock.enterAmount"), false, false}},
        {"zero is sent", fiscal(), "0", false, {{"2 inst 41 0"}, closed, true, false}},
        {"decimal", fiscal(), "1250.75", false, {{"2 inst 41 1250.75"}, closed, true, false}},
        {"no shift id", fiscal(0), "10", false, {{}, translate("lock.invalidFiscalShiftData"), false, false}},
        {"no register id", fiscal(41, 0), "10", false, {{}, translate("lock.invalidFiscalShiftData"), false, false}},
        {"refused: stays open", fiscal(), "10", true, {{"2 inst 41 10"}, translate("lock.fiscalShiftCloseError"), false, false}},
    };
    for (const Case& c : cases) {
        staff.fail = c.fail;
        const Attempt got = attempt(staff, c.info, c.typed);
        EXPECT_EQ(got.sent, c.expected.sent) << c.name;
        EXPECT_EQ(got.notice, c.expected.notice) << c.name;
        EXPECT_EQ(got.finished, c.expected.finished) << c.name;
        EXPECT_EQ(got.closing, c.expected.closing) << c.name;
    }
}

TEST(FiscalShiftClose, ShowsItsFactsAndSkipsOnce) {
    FakeStaffShifts staff;
    FiscalShiftCloseController dialog(fiscal(), "inst", 2, 3, staff);
    EXPECT_EQ(dialog.openedAt(), "2024-05-01 08:30:00");
    EXPECT_EQ(dialog.startAmount(), toCurrency(500.5));
    QSignalSpy finished(&dialog, &FiscalShiftCloseController::finished);
    // The second skip and the submit reach a dialog that has already ended: they must neither
    // signal finished again nor send a close. The one signal carries false, as nothing was closed.
    dialog.skip();
    dialog.skip();
    dialog.submit();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(staff.sent.isEmpty());
}

}  // namespace
}  // namespace quenla
