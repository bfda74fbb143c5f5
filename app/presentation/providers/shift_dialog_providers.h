#pragma once

// What the shift dialogs use of the ticket list, the offline replay, the printer, the report
// printouts and the reports screen. Each is a small interface; the ticket list, the replay and
// the printer default to nothing open, nothing pending and no printer, so a shift can be closed
// before those parts exist.

#include "core/di/service_locator.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/models/sales_report.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <optional>

class QQuickItem;

namespace quenla {

// One ticket of the loaded list, as far as closing a shift reads it.
struct TicketBrief {
    TicketBrief(QString id = {}, QString status = {}, QString number = {})
        : id(std::move(id)), status(std::move(status)), number(std::move(number)) {}
    QString id;
    QString status;
    // The number the till shows ("QR-1").
    QString number;
    bool operator==(const TicketBrief&) const = default;
};

// OPEN, DRAFT, IN_PROGRESS, SENT_TO_KITCHEN and PUSH_TICKET count as open; COMPLETED, PAID and
// CANCELED (and anything else) do not.
bool isOpenTicketStatus(const QString& status);
int openTicketCount(const QList<TicketBrief>& tickets);

struct TicketListState {
    QList<TicketBrief> tickets;
    bool isLoading = false;
    std::optional<QString> error;
    bool operator==(const TicketListState&) const = default;
};

// The loaded ticket list of the till.
class TicketListSource : public state::StateNotifier<TicketListState> {
public:
    TicketListSource() : StateNotifier(TicketListState{}) {}
    // Reloads the list, the local cache allowed; never throws.
    virtual QCoro::Task<void> loadTickets() = 0;
    // Reloads the list from the back office only; false (list unchanged, error set) when it could not.
    virtual QCoro::Task<bool> refreshTicketsStrict() = 0;
    // Makes the listed ticket of that id the open one of the ticket panel; false when it is not
    // listed or could not be opened. Never throws.
    virtual QCoro::Task<bool> openTicket(QString id);
};

// No tickets at all.
class EmptyTicketList final : public TicketListSource {
public:
    QCoro::Task<void> loadTickets() override;
    QCoro::Task<bool> refreshTicketsStrict() override;
};

// A sale the back office will not complete; it waits for a person's choice.
struct SaleThatCannotGoView {
    QString ticketUuid;
    QString number;
    QString reason;             // the back office's words
    bool canGoWithout = false;  // lines of it were refused: it may go without them
    QStringList lines;          // what was sold: "<quantity> × <title>" each
    QString unsentSince;        // not refused, not taken since (ISO-8601, UTC); empty for a refusal
    bool operator==(const SaleThatCannotGoView&) const = default;
};

struct PendingSyncState {
    bool isSyncing = false;
    bool isOnline = true;
    // Tickets whose changes the back office has not accepted yet.
    int pendingCount = 0;
    std::optional<QDateTime> lastSyncTime;
    // What the back office refused in replays: "<ticket number>: <message>" per ticket.
    QStringList refusals;
    // Pending sales whose completion the back office refuses for good (counted in pendingCount).
    QList<SaleThatCannotGoView> cannotGo;
    // Kept sales wait because the back office holds no open shift on this register.
    bool waitsForShift = false;
    bool operator==(const PendingSyncState&) const = default;
};

// The replay of tickets changed offline.
class PendingSyncSource : public state::StateNotifier<PendingSyncState> {
public:
    PendingSyncSource() : StateNotifier(PendingSyncState{}) {}
    // Makes `pendingCount` current; a failure keeps the previous count. Never throws.
    virtual QCoro::Task<void> refreshPendingCount() = 0;
    // Replays the pending tickets; true when the replay succeeded. Never throws.
    virtual QCoro::Task<bool> syncNow() = 0;
    // A person's choice for a sale that cannot go: sent without its refused lines, or set aside
    // with a reason (kept on the till, out of the pending count). False when not taken. Never throws.
    virtual bool sendWithoutRefusedLines(const QString& ticketUuid) {
        Q_UNUSED(ticketUuid);
        return false;
    }
    virtual bool setAsideForAPerson(const QString& ticketUuid, const QString& reason) {
        Q_UNUSED(ticketUuid);
        Q_UNUSED(reason);
        return false;
    }
};

// Nothing waits for replay.
class NothingPending final : public PendingSyncSource {
public:
    QCoro::Task<void> refreshPendingCount() override;
    QCoro::Task<bool> syncNow() override;
};

// The receipt printer of the till.
class ReceiptPrinter {
public:
    virtual ~ReceiptPrinter() = default;
    virtual bool isConnected() const = 0;
    // Prints ready ESC/POS bytes; false when nothing was printed. Never throws.
    virtual QCoro::Task<bool> printRawBytes(QByteArray bytes) = 0;
    // Waits while the printers connected at the last run are still being reconnected, at most
    // limitMs on the app clock; then answers isConnected(). Never throws.
    virtual QCoro::Task<bool> waitUntilReady(int limitMs);
};

class NoReceiptPrinter final : public ReceiptPrinter {
public:
    bool isConnected() const override { return false; }
    QCoro::Task<bool> printRawBytes(QByteArray bytes) override;
};

// The ESC/POS printouts of the shift and sales reports on the 80 mm layout.
class ReportReceiptBuilder {
public:
    virtual ~ReportReceiptBuilder() = default;
    virtual QCoro::Task<QByteArray> buildShiftReportReceipt(ShiftSalesSummary row, QString institutionName, bool xReport,
                                                            QString locale) = 0;
    // `shiftId`: the one shift the report is narrowed to.
    virtual QCoro::Task<QByteArray> buildSalesReportReceipt(QDateTime end, QString institutionName, QString locale,
                                                            SalesReport report, QDateTime start,
                                                            std::optional<qint64> shiftId) = 0;
};

// The till's own report printouts (ReportPrintHelper).
class ReportPrintouts final : public ReportReceiptBuilder {
public:
    QCoro::Task<QByteArray> buildShiftReportReceipt(ShiftSalesSummary row, QString institutionName, bool xReport,
                                                    QString locale) override;
    QCoro::Task<QByteArray> buildSalesReportReceipt(QDateTime end, QString institutionName, QString locale,
                                                    SalesReport report, QDateTime start,
                                                    std::optional<qint64> shiftId) override;
};

// Opens the reports screen (where the Z report is filed) over the window of `host`.
class ReportsScreenOpener {
public:
    virtual ~ReportsScreenOpener() = default;
    virtual void show(QQuickItem* host) = 0;
};

// The reports screen over the window (presentation/screens/reports).
std::shared_ptr<ReportsScreenOpener> makeReportsScreenOpener();

// Opens the open-shift dialog over the window of `host`: the "Open shift" of a sale refused
// for want of a shift.
class OpenShiftOpener {
public:
    virtual ~OpenShiftOpener() = default;
    // True when a shift was opened, taken over or found open.
    virtual QCoro::Task<bool> show(QQuickItem* host) = 0;
};

// The open-shift dialog (presentation/screens/shift).
std::shared_ptr<OpenShiftOpener> makeOpenShiftOpener();

// The ticket store's list (ticketProvider) once there is a store (start-up registered the ticket
// repository, or a store was given); EmptyTicketList before that.
std::shared_ptr<TicketListSource> makeTicketListSource(state::ProviderContainer& container);

extern const state::Provider<TicketListSource> ticketListProvider;

// The sync status holder (syncProvider) once start-up has registered the ticket repository;
// NothingPending before that.
std::shared_ptr<PendingSyncSource> makePendingSyncSource(state::ProviderContainer& container);

extern const state::Provider<PendingSyncSource> pendingSyncProvider;

// The printer state holder (printerProvider) behind ReceiptPrinter, read when first asked.
std::shared_ptr<ReceiptPrinter> makeHolderReceiptPrinter(state::ProviderContainer& container);

extern const state::Provider<ReceiptPrinter> receiptPrinterProvider;

extern const state::Provider<ReportReceiptBuilder> reportReceiptProvider;

extern const state::Provider<ReportsScreenOpener> reportsScreenProvider;

extern const state::Provider<OpenShiftOpener> openShiftOpenerProvider;

// The service locator's shift client, for the sales report behind the printouts.
extern const state::Provider<SessionRemoteDataSource> shiftClientProvider;

// True right after a shift was opened, taken over or found open; the home screen resets it.
extern const state::Provider<state::ValueNotifier<bool>> shiftOpenProvider;

}  // namespace quenla
