/*
 * Backs the settings pane of the printer selected in the printers dialog: its name, paper width,
 * print options, workshop links, connection, removal and test page. The dialog holds the selected
 * record, so an edit copies it, changes the copy, hands it to the printer notifier and puts it
 * back as the dialog's selection. Changes of the dialog, the printer state or the workshop state
 * come back as changed(). Disconnecting, removing and test printing run as detached coroutines,
 * which check after each wait that the controller still exists and the dialog is still open. One
 * prompt value keeps these actions from overlapping a removal question or a running test page.
 */
#include "presentation/screens/printers/printer_settings_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "presentation/widgets/common/toast_notification.h"
#include "state/state_notifier.h"

#include <QCoroSignal>

#include <algorithm>
#include <iterator>

namespace quenla {

namespace {
const Logger kPrinterSettingsLog(QStringLiteral("PrinterSettings"));
// Has to be one of kPaperWidthsMm: paperWidthIndex() searches the list for the shown width and
// would otherwise return an index past its end.
constexpr qint64 kFallbackWidthMm = 58;
}  // namespace

// Affects only what is shown. The stored width stays as it is until the user picks another one.
qint64 shownPaperWidth(qint64 storedMm) {
    return std::ranges::find(kPaperWidthsMm, storedMm) != std::end(kPaperWidthsMm) ? storedMm : kFallbackWidthMm;
}

// Fields missing from the change keep the printer's value. A workshop link needs both the id and
// the active flag; one alone is ignored. With workshop 3 linked as on, a change {3, off}
// overwrites that link in place, while {5, on} is appended and leaves 3 alone.
PosPrinterDevice withConfigChange(const PosPrinterDevice& printer, const PrinterConfigChange& change) {
    PosPrinterDevice next = printer;
    if (change.workshopId && change.workshopActive) {
        const PrinterWorkshop link{*change.workshopId, *change.workshopActive};
        auto first = std::ranges::find_if(next.workShops, [&](const PrinterWorkshop& w) { return w.workShopId == link.workShopId; });
        if (first != next.workShops.end())
            *first = link;
        else
            next.workShops.append(link);
    }
    next.printTicket = change.printTicket.value_or(printer.printTicket);
    next.useCyrillicImages = change.useCyrillicImages.value_or(printer.useCyrillicImages);
    next.compactMode = change.compactMode.value_or(printer.compactMode);
    next.printRunnerComment = change.printRunnerComment.value_or(printer.printRunnerComment);
    next.printerWidthMM = change.paperWidth.value_or(printer.printerWidthMM);
    return next;
}

// A workshop the printer has no link to counts as off, the same as one with an inactive link.
bool workshopSwitchedOn(const PosPrinterDevice& printer, qint64 workshopId) {
    return std::ranges::any_of(printer.workShops,
                               [&](const PrinterWorkshop& w) { return w.workShopId == workshopId && w.active; });
}

QString printerKindLabel(PrinterConnectionType type) {
    switch (type) {
    case PrinterConnectionType::bluetooth: return QStringLiteral("BT");
    case PrinterConnectionType::network: return QStringLiteral("LAN");
    // Leaves the switch instead of returning, so the return below serves both USB and a value
    // outside the enum.
    case PrinterConnectionType::usb: break;
    }
    return QStringLiteral("USB");
}

PrinterSettingsController::PrinterSettingsController(QObject* parent) : PrinterSettingsController(appContainer(), parent) {}

// The listeners capture this, so both subscriptions are members that the destructor drops. A
// process without one of the notifiers gets no subscription for it, and the pane still works with
// what remains.
PrinterSettingsController::PrinterSettingsController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    if (PrinterNotifier* h = holder())
        _printers = std::make_unique<state::Subscription>(h->listen([this](const PrinterState&, const PrinterState&) {
            emit changed();
        }));
    if (WorkshopNotifier* w = workshops())
        _workshops = std::make_unique<state::Subscription>(w->listen([this](const WorkshopState&, const WorkshopState&) {
            emit changed();
        }));
}

// The flag goes false first because the members still exist while this body runs: a coroutine's
// weak pointer has not expired yet, but open() already answers false. The subscriptions go next,
// so no state change reaches a half-destroyed object.
PrinterSettingsController::~PrinterSettingsController() {
    *_alive = false;
    _printers.reset();
    _workshops.reset();
    // A removal waiting for its answer resumes, finds the pane gone and ends.
    if (std::shared_ptr<OneAnswer> pending = std::exchange(_pending, nullptr)) pending->give(false);
}

// Looks the notifier up once and remembers a missing one too: _holderRead tells "not looked up
// yet" from "there is none", which a null _holder alone could not.
PrinterNotifier* PrinterSettingsController::holder() const {
    if (!_holderRead) {
        _holderRead = true;
        _holder = printerHolderIfAny(_container, kPrinterSettingsLog);
    }
    return _holder;
}

WorkshopNotifier* PrinterSettingsController::workshops() const {
    if (!_workshopsRead) {
        _workshopsRead = true;
        _workshopHolder = workshopHolderIfAny(_container, kPrinterSettingsLog);
    }
    return _workshopHolder;
}

// The old connection is cut before the pointer changes, so only the current dialog drives the
// pane. The selection is read straight away, since the new dialog may already have one and need
// not signal again.
void PrinterSettingsController::setDialog(PrinterConnectController* dialog) {
    if (_dialog == dialog) return;
    QObject::disconnect(_dialogConnection);
    _dialog = dialog;
    if (_dialog)
        _dialogConnection = connect(_dialog, &PrinterConnectController::changed, this, [this] { followSelection(); });
    followSelection();
    emit dialogChanged();
}

// The static empty value lets this return a reference even without a dialog.
const std::optional<PosPrinterDevice>& PrinterSettingsController::selection() const {
    static const std::optional<PosPrinterDevice> kNone;
    return _dialog ? _dialog->selection() : kNone;
}

// Compares ids, not records: switching an option of the same printer must not throw away a name
// being typed, while moving from printer A to B must. changed() is emitted either way, because
// other fields of the record may differ.
void PrinterSettingsController::followSelection() {
    const std::optional<QString> id = hasSelection() ? std::optional<QString>(selection()->id) : std::nullopt;
    if (id != _shownId) {
        // Another printer: its name in the field, the field closed.
        _shownId = id;
        _editingName = false;
        _nameText = hasSelection() ? selection()->name : QString();
        emit nameTextChanged();
    }
    emit changed();
}

bool PrinterSettingsController::open() const { return *_alive && _dialog && _dialog->isShown(); }

void PrinterSettingsController::setSelection(std::optional<PosPrinterDevice> printer) {
    if (_dialog) _dialog->replaceSelection(std::move(printer));
}

void PrinterSettingsController::setPrompt(Prompt prompt) {
    if (_prompt == prompt) return;
    _prompt = prompt;
    emit promptChanged();
}

QString PrinterSettingsController::kind() const {
    return hasSelection() ? printerConnectionTypeName(selection()->connectionType) : QString();
}

QString PrinterSettingsController::kindLabel() const {
    return hasSelection() ? printerKindLabel(selection()->connectionType) : QString();
}

QString PrinterSettingsController::address() const {
    return hasSelection() ? selection()->address.value_or(QString()) : QString();
}

// A printer counts as connected when its id is in the connected set or when it is the current
// printer; either one is enough. removeSelected() tells the same two cases apart.
bool PrinterSettingsController::connected() const {
    const PrinterNotifier* h = holder();
    if (!h || !hasSelection()) return false;
    const PrinterState& s = h->state();
    const QString& id = selection()->id;
    return s.connectedPrinterIds.contains(id) || (s.connectedPrinter && s.connectedPrinter->id == id);
}

void PrinterSettingsController::setNameText(const QString& text) {
    if (_nameText == text) return;
    _nameText = text;
    emit nameTextChanged();
}

QStringList PrinterSettingsController::paperWidthLabels() {
    QStringList labels;
    for (qint64 mm : kPaperWidthsMm) labels << QString::number(mm) + QStringLiteral(" MM");
    return labels;
}

// Gives -1 without a selection, so no width is marked. A stored width outside the list gives the
// index of the fallback width.
int PrinterSettingsController::paperWidthIndex() const {
    if (!hasSelection()) return -1;
    const qint64 shown = shownPaperWidth(selection()->printerWidthMM);
    return int(std::distance(std::begin(kPaperWidthsMm), std::ranges::find(kPaperWidthsMm, shown)));
}

PrinterSettingsController::WorkshopView PrinterSettingsController::workshopView() const {
    const WorkshopNotifier* w = workshops();
    if (!w) return NoWorkshops;
    // Checked before the list, so a list that is still empty while loading is not reported as
    // having no workshops.
    if (w->state().isLoading) return WorkshopsLoading;
    return w->state().workshops.isEmpty() ? NoWorkshops : WorkshopList;
}

// The rows follow the order of the workshop state, and the on flag comes from the selected
// printer's links. Links to workshops missing from that state get no row.
QVariantList PrinterSettingsController::workshopRows() const {
    QVariantList rows;
    const WorkshopNotifier* w = workshops();
    if (!w || !hasSelection()) return rows;
    for (const WorkshopModel& workshop : w->state().workshops) {
        rows << QVariantMap{{QStringLiteral("id"), workshop.id},
                            {QStringLiteral("name"), workshop.name},
                            {QStringLiteral("on"), workshopSwitchedOn(*selection(), workshop.id)}};
    }
    return rows;
}

void PrinterSettingsController::editName() {
    if (!hasSelection() || _editingName) return;
    _editingName = true;
    emit changed();
}

// A name of blanks only changes nothing and leaves the field open.
void PrinterSettingsController::savePrinterName() {
    guardEntry("PrinterSettingsController.savePrinterName", [&] {
        if (!hasSelection()) return;
        const QString trimmed = _nameText.trimmed();
        if (trimmed.isEmpty()) return;
        PosPrinterDevice renamed = *selection();
        // The system keeps knowing a USB printer by its old name.
        if (renamed.connectionType == PrinterConnectionType::usb) renamed.systemName = renamed.systemPrinterName();
        // Comes after the system name is taken, while the record still carries the old name.
        renamed.name = trimmed;
        if (PrinterNotifier* h = holder()) h->updatePrinterConfig(renamed);
        // Reset by hand, because the id stays the same after a rename and followSelection()
        // therefore leaves the field alone.
        _editingName = false;
        _nameText = trimmed;
        emit nameTextChanged();
        setSelection(renamed);
    });
}

// The shared path of all option setters. Each passes only its own field, so the others keep the
// values of the current selection.
void PrinterSettingsController::updatePrinterConfig(const PrinterConfigChange& change) {
    if (!hasSelection()) return;
    const PosPrinterDevice next = withConfigChange(*selection(), change);
    if (PrinterNotifier* h = holder()) h->updatePrinterConfig(next);
    setSelection(next);
}

void PrinterSettingsController::setPrintTicket(bool on) {
    guardEntry("PrinterSettingsController.setPrintTicket", [&] { updatePrinterConfig({.printTicket = on}); });
}

void PrinterSettingsController::setPrintRunnerComment(bool on) {
    guardEntry("PrinterSettingsController.setPrintRunnerComment", [&] { updatePrinterConfig({.printRunnerComment = on}); });
}

void PrinterSettingsController::choosePaperWidth(int index) {
    guardEntry("PrinterSettingsController.choosePaperWidth", [&] {
        // Guards the array access below against an index from the view that is outside the list,
        // such as the -1 of no choice.
        if (index < 0 || index >= int(std::size(kPaperWidthsMm))) return;
        updatePrinterConfig({.paperWidth = kPaperWidthsMm[index]});
    });
}

void PrinterSettingsController::setUseCyrillicImages(bool on) {
    guardEntry("PrinterSettingsController.setUseCyrillicImages", [&] { updatePrinterConfig({.useCyrillicImages = on}); });
}

void PrinterSettingsController::setCompactMode(bool on) {
    guardEntry("PrinterSettingsController.setCompactMode", [&] { updatePrinterConfig({.compactMode = on}); });
}

void PrinterSettingsController::setWorkshopActive(qint64 workshopId, bool on) {
    guardEntry("PrinterSettingsController.setWorkshopActive",
               [&] { updatePrinterConfig({.workshopActive = on, .workshopId = workshopId}); });
}

// Disconnecting is handled here on a copy of the record, while connecting goes through the dialog,
// which owns the connection flow and its prompts.
void PrinterSettingsController::connectOrDisconnect() {
    guardEntry("PrinterSettingsController.connectOrDisconnect", [&] {
        if (!hasSelection() || !_dialog || _prompt != NoPrompt) return;
        if (connected())
            startDetached(disconnectPrinter(*selection()), QStringLiteral("printer disconnect"));
        else
            _dialog->connectSelected();
    });
}

void PrinterSettingsController::deletePrinter() {
    guardEntry("PrinterSettingsController.deletePrinter", [&] {
        if (!hasSelection() || _prompt != NoPrompt) return;
        startDetached(removeSelected(), QStringLiteral("printer removal"));
    });
}

// Reacts only to the removal question, so a stray answer cannot end the test page prompt. The
// pending answer is taken out and the prompt cleared before the answer is given, so the resumed
// removal finds neither of them left.
void PrinterSettingsController::answer(bool yes) {
    if (_prompt != ConfirmRemove) return;
    std::shared_ptr<OneAnswer> pending = std::exchange(_pending, nullptr);
    setPrompt(NoPrompt);
    if (pending) pending->give(yes);
}

void PrinterSettingsController::testPrint() {
    guardEntry("PrinterSettingsController.testPrint", [&] {
        if (!connected() || _prompt != NoPrompt) return;
        startDetached(runTestPrint(), QStringLiteral("printer test page"));
    });
}

// Takes the printer by value, since the coroutine outlives the call that started it and the
// selection may change during the wait.
QCoro::Task<void> PrinterSettingsController::disconnectPrinter(PosPrinterDevice printer) {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!h) co_return;
    QCoro::Task<void> disconnecting = h->disconnectPrinter(printer.id);
    co_await std::move(disconnecting);
    // The weak pointer has to be tested first: open() reads members, which are gone once the
    // controller is destroyed.
    if (alive.expired() || !open()) co_return;
    printer.status = PrinterStatus::disconnected;
    setSelection(printer);
    ToastNotification::warning(translate(QStringLiteral("printer.disconnected")) + QStringLiteral(": ") + printer.name);
}

QCoro::Task<void> PrinterSettingsController::removeSelected() {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!h || !hasSelection() || !open()) co_return;
    // Copied before the wait, so the removal stays with the printer the question was asked about.
    const QString id = selection()->id;
    std::shared_ptr<OneAnswer> answer = std::make_shared<OneAnswer>();
    // An earlier question still waiting is answered with no, so its coroutine ends instead of
    // waiting forever.
    if (_pending) _pending->give(false);
    _pending = answer;
    setPrompt(ConfirmRemove);
    // The local shared pointer keeps the answer object alive here, as answer() and the destructor
    // both empty _pending before giving the answer.
    const bool yes = (co_await qCoro(answer.get(), &OneAnswer::given)).toBool();
    if (alive.expired() || !yes || !open()) co_return;

    // Disconnected first: the current printer through disconnect(), another connected one by id.
    const PrinterState& s = h->state();
    if (s.connectedPrinter && s.connectedPrinter->id == id) {
        QCoro::Task<void> disconnecting = h->disconnect();
        co_await std::move(disconnecting);
    } else if (s.connectedPrinterIds.contains(id)) {
        QCoro::Task<void> disconnecting = h->disconnectPrinter(id);
        co_await std::move(disconnecting);
    }
    // Checked again because disconnecting may have waited, and the dialog can close meanwhile; the
    // printer is then disconnected but not removed.
    if (alive.expired() || !open()) co_return;
    // Not awaited: the selection is dropped and the message shown without waiting for the removal
    // to finish.
    startDetached(h->removePrinter(id), QStringLiteral("printer removal"));
    setSelection(std::nullopt);
    ToastNotification::error(translate(QStringLiteral("printer.removed")));
}

QCoro::Task<void> PrinterSettingsController::runTestPrint() {
    const std::weak_ptr<bool> alive = _alive;
    PrinterNotifier* h = holder();
    if (!hasSelection() || !h) {
        ToastNotification::error(translate(QStringLiteral("printer.testPrintFailed")));
        co_return;
    }
    // While this prompt is set, connecting, disconnecting, deleting and a second test page are
    // refused.
    setPrompt(PrintingTestPage);
    QCoro::Task<bool> printing = h->printTestPage(selection()->id);
    const bool printed = co_await std::move(printing);
    if (alive.expired()) co_return;
    // Cleared before the check for an open dialog, so a pane whose dialog closed during printing
    // does not stay blocked.
    setPrompt(NoPrompt);
    if (!open()) co_return;
    if (printed)
        ToastNotification::success(translate(QStringLiteral("printer.testPrintSuccess")), QStringLiteral("check_circle"));
    else
        ToastNotification::error(translate(QStringLiteral("printer.testPrintFailed")));
}

}  // namespace quenla
