// The printing operations of PrinterNotifier: receipts, raw bytes, test pages and kitchen runners.
#include "presentation/providers/printer_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/ticket_utils.h"
#include "data/models/card_redaction.h"
#include "services/printing/customer_receipt.h"
#include "services/printing/kitchen_runner.h"
#include "services/printing/print_wait.h"
#include "services/printing/receipt_template_store.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace quenla {

namespace {

// Turns tickets, raw bytes and kitchen lines into print jobs for the connection pool, and reports
// progress and errors through the notifier's state. A receipt goes from TicketReceiptInputs
// through ticketToReceiptData and buildReceiptBytes to printThroughPool, one receipt printer after
// another. Kitchen lines are grouped by workshop and handed to printWorkshopRunner, one printer at
// a time. The operations are coroutines, so the state can change or the notifier can go away while
// one is suspended; they keep a weak_ptr to _alive and check it before using members again. Once
// publishPrinting has raised isPrinting, the path that finishes the job has to lower it.
const QString kNoPrinterConnected = QStringLiteral("printer.noPrinterConnected");
const QString kNotReachable = QStringLiteral("printer.notReachable");
const QString kPrintError = QStringLiteral("printer.printError");
const QString kNoReceiptPrinter = QStringLiteral("printer.noReceiptPrinter");
const QString kConnectionFailed = QStringLiteral("printer.connectionFailed");
const QString kTestPrintFailed = QStringLiteral("printer.testPrintFailed");

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// First character upper case, the rest lower case.
QString capitalised(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString payTypeLabel(const std::optional<TicketPayType>& type) {
    // An unset type gives an empty label rather than a guess at cash.
    if (!type) return {};
    switch (*type) {
    case TicketPayType::CASH: return QStringLiteral("Cash");
    case TicketPayType::CARD: return QStringLiteral("Card");
    case TicketPayType::MIXED: return QStringLiteral("Mixed");
    case TicketPayType::INSTITUTION_PAY: return QStringLiteral("Institution Pay");
    }
    // Reached only by a value that none of the cases lists; it prints as an empty label.
    return {};
}

// Picks the heading name in order of preference: the entity's institution, the configured business
// name, the entity's own name, and last the configured name again, even if it is empty or one of
// the generic ones refused before.
QString businessNameFor(const TicketReceiptInputs& inputs) {
    const std::optional<LegalEntity>& entity = inputs.legalEntity;
    // The institution is taken only if it has a space and is under 50 characters, so a single word
    // or a text of 50 characters falls through to the next choice.
    if (entity && entity->institution && entity->institution->contains(u' ') && entity->institution->size() < 50)
        return *entity->institution;
    const QString& given = inputs.businessName;
    // These two generic names count as no name at all while a legal entity can supply a better
    // one. The match is exact and case sensitive.
    if (!given.isEmpty() && given != QLatin1String("Institution") && given != QLatin1String("QUENLA POS")) return given;
    if (entity) return entity->name;
    return given;
}

// Prefers the closing time to the creation time. The choice is made on which text is present, not
// on which one parses: a closeAt that can't be parsed leads straight to the current time, without
// trying createdAt.
QDateTime receiptMoment(const TicketModel& ticket) {
    QString chosen;
    if (ticket.closeAt && !ticket.closeAt->isEmpty()) chosen = *ticket.closeAt;
    else if (!ticket.createdAt.isEmpty()) chosen = ticket.createdAt;
    if (const std::optional<QDateTime> parsed = DateTimeUtils::parseUtcToLocal(chosen)) return *parsed;
    return appClock().now().toLocalTime();
}

// Under the line's uuid, else under "id_" and its product or modifier id.
std::optional<QString> runnerEntry(const QHash<QString, QString>& table, const QString& uuid, qint64 id) {
    if (const auto it = table.constFind(uuid); it != table.cend()) return *it;
    // Product 42 is looked up as "id_42", which serves a payload line whose uuid is not in the
    // table. printKitchenRunners builds its keys with the same prefix, so the two must change
    // together.
    if (const auto it = table.constFind(QStringLiteral("id_") + QString::number(id)); it != table.cend()) return *it;
    return std::nullopt;
}

// A missing entry and an empty one look the same here, which suits titles and comments. Where
// absence itself matters, as for amount types, runnerEntry is called directly.
QString nameOf(const QHash<QString, QString>& names, const QString& uuid, qint64 id) {
    return runnerEntry(names, uuid, id).value_or(QString());
}

// Used for log lines; two links come out as "3(active), 5(inactive)".
QString linksText(const PosPrinterDevice& printer) {
    QStringList links;
    for (const PrinterWorkshop& link : printer.workShops)
        links << QStringLiteral("%1(%2)").arg(link.workShopId).arg(link.active ? u"active" : u"inactive");
    return links.join(QStringLiteral(", "));
}

}  // namespace

// Maps paper width in millimetres to characters per line in three steps. 51 gives 24, 52 to 71
// give 32, and 72 or more give 48, so 58 mm paper gets 32 and 80 mm paper gets 48. Zero or a
// negative width falls into the narrowest step.
qint64 receiptCharsPerLine(qint64 printerWidthMm) {
    if (printerWidthMm < 52) return 24;
    if (printerWidthMm < 72) return 32;
    return 48;
}

// Builds the layout settings for one printer. Width, Cyrillic images and compact mode follow the
// printer, so the same receipt can need different bytes on two printers; the other settings are
// the same for all of them.
ReceiptConfig receiptConfigFor(const PosPrinterDevice& printer, const QString& businessName) {
    ReceiptConfig config;
    config.paperWidth = receiptCharsPerLine(printer.printerWidthMM);
    config.showLogo = config.showQrCode = config.showBarcode = config.showFooter = config.autoCut = true;
    config.copies = 1;
    config.headerText = businessName;
    config.footerText = QStringLiteral("Thank you for visiting!");
    config.useCyrillicImages = printer.useCyrillicImages;
    config.compactMode = printer.compactMode;
    return config;
}

// Builds the receipt's content with no regard to the printer, so one result serves all the targets
// of printTicketReceipt. It runs without suspending. Guests are flattened: their lines go into one
// list, in guest order and then line order.
ReceiptData ticketToReceiptData(const TicketReceiptInputs& inputs) {
    const TicketModel& ticket = inputs.ticket;
    ReceiptData data;
    data.receiptNumber = ticket.number;
    data.timestamp = receiptMoment(ticket);
    data.cashierName = inputs.cashierName;
    data.registerName = inputs.registerName;
    data.customerName = inputs.customerName;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            ReceiptItem item;
            if (line.isWeightGoods) {
                item.name = line.title + QStringLiteral(" (") + line.weightString() + u')';
                // The price below already holds the amount for the whole weight, so the quantity
                // must stay 1 or the weight would be counted twice.
                item.quantity = 1;
                // The weighed amount to the cent, as the line's value counts it.
                item.price = line.quantity >= 1 ? line.partOfLine(line.quantity, false)
                                                : double(line.quantity) * line.price / 100.0;
            } else {
                item.name = line.title;
                item.quantity = line.quantity;
                item.price = line.price;
            }
            for (const TicketModifierModel& modifier : line.modifiers) {
                // A modifier with a quantity of zero or less is left off the receipt.
                if (modifier.quantity < 1) continue;
                // The modifier count is per piece, so 2 of a modifier on a line of 3 pieces prints
                // as 6. A weighed line counts as one piece, and its modifier count stays as it is.
                item.addOns.append(
                    {modifier.title, modifier.quantity * (line.isWeightGoods ? 1 : line.quantity), modifier.price});
            }
            data.items.append(item);
        }
    }
    // The figures the payment step asked and the completed view shows.
    const TicketModel::SaleFigures figures = ticket.saleFigures(ticket.discountPercent);
    data.subtotal = figures.subtotal.amount();
    data.tax = 0;
    data.discount = figures.discount.amount();
    data.discountPercent = ticket.discountPercent;
    // Total and amount paid are set to the same figure, which is why change is zero below. A bill
    // resets the amount paid further down but keeps the total.
    data.total = data.amountPaid = figures.total.amount();
    data.bonusPaid = ticket.bonusDiscount;
    // An explicit label wins over the ticket's own pay type, and an empty label counts as none.
    // "CARD" is printed as "Card", and "bank TRANSFER" as "Bank transfer".
    data.paymentMethod = inputs.paymentLabel && !inputs.paymentLabel->isEmpty() ? capitalised(*inputs.paymentLabel)
                                                                               : payTypeLabel(ticket.payType);
    data.change = 0;
    if (inputs.bill) {
        // The guest's bill names the ticket as the screens do.
        data.isBill = true;
        data.receiptNumber = TicketUtils::shownNumber(ticket.number);
        // Nothing has been paid when the bill is printed, so the amount and the method set above
        // are taken back. This block has to come after those assignments.
        data.amountPaid = 0;
        data.paymentMethod.clear();
    }
    data.bonusPointsEarned = inputs.pointsEarned;
    data.clientTotalPoints = inputs.clientTotalPoints;
    data.fiscalUrl = inputs.fiscalUrl;
    data.fiscalNumber = inputs.fiscalNumber;
    data.fiscalCheckNumber = inputs.fiscalReceiptNumber;
    // A bill is never marked fiscal, whatever the inputs say. printTicketReceipt picks the
    // template by this flag, so a bill is laid out with the ordinary receipt template.
    data.isFiscal = inputs.isFiscal && !inputs.bill;
    const QString businessName = businessNameFor(inputs);
    data.businessName = businessName;
    if (const std::optional<LegalEntity>& entity = inputs.legalEntity) {
        // The legal name is added only when it differs from the heading. If businessNameFor fell
        // back to the entity's name, the field stays unset and the name is not given twice.
        if (entity->name != businessName) data.legalEntityName = entity->name;
        data.businessAddress = entity->address;
        // The drfo value is used only when taxId is unset.
        data.tin = entity->taxId ? entity->taxId : entity->drfo;
    }
    data.taxGroups = inputs.taxGroups;
    if (const std::optional<PosTerminalPurchaseResponse>& card = inputs.cardPurchase) {
        data.cardIssuerName = card->issuerName;
        // The card number passes through maskCardNumber before it enters the receipt data, so the
        // builders and templates after this point get only the masked form. Keep it that way when
        // adding card fields.
        data.cardPan = maskCardNumber(card->pan);
        data.cardApprovalCode = card->approvalCode;
        data.cardRrn = card->rrn;
        data.cardTerminalId = card->terminalId;
        data.cardBankName = card->bankAcquirer;
        data.cardMerchantId = card->merchantId;
    }
    return data;
}

// Changes the printing flag and the error in a single state update. The error is cleared first and
// set afterwards, so a given error wins even with clearError. With no error and clearError false,
// the error already in the state is kept, so ending a job quietly does not wipe a message.
void PrinterNotifier::publishPrinting(bool printing, std::optional<QString> error, bool clearError) {
    PrinterState next = state();
    next.isPrinting = printing;
    if (clearError) next.error.reset();
    if (error) next.error = std::move(error);
    setState(std::move(next));
}

// Sends bytes to one printer and opens the pool connection first if there is none. It publishes
// nothing and lets exceptions through, leaving the caller to count the outcome. The arguments are
// taken by value because a coroutine's reference parameters could dangle once it suspends.
QCoro::Task<bool> PrinterNotifier::printThroughPool(PosPrinterDevice printer, QByteArray bytes) {
    std::weak_ptr<int> alive = _alive;
    if (!_pool->isConnected(printer.id)) {
        _log.warning(QStringLiteral("%1 not in pool, attempting to connect...").arg(printer.name));
        QCoro::Task<bool> connecting = _pool->connect(printer);
        const bool connected = co_await std::move(connecting);
        if (alive.expired() || !connected) co_return false;
    }
    QCoro::Task<bool> printing = _pool->print(printer.id, bytes);
    const bool printed = co_await std::move(printing);
    // No check of the notifier's life is needed here, since only the local result is used after
    // the wait. Add one if a member is ever used at this point.
    co_return printed;
}

// Sends ready-made bytes to a single printer. It verifies the link, tries one reconnect if that
// fails, then prints once through the pool. A failed print is not repeated; it marks the connected
// printer as disconnected and publishes an error.
QCoro::Task<bool> PrinterNotifier::printRawBytes(QByteArray bytes) {
    std::weak_ptr<int> alive = _alive;
    if (!state().isConnected()) {
        _log.warning(QStringLiteral("No printer connected for raw bytes"));
        // The current printing flag is passed back unchanged, because this call has not started a
        // job and must not end the display of one that is running.
        publishPrinting(state().isPrinting, kNoPrinterConnected, false);
        co_return false;
    }
    _log.info(QStringLiteral("Printing raw bytes (%1 bytes)").arg(bytes.size()));
    // Takes the connected printer if there is one, else the first connected id. value(0) gives an
    // empty string for an empty list instead of failing.
    const QString targetId =
        state().connectedPrinter ? state().connectedPrinter->id : state().connectedPrinterIds.value(0);
    // The record is copied because the pointer leads into the state, which may be replaced while
    // the calls below are suspended.
    const std::optional<PosPrinterDevice> target =
        state().printer(targetId) ? std::optional<PosPrinterDevice>(*state().printer(targetId)) : std::nullopt;

    QCoro::Task<bool> verifying = verifyConnection(targetId);
    bool reachable = co_await std::move(verifying);
    if (alive.expired()) co_return false;
    // Reconnecting needs the full record. An id that has no record in the state goes straight to
    // the not reachable error.
    if (!reachable && target) {
        QCoro::Task<bool> connecting = connect(*target);
        reachable = co_await std::move(connecting);
        if (alive.expired()) co_return false;
    }
    if (!reachable) {
        publishPrinting(state().isPrinting, kNotReachable, false);
        co_return false;
    }

    publishPrinting(true, std::nullopt, true);
    bool printed = false;
    std::exception_ptr failure;
    try {
        // If the pool has no connection even now, nothing is sent, printed stays false, and the
        // job ends on the same path as a failed print.
        if (_pool->isConnected(targetId)) {
            _log.info(QStringLiteral("Printing via connection pool to %1").arg(targetId));
            QCoro::Task<bool> printing = _pool->print(targetId, bytes);
            printed = co_await std::move(printing);
        }
    } catch (...) {
        // The exception is kept for later so that the check of _alive comes before the log or the
        // state is used.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (failure) _log.error(QStringLiteral("Print error - %1").arg(describeError(failure)));
    if (!printed) {
        if (state().connectedPrinter) markPrinterDisconnected(state().connectedPrinter->id);
        publishPrinting(false, kPrintError, false);
        co_return false;
    }
    publishPrinting(false, std::nullopt, false);
    co_return true;
}

// Prints one receipt or bill on all receipt printers in turn. It returns true if at least one
// printer succeeded, so true does not mean that all copies came out; the published error tells
// about the others.
QCoro::Task<bool> PrinterNotifier::printTicketReceipt(TicketReceiptInputs inputs) {
    std::weak_ptr<int> alive = _alive;
    if (!state().isConnected()) {
        _log.warning(QStringLiteral("No printer connected for the receipt"));
        publishPrinting(state().isPrinting, kNoPrinterConnected, false);
        co_return false;
    }
    // The list is a copy, so the set of targets stays fixed for this job even if the state changes
    // between two printers.
    const QList<PosPrinterDevice> targets = state().receiptPrinters();
    QStringList listed;
    for (const PosPrinterDevice& p : targets) listed << QStringLiteral("%1(printTicket=%2)").arg(p.name, yesNo(p.printTicket));
    _log.info(QStringLiteral("Found %1 receipt printer(s): %2").arg(targets.size()).arg(listed.join(QStringLiteral(", "))));
    if (targets.isEmpty()) {
        _log.warning(QStringLiteral("No receipt printer"));
        publishPrinting(state().isPrinting, kNoReceiptPrinter, false);
        co_return false;
    }
    _log.info(QStringLiteral("Printing %1 for ticket %2 to %3 printer(s)")
                  .arg(inputs.bill ? QStringLiteral("bill") : QStringLiteral("receipt"), inputs.ticket.number)
                  .arg(targets.size()));
    publishPrinting(true, std::nullopt, true);

    int successes = 0;
    int failures = 0;
    std::exception_ptr outer;
    try {
        // Built once, before the loop, so that all copies carry the same time and figures. An
        // exception here is caught by the outer handler and ends the job before a printer is
        // tried.
        const ReceiptData data = ticketToReceiptData(inputs);
        for (const PosPrinterDevice& target : targets) {
            _log.info(QStringLiteral("Printing receipt to %1 (%2)").arg(target.name, target.id));
            _log.debug(QStringLiteral("Printer settings - widthMM=%1, useCyrillicImages=%2, compactMode=%3")
                           .arg(target.printerWidthMM)
                           .arg(yesNo(target.useCyrillicImages), yesNo(target.compactMode)));
            _log.debug(QStringLiteral("Paper width conversion: %1mm -> %2 chars")
                           .arg(target.printerWidthMM)
                           .arg(receiptCharsPerLine(target.printerWidthMM)));
            bool printed = false;
            std::exception_ptr failure;
            // The inner try keeps a failure to build or send limited to this printer. It is
            // counted, and the loop goes on to the next one.
            try {
                const ReceiptConfig config = receiptConfigFor(target, inputs.businessName);
                const ReceiptTemplates& templates = ReceiptTemplateStore::instance().templates();
                // The template is copied out of the store, so what the builder receives does not
                // depend on the store's reference staying valid during the wait.
                const ReceiptTemplate chosen = data.isFiscal ? templates.fiscal : templates.receipt;
                QCoro::Task<QByteArray> building = buildReceiptBytes(data, config, inputs.languageCode, chosen);
                const QByteArray bytes = co_await std::move(building);
                if (alive.expired()) co_return false;
                QCoro::Task<bool> printing = printThroughPool(target, bytes);
                printed = co_await std::move(printing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (alive.expired()) co_return false;
            if (failure) {
                ++failures;
                _log.error(QStringLiteral("❌ Error printing to %1: %2").arg(target.name, describeError(failure)));
            } else if (printed) {
                ++successes;
                _log.info(QStringLiteral("✅ Receipt printed to %1").arg(target.name));
            } else {
                ++failures;
                _log.warning(QStringLiteral("❌ Failed to print receipt to %1").arg(target.name));
            }
            // With two or more targets there is a pause after each one, the last included, whether
            // it printed or failed. A single printer finishes without the delay.
            if (targets.size() >= 2) {
                co_await pauseFor(kReceiptGapMs);
                if (alive.expired()) co_return false;
            }
        }
    } catch (...) {
        outer = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (outer) {
        _log.error(QStringLiteral("Print error - %1").arg(describeError(outer)));
        publishPrinting(false, kPrintError, false);
        co_return false;
    }
    if (successes == 0) {
        publishPrinting(false, kPrintError, false);
        co_return false;
    }
    _log.info(QStringLiteral("Receipt printed to %1/%2 printer(s)").arg(successes).arg(targets.size()));
    std::optional<QString> partial;
    // Partial success puts a message in the error field although the call returns true. With three
    // printers and one failure it reads "Printed to 2 printers, 1 failed".
    if (failures > 0) partial = QStringLiteral("Printed to %1 printers, %2 failed").arg(successes).arg(failures);
    publishPrinting(false, partial, false);
    co_return true;
}

// Builds the test page from what is known about the printer. The device held by the pool's
// connection comes first, then the record in the state. If there is neither, the page is still
// built, for 80 mm paper, with the name "Unknown" and no address.
QCoro::Task<QByteArray> PrinterNotifier::testPageFor(QString printerId) {
    const std::shared_ptr<PrinterConnection> entry = _pool->getConnection(printerId);
    std::optional<PosPrinterDevice> device;
    if (entry) device = entry->device;
    else if (const PosPrinterDevice* known = state().printer(printerId)) device = *known;
    const QString kind = device ? printerConnectionTypeName(device->connectionType) : QString();
    const qint64 width = device ? device->printerWidthMM : 80;
    const std::optional<QString> address = device ? device->address : std::nullopt;
    const QString name = device && !device->name.isEmpty() ? device->name : QStringLiteral("Unknown");
    QCoro::Task<QByteArray> building = buildTestPageBytes(kind, width, address, name);
    QByteArray bytes = co_await std::move(building);
    co_return bytes;
}

// Prints a test page on one printer. It connects first if the pool lacks the printer, and after a
// failed print it reconnects and tries once more. Both steps need a record in the state; without
// one, the print is attempted once with the bare id.
QCoro::Task<bool> PrinterNotifier::printTestPage(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    if (!state().isConnected()) {
        _log.warning(QStringLiteral("No printer connected for the test page"));
        publishPrinting(state().isPrinting, kNoPrinterConnected, false);
        co_return false;
    }
    const std::optional<PosPrinterDevice> record =
        state().printer(printerId) ? std::optional<PosPrinterDevice>(*state().printer(printerId)) : std::nullopt;
    _log.info(QStringLiteral("Printing test page to specific printer: %1").arg(record ? record->name : printerId));
    if (!_pool->isConnected(printerId) && record) {
        QCoro::Task<bool> connecting = connect(*record);
        const bool connected = co_await std::move(connecting);
        if (alive.expired()) co_return false;
        if (!connected) {
            publishPrinting(state().isPrinting, kConnectionFailed, false);
            co_return false;
        }
    }
    publishPrinting(true, std::nullopt, true);
    bool printed = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> building = testPageFor(printerId);
        const QByteArray bytes = co_await std::move(building);
        if (alive.expired()) co_return false;
        // The key is new for each call but shared by the second print below. The retry therefore
        // names the same job, while another test page asked for later counts as a job of its own.
        const QString jobKey = QStringLiteral("test page:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QCoro::Task<bool> printing = _pool->print(printerId, bytes, jobKey);
        printed = co_await std::move(printing);
        if (alive.expired()) co_return false;
        if (!printed && record) {
            _log.warning(QStringLiteral("Test page to %1 failed; reconnecting").arg(record->name));
            QCoro::Task<bool> connecting = connect(*record);
            const bool connected = co_await std::move(connecting);
            if (alive.expired()) co_return false;
            if (connected) {
                QCoro::Task<bool> again = _pool->print(printerId, bytes, jobKey);
                printed = co_await std::move(again);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (failure) {
        _log.error(QStringLiteral("Test print error - %1").arg(describeError(failure)));
        publishPrinting(false, kPrintError, false);
        co_return false;
    }
    publishPrinting(false, printed ? std::nullopt : std::optional<QString>(kTestPrintFailed), false);
    co_return printed;
}

// Prints a test page on the connected printers one by one and returns true if at least one came
// out. Unlike printTestPage it neither connects nor retries.
QCoro::Task<bool> PrinterNotifier::printTestPageToAll() {
    std::weak_ptr<int> alive = _alive;
    QList<QString> targets = state().connectedPrinterIds;
    // The connected printer may be missing from the id list, so it is added, but only if it is
    // absent, to avoid a second page on the same printer.
    if (state().connectedPrinter && !targets.contains(state().connectedPrinter->id))
        targets.append(state().connectedPrinter->id);
    if (!state().isConnected() || targets.isEmpty()) {
        _log.warning(QStringLiteral("No printer connected for test pages"));
        publishPrinting(state().isPrinting, kNoPrinterConnected, false);
        co_return false;
    }
    _log.info(QStringLiteral("Printing test page to %1 connected printer(s)").arg(targets.size()));
    publishPrinting(true, std::nullopt, true);
    int successes = 0;
    int failures = 0;
    for (const QString& id : targets) {
        // This pointer leads into the state and is used only to copy the label before the first
        // wait. Don't use it after a co_await, when the state may have been replaced.
        const PosPrinterDevice* known = state().printer(id);
        const QString label = known ? known->name : id;
        std::exception_ptr failure;
        try {
            _log.info(QStringLiteral("Test printing to %1...").arg(label));
            if (!_pool->isConnected(id)) {
                _log.warning(QStringLiteral("Printer %1 not in connection pool, skipping").arg(id));
                ++failures;
            } else {
                QCoro::Task<QByteArray> building = testPageFor(id);
                const QByteArray bytes = co_await std::move(building);
                if (alive.expired()) co_return false;
                QCoro::Task<bool> printing = _pool->print(id, bytes);
                const bool printed = co_await std::move(printing);
                if (alive.expired()) co_return false;
                if (printed) {
                    ++successes;
                    _log.info(QStringLiteral("Test print to %1 succeeded").arg(label));
                } else {
                    ++failures;
                    _log.warning(QStringLiteral("Test print to %1 failed").arg(label));
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return false;
        if (failure) {
            ++failures;
            _log.error(QStringLiteral("Test print to %1 error - %2").arg(id, describeError(failure)));
            // After an exception the loop moves on at once, without the pause that follows the
            // other outcomes.
            continue;
        }
        if (targets.size() >= 2) {
            co_await pauseFor(kTestPageGapMs);
            if (alive.expired()) co_return false;
        }
    }
    if (successes > 0) {
        // A mixed result is only logged here and no error is published, in contrast to
        // printTicketReceipt.
        if (failures > 0) _log.warning(QStringLiteral("%1 succeeded, %2 failed").arg(successes).arg(failures));
        publishPrinting(false, std::nullopt, false);
        co_return true;
    }
    publishPrinting(false, kTestPrintFailed, false);
    co_return false;
}

// Looks up a workshop's name in a table that is loaded on demand. An id not in the table triggers
// a new fetch, so a workshop added later is found, and an id that stays unknown is fetched again
// on each call. Fetch errors are logged and not thrown; the caller gets nullopt and uses its own
// wording.
QCoro::Task<std::optional<QString>> PrinterNotifier::workshopName(qint64 workshopId) {
    std::weak_ptr<int> alive = _alive;
    if (!_workshopNames.contains(workshopId)) {
        QList<WorkshopModel> workshops;
        std::exception_ptr failure;
        try {
            QCoro::Task<QList<WorkshopModel>> fetching =
                _fetchWorkshops ? _fetchWorkshops() : serviceLocator().get<TicketRemoteDataSource>().getWorkshops();
            workshops = co_await std::move(fetching);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return std::nullopt;
        if (failure) {
            _log.warning(QStringLiteral("workshop names not loaded - %1").arg(describeError(failure)));
        } else {
            // The table is replaced only after a successful fetch, which drops workshops that no
            // longer exist. A failed fetch leaves the old names in use.
            _workshopNames.clear();
            for (const WorkshopModel& workshop : workshops) _workshopNames.insert(workshop.id, workshop.name);
        }
    }
    const QString name = _workshopNames.value(workshopId).trimmed();
    // A name that is blank after trimming is treated like an unknown workshop.
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

// Prints the kitchen lines on the printers linked to their workshops. The result maps a workshop
// to true only if all its printers succeeded. A workshop without a printer has no entry at all, so
// a caller must tell a missing key from false.
QCoro::Task<QMap<qint64, bool>> PrinterNotifier::printKitchenRunners(std::optional<QString> comment, QString languageCode,
                                                                    QList<RunnerProductPayload> lines, TicketModel ticket,
                                                                    QString ticketNumber,
                                                                    QList<TicketProductModel> earlierLines) {
    std::weak_ptr<int> alive = _alive;
    QMap<qint64, bool> results;
    _log.info(QStringLiteral("Printing kitchen runners for %1 products").arg(lines.size()));
    _log.info(QStringLiteral("Total printers in map: %1").arg(state().printers.size()));
    _log.info(QStringLiteral("Connected printer IDs: %1").arg(QStringList(state().connectedPrinterIds).join(QStringLiteral(", "))));
    if (const auto& current = state().connectedPrinter)
        _log.info(QStringLiteral("Legacy connectedPrinter: %1 (%2)").arg(current->name, current->id));
    for (const PosPrinterDevice& p : state().printers)
        _log.info(QStringLiteral("Printer %1 (%2): %3, workshops %4")
                      .arg(p.name, p.id, printerStatusName(p.status), linksText(p)));

    // The number every screen shows.
    const QString shownNumber = u'#' + TicketUtils::shortNumber(ticketNumber);
    // Held by shared pointer so that the runner coroutines can share one set of tables without
    // copying them. They receive it as const, and it is filled completely before the first of them
    // starts.
    auto names = std::make_shared<RunnerNames>();
    // Earlier lines go in first, because a later insert under the same key replaces the value and
    // the current ticket's titles must win. They supply titles for lines that are no longer on the
    // ticket; amount types and comments come from the ticket alone.
    for (const TicketProductModel& line : earlierLines) {
        if (!line.title.isEmpty()) {
            names->products.insert(line.uuid, line.title);
            names->products.insert(QStringLiteral("id_") + QString::number(line.productId), line.title);
        }
        for (const TicketModifierModel& modifier : line.modifiers) {
            if (modifier.title.isEmpty()) continue;
            names->modifiers.insert(modifier.uuid, modifier.title);
            names->modifiers.insert(QStringLiteral("id_") + QString::number(modifier.modifierId), modifier.title);
        }
    }
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            const QString byId = QStringLiteral("id_") + QString::number(line.productId);
            names->products.insert(line.uuid, line.title);
            names->products.insert(byId, line.title);
            // Only weighed goods get an entry, so a line found under neither key reaches the
            // runner with no amount type.
            if (line.isWeightGoods) {
                names->amountTypes.insert(line.uuid, line.amountType);
                names->amountTypes.insert(byId, line.amountType);
            }
            if (line.comment && !line.comment->isEmpty()) {
                names->comments.insert(line.uuid, *line.comment);
                names->comments.insert(byId, *line.comment);
            }
            for (const TicketModifierModel& modifier : line.modifiers) {
                names->modifiers.insert(modifier.uuid, modifier.title);
                names->modifiers.insert(QStringLiteral("id_") + QString::number(modifier.modifierId), modifier.title);
            }
        }
    }
    _log.info(QStringLiteral("Total comments found: %1").arg(names->comments.size()));

    // QHash iterates in no fixed order, so this list keeps the workshops in order of first
    // appearance. Lines for workshops 5, 2, 5 give the order 5, 2, with two lines in the group for
    // 5.
    QList<qint64> order;
    QHash<qint64, QList<RunnerProductPayload>> groups;
    int skipped = 0;
    for (const RunnerProductPayload& line : lines) {
        // Workshop 0 means that none is assigned. Such a line is printed nowhere and leaves no
        // trace in the results, only in the log.
        if (line.workShop == 0) {
            _log.warning(QStringLiteral("Product %1 has no workshop assignment (workshopId=0), skipping").arg(line.productId));
            ++skipped;
            continue;
        }
        if (!groups.contains(line.workShop)) order.append(line.workShop);
        groups[line.workShop].append(line);
    }
    if (skipped > 0) _log.warning(QStringLiteral("Skipped %1 products without workshop assignment").arg(skipped));
    QStringList orderText;
    for (qint64 id : order) orderText << QString::number(id);
    _log.info(QStringLiteral("Products grouped into %1 workshops: %2").arg(order.size()).arg(orderText.join(QStringLiteral(", "))));

    for (qint64 workshopId : order) {
        _log.info(QStringLiteral("=== Finding printers for workshop %1 ===").arg(workshopId));
        for (const PosPrinterDevice& p : state().printers)
            _log.info(QStringLiteral("%1: connected=%2, links %3").arg(p.name, yesNo(p.status == PrinterStatus::connected), linksText(p)));
        // Asked again for each workshop, since connecting and printing for the one before may have
        // changed which printers are available.
        const QList<PosPrinterDevice> printers = state().getPrintersForWorkshop(workshopId);
        QStringList printerNames;
        for (const PosPrinterDevice& p : printers) printerNames << p.name;
        _log.info(QStringLiteral("Workshop %1 MATCHED %2 printer(s): %3")
                      .arg(workshopId)
                      .arg(printers.size())
                      .arg(printerNames.join(QStringLiteral(", "))));
        if (printers.isEmpty()) {
            _log.warning(QStringLiteral("workshop %1 has no printer — runner not printed").arg(workshopId));
            continue;
        }
        bool all = true;
        for (const PosPrinterDevice& printer : printers) {
            QCoro::Task<bool> printing =
                printWorkshopRunner(comment, languageCode, names, printer, groups.value(workshopId), shownNumber, workshopId);
            const bool printed = co_await std::move(printing);
            // If the notifier is gone, the workshops finished so far are returned; the current one
            // has no entry.
            if (alive.expired()) co_return results;
            // A failure does not stop the loop. With two printers where the first fails, the
            // second still gets its runner, and the workshop is recorded as false.
            all = all && printed;
        }
        results.insert(workshopId, all);
    }
    QStringList resultText;
    for (auto it = results.cbegin(); it != results.cend(); ++it) resultText << QStringLiteral("%1: %2").arg(it.key()).arg(yesNo(it.value()));
    _log.info(QStringLiteral("Kitchen runner results: {%1}").arg(resultText.join(QStringLiteral(", "))));
    co_return results;
}

// Prints one workshop's lines on one printer: verify the link, resolve names, build the bytes
// once, then try to send them up to kRunnerTries times. It returns false rather than throwing when
// building or printing fails with an exception inside the guarded part.
QCoro::Task<bool> PrinterNotifier::printWorkshopRunner(std::optional<QString> comment, QString languageCode,
                                                       std::shared_ptr<const RunnerNames> names, PosPrinterDevice printer,
                                                       QList<RunnerProductPayload> lines, QString ticketNumber,
                                                       qint64 workshopId) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Printing to %1 (workshop %2) - %3 items").arg(printer.name).arg(workshopId).arg(lines.size()));
    QCoro::Task<bool> verifying = verifyConnection(printer.id);
    const bool reachable = co_await std::move(verifying);
    if (alive.expired()) co_return false;
    if (!reachable) {
        _log.warning(QStringLiteral("Printer %1 not reachable").arg(printer.name));
        // Leaves before the printing flag is raised, so there is nothing to lower. This failure is
        // reported only by the return value and the log.
        co_return false;
    }
    // Clears an error that an earlier runner may have published. After several runners, the map
    // returned by printKitchenRunners, and not the state, tells which workshops failed.
    publishPrinting(true, std::nullopt, true);
    bool printed = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> naming = workshopName(workshopId);
        const std::optional<QString> known = co_await std::move(naming);
        if (alive.expired()) co_return false;
        // From here on this local name hides the method of the same name, so the lookup has to be
        // made above it.
        const QString workshopName =
            known ? *known : translate(QStringLiteral("printer.cehN"), {{QStringLiteral("n"), QString::number(workshopId)}});

        QList<RunnerItem> items;
        for (const RunnerProductPayload& line : lines) {
            RunnerItem item;
            const QString title = nameOf(names->products, line.uuid, line.productId);
            // A line with no known title is still printed, as "Product #42" for product 42, so
            // that the kitchen doesn't lose an item. Modifiers are treated the same way below.
            item.title = title.isEmpty() ? QStringLiteral("Product #%1").arg(line.productId) : title;
            item.quantity = line.quantity;
            item.amountType = runnerEntry(names->amountTypes, line.uuid, line.productId);
            const QString lineComment = nameOf(names->comments, line.uuid, line.productId);
            if (!lineComment.isEmpty()) item.comment = lineComment;
            for (const RunnerModifierPayload& modifier : line.modifiers) {
                const QString name = nameOf(names->modifiers, modifier.uuid, modifier.modifierId);
                item.modifiers.append({name.isEmpty() ? QStringLiteral("Modifier #%1").arg(modifier.modifierId) : name,
                                       modifier.quantity});
            }
            items.append(item);
        }
        // Concerns the comment for the whole order, which each printer's setting can turn off.
        // Comments on single lines are printed regardless of it.
        const std::optional<QString> printedComment = printer.printRunnerComment ? comment : std::nullopt;
        const ReceiptTemplate kitchen = ReceiptTemplateStore::instance().templates().kitchen;
        QCoro::Task<QByteArray> building = generateKitchenRunner(languageCode, printer.printerWidthMM, items,
                                                                 printedComment, kitchen, ticketNumber, workshopName);
        const QByteArray bytes = co_await std::move(building);
        if (alive.expired()) co_return false;

        // Every try names the same job, so a try never queues a second copy of it.
        const QString jobKey = QStringLiteral("runner:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int attempt = 1; attempt <= kRunnerTries; ++attempt) {
            // The pool is asked anew on each attempt, so a connection lost after one try is opened
            // again on the next.
            if (_pool->isConnected(printer.id)) {
                _log.info(QStringLiteral("Printing via connection pool to %1 (%2)").arg(printer.name, printer.id));
                QCoro::Task<bool> printing = _pool->print(printer.id, bytes, jobKey);
                printed = co_await std::move(printing);
            } else {
                _log.warning(QStringLiteral("Printer %1 (%2) not in connection pool, attempting to connect...")
                                 .arg(printer.name, printer.id));
                QCoro::Task<bool> connecting = _pool->connect(printer);
                const bool connected = co_await std::move(connecting);
                if (alive.expired()) co_return false;
                if (connected) {
                    _log.info(QStringLiteral("Connected %1 to pool, now printing...").arg(printer.name));
                    QCoro::Task<bool> printing = _pool->print(printer.id, bytes, jobKey);
                    printed = co_await std::move(printing);
                } else {
                    const auto& current = state().connectedPrinter;
                    // Matches by id or by address. Testing that the address is set keeps two
                    // printers without an address from being taken for the same one.
                    if (current && (current->id == printer.id || (current->address && current->address == printer.address))) {
                        _log.warning(QStringLiteral("Fallback to legacy service for %1").arg(printer.name));
                        QCoro::Task<bool> checking = _service.verifyConnection();
                        printed = co_await std::move(checking);
                    } else {
                        _log.error(QStringLiteral("Cannot print to %1 - not connected and not in legacy service").arg(printer.name));
                        printed = false;
                    }
                }
            }
            if (alive.expired()) co_return false;
            if (printed) break;
            _log.warning(QStringLiteral("Print attempt %1 failed, retrying...").arg(attempt));
            // The wait follows each failed attempt, the last one included, so a runner that fails
            // for good also delays the printer after it.
            co_await pauseFor(kRunnerRetryMs);
            if (alive.expired()) co_return false;
        }
    } catch (...) {
        // The handler lies outside the retry loop, so an exception ends the attempts at once; only
        // a false result is tried again.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (failure) {
        _log.error(QStringLiteral("Failed to print runner for workshop %1 - %2").arg(workshopId).arg(describeError(failure)));
        publishPrinting(false, kPrintError, false);
        co_return false;
    }
    // Also reached when all attempts returned false. No error is published then, so the caller has
    // to look at the returned value.
    publishPrinting(false, std::nullopt, false);
    co_return printed;
}

}  // namespace quenla
