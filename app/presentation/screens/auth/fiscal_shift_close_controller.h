#pragma once

#include "data/models/staff_shift.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

class StaffShiftRemoteDataSource;

// One fiscal shift left open after a force close: the end amount is typed and the shift is
// closed with a Z report, or skipped. Ends once, with true only for a closed shift.
class FiscalShiftCloseController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the lock screen")
    Q_PROPERTY(int position READ position CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(QString cashRegisterName READ cashRegisterName CONSTANT)
    Q_PROPERTY(QString openedAt READ openedAt CONSTANT)
    Q_PROPERTY(QString startAmount READ startAmount CONSTANT)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
public:
    FiscalShiftCloseController(FiscalShiftInfo shift, QString institutionToken, int position, int total,
                               StaffShiftRemoteDataSource& dataSource, QObject* parent = nullptr);
    ~FiscalShiftCloseController() override;

    int position() const { return _position; }
    int total() const { return _total; }
    QString cashRegisterName() const { return _shift.cashRegisterName; }
    // "<open date> <open time>"
    QString openedAt() const;
    // The start amount with two decimals.
    QString startAmount() const;
    QString amountText() const { return _amountText; }
    // Kept through the money input filters.
    void setAmountText(const QString& text);
    bool closing() const { return _closing; }
    bool isFinished() const { return _finished; }

    // Reads the amount and closes the shift; nothing while a close runs.
    Q_INVOKABLE void submit();
    // Ends with false; nothing while a close runs.
    Q_INVOKABLE void skip();

signals:
    void changed();
    void finished(bool closed);
    // A close attempt has ended, either way; for tests.
    void attemptEnded();

private:
    QCoro::Task<void> close(double amount);
    void finish(bool closed);

    FiscalShiftInfo _shift;
    QString _token;
    int _position;
    int _total;
    StaffShiftRemoteDataSource& _dataSource;
    QString _amountText;
    bool _closing = false;
    bool _finished = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
