#pragma once

// Closing the till's cash-register shift. The dashboard, the lock screen (when a staff member
// leaves the till's own register) and the open-shift dialog show it with
//
//     std::optional<bool> answer = co_await showCloseShift(host, navigateAfterClose);
//
// true: the shift was closed (with `navigateAfterClose` the till has then logged out or moved
// to the register choice); false: cancelled, no right, or sent to the reports for the Z report;
// nothing: the dialog went away without an answer. State holders come from appContainer().

#include "core/utils/clock.h"
#include "data/models/session_context.h"
#include "domain/fiscal/fiscal_readiness.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

#include <memory>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

QCoro::Task<std::optional<bool>> showCloseShift(QQuickItem* host, bool navigateAfterClose = true);

// The notice of a failed close, chosen from the shift holder's error text.
ShiftNotice closeShiftErrorNotice(const std::optional<QString>& error);

// What a close prints afterwards, with the shift and register captured before the close.
struct ReportPrintRequest {
    bool zReport = true;
    bool salesReport = false;
    qint64 cashRegisterId = 0;
    qint64 shiftId = 0;
    std::optional<QString> shiftStartTime;
};

// Prints the chosen reports; true when everything chosen was printed. Never throws.
QCoro::Task<bool> printSelectedReports(state::ProviderContainer& container, ReportPrintRequest request);

class CloseShiftController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(bool fiscal READ fiscal NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
    Q_PROPERTY(bool hasShift READ hasShift NOTIFY changed)
    Q_PROPERTY(QString shiftId READ shiftId NOTIFY changed)
    Q_PROPERTY(QString openedAt READ openedAt NOTIFY changed)
    Q_PROPERTY(bool zReportFiled READ zReportFiled NOTIFY changed)
    Q_PROPERTY(bool ticketsLoading READ ticketsLoading NOTIFY changed)
    Q_PROPERTY(int openTickets READ openTickets NOTIFY changed)
    // One map per open ticket: id, number.
    Q_PROPERTY(QVariantList openTicketList READ openTicketList NOTIFY changed)
    // The characters of the longest of their numbers, which sizes the place each takes.
    Q_PROPERTY(int longestTicketNumber READ longestTicketNumber NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(bool canSyncNow READ canSyncNow NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(bool cashierKeyForAll READ cashierKeyForAll NOTIFY changed)
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString staffName READ staffName NOTIFY changed)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(QString endSum READ endSum WRITE setEndSum NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(QString endSumError READ endSumError NOTIFY changed)
    Q_PROPERTY(bool logoutAfterClose READ logoutAfterClose WRITE setLogoutAfterClose NOTIFY changed)
    Q_PROPERTY(bool printZReport READ printZReport WRITE setPrintZReport NOTIFY changed)
    Q_PROPERTY(bool printSalesReport READ printSalesReport WRITE setPrintSalesReport NOTIFY changed)
    Q_PROPERTY(bool zQuestionOpen READ zQuestionOpen NOTIFY changed)
    // While the close waits for the printer to come back: what it waits for and how long at most.
    Q_PROPERTY(QString printerWait READ printerWait NOTIFY changed)
public:
    explicit CloseShiftController(QObject* parent = nullptr);
    ~CloseShiftController() override;

    // Reads its holders from `container` and runs the start-up refresh.
    void bind(state::ProviderContainer& container, QQuickItem* host, bool navigateAfterClose);

    bool allowed() const;
    bool fiscal() const;
    bool refreshing() const { return _refreshing; }
    bool closing() const { return _closing; }
    QString printerWait() const;
    // How long a close with reports to print waits for the printers of the last run to reconnect.
    static constexpr int kPrinterWaitMs = 20000;
    bool hasShift() const { return currentShift().has_value(); }
    QString shiftId() const;
    QString openedAt() const;
    bool zReportFiled() const;
    bool ticketsLoading() const;
    int openTickets() const;
    QVariantList openTicketList() const;
    int longestTicketNumber() const;
    int pendingCount() const;
    bool canSyncNow() const;
    bool syncing() const;
    bool cashierKeyForAll() const;
    bool blocked() const;
    QString staffName() const { return staffFullName(session()); }
    QString currencySymbol() const;
    QString endSum() const { return _endSum; }
    void setEndSum(const QString& text);
    QString comment() const { return _comment; }
    void setComment(const QString& text);
    QString endSumError() const { return _endSumError; }
    bool logoutAfterClose() const { return _logoutAfterClose; }
    void setLogoutAfterClose(bool on);
    bool printZReport() const { return _printZReport; }
    void setPrintZReport(bool on);
    bool printSalesReport() const { return _printSalesReport; }
    void setPrintSalesReport(bool on);
    bool zQuestionOpen() const { return _zQuestionOpen; }

    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void sendPendingNow();
    // Closes the dialog and opens that open ticket in the ticket panel on the Products tab.
    Q_INVOKABLE void openTicket(const QString& id);
    // The answer to "send the Z report first": true goes to the reports.
    Q_INVOKABLE void answerZReport(bool goToReports);

signals:
    void changed();
    void zReportAnswered(bool goToReports);
    // A close attempt has ended, either way; for tests.
    void attemptEnded();

private:
    std::optional<SessionContext> session() const;
    std::optional<Shift> currentShift() const;
    QCoro::Task<void> refreshAll();
    QCoro::Task<void> sendPending();
    QCoro::Task<void> close();
    void setClosing(bool on);
    void setPrinterWait(bool on);
    void stop(const QString& errorText);
    QPointer<OneAnswer> _answer;

    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    bool _navigateAfterClose = true;
    std::vector<state::Subscription> _watches;
    QString _endSum;
    QString _comment;
    QString _endSumError;
    bool _refreshing = true;
    bool _closing = false;
    bool _logoutAfterClose = false;
    bool _printZReport = true;
    bool _printSalesReport = false;
    bool _zQuestionOpen = false;
    std::unique_ptr<AppTimer> _printerTick;
    QDateTime _printerWaitEnds;
};

}  // namespace quenla
