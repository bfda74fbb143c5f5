#pragma once

// Recording one more tip on a closed ticket, paid in cash or by card.

#include "core/utils/kopecks.h"
#include "data/datasources/remote/tips_api.h"
#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace quenla {

// A typed tip: trimmed, a comma read as a point, digits with at most two decimals, above 0;
// none otherwise.
std::optional<money::Kopecks> parseTipAmount(const QString& text);

class TipDialogController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    // "cash" or "card".
    Q_PROPERTY(QString method READ method NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The last save failed.
    Q_PROPERTY(bool error READ error NOTIFY changed)
    // The last save may have been recorded and the till cannot tell: its answer was lost, or was
    // an error status. Save stays usable for a tip the cashier checked.
    Q_PROPERTY(bool outcomeUnknown READ outcomeUnknown NOTIFY changed)
    // What the dialog says of the last save that failed; empty when none did.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    explicit TipDialogController(QObject* parent = nullptr);

    // `api` outlives the dialog.
    void setup(qint64 ticketId, TipsApi* api);

    QString amountText() const { return _amountText; }
    QString method() const { return _method; }
    bool busy() const { return _busy; }
    bool error() const { return _error; }
    bool outcomeUnknown() const { return _unknown; }
    bool canSave() const { return !_busy && parseTipAmount(_amountText).has_value(); }
    QString message() const;

    Q_INVOKABLE void amountEdited(const QString& text);
    Q_INVOKABLE void chooseMethod(const QString& method);
    // The Save button and Enter in the amount field.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dialogClosed() { _shown = false; }

    [[nodiscard]] QCoro::Task<void> record();

signals:
    void changed();
    // For tests: a save has ended.
    void attemptEnded();

private:
    qint64 _ticketId = 0;
    TipsApi* _api = nullptr;
    QString _amountText;
    QString _method = QStringLiteral("cash");
    bool _busy = false;
    bool _error = false;
    bool _unknown = false;
    bool _alike = false;
    // The error status the last save was answered with.
    std::optional<int> _answered;
    bool _shown = true;
};

// How the tips dialog ended: a tip recorded, one that may have been (a save of unknown outcome),
// or nothing.
enum class TipDialogEnd { saved, maybeSaved, nothing };

// Shows the tips dialog over the window of `host`.
[[nodiscard]] QCoro::Task<TipDialogEnd> showTipDialog(QQuickItem* host, qint64 ticketId);

}  // namespace quenla
