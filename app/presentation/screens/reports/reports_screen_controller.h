#pragma once

// The reports screen: the shift banner, the sales, Z and X report cards, the card terminal's
// reports and the quick figures of the open shift. Opened over the window by
// `reportsScreenProvider` (`co_await showReports(host);`).

#include "data/models/auth_model.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/state_notifier.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace quenla {

class ReportsScreenController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shiftOpen READ shiftOpen NOTIFY changed)
    // A shift in the session, open or the one closed last: its X and Z reports can be opened.
    Q_PROPERTY(bool hasShift READ hasShift NOTIFY changed)
    Q_PROPERTY(QString shiftId READ shiftId NOTIFY changed)
    // "reports.startedAt" filled in; empty when the shift has no start time.
    Q_PROPERTY(QString startedAt READ startedAt NOTIFY changed)
    Q_PROPERTY(bool fiscal READ fiscal NOTIFY changed)
    Q_PROPERTY(QString zDescriptionKey READ zDescriptionKey NOTIFY changed)
    Q_PROPERTY(bool terminalConnected READ terminalConnected NOTIFY changed)
    // Quick figures: the shift's length ("-" without a start), red once it passes a day.
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool durationLong READ durationLong NOTIFY changed)
    Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY changed)
    Q_PROPERTY(bool zReportFiled READ zReportFiled NOTIFY changed)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    // The total-report question is shown.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
public:
    explicit ReportsScreenController(QObject* parent = nullptr);
    ~ReportsScreenController() override;

    // Watches the session and the terminal; `host` is an item of the window dialogs open over.
    void bind(state::ProviderContainer& container, QQuickItem* host);

    bool shiftOpen() const;
    bool hasShift() const { return shift().has_value(); }
    QString shiftId() const;
    QString startedAt() const;
    bool fiscal() const;
    QString zDescriptionKey() const;
    bool terminalConnected() const;
    QString durationText() const;
    bool durationLong() const;
    QString startTimeText() const;
    bool zReportFiled() const;
    QString statusKey() const;
    bool confirmOpen() const { return _confirmOpen; }

    Q_INVOKABLE void close();
    Q_INVOKABLE void openSalesReport();
    Q_INVOKABLE void openZReport();
    Q_INVOKABLE void openXReport();
    Q_INVOKABLE void terminalXReport();
    Q_INVOKABLE void terminalTotalReport();
    // The answer to the total-report question; a dismissed question answers false.
    Q_INVOKABLE void answerTotalReport(bool confirmed);

signals:
    void changed();
    // The terminal's report has ended (for tests).
    void terminalReportEnded();

private:
    QCoro::Task<void> runTerminalX();
    QCoro::Task<void> runTerminalTotal();
    // The session's shift, else the register's shift closed last.
    std::optional<Shift> shift() const;

    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    bool _confirmOpen = false;
    QPointer<OneAnswer> _answer;
    std::vector<state::Subscription> _watches;
};

// Shows the reports screen over the window of `host` until it is closed.
QCoro::Task<void> showReports(QQuickItem* host);

}  // namespace quenla
