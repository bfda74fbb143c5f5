/*
 * Turns typed text into a tip, sends it once per save and sorts the answer into saved, not saved
 * or unknown. QML feeds amountEdited() and chooseMethod(); save() starts record(), which holds
 * _busy while the request runs and then sets the flags message() reads. showTipDialog() opens the
 * dialog, listens to changed() and reports how it ended. setup() must come before a save, as
 * record() does nothing without an api.
 */
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/money_limits.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/tips_provider.h"

#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>

namespace quenla {

// For example " 12,5 " becomes "12.5", splits into "12" and "5", the cents are padded to "50", and
// the result is 1250.
std::optional<money::Kopecks> parseTipAmount(const QString& text) {
    static const QRegularExpression kForm(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    QString typed = text.trimmed();
    typed.replace(u',', u'.');
    // \d would take any script's digits; only 0-9 spell an amount.
    for (const QChar c : typed)
        if (c != u'.' && (c < u'0' || c > u'9')) return std::nullopt;
    // Refuses empty text, ".5", "5." and "1.234".
    if (!kForm.match(typed).hasMatch()) return std::nullopt;
    const qsizetype point = typed.indexOf(u'.');
    const QString whole = point < 0 ? typed : typed.left(point);
    QString cents = point < 0 ? QString() : typed.mid(point + 1);
    cents = cents.leftJustified(2, u'0');
    bool ok = false;
    // A digit string too long for 64 bits leaves ok false. The limit is compared in double so that
    // units * 100 cannot overflow, and the 100 subtracted leaves room for up to 99 cents.
    const qint64 units = whole.toLongLong(&ok);
    // More than money keeps to the cent cannot be a tip.
    if (!ok || double(units) * 100.0 > money::kMaxCents - 100.0) return std::nullopt;
    const qint64 value = units * 100 + cents.toLongLong();
    // "0" and "0.00" pass the form, so zero is turned away here.
    if (value <= 0) return std::nullopt;
    return money::Kopecks{value};
}

TipDialogController::TipDialogController(QObject* parent) : ShiftDialogController(parent) {}

void TipDialogController::setup(qint64 ticketId, TipsApi* api) {
    _ticketId = ticketId;
    _api = api;
    emit changed();
}

void TipDialogController::amountEdited(const QString& text) {
    guardEntry("OknoChaevyh.amountEdited", [&] {
        _amountText = text;
        emit changed();
    });
}

void TipDialogController::chooseMethod(const QString& method) {
    guardEntry("OknoChaevyh.chooseSposob", [&] {
        // While a save runs the method stays as it was sent, so the dialog shows what is being
        // recorded.
        if (_busy || (method != u"cash" && method != u"card")) return;
        _method = method;
        emit changed();
    });
}

void TipDialogController::save() {
    guardEntry("OknoChaevyh.save", [&] { startDetached(record(), QStringLiteral("record a tip")); });
}

void TipDialogController::cancel() {
    guardEntry("OknoChaevyh.cancel", [&] {
        if (!_busy) finish(false);
    });
}

QString TipDialogController::message() const {
    // From the most specific to the most general: an alike tip wins over an error status, and that
    // over a lost answer.
    if (_unknown && _alike) return translate(QStringLiteral("tips.alikeThere"));
    if (_unknown && _answered)
        return translate(QStringLiteral("tips.answeredUnknown"), {{QStringLiteral("status"), QString::number(*_answered)}});
    if (_unknown) return translate(QStringLiteral("tips.outcomeUnknown"));
    return _error ? translate(QStringLiteral("tips.error")) : QString();
}

QCoro::Task<void> TipDialogController::record() {
    const std::optional<money::Kopecks> amount = parseTipAmount(_amountText);
    // A second Save or Enter during a request ends here, so one attempt cannot send two tips.
    if (!amount || _busy || !_api) co_return;
    QPointer<TipDialogController> self(this);
    // Set before the first suspension, as the guard above relies on it. The old outcome is cleared
    // so its message does not stand beside a running attempt.
    _busy = true;
    _error = false;
    _unknown = false;
    _alike = false;
    _answered.reset();
    emit changed();
    auto recording = _api->recordOnce(_ticketId, _method, *amount);
    const TipSave saved = co_await std::move(recording);
    // The controller may be destroyed or its dialog closed during the wait; then no member is
    // touched and no signal sent.
    if (!self || !_shown) co_return;
    _busy = false;
    _error = saved.outcome == TipSave::Outcome::notSaved;
    _unknown = saved.outcome == TipSave::Outcome::unknown;
    _alike = _unknown && saved.alikeThere;
    _answered = saved.answeredStatus;
    // Comes before finish(), and is also how showTipDialog() learns of an unknown outcome.
    emit changed();
    if (saved.outcome == TipSave::Outcome::saved) finish(true);
    emit attemptEnded();
}

QCoro::Task<TipDialogEnd> showTipDialog(QQuickItem* host, qint64 ticketId) {
    TipsApi* api = &appContainer().read(tipsApiProvider);
    // Whether a save of unknown outcome happened: the tip may be there though the dialog did not end saved.
    auto maybe = std::make_shared<bool>(false);
    const std::function<void(ShiftDialogController&)> prepare = [ticketId, api, maybe](ShiftDialogController& c) {
        auto* dialog = qobject_cast<TipDialogController*>(&c);
        if (!dialog) return;
        dialog->setup(ticketId, api);
        // The flag is only ever raised: record() clears _unknown on a retry, but the earlier tip
        // may still exist. With the dialog as context, the connection ends with it.
        QObject::connect(dialog, &TipDialogController::changed, dialog, [dialog, maybe] {
            if (dialog->outcomeUnknown()) *maybe = true;
        });
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("TipDialog.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    // False and no answer both fall through to the flag, so cancelling after an unknown save gives
    // maybeSaved.
    if (answer == true) co_return TipDialogEnd::saved;
    co_return *maybe ? TipDialogEnd::maybeSaved : TipDialogEnd::nothing;
}

}  // namespace quenla
