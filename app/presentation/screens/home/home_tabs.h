#pragma once

#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

struct Shift;
enum class TicketType;

// What the dashboard and the more tab share: the shift card, the offline-preparation action and
// the ways into the till's dialogs and pages, each opened over `host`. The views watch `changed`.
class HomeTabModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // The shift card.
    Q_PROPERTY(bool shiftOpen READ shiftOpen NOTIFY changed)
    Q_PROPERTY(bool hasShift READ hasShift NOTIFY changed)
    Q_PROPERTY(QString shiftId READ shiftId NOTIFY changed)
    // The opening moment, "" without a start time, "-" when it is unreadable.
    Q_PROPERTY(QString startedAt READ startedAt NOTIFY changed)
    // How long the open shift has lasted; "" without a readable start.
    Q_PROPERTY(QString duration READ duration NOTIFY changed)
    Q_PROPERTY(bool overDay READ overDay NOTIFY changed)
    Q_PROPERTY(QString cashRegisterName READ cashRegisterName NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
    // The offline preparation.
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(bool prepared READ prepared NOTIFY changed)
public:
    HomeTabModel(state::ProviderContainer& container, QObject* parent);
    ~HomeTabModel() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    bool shiftOpen() const;
    bool hasShift() const;
    QString shiftId() const;
    QString startedAt() const;
    QString duration() const;
    bool overDay() const;
    QString cashRegisterName() const;
    bool closing() const { return _closing; }
    bool preparing() const;
    double progress() const;
    int percent() const { return percentOf(progress()); }
    bool prepared() const;

    // `progress` (0 to 1) times 100, cut toward zero.
    static int percentOf(double progress);
    // The shift lasted 24 hours or more at `now`; never for a shift without a readable start.
    static bool overDayAt(const std::optional<Shift>& shift, const QDateTime& now);

    Q_INVOKABLE void openShift();
    Q_INVOKABLE void closeShift();
    Q_INVOKABLE void reports();
    Q_INVOKABLE void staffShifts();
    Q_INVOKABLE void cashOperations();
    Q_INVOKABLE void printers();
    Q_INVOKABLE void terminals();
    Q_INVOKABLE void settings();
    Q_INVOKABLE void language();
    Q_INVOKABLE void help();
    Q_INVOKABLE void bookings();
    Q_INVOKABLE void prepareOffline();
    Q_INVOKABLE void selectTab(int index);

signals:
    void hostChanged();
    void changed();
    void closeShiftEnded();

protected:
    // Redraws on every change of `notifier`; a holder the container cannot make is left out.
    template <class Read>
    void watch(Read read);
    std::optional<Shift> shift() const;

    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

private:
    QCoro::Task<void> runCloseShift();

    bool _closing = false;
    std::vector<state::Subscription> _watches;
};

// The dashboard, tab 0: the greeting, the shift, the statistics, the quick actions and the
// sync card.
class DashboardController : public HomeTabModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString greetingKey READ greetingKey NOTIFY changed)
    Q_PROPERTY(QString firstName READ firstName NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
public:
    explicit DashboardController(QObject* parent = nullptr);
    DashboardController(state::ProviderContainer& container, QObject* parent = nullptr);

    QString greetingKey() const { return greetingKeyAt(now().time()); }
    QString firstName() const;
    QString dateText() const;
    QString timeText() const;
    bool online() const;
    bool syncing() const;
    int pendingCount() const;
    bool refreshing() const { return _refreshing; }

    // Morning before 12, afternoon from 12 to 16, evening from 17.
    static QString greetingKeyAt(const QTime& time);
    // Four columns wider than 500, else three.
    Q_INVOKABLE static int columnsFor(qreal width) { return width > 500 ? 4 : 3; }

    Q_INVOKABLE void newTicket();
    Q_INVOKABLE void newBooking();
    // Pull to refresh: the session, then the pending count; `refreshing` until both ended.
    Q_INVOKABLE void refresh();

signals:
    void newTicketEnded();
    void refreshEnded();

private:
    QDateTime now() const;
    QCoro::Task<void> createTicket();
    QCoro::Task<void> runRefresh();
    QCoro::Task<bool> submitBooking(QVariantMap values);

    bool _refreshing = false;
};

// The more tab, tab 7: the shift card, the entries by section, the version and logout.
class MoreTabController : public HomeTabModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int deliveryCount READ deliveryCount NOTIFY changed)
    Q_PROPERTY(int siteCount READ siteCount NOTIFY changed)
    Q_PROPERTY(bool printerConnected READ printerConnected NOTIFY changed)
    // The connected printer's name, else "" (the view says "printer.connected").
    Q_PROPERTY(QString printerName READ printerName NOTIFY changed)
    Q_PROPERTY(bool terminalConnected READ terminalConnected NOTIFY changed)
    Q_PROPERTY(QString terminalName READ terminalName NOTIFY changed)
    // The test print's progress text while it runs, else "".
    Q_PROPERTY(QString testPrintText READ testPrintText NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit MoreTabController(QObject* parent = nullptr);
    MoreTabController(state::ProviderContainer& container, QObject* parent = nullptr);

    int deliveryCount() const;
    int siteCount() const;
    bool printerConnected() const;
    QString printerName() const;
    bool terminalConnected() const;
    QString terminalName() const;
    QString testPrintText() const { return _testPrintText; }
    static QString version();

    // "printer.printingTestPage" for fewer than two printers, else "printer.printingToMany".
    static QString testPrintTextFor(qsizetype printers);

    Q_INVOKABLE void testPrint();
    // The PIN confirmation, then the question; logout only after both.
    Q_INVOKABLE void logout();

signals:
    void testPrintEnded();
    void logoutEnded();

private:
    QCoro::Task<void> runTestPrint();
    QCoro::Task<void> runLogout();

    QString _testPrintText;
    bool _loggingOut = false;
};

}  // namespace quenla
