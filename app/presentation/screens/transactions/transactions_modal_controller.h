#pragma once

// The cash-operations dialog: a collection, an expense or an income of the register. The home
// screen opens it through transactionsModalProvider:
//
//     co_await TransactionsModal::show(host);
//
// It reads the current session (the register, its legal entities, the staff member's role) and
// transactionProvider (the lists and the request) from appContainer().

#include "data/models/auth_model.h"
#include "data/models/legal_entity.h"
#include "data/models/session_context.h"
#include "data/models/transaction_model.h"
#include "data/repositories/cash_operation_repository.h"
#include "presentation/providers/transactions_modal_provider.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QQuickItem;

namespace quenla {

class TransactionsModal {
public:
    // Opens the dialog over the window of `host`; ends when it closes.
    static QCoro::Task<void> show(QQuickItem* host);
};

// "type|amount|category|from|to" as the key and the joining of a retry read them: ids in decimal,
// "null" for none.
QString transactionInput(TransactionType type, const QString& amountText, std::optional<qint64> category,
                         std::optional<qint64> fromId, std::optional<qint64> toId);
// "<dialog id>-<hex>": the low 32 bits of the FNV-1a hash of type|amount|category|from|to, ids in
// decimal and "null" for none. Equal input in one opening gives the same key.
QString transactionIdempotencyKey(const QString& dialogId, TransactionType type, const QString& amountText,
                                  std::optional<qint64> category, std::optional<qint64> fromId,
                                  std::optional<qint64> toId);
// The translated message of a refused creation, from the state's error text.
QString transactionErrorMessage(const std::optional<QString>& error);
// "ФОП <name>" when the entity's drfo has exactly 10 characters, else "ТОВ <name>".
QString legalEntityLabel(const LegalEntity& entity);
// Collections and expenses take cash out: the manage right or an owner may record them alone.
bool mayTakeCashOut(const std::optional<StaffRole>& role);

class TransactionsModalController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(int type READ type NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(bool showCategory READ showCategory NOTIFY changed)
    Q_PROPERTY(QVariantList categoryItems READ categoryItems NOTIFY changed)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
    Q_PROPERTY(QVariantList accountItems READ accountItems NOTIFY changed)
    Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
    Q_PROPERTY(QString registerName READ registerName NOTIFY changed)
    Q_PROPERTY(bool showFiscalization READ showFiscalization NOTIFY changed)
    Q_PROPERTY(bool fiscalization READ fiscalization NOTIFY changed)
    Q_PROPERTY(bool showOrganization READ showOrganization NOTIFY changed)
    Q_PROPERTY(QVariantList organizationItems READ organizationItems NOTIFY changed)
    Q_PROPERTY(int organizationIndex READ organizationIndex NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    // Operations like the one submitted may have been recorded: the question asked before anything
    // goes, naming the one when there is one; empty when nothing is asked.
    Q_PROPERTY(QString likeQuestion READ likeQuestion NOTIFY changed)
    // Those operations, oldest first: one map each, "text" naming its kind, amount and time.
    Q_PROPERTY(QVariantList likeOperations READ likeOperations NOTIFY changed)
public:
    enum class View { Loading, LoadError, Form };
    Q_ENUM(View)
    // Asks for a PIN with the right to open a shift; true when one was given.
    using PinCheck = std::function<QCoro::Task<bool>(QString purpose)>;

    explicit TransactionsModalController(QObject* parent = nullptr);
    ~TransactionsModalController() override;

    // Reads its holders from `container` and loads the lists.
    void bind(state::ProviderContainer& container, QQuickItem* host = nullptr);
    // Replaces the PIN dialog (tests).
    void setPinCheck(PinCheck check) { _pinCheck = std::move(check); }
    QString dialogId() const { return _dialogId; }

    View view() const;
    QString loadError() const;
    int type() const { return int(_type); }
    QString amount() const { return _amount; }
    void setAmount(const QString& text);
    QString comment() const { return _comment; }
    void setComment(const QString& text);
    QString currencySymbol() const;
    bool showCategory() const { return _type != TransactionType::incasations; }
    QVariantList categoryItems() const;
    int categoryIndex() const;
    QVariantList accountItems() const;
    int accountIndex() const;
    QString registerName() const;
    bool showFiscalization() const;
    bool fiscalization() const { return _fiscalSwitch; }
    bool showOrganization() const;
    QVariantList organizationItems() const;
    int organizationIndex() const;
    bool submitting() const;
    QString likeQuestion() const { return _like ? _like->text : QString(); }
    QVariantList likeOperations() const;

    Q_INVOKABLE void selectType(int type);
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void chooseAccount(int index);
    Q_INVOKABLE void setFiscalization(bool on);
    Q_INVOKABLE void chooseOrganization(int index);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void cancel();
    // The answers to `likeQuestion`: the operation at `index` of `likeOperations` (it goes again
    // under that one's key, so it is recorded once and settled), or another one (under a key of
    // its own; it settles none of them).
    Q_INVOKABLE void answerSame(int index);
    Q_INVOKABLE void answerNew();

    // The checks in order: the message key of the first that fails, or the request to send.
    std::variant<QString, TransactionCreatePayload> buildPayload() const;

signals:
    void changed();
    // A submission has ended, either way; for tests.
    void submissionEnded();

private:
    std::optional<SessionContext> session() const;
    const TransactionState* state() const;
    // The money passes through the drawer.
    bool drawer() const;
    QList<CashAccount> accountList() const;
    QCoro::Task<void> createTransaction();
    // `sameAs`: the key of the operation the cashier said this is (none: a new one).
    QCoro::Task<void> send(TransactionCreatePayload payload, QString signature, QString sameAs);
    // The operation held while the cashier is asked whether it is one of those that may have been
    // recorded.
    struct Like {
        QString text;
        QList<UnsettledOperation> operations;
        QStringList named;
        TransactionCreatePayload payload;
        QString signature;
    };

    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    state::Subscription _stateWatch;
    state::Subscription _sessionWatch;
    state::Subscription _currencyWatch;
    PinCheck _pinCheck;
    QString _dialogId;
    TransactionType _type = TransactionType::incasations;
    QString _amount;
    QString _comment;
    std::optional<CashAccount> _from;
    std::optional<CashAccount> _to;
    std::optional<AccountCategory> _category;
    bool _fiscalSwitch = false;
    std::optional<qint64> _legalEntity;
    // Between a tap on "create" and the end of its request, PIN included.
    bool _busy = false;
    std::optional<Like> _like;
};

}  // namespace quenla
