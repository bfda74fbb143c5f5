#pragma once

// The X or Z report of the current shift: its figures from the back office, printing, and for a
// Z report on a fiscal register the send to the fiscal register. The reports screen opens it with
//
//     co_await showShiftReport(host, zReport);
//
// State holders come from appContainer().

#include "data/models/payment_method.h"
#include "data/models/sales_report.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quenla {

QCoro::Task<void> showShiftReport(QQuickItem* host, bool zReport);

// The row of the current shift among the report's rows; `missing` when there are rows but none
// of that shift. With `openedAt`, a row of that number opened at another moment is another
// shift's: a back office started again numbers its shifts anew.
struct ShiftReportRow {
    std::optional<ShiftSalesSummary> summary;
    bool missing = false;
};
ShiftReportRow currentShiftRow(const QList<ShiftSalesSummary>& rows, std::optional<qint64> shiftId,
                               std::optional<QDateTime> openedAt = std::nullopt);

// The notice key of a failed Z-report send, by the failure's text.
QString zReportErrorKey(const QString& failure);

// The cash counted at the close against the cash expected, as a shown row: the label key
// ("Shortage", "Surplus" or "Difference") and the amount; none while either is unknown.
struct CashDifferenceRow {
    QString key;
    QString value;
};
std::optional<CashDifferenceRow> cashDifferenceRow(const std::optional<double>& expected, const std::optional<double>& counted);

// The cash balance as a shown value: the amount, marked when it is the running figure of an open
// shift's lines.
QString cashBalanceValue(const ShownCashBalance& balance);

// The label of the payments no named figure holds: the methods the back office lists that are
// neither cash nor card, by name ("Other: Certificate, Transfer"); "Other methods" without any.
QString otherPaymentsLabel(const QList<PaymentMethod>& methods);

class ZReportController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool zReport READ zReport NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(bool summaryMissing READ summaryMissing NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(bool printing READ printing NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool sendBar READ sendBar NOTIFY changed)
    Q_PROPERTY(Question question READ question NOTIFY changed)
    Q_PROPERTY(int openTickets READ openTickets NOTIFY changed)
    // The figures as shown: texts by name, "cashMovement" and "cashCounted" (the end balance and
    // its difference once the shift is closed) lists of {label, value}.
    Q_PROPERTY(QVariantMap content READ content NOTIFY changed)
public:
    enum class View { Loading, Error, Empty, Content };
    Q_ENUM(View)
    enum class Question { None, OpenTickets, Confirm };
    Q_ENUM(Question)

    explicit ZReportController(QObject* parent = nullptr);
    ~ZReportController() override;

    // Reads its holders from `container` and starts the load.
    void bind(state::ProviderContainer& container, bool zReport);

    bool zReport() const { return _zReport; }
    View view() const;
    bool summaryMissing() const { return _summaryMissing; }
    bool hasSummary() const { return _summary.has_value(); }
    bool printing() const { return _printing; }
    bool sending() const { return _sending; }
    bool sendBar() const;
    Question question() const { return _question; }
    int openTickets() const { return _openTickets; }
    QVariantMap content() const;
    std::optional<QString> error() const { return _error; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void print();
    Q_INVOKABLE void send();
    // The answer to the shown question (the open-ticket notice takes any).
    Q_INVOKABLE void answer(bool yes);
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    // For tests.
    void loadEnded();
    void printEnded();
    void sendEnded();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> printReport();
    QCoro::Task<void> sendZ();
    QCoro::Task<bool> ask(Question question);

    state::ProviderContainer* _container = nullptr;
    bool _zReport = false;
    std::optional<ShiftSalesSummary> _summary;
    bool _summaryMissing = false;
    bool _loading = false;
    bool _printing = false;
    bool _sending = false;
    std::optional<QString> _error;
    Question _question = Question::None;
    int _openTickets = 0;
    QPointer<OneAnswer> _answer;
    std::vector<state::Subscription> _watches;
};

}  // namespace quenla
