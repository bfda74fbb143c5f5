/*
 * Records the opening of a bottle against a ticket line, from picking the line to closing the
 * dialog. The action for QML gathers the ticket's bottle lines and shows the dialog, whose
 * controller takes a stamp, typed or scanned, has the store check it and then asks the store to
 * open the bottle. Opening and scanning each have a flag that blocks a second run. Both can
 * outlast the dialog, so after a wait they look at the alive token and the shown flag before
 * touching the controller.
 */
#include "presentation/widgets/ticket_panel/open_bottle_dialog_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/product_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/barcode_scanner_stub.h"

#include <QPointer>
#include <QQuickItem>
#include <QSet>

#include <exception>

namespace quenla {

OpenBottleDialogController::OpenBottleDialogController(QObject* parent) : ShiftDialogController(parent) {}

OpenBottleDialogController::~OpenBottleDialogController() = default;

void OpenBottleDialogController::setup(QString ticketUuid, QList<TicketProductModel> lines, TicketNotifier* store,
                                       Scanner scanner) {
    _ticketUuid = std::move(ticketUuid);
    _lines = std::move(lines);
    _store = store;
    _scanner = std::move(scanner);
    // -1 means that no line is chosen yet; opening then asks for one.
    _selected = _lines.size() == 1 ? 0 : -1;
    emit changed();
}

QStringList OpenBottleDialogController::lineTitles() const {
    QStringList titles;
    for (const TicketProductModel& line : _lines)
        titles << line.title + QStringLiteral(" (") + QString::number(line.quantity) + QStringLiteral("x)");
    return titles;
}

// Passing none clears the message. It emits changed in either case, which also publishes fields
// set just before the call, such as the processing flag.
void OpenBottleDialogController::_setError(std::optional<QString> text) {
    _errorText = std::move(text);
    emit changed();
}

void OpenBottleDialogController::selectLine(int index) {
    if (index < 0 || index >= _lines.size()) return;
    _selected = index;
    _setError(std::nullopt);
}

void OpenBottleDialogController::stampEdited(const QString& text) {
    _stamp = text;
    if (_errorText) _errorText.reset();
    emit changed();
}

void OpenBottleDialogController::openBottle() {
    guardEntry("OpenBottleDialog.openBottle", [&] {
        if (_processing) return;
        startDetached(processOpen(), QStringLiteral("open a bottle"));
    });
}

void OpenBottleDialogController::scan() {
    guardEntry("OpenBottleDialog.scan", [&] {
        if (_scanning) return;
        startDetached(processScan(), QStringLiteral("scan an excise stamp"));
    });
}

// The result tells whether the bottle was opened, even when the dialog has gone in the meantime.
// Refused input ends the attempt before the processing flag is raised, so the user can correct it
// and try again.
QCoro::Task<bool> OpenBottleDialogController::processOpen() {
    if (_processing) co_return false;
    if (_selected < 0 || _selected >= _lines.size()) {
        _setError(translate(QStringLiteral("ticketPanel.selectProductFirst")));
        emit attemptEnded();
        co_return false;
    }
    const QString stamp = _stamp.trimmed();
    if (stamp.isEmpty()) {
        _setError(translate(QStringLiteral("ticketPanel.enterExciseStamp")));
        emit attemptEnded();
        co_return false;
    }
    if (!_store) co_return false;
    // The token is owned by the controller and expires with it. The ticket, line and store are
    // copied below for the same reason: the members may not exist after a wait.
    const std::weak_ptr<bool> alive = _alive;
    TicketNotifier* store = _store;
    const QString ticketUuid = _ticketUuid;
    const QString lineUuid = _lines.at(_selected).uuid;
    _processing = true;
    _setError(std::nullopt);
    // The order matters: the shown flag is a member and may be read only while the token is alive.
    const auto stillShown = [&alive, this] { return !alive.expired() && _shown; };
    std::optional<QString> failure;
    bool opened = false;
    try {
        auto checking = store->checkExciseStamp(stamp, ticketUuid);
        const ExciseStampCheck check = co_await std::move(checking);
        // A check that could not be made (offline) lets the opening go on.
        if (!check.error && check.isUsed) {
            failure = translate(QStringLiteral("ticketPanel.exciseStampAlreadyUsed"));
        } else {
            auto opening = store->openBottle(stamp, lineUuid, ticketUuid);
            opened = co_await std::move(opening);
            // The stamp shows used after an answer that was lost: on this ticket, or another's.
            const bool mayBe = !opened && !alive.expired() && store->state().error == translate(QStringLiteral("errors.outcomeUnknown"));
            // When the store's error says the outcome is unknown, the text warns that the bottle
            // may be recorded already, instead of calling the opening failed.
            if (!opened)
                failure = translate(mayBe ? QStringLiteral("ticketPanel.bottleMayBeRecorded") : QStringLiteral("ticketPanel.openBottleFailed"));
        }
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    // Nothing is left to update once the dialog is closed, so only the result is passed back.
    if (!stillShown()) co_return opened;
    _processing = false;
    if (opened) {
        emit changed();
        finish(true);
        ToastNotification::success(translate(QStringLiteral("ticketPanel.bottleOpened")), QStringLiteral("wine_bar"));
    } else {
        // A message is present on each path that gets here: a used stamp, a refused opening or an
        // exception.
        _setError(failure);
    }
    emit attemptEnded();
    co_return opened;
}

// A code that was read replaces the typed stamp and clears the error. A scan that fails, is given
// up or reads an empty code changes neither.
QCoro::Task<void> OpenBottleDialogController::processScan() {
    if (_scanning || !_scanner) co_return;
    const std::weak_ptr<bool> alive = _alive;
    _scanning = true;
    emit changed();
    std::optional<QString> code;
    try {
        auto scanning = _scanner(translate(QStringLiteral("ticketPanel.scanExciseStamp")));
        code = co_await std::move(scanning);
    } catch (const std::exception&) {
        code = std::nullopt;
    }
    if (alive.expired() || !_shown) co_return;
    _scanning = false;
    if (code && !code->isEmpty()) {
        _stamp = *code;
        _errorText.reset();
    }
    emit changed();
    emit attemptEnded();
}

// Catalogue ids are text and a line's product id is a number, so the number is turned into text to
// compare them: 42 matches "42". The set is built first, so the catalogue is walked once and not
// again for each line.
QList<TicketProductModel> bottleLines(const TicketModel& ticket, const QList<ProductModel>& catalogue) {
    QSet<QString> bottles;
    for (const ProductModel& product : catalogue)
        if (product.bottleCanBeOpened) bottles.insert(product.id);
    QList<TicketProductModel> lines;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (bottles.contains(QString::number(line.productId))) lines << line;
    return lines;
}

QCoro::Task<bool> showOpenBottleDialog(QQuickItem* host, QString ticketUuid, QList<TicketProductModel> lines) {
    // The dialog can outlive the host item; a scan started after that gets a null host.
    QPointer<QQuickItem> where(host);
    OpenBottleDialogController::Scanner scanner = [where](QString title) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<QString>> scanning = openBarcodeScanner(where.data(), title);
        const std::optional<QString> code = co_await std::move(scanning);
        co_return code;
    };
    TicketNotifier* store = &appContainer().read(ticketProvider);
    const std::function<void(ShiftDialogController&)> prepare = [ticketUuid, lines, store,
                                                                  scanner](ShiftDialogController& c) {
        if (auto* dialog = qobject_cast<OpenBottleDialogController*>(&c)) dialog->setup(ticketUuid, lines, store, scanner);
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("OpenBottleDialog.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    // Closing the dialog without an answer gives false.
    co_return answer == true;
}

void OpenBottleAction::open(const QVariantList& lines) {
    guardEntry("OpenBottleAction.open", [&] {
        TicketNotifier& store = appContainer().read(ticketProvider);
        if (!store.state().currentTicket) return;
        // A copy, since the store's current ticket may change while the dialog is being prepared
        // and shown.
        const TicketModel ticket = *store.state().currentTicket;
        QList<TicketProductModel> chosen = bottleLines(ticket, appContainer().read(productProvider).state().allProducts);
        // The caller's list only narrows the bottle lines. Given a map with uuid "a" and the plain
        // text "b", the set holds a and b; a uuid of a line that is no bottle adds nothing.
        if (!lines.isEmpty()) {
            QSet<QString> wanted;
            for (const QVariant& line : lines)
                wanted.insert(line.canConvert<QVariantMap>() && line.toMap().contains(QStringLiteral("uuid"))
                                  ? line.toMap().value(QStringLiteral("uuid")).toString()
                                  : line.toString());
            chosen.removeIf([&](const TicketProductModel& line) { return !wanted.contains(line.uuid); });
        }
        // Also reached when none of the uuids asked for is a bottle line; no dialog appears.
        if (chosen.isEmpty()) return;
        startDetached(showOpenBottleDialog(qobject_cast<QQuickItem*>(parent()), ticket.uuid, chosen),
                      QStringLiteral("show the open-bottle dialog"));
    });
}

}  // namespace quenla
