#pragma once

// Opening a cash-register shift. The lock screen, the dashboard and the more menu show it with
//
//     std::optional<bool> answer = co_await showOpenShift(host);
//
// true: a shift was opened, taken over or found open already; false: cancelled, no right, or
// the staff member chose to close the conflicting fiscal shift (the close-shift dialog has then
// been shown too); nothing: the dialog went away without an answer. State holders come from
// appContainer().

#include "data/models/legal_entity.h"
#include "domain/fiscal/fiscal_readiness.h"
#include "data/models/session_context.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace quenla {

QCoro::Task<std::optional<bool>> showOpenShift(QQuickItem* host);

// "ФОП" when the entity's DRFO code (its tax id without one) has 10 characters, else "ТОВ".
QString legalFormBadge(const LegalEntity& entity);
// Every blank-separated word as its first character in upper case and the rest in lower case.
QString titleCaseWords(const QString& name);
// The notice of a failed opening, chosen from the shift holder's error text.
ShiftNotice openShiftErrorNotice(const std::optional<QString>& error);
// The holder's error says the shift is open already.
bool saysAlreadyOpen(const QString& error);

class OpenShiftController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(bool fiscal READ fiscal NOTIFY changed)
    Q_PROPERTY(bool showStartSum READ showStartSum NOTIFY changed)
    Q_PROPERTY(QVariantList entities READ entities NOTIFY changed)
    Q_PROPERTY(QString staffName READ staffName NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString startSum READ startSum WRITE setStartSum NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    // Message keys of invalid fields: "startSum" and the entity ids as text.
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY changed)
    Q_PROPERTY(bool conflictOpen READ conflictOpen NOTIFY changed)
public:
    explicit OpenShiftController(QObject* parent = nullptr);
    ~OpenShiftController() override;

    // Reads its holders from `container` from now on.
    void bind(state::ProviderContainer& container);

    bool allowed() const;
    bool fiscal() const;
    bool showStartSum() const;
    QVariantList entities() const;
    QString staffName() const { return staffFullName(session()); }
    QString currencySymbol() const;
    bool loading() const { return _loading; }
    QString startSum() const { return _startSum; }
    void setStartSum(const QString& text);
    QString comment() const { return _comment; }
    void setComment(const QString& text);
    QVariantMap fieldErrors() const { return _fieldErrors; }
    bool conflictOpen() const { return _conflictOpen; }
    // The staff member chose to close the shift from the conflict dialog.
    bool closeChosen() const { return _closeChosen; }

    Q_INVOKABLE QString amount(qint64 entityId) const { return _amounts.value(entityId, QStringLiteral("0")); }
    Q_INVOKABLE void setAmount(qint64 entityId, const QString& text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel() { finish(false); }
    // "reuse", "close" or "cancel".
    Q_INVOKABLE void answerConflict(const QString& choice);

signals:
    void changed();
    void conflictAnswered(QString choice);
    // An opening or takeover has ended, either way; for tests.
    void attemptEnded();
    // The cash counted at the register's last close, offered as the start while the field still
    // holds its "0".
    void startSumSuggested(QString text);
    // The last close's count was looked for, found or not; for tests.
    void lastCountRead();

private:
    std::optional<SessionContext> session() const;
    bool validate();
    // Updates the message of one field that shows one, after its amount changed.
    void recheck(const QString& field, const QString& text);
    double takeoverSum() const;
    void succeed(const QString& toastKey, const QString& icon);
    QCoro::Task<void> open();
    QCoro::Task<void> conflict(double sum, std::optional<QString> comment);
    void setLoading(bool loading);
    // Reads the register's shifts closed lately and offers the last count as the start.
    QCoro::Task<void> suggestLastCount();
    QPointer<OneAnswer> _answer;

    state::ProviderContainer* _container = nullptr;
    state::Subscription _sessionWatch;
    state::Subscription _currencyWatch;
    QString _startSum = QStringLiteral("0");
    // The start sum was changed by the cashier: the last close's count no longer replaces it.
    bool _startSumTyped = false;
    QString _comment;
    QHash<qint64, QString> _amounts;
    QVariantMap _fieldErrors;
    bool _loading = false;
    bool _conflictOpen = false;
    bool _closeChosen = false;
};

}  // namespace quenla
