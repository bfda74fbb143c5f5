#pragma once

// Recording the opening of a bottle on a ticket line by its excise stamp: the line, the stamp
// (typed or scanned), the check that the stamp is unused, then the opening.

#include "data/models/product_model.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class TicketNotifier;

class OpenBottleDialogController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    // "Wine (2x)" per line.
    Q_PROPERTY(QStringList lineTitles READ lineTitles NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString stamp READ stamp NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
public:
    // The camera scanner: a code, or none.
    using Scanner = std::function<QCoro::Task<std::optional<QString>>(QString title)>;

    explicit OpenBottleDialogController(QObject* parent = nullptr);
    ~OpenBottleDialogController() override;

    // `store` outlives the dialog. A single line is chosen at once.
    void setup(QString ticketUuid, QList<TicketProductModel> lines, TicketNotifier* store, Scanner scanner);

    QStringList lineTitles() const;
    int selectedIndex() const { return _selected; }
    QString stamp() const { return _stamp; }
    QString errorText() const { return _errorText.value_or(QString()); }
    bool processing() const { return _processing; }
    bool scanning() const { return _scanning; }

    Q_INVOKABLE void selectLine(int index);
    // Typed text: clears a shown error.
    Q_INVOKABLE void stampEdited(const QString& text);
    Q_INVOKABLE void openBottle();
    Q_INVOKABLE void scan();
    Q_INVOKABLE void cancel() { finish(false); }
    Q_INVOKABLE void dialogClosed() { _shown = false; }

    [[nodiscard]] QCoro::Task<bool> processOpen();
    [[nodiscard]] QCoro::Task<void> processScan();

signals:
    void changed();
    // For tests: an opening attempt or a scan has ended.
    void attemptEnded();

private:
    void _setError(std::optional<QString> text);

    QString _ticketUuid;
    QList<TicketProductModel> _lines;
    TicketNotifier* _store = nullptr;
    Scanner _scanner;
    int _selected = -1;
    QString _stamp;
    std::optional<QString> _errorText;
    bool _processing = false;
    bool _scanning = false;
    bool _shown = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The lines of the ticket, over all guests in order, whose catalogue product can be opened as
// a bottle.
QList<TicketProductModel> bottleLines(const TicketModel& ticket, const QList<ProductModel>& catalogue);

// Opens the dialog over the window of `host`; true after a successful opening.
[[nodiscard]] QCoro::Task<bool> showOpenBottleDialog(QQuickItem* host, QString ticketUuid,
                                                     QList<TicketProductModel> lines);

// For QML: `OpenBottleAction { id: bottle }` inside the order step, then `bottle.open(lines)`
// with the lines' uuids (or maps with "uuid"); an empty list takes every bottle line of the
// open ticket.
class OpenBottleAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    Q_INVOKABLE void open(const QVariantList& lines = {});
};

}  // namespace quenla
