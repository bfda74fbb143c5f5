/*
 * Presents items added to an existing order and collects the answer to them. QrItemsAddedView
 * turns one PendingItemsAddition into rows, sums and labels in its constructor, reading the
 * loosely typed JSON items with tolerant helpers; deferredRows() reuses it for short summaries.
 * showQrItemsAddedDialog() gives such a view to a QML dialog and suspends until ItemsAnswer
 * delivers the first answer, whether from a button or from an object being destroyed. The two
 * notice functions then turn an answer or an outcome into a toast; they do not change the order
 * themselves.
 */
#include "presentation/screens/online/qr_items_added.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/json_fields.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace quenla {

namespace {
const Logger kQrItemsAddedDialogLog(QStringLiteral("QrItemsAddedDialog"));
}

QString toString(QrItemsDialogResult result) {
    switch (result) {
    case QrItemsDialogResult::accepted: return QStringLiteral("QrItemsDialogResult.accepted");
    case QrItemsDialogResult::rejected: return QStringLiteral("QrItemsDialogResult.rejected");
    case QrItemsDialogResult::dismissed: return QStringLiteral("QrItemsDialogResult.dismissed");
    }
    // Reached only by a value outside the enum, which is then named like a dismissal.
    return QStringLiteral("QrItemsDialogResult.dismissed");
}

QString QrItemsAddedView::counted(const char* key, int count) {
    return translate(QString::fromLatin1(key), {{QStringLiteral("count"), QString::number(count)}}, count);
}

QString QrItemsAddedView::moreBelow(int count) {
    return count > 0 ? counted("qr.itemsAdded.moreBelow", count) : QString();
}

// Reads a number that may arrive as a JSON number or as text: " 4.50 " gives 4.5. Null, absent or
// unreadable values give 0, and so do booleans, whose words do not parse, and arrays and objects,
// which leave the text empty. Text such as "nan" or "inf" does parse, so the finite check is
// needed to keep it out of the sums.
double QrItemsAddedView::looseNumber(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isUndefined() || value.isNull()) return 0;
    QString text;
    if (value.isString()) text = value.toString();
    else if (value.isBool()) text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(number) ? number : 0;
}

// The price of one piece, before the quantity: 4.00 with modifiers at 0.50 and "0.30" gives 4.80.
// An absent modifier list reads as an empty array and adds nothing.
double QrItemsAddedView::piecePriceWithModifiers(const QJsonObject& item) {
    double price = looseNumber(item.value(QStringLiteral("price")));
    for (const QJsonValue& modifier : item.value(QStringLiteral("modifiers")).toArray())
        price += looseNumber(modifier.toObject().value(QStringLiteral("price")));
    return price;
}

QString QrItemsAddedView::timeSinceOrder(const QDateTime& created, const QDateTime& now) {
    // Whole minutes, cut off: 150 seconds give 2. Less than a minute, or a creation time slightly
    // ahead of this clock, ends up as "just now".
    const qint64 minutes = created.secsTo(now) / 60;
    if (minutes < 1) return translate(QStringLiteral("qr.time.justNow"));
    if (minutes < 60)
        return translate(QStringLiteral("qr.time.minutesAgo"), {{QStringLiteral("minutes"), QString::number(minutes)}}, minutes);
    // Hours are cut off too, so 119 minutes are 1 hour. There is no step for days: 26 hours are
    // shown as 26.
    const qint64 hours = minutes / 60;
    return translate(QStringLiteral("qr.time.hoursAgo"), {{QStringLiteral("hours"), QString::number(hours)}}, hours);
}

QrItemsAddedView::QrItemsAddedView(const PendingItemsAddition& addition, const QDateTime& now, QObject* parent)
    : QObject(parent), _previousTotal(addition.previousTotalPrice), _newTotal(addition.newTotalPrice),
      _tableLabel(addition.tableLabel.value_or(QString())) {
    for (const QJsonValue& entry : addition.addedItems) {
        const QJsonObject item = entry.toObject();
        const QJsonValue quantityValue = item.value(QStringLiteral("quantity"));
        // Only an absent or null quantity means one piece. Other values go through looseNumber()
        // and lose their fraction, so 2.7 becomes 2.
        const qint64 quantity = quantityValue.isUndefined() || quantityValue.isNull() ? 1 : qint64(looseNumber(quantityValue));
        // Modifiers are charged for each piece: (4.00 + 0.50) for 2 pieces is 9.00. The added sum
        // is built from these lines, while the previous and new totals are taken from the addition
        // as they come.
        const double line = piecePriceWithModifiers(item) * double(quantity);
        _addedSum += line;
        QStringList names;
        for (const QJsonValue& modifier : item.value(QStringLiteral("modifiers")).toArray()) {
            const QJsonValue name = modifier.toObject().value(QStringLiteral("name"));
            names.append(name.isString() ? json::text(name, QStringLiteral("name")) : QString());
        }
        const QJsonValue title = item.value(QStringLiteral("title"));
        _addedRows.append(QVariantMap{
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("title"), title.isString() ? json::text(title, QStringLiteral("title")) : translate(QStringLiteral("qr.itemsAdded.unnamedItem"))},
            {QStringLiteral("modifiers"), names.join(QStringLiteral(", "))},
            {QStringLiteral("amount"), amount(line)},
        });
    }
    for (const QrOrderItem& item : addition.previousItems)
        _previousRows.append(QVariantMap{{QStringLiteral("quantity"), item.quantity},
                                         {QStringLiteral("title"), item.title},
                                         {QStringLiteral("amount"), amount(item.totalPrice())}});
    const QrOrderType type = qrOrderTypeFromString(addition.orderType);
    _orderTypeLabel = displayName(type);
    // Takeaway and delivery have icons of their own; any other type gets the restaurant one.
    _orderTypeIcon = type == QrOrderType::takeaway   ? QStringLiteral("shopping_bag")
                     : type == QrOrderType::delivery ? QStringLiteral("delivery_dining")
                                                     : QStringLiteral("restaurant");
    // Local time matters for the clock text only; secsTo() compares moments, so the age is the
    // same whatever zone either time is in.
    const QDateTime created = addition.orderCreatedAt.toLocalTime();
    _timeText = QStringLiteral("%1 (%2)").arg(created.toString(QStringLiteral("HH:mm")), timeSinceOrder(created, now));
}

void showItemsAnswerNotice(QrItemsDialogResult result, bool ok, const PendingItemsAddition& addition,
                           std::function<void()> view) {
    if (result == QrItemsDialogResult::rejected) {
        if (ok) ToastNotification::show(translate(QStringLiteral("qr.itemsAdded.rejected")), ToastType::warning, QStringLiteral("do_not_disturb_on"));
        else ToastNotification::show(translate(QStringLiteral("qr.itemsAdded.rejectFailed")), ToastType::error, QStringLiteral("error"));
        return;
    }
    // A dismissed dialog answered nothing, so it gets no toast.
    if (result != QrItemsDialogResult::accepted) return;
    if (!ok) {
        ToastNotification::show(translate(QStringLiteral("qr.itemsAdded.addFailed")), ToastType::error, QStringLiteral("error"));
        return;
    }
    // Counts entries, not pieces: one entry with quantity 3 counts as 1.
    const int count = int(addition.addedItems.size());
    const QString text = translate(QStringLiteral("qr.itemsAdded.addedToTicket"), {{QStringLiteral("count"), QString::number(count)}}, count);
    // The toast gets its "view" button only when there is a ticket to open and a callback to open
    // it with.
    if (addition.ticketId && view)
        ToastNotification::showWithAction(text, ToastType::success, QStringLiteral("check_circle"),
                                          translate(QStringLiteral("qr.itemsAdded.view")), std::move(view));
    else
        ToastNotification::show(text, ToastType::success, QStringLiteral("check_circle"));
}

void showAddedItemsNotice(AdditionOutcome outcome, const PendingItemsAddition& addition, std::function<void()> view) {
    const auto notice = [](const char* key, ToastType type, const char* icon) {
        ToastNotification::show(translate(QString::fromLatin1(key)), type, QString::fromLatin1(icon));
    };
    switch (outcome) {
    case AdditionOutcome::added: {
        const int count = int(addition.addedItems.size());
        const QString text = translate(QStringLiteral("qr.itemsAdded.addedToTicket"), {{QStringLiteral("count"), QString::number(count)}}, count);
        // Here the callback alone decides about the button; unlike in showItemsAnswerNotice(), the
        // ticket id is not looked at, so a caller without a ticket to show must pass an empty
        // function.
        if (view)
            ToastNotification::showWithAction(text, ToastType::success, QStringLiteral("check_circle"),
                                              translate(QStringLiteral("qr.itemsAdded.view")), std::move(view));
        else
            ToastNotification::show(text, ToastType::success, QStringLiteral("check_circle"));
        return;
    }
    case AdditionOutcome::withOrder: notice("qr.itemsAdded.withOrder", ToastType::info, "info"); return;
    case AdditionOutcome::notLinked: notice("qr.itemsAdded.notLinked", ToastType::warning, "link_off"); return;
    case AdditionOutcome::addedElsewhere: notice("qr.itemsAdded.addedElsewhere", ToastType::warning, "point_of_sale"); return;
    case AdditionOutcome::removed: notice("qr.itemsAdded.removedElsewhere", ToastType::warning, "remove_shopping_cart"); return;
    // The other outcomes return from the switch; this one leaves it for the error notice below,
    // which a value outside the enum would reach as well.
    case AdditionOutcome::failed: break;
    }
    notice("qr.itemsAdded.addFailed", ToastType::error, "error");
}

QVariantList deferredRows(const QList<PendingItemsAddition>& additions) {
    QVariantList rows;
    for (const PendingItemsAddition& addition : additions) {
        // A short-lived view does the reading, so quantities, titles and sums match those of the
        // dialog. The summary becomes, say, "2x Tea, 1x Soup": modifiers are not named in it, yet
        // their prices are part of the sum.
        const QrItemsAddedView view(addition, appClock().now());
        QStringList lines;
        for (const QVariant& row : view.addedRows()) {
            const QVariantMap map = row.toMap();
            lines << map.value(QStringLiteral("quantity")).toString() + QStringLiteral("x ") + map.value(QStringLiteral("title")).toString();
        }
        rows.append(QVariantMap{{QStringLiteral("key"), addition.boxKey()},
                                {QStringLiteral("summary"), lines.join(QStringLiteral(", "))},
                                {QStringLiteral("sum"), view.addedSum()}});
    }
    return rows;
}

namespace {
// Resumes the waiting flow once: with the button's answer, or dismissed when the dialog went away.
class ItemsAnswer : public QObject {
    Q_OBJECT
public slots:
    // Several sources can report, for example a button and later the destruction of the same
    // dialog; the first one wins. The flag is set before the signal goes out, so a report made
    // while the listeners run is already ignored.
    void give(int result) {
        if (_given) return;
        _given = true;
        emit given(result);
    }
signals:
    void given(int result);

private:
    bool _given = false;
};
}  // namespace

QCoro::Task<QrItemsDialogResult> showQrItemsAddedDialog(QQuickItem* host, PendingItemsAddition addition, QObject* openWhile) {
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    // Without an engine or a window nothing can be shown, and the caller gets the same result as
    // for a dialog closed without an answer.
    if (!engine || !window) {
        kQrItemsAddedDialogLog.error(QStringLiteral("No window to show the items-added dialog in"));
        co_return QrItemsDialogResult::dismissed;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/QrItemsAddedDialog.qml")));
    // Has no owner until the dialog exists, which is why the failure branch below deletes it by
    // hand.
    auto* view = new QrItemsAddedView(addition, appClock().now());
    QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
         {QStringLiteral("view"), QVariant::fromValue(view)}});
    if (!dialog) {
        delete view;
        kQrItemsAddedDialogLog.error(QStringLiteral("QrItemsAddedDialog failed: ") + component.errorString());
        co_return QrItemsDialogResult::dismissed;
    }
    // The "parent" property above only places the dialog on screen; this call gives it an owner,
    // so it is destroyed with the window's content. The view in turn is owned by the dialog and
    // stays valid as long as the dialog can show it.
    dialog->setParent(window->contentItem());
    view->setParent(dialog);
    ItemsAnswer answer;
    // The answered signal is declared in QML and unknown to the C++ compiler, hence the connection
    // by name; a mismatch in name or argument would show up only at run time.
    QObject::connect(dialog, SIGNAL(answered(int)), &answer, SLOT(give(int)));
    // Passing answer as the context ends the connection when the coroutine finishes and answer is
    // destroyed, so the captured reference is not used afterwards.
    QObject::connect(dialog, &QObject::destroyed, &answer, [&answer] { answer.give(int(QrItemsDialogResult::dismissed)); });
    // The screen that asked went (the till locked): the dialog goes with it, unanswered.
    QObject::connect(host, &QObject::destroyed, &answer, [&answer] { answer.give(int(QrItemsDialogResult::dismissed)); });
    // An optional second object that limits the dialog's life: when it is destroyed, the wait ends
    // as dismissed even though the host is still there.
    if (openWhile)
        QObject::connect(openWhile, &QObject::destroyed, &answer, [&answer] { answer.give(int(QrItemsDialogResult::dismissed)); });
    // Opened only after all connections are in place, so an early answer cannot be lost.
    QMetaObject::invokeMethod(dialog, "open");
    // Yields the signal's argument. The host and the window may be gone by the time this resumes,
    // so nothing below uses them.
    const int result = co_await qCoro(&answer, &ItemsAnswer::given);
    // Empty when the destruction of the dialog itself ended the wait. Otherwise it is closed and
    // deleted later, not at once, because the flow may have been resumed from a signal the dialog
    // is still emitting.
    if (dialog) {
        QMetaObject::invokeMethod(dialog, "close");
        dialog->deleteLater();
    }
    // The number comes from QML, so it is compared instead of cast; an unexpected value counts as
    // dismissed.
    co_return result == int(QrItemsDialogResult::accepted)   ? QrItemsDialogResult::accepted
              : result == int(QrItemsDialogResult::rejected) ? QrItemsDialogResult::rejected
                                                             : QrItemsDialogResult::dismissed;
}

}  // namespace quenla

#include "qr_items_added.moc"
