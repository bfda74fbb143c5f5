#pragma once

// The new-booking form and the edit form of a booking: one controller behind both sheets
// (`edit` tells them apart). It keeps the values, offers the tables of the chosen floor and room
// marked against the day's bookings, checks the values and hands them to the opener's
// `onSubmit`; the sheet closes itself only when that answers true.

#include "data/models/booking_model.h"
#include "presentation/widgets/common/phone_input_widget.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTime>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class BookingNotifier;
class TableNotifier;

using BookingSubmit = std::function<QCoro::Task<bool>(QVariantMap)>;

class BookingFormController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool edit READ edit NOTIFY formChanged)
    // New form: the chosen day; edit form: the guest's name as stored.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY formChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    // "bookings.nameRequired" translated after a refused submit, else empty.
    Q_PROPERTY(QString nameError READ nameError NOTIFY formChanged)
    Q_PROPERTY(PhoneInputWidgetState* phoneField READ phoneField WRITE setPhoneField NOTIFY formChanged)
    Q_PROPERTY(QString note READ note NOTIFY formChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY formChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY formChanged)
    // The date picker's days, "yyyy-MM-dd".
    Q_PROPERTY(QString pickerDay READ pickerDay NOTIFY formChanged)
    Q_PROPERTY(QString firstDay READ firstDay NOTIFY formChanged)
    Q_PROPERTY(QString lastDay READ lastDay NOTIFY formChanged)
    Q_PROPERTY(int hour READ hour NOTIFY formChanged)
    Q_PROPERTY(int minute READ minute NOTIFY formChanged)
    Q_PROPERTY(int guests READ guests NOTIFY formChanged)
    Q_PROPERTY(bool canFewer READ canFewer NOTIFY formChanged)
    Q_PROPERTY(bool canMore READ canMore NOTIFY formChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY formChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY tablesChanged)
    // Maps: name.
    Q_PROPERTY(QVariantList floors READ floors NOTIFY tablesChanged)
    Q_PROPERTY(int floorIndex READ floorIndex NOTIFY tablesChanged)
    // Maps: name, count (its bookable tables).
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY tablesChanged)
    Q_PROPERTY(int roomIndex READ roomIndex NOTIFY tablesChanged)
    Q_PROPERTY(bool tablesLoading READ tablesLoading NOTIFY tablesChanged)
    // Maps: id, label, look ("busy", "selected", "occupied" or "free").
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tablesChanged)
    Q_PROPERTY(QString tableId READ tableId NOTIFY tablesChanged)
    // "bookings.errorLoading" translated when the bookings of the form's day could not be read;
    // the tiles then show no booking. Else empty.
    Q_PROPERTY(QString bookingsError READ bookingsError NOTIFY tablesChanged)
public:
    explicit BookingFormController(QObject* parent = nullptr);
    BookingFormController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~BookingFormController() override;

    // The new form from `start`, or the edit form of `booking`; the conflict dialog opens over
    // `host`. The plan and the day's bookings load in the next turn of the event loop.
    void setupNew(QQuickItem* host, QDateTime start, BookingSubmit onSubmit);
    void setupEdit(QQuickItem* host, BookingModel booking, BookingSubmit onSubmit);

    bool edit() const { return _edit; }
    QString subtitle() const;
    QString name() const { return _name; }
    void setName(const QString& name);
    QString nameError() const;
    PhoneInputWidgetState* phoneField() const { return _phoneField.data(); }
    // The edit form fills a field with the stored phone, once.
    void setPhoneField(PhoneInputWidgetState* field);
    QString note() const { return _note; }
    QString dateText() const;
    QString timeText() const;
    QString pickerDay() const;
    QString firstDay() const;
    QString lastDay() const;
    int hour() const { return _time.hour(); }
    int minute() const { return _time.minute(); }
    int guests() const { return _guests; }
    bool canFewer() const;
    bool canMore() const;
    bool submitting() const { return _submitting; }
    bool hasPlan() const;
    QVariantList floors() const;
    int floorIndex() const;
    QVariantList rooms() const;
    int roomIndex() const;
    bool tablesLoading() const;
    QVariantList tiles() const { return _tiles; }
    QString tableId() const { return _tableId; }
    QString bookingsError() const;
    const QDateTime& day() const { return _day; }
    QTime time() const { return _time; }

    Q_INVOKABLE void fewer();
    Q_INVOKABLE void more();
    Q_INVOKABLE void chooseFloor(int index);
    Q_INVOKABLE void chooseRoom(int index);
    // A busy table shows its booking; the edit form clears its chosen table on a second tap.
    Q_INVOKABLE void tapTile(const QString& id);
    // A day of the picker ("yyyy-MM-dd"): its midnight, no table, and its bookings loaded.
    Q_INVOKABLE void pickDay(const QString& key);
    Q_INVOKABLE void pickTime(int hour, int minute);
    Q_INVOKABLE void submit();

    // The steps themselves, for the tests.
    QCoro::Task<void> open();
    QCoro::Task<void> submitForm();
    // What `onSubmit` gets; the new form adds "bookingId", its booking's id for every try.
    QVariantMap formValues() const;

signals:
    void formChanged();
    void tablesChanged();
    // The booking a tile tap or a save ran into (tests).
    void conflictFound(QString bookingId);

private:
    void markTiles();
    void clearTable();
    void loadDay();
    std::optional<BookingModel> conflictOf(const QString& tableId) const;
    // The bookings the tables are checked against: those of the form's day and the days either
    // side, once the holder has them; none before.
    QList<BookingModel> dayBookings() const;

    TableNotifier* _tables = nullptr;
    BookingNotifier* _bookings = nullptr;
    state::Subscription _tablesWatch;
    state::Subscription _bookingsWatch;
    QPointer<QQuickItem> _host;
    BookingSubmit _onSubmit;
    bool _edit = false;
    bool _started = false;
    // The new booking's id: a retry after a lost answer names the same booking.
    QString _newId;
    // Every id this form has sent a booking under.
    QStringList _triedIds;
    // The fields last tried under _newId: a try after a lost answer keeps the id, so the back
    // office answers with the booking it made; a booking changed since gets a new id.
    std::optional<QVariantMap> _triedFields;
    BookingModel _booking;
    QString _name;
    bool _nameMissing = false;
    QPointer<PhoneInputWidgetState> _phoneField;
    std::optional<Country> _storedCountry;
    QString _storedNational;
    QString _note;
    QDateTime _day;
    QTime _time;
    int _guests = 2;
    std::optional<qint64> _floorId;
    std::optional<qint64> _roomId;
    QString _tableId;
    bool _submitting = false;
    QVariantList _tiles;
    QHash<QString, BookingModel> _conflicts;
    QHash<QString, QString> _labels;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class BookingNotifier;

// The notice of a new booking's submit: made (`madeKey`; a booking found made at an earlier try of
// the form, whose values may differ, says so), "may have been made" when that could not be told,
// else failed.
void tellBookingCreated(const BookingNotifier* bookings, const QVariantMap& values, bool made, const QString& madeKey);

// Shows the new-booking form or the edit form over `host`'s window; ends when it has closed.
QCoro::Task<void> showBookingForm(QQuickItem* host, QDateTime start, BookingSubmit onSubmit);
QCoro::Task<void> showBookingEdit(QQuickItem* host, BookingModel booking, BookingSubmit onSubmit);

}  // namespace quenla
