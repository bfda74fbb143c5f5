#pragma once

// The right-hand pane of the printers dialog: the selected printer's name, removal, connection,
// receipt and kitchen roles, paper width, text drawn as pictures, compact mode and test print.
// Every change goes to the printer holder at once; only the name has a save step.

#include "data/models/pos_printer_device.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/screens/printers/printer_connect_controller.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

namespace state {
class Subscription;
}

class OneAnswer;

// Paper widths offered, in millimetres, in this order.
inline constexpr qint64 kPaperWidthsMm[] = {44, 48, 52, 58, 60, 62, 72, 76, 80};
// The width the drop-down shows for a stored width: itself when offered, else 58.
qint64 shownPaperWidth(qint64 storedMm);

// One change of the settings; fields left empty keep the printer's value.
struct PrinterConfigChange {
    std::optional<bool> compactMode = std::nullopt;
    std::optional<qint64> paperWidth = std::nullopt;
    std::optional<bool> printRunnerComment = std::nullopt;
    std::optional<bool> printTicket = std::nullopt;
    std::optional<bool> useCyrillicImages = std::nullopt;
    std::optional<bool> workshopActive = std::nullopt;
    std::optional<qint64> workshopId = std::nullopt;
};
// The printer with the change applied. A workshop change (id and value both given) replaces the
// first link to that workshop, or appends one; links are never removed.
PosPrinterDevice withConfigChange(const PosPrinterDevice& printer, const PrinterConfigChange& change);
// Whether any link to the workshop is active.
bool workshopSwitchedOn(const PosPrinterDevice& printer, qint64 workshopId);
// "BT", "LAN" or "USB".
QString printerKindLabel(PrinterConnectionType type);

class PrinterSettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The printers dialog whose selection the pane shows and changes.
    Q_PROPERTY(PrinterConnectController* dialog READ dialog WRITE setDialog NOTIFY dialogChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    // Empty when the printer has no address.
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool editingName READ editingName NOTIFY changed)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
    Q_PROPERTY(bool printTicket READ printTicket NOTIFY changed)
    Q_PROPERTY(bool printRunnerComment READ printRunnerComment NOTIFY changed)
    // The runner-comment row shows only for a printer with workshop links, inactive ones too.
    Q_PROPERTY(bool showRunnerComment READ showRunnerComment NOTIFY changed)
    // The offered widths as shown ("58 MM"), in order.
    Q_PROPERTY(QStringList paperWidthLabels READ paperWidthLabels CONSTANT)
    Q_PROPERTY(int paperWidthIndex READ paperWidthIndex NOTIFY changed)
    Q_PROPERTY(bool useCyrillicImages READ useCyrillicImages NOTIFY changed)
    Q_PROPERTY(bool compactMode READ compactMode NOTIFY changed)
    Q_PROPERTY(WorkshopView workshopView READ workshopView NOTIFY changed)
    // One map per workshop, in the list's order: id, name, on.
    Q_PROPERTY(QVariantList workshopRows READ workshopRows NOTIFY changed)
    Q_PROPERTY(Prompt prompt READ prompt NOTIFY promptChanged)
public:
    enum WorkshopView { WorkshopsLoading, NoWorkshops, WorkshopList };
    Q_ENUM(WorkshopView)
    // What the pane shows over the dialog: the removal question, the test-print progress.
    enum Prompt { NoPrompt, ConfirmRemove, PrintingTestPage };
    Q_ENUM(Prompt)

    explicit PrinterSettingsController(QObject* parent = nullptr);
    PrinterSettingsController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~PrinterSettingsController() override;

    PrinterConnectController* dialog() const { return _dialog; }
    void setDialog(PrinterConnectController* dialog);
    const std::optional<PosPrinterDevice>& selection() const;
    bool hasSelection() const { return selection().has_value(); }
    QString name() const { return hasSelection() ? selection()->name : QString(); }
    QString kind() const;
    QString kindLabel() const;
    QString address() const;
    bool connected() const;
    bool editingName() const { return _editingName; }
    QString nameText() const { return _nameText; }
    void setNameText(const QString& text);
    bool printTicket() const { return hasSelection() && selection()->printTicket; }
    bool printRunnerComment() const { return hasSelection() && selection()->printRunnerComment; }
    bool showRunnerComment() const { return hasSelection() && !selection()->workShops.isEmpty(); }
    static QStringList paperWidthLabels();
    int paperWidthIndex() const;
    bool useCyrillicImages() const { return hasSelection() && selection()->useCyrillicImages; }
    bool compactMode() const { return hasSelection() && selection()->compactMode; }
    WorkshopView workshopView() const;
    QVariantList workshopRows() const;
    Prompt prompt() const { return _prompt; }

    Q_INVOKABLE void editName();
    // The check button and the field's submit: a blank name keeps the field open.
    Q_INVOKABLE void savePrinterName();
    Q_INVOKABLE void setPrintTicket(bool on);
    Q_INVOKABLE void setPrintRunnerComment(bool on);
    Q_INVOKABLE void choosePaperWidth(int index);
    Q_INVOKABLE void setUseCyrillicImages(bool on);
    Q_INVOKABLE void setCompactMode(bool on);
    Q_INVOKABLE void setWorkshopActive(qint64 workshopId, bool on);
    // The connect button: the connection flow for a printer that is down, else a disconnect.
    Q_INVOKABLE void connectOrDisconnect();
    // The delete button: asks first.
    Q_INVOKABLE void deletePrinter();
    // The removal question's answer; a tap outside answers no.
    Q_INVOKABLE void answer(bool yes);
    // Inert unless the printer is connected.
    Q_INVOKABLE void testPrint();

    void updatePrinterConfig(const PrinterConfigChange& change);
    [[nodiscard]] QCoro::Task<void> disconnectPrinter(PosPrinterDevice printer);
    [[nodiscard]] QCoro::Task<void> removeSelected();
    [[nodiscard]] QCoro::Task<void> runTestPrint();

signals:
    void dialogChanged();
    void changed();
    void nameTextChanged();
    void promptChanged();

private:
    PrinterNotifier* holder() const;
    WorkshopNotifier* workshops() const;
    bool open() const;
    void setSelection(std::optional<PosPrinterDevice> printer);
    void setPrompt(Prompt prompt);
    void followSelection();

    state::ProviderContainer& _container;
    QPointer<PrinterConnectController> _dialog;
    QMetaObject::Connection _dialogConnection;
    std::unique_ptr<state::Subscription> _printers;
    std::unique_ptr<state::Subscription> _workshops;
    mutable PrinterNotifier* _holder = nullptr;
    mutable bool _holderRead = false;
    mutable WorkshopNotifier* _workshopHolder = nullptr;
    mutable bool _workshopsRead = false;
    // The id the name text belongs to.
    std::optional<QString> _shownId;
    bool _editingName = false;
    QString _nameText;
    Prompt _prompt = NoPrompt;
    std::shared_ptr<OneAnswer> _pending;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
