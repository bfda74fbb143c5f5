/*
 * Supplies the shift dialogs with a ticket list, a receipt printer, report printouts and screen
 * openers, largely as adapters over holders that live elsewhere in the process. The ticket adapter
 * copies the ticket store's state at construction and again when the store reports a change, while
 * its commands go the other way and are awaited. The printer adapter keeps no state of its own: it
 * looks up the printer holder when called and turns a failed lookup into the answers of a till
 * without a printer.
 */
#include "presentation/providers/shift_dialog_providers.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "services/printing/report_print_helper.h"
#include "core/utils/logger.h"
#include "core/di/service_locator.h"
#include "presentation/providers/printer_provider.h"
#include "services/printing/print_wait.h"
#include "presentation/providers/ticket/ticket_provider.h"

#include <algorithm>

namespace quenla {

namespace {
const Logger kShiftDialogProvidersLog(QStringLiteral("ShiftDialogs"));
}

// The match is exact and case-sensitive, so "open" or an empty status counts as not open.
bool isOpenTicketStatus(const QString& status) {
    static const QStringList open = {QStringLiteral("OPEN"), QStringLiteral("DRAFT"), QStringLiteral("IN_PROGRESS"),
                                     QStringLiteral("SENT_TO_KITCHEN"), QStringLiteral("PUSH_TICKET")};
    return open.contains(status);
}

int openTicketCount(const QList<TicketBrief>& tickets) {
    return static_cast<int>(
        std::count_if(tickets.begin(), tickets.end(), [](const TicketBrief& t) { return isOpenTicketStatus(t.status); }));
}

QCoro::Task<bool> TicketListSource::openTicket(QString id) {
    kShiftDialogProvidersLog.warning(QStringLiteral("No ticket store to open ticket %1 in").arg(id));
    co_return false;
}

QCoro::Task<void> EmptyTicketList::loadTickets() { co_return; }

// Answers true because an empty list has nothing to reload; false would tell the caller that the
// back office could not be read.
QCoro::Task<bool> EmptyTicketList::refreshTicketsStrict() { co_return true; }

QCoro::Task<void> NothingPending::refreshPendingCount() { co_return; }

QCoro::Task<bool> NothingPending::syncNow() { co_return true; }

// This default ignores the limit and answers without waiting; HolderReceiptPrinter overrides it
// with a real wait.
QCoro::Task<bool> ReceiptPrinter::waitUntilReady(int) { co_return isConnected(); }

QCoro::Task<bool> NoReceiptPrinter::printRawBytes(QByteArray bytes) {
    kShiftDialogProvidersLog.warning(QStringLiteral("No printer connected; %1 bytes not printed").arg(bytes.size()));
    co_return false;
}

namespace {

// Reports through the printer state holder: its connection view and its raw-byte printing.
// A holder that cannot be made (no printer service in the process) is no printer: the
// interface never throws.
class HolderReceiptPrinter final : public ReceiptPrinter {
public:
    explicit HolderReceiptPrinter(state::ProviderContainer& container) : _container(container) {}
    bool isConnected() const override {
        PrinterNotifier* printers = holder();
        return printers && printers->state().isConnected();
    }
    QCoro::Task<bool> printRawBytes(QByteArray bytes) override {
        PrinterNotifier* printers = holder();
        if (!printers) co_return false;
        QCoro::Task<bool> printing = printers->printRawBytes(std::move(bytes));
        const bool printed = co_await std::move(printing);
        co_return printed;
    }
    // Waits only while the holder says it is restoring. Whether the latch settles or the limit
    // runs out, the answer is the connection state read afterwards, so a time-out with one printer
    // already connected can still give true.
    QCoro::Task<bool> waitUntilReady(int limitMs) override {
        PrinterNotifier* printers = holder();
        if (printers && printers->isRestoring()) {
            Latch restored;
            // No suspension lies between the isRestoring() check and this connect, so a signal
            // sent on this thread cannot slip through between them. The latch's signal object is
            // the connection's context: Qt drops the connection once that object is destroyed.
            QObject::connect(printers->restored(), &LatchSignal::settled, restored.signal(), [&restored] { restored.settle(true); });
            (void)co_await restored.wait(limitMs);
        }
        co_return isConnected();
    }

private:
    // Looked up on every call and not cached, so a lookup that failed once is tried again the next
    // time. Callers must check for nullptr.
    PrinterNotifier* holder() const {
        try {
            return &_container.read(printerProvider);
        } catch (const std::exception& e) {
            kShiftDialogProvidersLog.warning(QStringLiteral("No printer holder - %1").arg(errorText(e)));
            return nullptr;
        }
    }
    state::ProviderContainer& _container;
};

// The ticket store's loaded list, as briefs; loading is the store's.
class TicketStoreList final : public TicketListSource {
public:
    explicit TicketStoreList(TicketNotifier& store) : _store(store) {
        // The first copy is taken by hand, so the list is filled before the store's next change.
        // The callback captures this, which is why the subscription is a member and ends with the
        // object.
        follow(store.state());
        _watch = store.listen([this](const TicketState&, const TicketState& next) { follow(next); });
    }
    QCoro::Task<void> loadTickets() override {
        QCoro::Task<void> loading = _store.loadTickets();
        co_await std::move(loading);
    }
    QCoro::Task<bool> refreshTicketsStrict() override {
        QCoro::Task<bool> refreshing = _store.refreshTicketsStrict();
        const bool reloaded = co_await std::move(refreshing);
        co_return reloaded;
    }
    // Works on a copy of the ticket, because the store may replace its list while selectTicket()
    // is awaited. An id that is not in the loaded list gives false without asking the store to
    // load it.
    QCoro::Task<bool> openTicket(QString id) override {
        std::optional<TicketModel> listed;
        for (const TicketModel& ticket : _store.state().tickets)
            if (ticket.uuid == id) listed = ticket;
        if (!listed) co_return false;
        std::exception_ptr error;
        try {
            QCoro::Task<void> selecting = _store.selectTicket(*listed);
            co_await std::move(selecting);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            kShiftDialogProvidersLog.warning(QStringLiteral("Ticket %1 not opened - %2").arg(id, describeError(error)));
            co_return false;
        }
        // selectTicket() may end without throwing and still leave an error in the store's state,
        // so that counts as not opened too.
        co_return !_store.state().error;
    }

private:
    // Rebuilds the whole brief list from the given state. The status is turned into its wire text
    // because isOpenTicketStatus() compares wire texts.
    void follow(const TicketState& store) {
        TicketListState next;
        for (const TicketModel& ticket : store.tickets)
            next.tickets.append(TicketBrief(ticket.uuid, toWire(ticket.status), ticket.number));
        next.isLoading = store.isLoading;
        next.error = store.error;
        setState(std::move(next));
    }

    TicketNotifier& _store;
    state::Subscription _watch;
};

}  // namespace

// The choice is made when this runs: a source made before the repository was registered stays an
// EmptyTicketList until the provider is evaluated again.
std::shared_ptr<TicketListSource> makeTicketListSource(state::ProviderContainer& container) {
    // A view loaded without start-up has no ticket store: no tickets there.
    if (!container.exists(ticketProvider) && !serviceLocator().isRegistered<TicketRepository>())
        return std::make_shared<EmptyTicketList>();
    return std::make_shared<TicketStoreList>(container.read(ticketProvider));
}

std::shared_ptr<ReceiptPrinter> makeHolderReceiptPrinter(state::ProviderContainer& container) {
    return std::make_shared<HolderReceiptPrinter>(container);
}

QCoro::Task<QByteArray> ReportPrintouts::buildShiftReportReceipt(ShiftSalesSummary row, QString institutionName,
                                                                  bool xReport, QString locale) {
    QByteArray bytes = ReportPrintHelper::buildShiftReportReceiptNow(row, institutionName, xReport, locale);
    co_return bytes;
}

QCoro::Task<QByteArray> ReportPrintouts::buildSalesReportReceipt(QDateTime end, QString institutionName, QString locale,
                                                                  SalesReport report, QDateTime start,
                                                                  std::optional<qint64> shiftId) {
    QByteArray bytes = ReportPrintHelper::buildSalesReportReceiptNow(end, institutionName, locale, report, start, shiftId);
    co_return bytes;
}

const state::Provider<TicketListSource> ticketListProvider{QStringLiteral("ticketListProvider"), &makeTicketListSource};
const state::Provider<PendingSyncSource> pendingSyncProvider{QStringLiteral("pendingSyncProvider"),
                                                                    &makePendingSyncSource};
const state::Provider<ReceiptPrinter> receiptPrinterProvider{QStringLiteral("receiptPrinterProvider"),
                                                                    &makeHolderReceiptPrinter};
const state::Provider<ReportReceiptBuilder> reportReceiptProvider{
    QStringLiteral("reportReceiptProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<ReportReceiptBuilder> { return std::make_shared<ReportPrintouts>(); }};
const state::Provider<ReportsScreenOpener> reportsScreenProvider{
    QStringLiteral("reportsScreenProvider"),
    [](state::ProviderContainer&) { return makeReportsScreenOpener(); }};

const state::Provider<OpenShiftOpener> openShiftOpenerProvider{
    QStringLiteral("openShiftOpenerProvider"), [](state::ProviderContainer&) { return makeOpenShiftOpener(); }};
const state::Provider<SessionRemoteDataSource> shiftClientProvider{
    QStringLiteral("shiftClientProvider"), [](state::ProviderContainer&) {
        // The locator keeps ownership, hence the deleter that does nothing; the pointer does not
        // prolong the client's life.
        return std::shared_ptr<SessionRemoteDataSource>(&serviceLocator().get<SessionRemoteDataSource>(),
                                                        [](SessionRemoteDataSource*) {});
    }};
const state::Provider<state::ValueNotifier<bool>> shiftOpenProvider{
    QStringLiteral("shiftOpenProvider"),
    [](state::ProviderContainer&) { return std::make_shared<state::ValueNotifier<bool>>(false); }};

}  // namespace quenla
