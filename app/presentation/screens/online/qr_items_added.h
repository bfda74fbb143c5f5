#pragma once

// The items-added dialog: what a guest added to an accepted order beside what it held, and the
// cashier's answer.

#include "presentation/providers/qr_notifier.h"
#include "services/currency/currency_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickItem;

namespace quenla {

// The cashier's answer; "dismissed" is "Later" (and a dialog that went away without an answer).
enum class QrItemsDialogResult { accepted, rejected, dismissed };
// "QrItemsDialogResult.<name>".
QString toString(QrItemsDialogResult result);

// What the dialog shows of one addition; built once, the dialog holds no state of its own.
class QrItemsAddedView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the home screen")
    Q_PROPERTY(int addedCount READ addedCount CONSTANT)
    Q_PROPERTY(int previousCount READ previousCount CONSTANT)
    // {quantity, title, modifiers, amount}
    Q_PROPERTY(QVariantList addedRows READ addedRows CONSTANT)
    // {quantity, title, amount}
    Q_PROPERTY(QVariantList previousRows READ previousRows CONSTANT)
    Q_PROPERTY(QString addedSum READ addedSum CONSTANT)
    Q_PROPERTY(QString previousTotal READ previousTotal CONSTANT)
    Q_PROPERTY(QString newTotal READ newTotal CONSTANT)
    Q_PROPERTY(QString tableLabel READ tableLabel CONSTANT)
    Q_PROPERTY(QString orderTypeLabel READ orderTypeLabel CONSTANT)
    Q_PROPERTY(QString orderTypeIcon READ orderTypeIcon CONSTANT)
    // "HH:mm (<time since the order>)"
    Q_PROPERTY(QString timeText READ timeText CONSTANT)
    Q_PROPERTY(QString newItemsText READ newItemsText CONSTANT)
    Q_PROPERTY(QString previousItemsText READ previousItemsText CONSTANT)
public:
    QrItemsAddedView(const PendingItemsAddition& addition, const QDateTime& now, QObject* parent = nullptr);

    int addedCount() const { return int(_addedRows.size()); }
    int previousCount() const { return int(_previousRows.size()); }
    QVariantList addedRows() const { return _addedRows; }
    QVariantList previousRows() const { return _previousRows; }
    QString addedSum() const { return QStringLiteral("+") + amount(_addedSum); }
    QString previousTotal() const { return amount(_previousTotal); }
    QString newTotal() const { return amount(_newTotal); }
    QString tableLabel() const { return _tableLabel; }
    QString orderTypeLabel() const { return _orderTypeLabel; }
    QString orderTypeIcon() const { return _orderTypeIcon; }
    QString timeText() const { return _timeText; }
    QString newItemsText() const { return counted("qr.itemsAdded.newItems", addedCount()); }
    QString previousItemsText() const { return counted("qr.itemsAdded.previousItems", previousCount()); }

    // The phone form below 600 px of window.
    Q_INVOKABLE static bool phoneForm(qreal windowWidth) { return windowWidth < 600; }
    // 40 per added item within 40..140; 24 per previous line within 24..80.
    Q_INVOKABLE static qreal addedListHeight(int count) { return qBound(40, 40 * count, 140); }
    Q_INVOKABLE static qreal previousListHeight(int count) { return qBound(24, 24 * count, 80); }
    // The hint under a list with `count` lines below its frame; empty for none.
    Q_INVOKABLE static QString moreBelow(int count);

    // A number as given, else its text read as a decimal; unreadable or missing is 0.
    static double looseNumber(const QJsonValue& value);
    // "price" plus every modifier's "price".
    static double piecePriceWithModifiers(const QJsonObject& item);
    // Minutes under an hour, else whole hours (no day form); "just now" under a minute.
    static QString timeSinceOrder(const QDateTime& created, const QDateTime& now);
    // Money as every screen writes it.
    static QString amount(double value) { return toCurrency(value); }

private:
    static QString counted(const char* key, int count);

    QVariantList _addedRows;
    QVariantList _previousRows;
    double _addedSum = 0;
    double _previousTotal = 0;
    double _newTotal = 0;
    QString _tableLabel;
    QString _orderTypeLabel;
    QString _orderTypeIcon;
    QString _timeText;
};

// The notice after an answer: added (with "View" when the order has a linked ticket and `view` is
// given; it then stays until dismissed or acted on), rejected, or the failure of either.
void showItemsAnswerNotice(QrItemsDialogResult result, bool ok, const PendingItemsAddition& addition,
                           std::function<void()> view = {});
// The notice after "Add to ticket": added (with "View" when `view` is given; it then stays until
// dismissed or acted on), where the items are when they were not added, or the failure.
void showAddedItemsNotice(AdditionOutcome outcome, const PendingItemsAddition& addition, std::function<void()> view = {});
// The additions put off on one order, for its panel: {key, summary, sum}.
QVariantList deferredRows(const QList<PendingItemsAddition>& additions);

// Opens the dialog over the window of `host` and waits for the answer; dismissed when there is
// no window, or the dialog, the host or `openWhile` (when given) goes away (the dialog then closes).
QCoro::Task<QrItemsDialogResult> showQrItemsAddedDialog(QQuickItem* host, PendingItemsAddition addition, QObject* openWhile = nullptr);

}  // namespace quenla
