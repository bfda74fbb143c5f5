#pragma once

#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

namespace state {
class Subscription;
}

// Holds the place of the home screen: the tab names, the current tab, the shift, lock and
// close-shift. Goes to the lock screen when the till locks itself or the staff member loses
// access.
class HomePlaceholderController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    // The message keys of the tabs, by index.
    Q_PROPERTY(QStringList tabKeys READ tabKeys CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString cashRegisterName READ cashRegisterName NOTIFY changed)
    Q_PROPERTY(bool shiftOpen READ shiftOpen NOTIFY changed)
    // The open shift's id as text; empty without one.
    Q_PROPERTY(QString shiftId READ shiftId NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
public:
    explicit HomePlaceholderController(QObject* parent = nullptr);
    HomePlaceholderController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~HomePlaceholderController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    static QStringList tabKeys();
    int currentTab() const;
    QString userName() const;
    QString cashRegisterName() const;
    bool shiftOpen() const;
    QString shiftId() const;
    bool closing() const { return _closing; }

    // Starts listening for lock requests and access loss.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void lock();
    Q_INVOKABLE void closeShift();
    // The staff shifts of the register, with closing a colleague's shift.
    Q_INVOKABLE void staffShifts();
    // The reports screen.
    Q_INVOKABLE void reports();
    // The terminal settings sheet.
    Q_INVOKABLE void terminals();
    // The printers dialog, until the home screen has its quick actions.
    Q_INVOKABLE void printers();

signals:
    void hostChanged();
    void changed();
    void closeShiftEnded();
    // The problem list was opened after a shift was opened; for tests.
    void fiscalProblemsOffered();

private:
    QCoro::Task<void> runCloseShift();
    // After a shift was opened: the pending fiscal shifts are checked, and 2 s later any fiscal
    // problem is shown.
    QCoro::Task<void> checkAfterShiftOpened();
    void shiftOpenedFlagChanged();
    void goToLock();
    bool shown() const;

    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    bool _closing = false;
    bool _started = false;
    std::unique_ptr<state::Subscription> _sessionSubscription;
    std::unique_ptr<state::Subscription> _tabSubscription;
    std::unique_ptr<state::Subscription> _lockSubscription;
    std::unique_ptr<state::Subscription> _shiftOpenedSubscription;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
