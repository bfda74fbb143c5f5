#pragma once

#include "data/models/auth_model.h"
#include "data/models/staff_shift.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>

namespace quenla {

class AppTimer;

// What the lock screen does after a failed PIN login: the notice and whether the dots turn red
// and shake before the PIN is emptied (else it is emptied at once).
struct LoginFailureOutcome {
    QString key;
    QHash<QString, QString> params;
    bool shake = false;
    bool operator==(const LoginFailureOutcome&) const = default;
};

// How the register selector labels one register.
struct RegisterLabels {
    bool own = false;
    bool open = false;
    bool inUse = false;
    bool operator==(const RegisterLabels&) const = default;
};

// The paths "/lock" and "/cash-register-selection": the register choice, the PIN entry and the
// login into a working session, the logout and the force close of all staff shifts.
class LockScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Any item of the screen; dialogs are shown over its window.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(int pinLength READ pinLength NOTIFY pinChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY pinChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY busyChanged)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY busyChanged)
    Q_PROPERTY(bool isForceLoggingOut READ isForceLoggingOut NOTIFY busyChanged)
    Q_PROPERTY(bool isLoadingRegisters READ isLoadingRegisters NOTIFY registersChanged)
    Q_PROPERTY(QString registerLoadError READ registerLoadError NOTIFY registersChanged)
    Q_PROPERTY(bool registerFromDevice READ registerFromDevice NOTIFY registersChanged)
    // One map per register: id, name, isFiscal, own, open, inUse.
    Q_PROPERTY(QVariantList registers READ registers NOTIFY registersChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY registersChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY registersChanged)
    // A register other than the till's own is selected: the coming login is a switch.
    Q_PROPERTY(bool switchPending READ switchPending NOTIFY registersChanged)
    Q_PROPERTY(QString institutionName READ institutionName NOTIFY institutionNameChanged)
    // The message key of why the till came here (an access loss), kept until a PIN is entered;
    // empty without one.
    Q_PROPERTY(QString reasonKey READ reasonKey NOTIFY accessLossChanged)
public:
    static constexpr int kPinLength = 4;
    static constexpr int kErrorClearMs = 600;

    explicit LockScreenController(QObject* parent = nullptr);
    LockScreenController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~LockScreenController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    int pinLength() const { return static_cast<int>(_pin.size()); }
    QString pin() const { return _pin; }
    bool hasError() const { return _hasError; }
    bool isLoading() const { return _isLoading; }
    bool isLoggingOut() const { return _isLoggingOut; }
    bool isForceLoggingOut() const { return _isForceLoggingOut; }
    bool isLoadingRegisters() const { return _isLoadingRegisters; }
    QString registerLoadError() const { return _registerLoadError.value_or(QString()); }
    bool hasRegisterLoadError() const { return _registerLoadError.has_value(); }
    bool registerFromDevice() const { return _registerFromDevice; }
    QVariantList registers() const;
    const QList<CashRegister>& cashRegisters() const { return _cashRegisters; }
    const std::optional<CashRegister>& selectedCashRegister() const { return _selectedCashRegister; }
    std::optional<qint64> deviceCashRegisterId() const { return _deviceCashRegisterId; }
    int selectedIndex() const;
    QString selectedName() const { return _selectedCashRegister ? _selectedCashRegister->name : QString(); }
    bool switchPending() const;
    QString institutionName() const { return _institutionName; }
    QString reasonKey() const { return _reasonKey; }

    // The notice and PIN handling of a failed login, by the kind of error.
    static LoginFailureOutcome loginFailure(std::exception_ptr error);
    static RegisterLabels labelsOf(const CashRegister& cashRegister, std::optional<qint64> deviceCashRegisterId);
    // The stored register when the list has it, else the first one not in use, else the first.
    static std::optional<CashRegister> preselected(const QList<CashRegister>& list, std::optional<qint64> storedId);
    // Open staff shifts on the register, as the switch rule counts them: true when at most one.
    static bool closeNeeded(const QList<StaffShift>& staffShifts, qint64 cashRegisterId);

    // Loads the registers and schedules the access-loss notice; the view calls it once shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void onNumberTap(const QString& digit);
    Q_INVOKABLE void onBackspace();
    Q_INVOKABLE void onClear();
    Q_INVOKABLE void reloadRegisters();
    // The screen came back into sight or its list opens: the list read again, the shown one kept
    // meanwhile and the chosen register kept while the list still has it.
    Q_INVOKABLE void refreshRegisters();
    Q_INVOKABLE void chooseRegister(int index);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void forceLogoutAll();

    QCoro::Task<void> loadCashRegisters();
    QCoro::Task<void> rereadCashRegisters();
    QCoro::Task<void> onCashRegisterChanged(std::optional<CashRegister> chosen);
    QCoro::Task<bool> shouldShowCloseShiftDialog(qint64 cashRegisterId);
    QCoro::Task<void> handleLogout();
    // The shift a logout leaves open on this till's register: the session's, else the one the
    // register list shows open there.
    std::optional<ShiftLeftOpen> ownShiftLeftOpen() const;
    QCoro::Task<void> handleForceLogoutAll();
    // Takes the held access-loss reason, shows its notice and keeps it said until a PIN is entered.
    void showAccessLossNotice();
    // The register stored on the till, or none.
    std::optional<CashRegister> cashRegisterFromStorage() const;

signals:
    void hostChanged();
    void pinChanged();
    void busyChanged();
    void registersChanged();
    void institutionNameChanged();
    void accessLossChanged();
    // A refused PIN: the dots shake.
    void shakeRequested();
    // A PIN login has ended, either way; for tests.
    void loginEnded();
    void registersLoaded();
    void switchEnded();
    void logoutEnded();
    void forceLogoutEnded();

private:
    QCoro::Task<void> authenticatePin();
    QCoro::Task<void> showFiscalShiftClosureDialogs(QList<FiscalShiftInfo> shifts, QString institutionToken);
    QCoro::Task<bool> showCloseFiscalShiftDialog(int position, FiscalShiftInfo shift, QString institutionToken, int total);
    void clearPin();
    void showErrorAndClear();
    void setLoading(bool loading);
    bool shown() const;
    void refreshInstitutionName();
    std::optional<QString> institutionToken() const;

    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    QString _pin;
    bool _hasError = false;
    bool _isLoading = false;
    QList<CashRegister> _cashRegisters;
    std::optional<CashRegister> _selectedCashRegister;
    std::optional<qint64> _deviceCashRegisterId;
    bool _isLoadingRegisters = true;
    bool _rereadingRegisters = false;
    std::optional<QString> _registerLoadError;
    bool _registerFromDevice = false;
    bool _isLoggingOut = false;
    bool _isForceLoggingOut = false;
    bool _started = false;
    QString _institutionName;
    QString _reasonKey;
    std::unique_ptr<AppTimer> _errorTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
