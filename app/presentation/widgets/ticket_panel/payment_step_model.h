#pragma once

// The payment step of the open ticket: the methods, the cash and its change, the split over
// several methods, the client's and the manual discount, the bonus points, the print and fiscal
// choices, and the payment run (certificate hold, card sheet, then the panel's completion).
// All money is kept in kopecks; the view only binds to it.

#include "presentation/providers/paid_online_tickets.h"
#include "core/errors/failures.h"
#include "core/utils/kopecks.h"
#include "data/models/payment_line.h"
#include "data/models/payment_method.h"
#include "data/models/ticket_model.h"
#include "domain/payment/payment_step_rules.h"
#include "presentation/widgets/ticket_panel/payment_step_links.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class TicketNotifier;
class PaymentMemo;
class PaymentMethodsNotifier;
class PrinterNotifier;
struct SessionContext;
struct BonusSettings;

// What the step hands to the panel when the money is taken: the whole subject of the sale as it
// stood when "Pay" was tapped. The certificate dialog and the card sheet only add their result.
struct PaymentCompletion {
    // The ticket paid: the sale completes this one, whatever ticket is open by then.
    QString ticketUuid;
    // The ticket's client at the tap (none: no client) and the name the receipt gives them.
    std::optional<qint64> clientId;
    QString clientName;
    // The amount to pay at the tap: what a certificate holds, and the card's charge in a single payment.
    money::Kopecks amount;
    // The code of the method shown as selected, or of the first split line.
    QString payType;
    double discountPercent = 0;
    bool fiscal = false;
    bool print = false;
    qint64 bonusPointsToRedeem = 0;
    bool cardChargedByTerminal = false;
    // A certificate hold was taken here for it.
    bool certificateHeld = false;
    // The split lines with the change taken out; empty for a single payment.
    QList<PaymentLine> payments;

    bool operator==(const PaymentCompletion&) const = default;
    // Money was taken here for it: its completion is owed from the start.
    bool moneyTaken() const { return cardChargedByTerminal || certificateHeld; }
};

// What the ticket store would refuse of `completion` for `ticket`, by the complete-ticket use
// case's own checks with what the panel hands it; nothing when the completion would be taken.
std::optional<Failure> completionRefusal(const PaymentCompletion& completion, const TicketModel& ticket);

// The rows of a split payment: a method code and the amount typed for it. A typed amount
// changes its row only, so the field being typed in keeps its focus.
class SplitRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the payment step")
public:
    enum Role { CodeRole = Qt::UserRole + 1, AmountTextRole, MethodIndexRole };
    Q_ENUM(Role)

    struct Row {
        QString code;
        QString amountText;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const { return _rows; }
    void append(Row row);
    void removeAt(int row);
    void clear();
    void setCode(int row, const QString& code);
    void setAmountText(int row, const QString& text);
    // The split methods the drop-downs list: the index of each row's code is read from them.
    void setMethods(const QList<PaymentMethod>& methods);

private:
    std::vector<Row> _rows;
    QList<PaymentMethod> _methods;
};

class PaymentStepModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Sheets and dialogs open over this item's window.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    // One map per offered method: code, name, form ("cash", "card", "none"), selected.
    Q_PROPERTY(QVariantList methods READ methods NOTIFY changed)
    Q_PROPERTY(QString effectiveCode READ effectiveCode NOTIFY changed)
    // The cash field and its change box (single payment in cash).
    Q_PROPERTY(bool cashShown READ cashShown NOTIFY changed)
    Q_PROPERTY(QString cashText READ cashText NOTIFY cashTextChanged)
    Q_PROPERTY(QString cashHint READ cashHint NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(bool changeShown READ changeShown NOTIFY changed)
    Q_PROPERTY(QString changeText READ changeText NOTIFY changed)
    // The client section.
    Q_PROPERTY(bool hasClient READ hasClient NOTIFY changed)
    Q_PROPERTY(QString clientName READ clientName NOTIFY changed)
    Q_PROPERTY(bool clientPointsShown READ clientPointsShown NOTIFY changed)
    Q_PROPERTY(qint64 clientPoints READ clientPoints NOTIFY changed)
    Q_PROPERTY(bool clientDiscountShown READ clientDiscountShown NOTIFY changed)
    // The client's percent as a real number ("10.0").
    Q_PROPERTY(QString clientPercentText READ clientPercentText NOTIFY changed)
    Q_PROPERTY(bool applyClientDiscount READ applyClientDiscount NOTIFY changed)
    // The manual discount: the role's limit, its box, the percent field and the quick buttons.
    Q_PROPERTY(double roleLimit READ roleLimit NOTIFY changed)
    Q_PROPERTY(QString roleLimitText READ roleLimitText NOTIFY changed)
    Q_PROPERTY(bool manualDiscountOn READ manualDiscountOn NOTIFY changed)
    Q_PROPERTY(double manualPercent READ manualPercent NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY percentTextChanged)
    Q_PROPERTY(QVariantList quickPercents READ quickPercents NOTIFY changed)
    // Print and fiscal.
    Q_PROPERTY(bool printReceipt READ printReceipt NOTIFY changed)
    // A message key: why a fiscal register prints no fiscal receipt; empty when it can.
    Q_PROPERTY(QString nonFiscalReason READ nonFiscalReason NOTIFY changed)
    Q_PROPERTY(bool fiscalShown READ fiscalShown NOTIFY changed)
    Q_PROPERTY(bool fiscalChoice READ fiscalChoice NOTIFY changed)
    // The footer.
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY changed)
    Q_PROPERTY(bool discountShown READ discountShown NOTIFY changed)
    Q_PROPERTY(QString discountPercentText READ discountPercentText NOTIFY changed)
    Q_PROPERTY(QString discountText READ discountText NOTIFY changed)
    Q_PROPERTY(bool bonusShown READ bonusShown NOTIFY changed)
    Q_PROPERTY(QString bonusText READ bonusText NOTIFY changed)
    Q_PROPERTY(QString toPayText READ toPayText NOTIFY changed)
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY changed)
    // A payment of this ticket runs, from this step or an earlier one.
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    // What was already taken for this ticket and how to finish it; empty when nothing was.
    Q_PROPERTY(QString takenNotice READ takenNotice NOTIFY changed)
    // The ticket was made from an order paid online: the step closes it as paid, taking no money.
    Q_PROPERTY(bool paidOnline READ paidOnline NOTIFY changed)
    // The split payment.
    Q_PROPERTY(bool splitMode READ splitMode NOTIFY changed)
    Q_PROPERTY(SplitRowsModel* splitRows READ splitRows CONSTANT)
    // One map per split method: code, name.
    Q_PROPERTY(QVariantList splitMethods READ splitMethods NOTIFY changed)
    Q_PROPERTY(bool rowsRemovable READ rowsRemovable NOTIFY changed)
    // 0 change, 1 remaining, 2 excess.
    Q_PROPERTY(int splitStatus READ splitStatusValue NOTIFY changed)
    Q_PROPERTY(QString splitStatusAmount READ splitStatusAmount NOTIFY changed)
    Q_PROPERTY(bool splitSettled READ splitSettled NOTIFY changed)
    // Fewer than two rows hold an amount above 0, so the split cannot complete.
    Q_PROPERTY(bool splitNeedsTwoAmounts READ splitNeedsTwoAmounts NOTIFY changed)
    // The bonus points.
    Q_PROPERTY(bool bonusSectionShown READ bonusSectionShown NOTIFY changed)
    // The ticket already carries a bonus payment: no new points.
    Q_PROPERTY(bool bonusLocked READ bonusLocked NOTIFY changed)
    Q_PROPERTY(bool useBonus READ useBonus NOTIFY changed)
    Q_PROPERTY(qint64 pointsChosen READ pointsChosen NOTIFY changed)
    Q_PROPERTY(qint64 maxPoints READ maxPoints NOTIFY changed)
    // round(max × 0.25), round(max × 0.5), max.
    Q_PROPERTY(QVariantList quickPoints READ quickPoints NOTIFY changed)
    Q_PROPERTY(QString bonusAmountText READ bonusAmountText NOTIFY changed)
public:
    // Called once the money is taken; true when the ticket was completed.
    using OnComplete = std::function<QCoro::Task<bool>(PaymentCompletion)>;
    // Holds `amount` on a gift certificate for the ticket; what the hold came to.
    using CertificateHold =
        std::function<QCoro::Task<CertificateHoldOutcome>(QQuickItem* host, QString ticketUuid, money::Kopecks amount)>;
    // Asks for a PIN with the purpose text; true when an allowed PIN was given.
    using PinCheck = std::function<QCoro::Task<bool>(QQuickItem* host, QString purpose)>;

    explicit PaymentStepModel(QObject* parent = nullptr);
    PaymentStepModel(state::ProviderContainer& container, QObject* parent = nullptr);
    ~PaymentStepModel() override;

    void setOnComplete(OnComplete onComplete) { _onComplete = std::move(onComplete); }
    void setCertificateHold(CertificateHold hold) { _certificateHold = std::move(hold); }
    void setPinCheck(PinCheck check) { _pinCheck = std::move(check); }

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    bool hasTicket() const { return _ticket.has_value(); }
    QVariantList methods() const;
    QString effectiveCode() const { return effectiveMethod().code; }
    bool cashShown() const { return !_splitMode && effectiveMethod().fiscalForm == FiscalForm::cash; }
    QString cashText() const { return _cashText; }
    QString cashHint() const;
    QString currencySymbol() const;
    bool changeShown() const;
    QString changeText() const;
    bool hasClient() const { return _client.has_value(); }
    QString clientName() const { return _client ? _client->fullName.trimmed() : QString(); }
    bool clientPointsShown() const;
    qint64 clientPoints() const { return _client ? _client->bonusPoints : 0; }
    bool clientDiscountShown() const { return _client && _client->personalDiscount > 0; }
    QString clientPercentText() const;
    bool applyClientDiscount() const { return _applyClient; }
    double roleLimit() const { return _roleLimit; }
    QString roleLimitText() const { return QString::number(_roleLimit, 'f', 0); }
    bool manualDiscountOn() const { return _manualOn && _roleLimit > 0; }
    double manualPercent() const { return _manualPercent; }
    QString percentText() const { return _percentText; }
    QVariantList quickPercents() const;
    bool printReceipt() const;
    QString nonFiscalReason() const { return _nonFiscalReason.value_or(QString()); }
    bool fiscalShown() const { return !_nonFiscalReason && _fiscalShift; }
    bool fiscalChoice() const { return _fiscalChoice; }
    QString subtotalText() const;
    bool discountShown() const { return discountAmount().value > 0; }
    QString discountPercentText() const { return QString::number(discountPercent(), 'f', 0); }
    QString discountText() const;
    // The footer shows the bonus taken off: chosen now, or paid on the ticket before.
    bool bonusShown() const { return bonusApplied().value > 0; }
    QString bonusText() const;
    QString toPayText() const;
    bool canComplete() const;
    bool processing() const;
    QString takenNotice() const;
    bool paidOnline() const;
    bool splitMode() const { return _splitMode; }
    SplitRowsModel* splitRows() { return &_rows; }
    QVariantList splitMethods() const;
    bool rowsRemovable() const { return _rows.rowCount() > 2; }
    int splitStatusValue() const { return int(splitStatusNow()); }
    QString splitStatusAmount() const;
    bool splitSettled() const { return splitStatusNow() == SplitStatus::remaining && remaining().value == 0; }
    bool splitNeedsTwoAmounts() const { return _splitMode && splitLines().size() < 2; }
    bool bonusSectionShown() const;
    bool bonusLocked() const { return _ticket && paidBonus().value > 0; }
    bool useBonus() const { return _useBonus; }
    qint64 pointsChosen() const { return _pointsChosen; }
    qint64 maxPoints() const { return _maxPoints; }
    QVariantList quickPoints() const;
    QString bonusAmountText() const;

    // The figures behind the texts, for the panel and tests.
    const QList<PaymentMethod>& offeredMethods() const { return _offered; }
    PaymentMethod effectiveMethod() const;
    QList<PaymentMethod> splitMethodList() const;
    double discountPercent() const;
    money::Kopecks discountAmount() const;
    money::Kopecks bonusAmount() const { return _bonusAmount; }
    money::Kopecks bonusApplied() const { return std::max(paidBonus(), _bonusAmount); }
    money::Kopecks amountToPay() const { return _toPay; }
    money::Kopecks cashEntered() const;
    money::Kopecks remaining() const;
    QList<PaymentLine> splitLines() const;
    money::Kopecks splitChange() const;
    money::Kopecks terminalPart() const;
    bool fiscalShift() const { return _fiscalShift; }
    // What `onComplete` would be given now.
    PaymentCompletion completion(bool cardCharged) const;
    SplitStatus splitStatusNow() const;

    // Input.
    Q_INVOKABLE void back();
    Q_INVOKABLE void selectMethod(const QString& code);
    Q_INVOKABLE void setCashText(const QString& text);
    Q_INVOKABLE void setCashFocused(bool focused);
    Q_INVOKABLE void clearCash() { setCashText(QString()); }
    Q_INVOKABLE void setSplitMode(bool on);
    Q_INVOKABLE void addSplitRow();
    Q_INVOKABLE void removeSplitRow(int row);
    Q_INVOKABLE void setSplitRowCode(int row, const QString& code);
    Q_INVOKABLE void setSplitRowText(int row, const QString& text);
    Q_INVOKABLE void setApplyClientDiscount(bool on);
    Q_INVOKABLE void setManualDiscountOn(bool on);
    Q_INVOKABLE void setPercentText(const QString& text);
    Q_INVOKABLE void quickPercent(int percent);
    Q_INVOKABLE void togglePrint();
    Q_INVOKABLE void toggleFiscal();
    Q_INVOKABLE void setUseBonus(bool on);
    Q_INVOKABLE void setPointsChosen(double points);
    // The complete button.
    Q_INVOKABLE void pay();
    // After a PIN: the money taken for this ticket was given back outside this step.
    Q_INVOKABLE void markTakenSettled();
    // Closes a ticket paid online as paid (the panel's cancellation with the reason "paid").
    Q_INVOKABLE void closePaidOnline();
    // The money filters of the amount fields.
    Q_INVOKABLE static QString filterMoney(const QString& text);
    // The view is going away: a payment that ends later changes nothing on it.
    Q_INVOKABLE void dispose();

    // The payment run itself; does nothing while one of the ticket runs.
    [[nodiscard]] QCoro::Task<void> payment();
    [[nodiscard]] QCoro::Task<void> settleTaken();
    // Whether the method may be chosen: while money is taken for the ticket, only its own.
    bool methodAllowed(const PaymentMethod& method) const;

signals:
    void hostChanged();
    void changed();
    void cashTextChanged();
    void percentTextChanged();
    void backRequested();
    void closePaidOnlineRequested();
    // For tests: a payment run has ended.
    void paymentEnded();

private:
    // The part of the money taken the step's notice names: the card charge, else the hold.
    struct NamedTaken {
        // The card charge; else the certificate hold.
        bool card;
        money::Kopecks amount;
        QString text;
    };
    std::optional<NamedTaken> namedTaken() const;
    void recompute();
    void readProviders();
    void setCashTextQuietly(const QString& text);
    void cashFollowsAmount();
    void applyPercent(double percent, const QString& text);
    // Runs a change of the discount or the points; taken back when it would ask less than the
    // money already taken for the ticket.
    void changeDiscount(const std::function<void()>& change);
    money::Kopecks paidBonus() const;
    QCoro::Task<void> run();
    // Why the payment as chosen now may not go ahead over the money already taken.
    std::optional<QString> takenRefusal() const;
    void followTaken();
    QCoro::Task<bool> complete(PaymentCompletion completion);

    state::ProviderContainer& _container;
    // The holders it watches; none that cannot be made here.
    TicketNotifier* _tickets = nullptr;
    PaymentMethodsNotifier* _methodsHolder = nullptr;
    ClientHolder* _clients = nullptr;
    state::StateNotifier<std::optional<SessionContext>>* _session = nullptr;
    PrinterNotifier* _printers = nullptr;
    state::DerivedNotifier<bool>* _bonusActiveHolder = nullptr;
    state::DerivedNotifier<std::optional<BonusSettings>>* _settingsHolder = nullptr;
    state::StateNotifier<PaidOnlineTickets>* _paidOnline = nullptr;
    QPointer<QQuickItem> _host;
    OnComplete _onComplete;
    CertificateHold _certificateHold;
    // The certificate dialog's "Mark as settled": settled once the run has ended.
    bool _settleAfterRun = false;
    PinCheck _pinCheck;
    PaymentMemo* _memo = nullptr;
    // A PIN for "Mark as settled" is being asked.
    bool _settling = false;
    std::vector<std::unique_ptr<state::Subscription>> _watches;
    SplitRowsModel _rows;

    // What the providers give.
    std::optional<TicketModel> _ticket;
    QList<PaymentMethod> _offered;
    std::optional<PaymentStepClient> _client;
    double _roleLimit = 0;
    bool _fiscalShift = false;
    std::optional<QString> _nonFiscalReason;
    bool _printerDefault = false;
    bool _bonusActive = false;
    std::optional<double> _currencyPerPoints;
    double _maxRedeemPercent = 0;

    // The step's own state.
    QString _selectedCode = QStringLiteral("cash");
    bool _applyClient = true;
    bool _manualOn = false;
    double _manualPercent = 0;
    QString _percentText = QStringLiteral("0");
    std::optional<bool> _printChoice;
    bool _fiscalChoice = true;
    QString _cashText;
    bool _cashFocused = false;
    money::Kopecks _lastSeen;
    bool _processing = false;
    bool _splitMode = false;
    bool _useBonus = false;
    qint64 _pointsChosen = 0;

    // Derived by recompute().
    qint64 _maxPoints = 0;
    money::Kopecks _bonusAmount;
    money::Kopecks _toPay;

    bool _shown = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
