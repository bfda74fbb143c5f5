#pragma once

// The open staff shifts of the institution, with the close of a colleague's shift. The more
// tab and the dashboard show it with `co_await showStaffShifts(host);`.

#include "data/models/staff_shift.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickItem;

namespace quenla {

QCoro::Task<void> showStaffShifts(QQuickItem* host);

// The wide layout (a table) on screens wider than 600 logical pixels; cards otherwise.
inline bool staffShiftsWide(double screenWidth) { return screenWidth > 600; }

// The badge letter: the name's first character in upper case, "?" for an empty name.
QString staffBadge(const QString& fullName);

class StaffShiftsController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // One map per shift: id, name, badge, own, date, time, workTime.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString confirmName READ confirmName NOTIFY changed)
public:
    explicit StaffShiftsController(QObject* parent = nullptr);
    ~StaffShiftsController() override;

    // Reads its holders from `container` and schedules a fresh load.
    void bind(state::ProviderContainer& container);

    bool isLoading() const;
    bool hasError() const;
    QVariantList rows() const;
    bool confirmOpen() const { return _confirmOpen; }
    QString confirmName() const { return _confirmName; }

    Q_INVOKABLE void load();
    // Asks to close the shift of that id (a tap on its close control).
    Q_INVOKABLE void requestClose(qint64 staffShiftId);
    // True closes the shift; false or tapping away leaves it.
    Q_INVOKABLE void answerConfirm(bool confirmed);
    Q_INVOKABLE void close() { finish(false); }

signals:
    void changed();
    void confirmAnswered(bool confirmed);
    // A close request has ended, either way; for tests.
    void closeEnded();

private:
    QCoro::Task<void> closeShift(StaffShift shift);
    QPointer<OneAnswer> _answer;
    std::optional<qint64> ownId() const;

    state::ProviderContainer* _container = nullptr;
    std::vector<state::Subscription> _watches;
    QVariantList _rows;
    bool _confirmOpen = false;
    QString _confirmName;
    void rebuildRows();
};

}  // namespace quenla
