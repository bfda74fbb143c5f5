/*
 * Runs the form that makes a table booking and the one that edits an existing booking, both on one
 * controller told apart by _edit. A setup call fills the fields and queues a single opening step,
 * which asks the table holder for the floor plan and the booking holder for the day's bookings.
 * Changes in either holder, and each choice of floor, room, table, day or time, rebuild the table
 * tiles through markTiles, which checks them against the loaded bookings. Submitting validates the
 * fields, hands a map of values to the caller's callback and asks to close only when that answers
 * true. The free functions at the end show the sheets and wrap them as openers for other code.
 */
#include "presentation/screens/bookings/booking_form.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/bookings/booking_rules.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/widgets/bookings/booking_conflict_dialog.h"
#include "presentation/widgets/common/phone_split.h"
#include "presentation/widgets/common/toast_notification.h"

#include <i18n/date_skeleton.h>

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace quenla {

namespace {
const Logger kBookingFormLog(QStringLiteral("BookingForm"));

QDate today() { return appClock().now().toLocalTime().date(); }

// The key format shared with pickDay, which parses the same pattern; the two must change together.
QString dayKey(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// Returns a pointer into the given list, so it holds only while that list is alive and unchanged.
// Null when no id is set or when no floor has it, for example after a reloaded plan dropped the
// floor.
const FloorHierarchy* floorWithId(const QList<FloorHierarchy>& floors, std::optional<qint64> id) {
    if (!id) return nullptr;
    const auto found = std::find_if(floors.begin(), floors.end(), [&](const FloorHierarchy& f) { return f.id == *id; });
    return found == floors.end() ? nullptr : &*found;
}
}  // namespace

BookingFormController::BookingFormController(QObject* parent) : BookingFormController(appContainer(), parent) {}

// Either holder may be null after readOrNone, which is why the other methods test them before use.
// The listeners only rebuild the tiles; the loads themselves start in open().
BookingFormController::BookingFormController(state::ProviderContainer& container, QObject* parent)
    : ChoiceSheetController(parent), _day(appClock().now().toLocalTime()) {
    const QTime now = _day.time();
    // Seconds are dropped so the form starts on a whole minute: 18:42:37 becomes 18:42.
    _time = QTime(now.hour(), now.minute());
    _tables = readOrNone(container, tableNotifierProvider, kBookingFormLog);
    _bookings = readOrNone(container, bookingProvider, kBookingFormLog);
    if (_tables) _tablesWatch = _tables->listen([this](const TableState&, const TableState&) { markTiles(); });
    if (_bookings) _bookingsWatch = _bookings->listen([this](const BookingState&, const BookingState&) { markTiles(); });
}

// Both listeners capture this, so they are dropped before the members they touch go away. A submit
// still waiting notices the end through its weak pointer to _alive.
BookingFormController::~BookingFormController() {
    *_alive = false;
    _tablesWatch = {};
    _bookingsWatch = {};
}

// May run again on the same controller: the fields are refreshed, but the booking id and the
// opening step are kept from the first run.
void BookingFormController::setupNew(QQuickItem* host, QDateTime start, BookingSubmit onSubmit) {
    _host = host;
    _onSubmit = std::move(onSubmit);
    _edit = false;
    // The id is made once and kept across repeated setups, so a retry of the same booking can go
    // out under the same id.
    if (_newId.isEmpty()) _newId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _day = start.isValid() ? start : appClock().now().toLocalTime();
    emit formChanged();
    markTiles();
    if (_started) return;
    _started = true;
    // Runs from the event loop, after the setup has returned. With this as context object the call
    // is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { startDetached(open(), QStringLiteral("Booking form: opening")); });
}

// Takes its own copy of the booking; the stored id and date are needed later for the conflict
// checks and for dateChanged.
void BookingFormController::setupEdit(QQuickItem* host, BookingModel booking, BookingSubmit onSubmit) {
    _host = host;
    _onSubmit = std::move(onSubmit);
    _edit = true;
    _booking = std::move(booking);
    _name = _booking.customerName;
    // The split number is stored as well as shown, because the phone field may be attached before
    // or after this setup; setPhoneField fills it in the second case.
    const PhoneSplit split = splitBookingPhone(normaliseBookingPhone(_booking.customerPhone));
    _storedCountry = split.country;
    _storedNational = split.national;
    _note = _booking.note.value_or(QString());
    _day = _booking.bookingDate;
    _time = bookingTimeForForm(_booking.bookingTime, appClock().now().toLocalTime().time());
    // Clamped before the narrowing to int: a stored 3,000,000,000 becomes 1,000,000 instead of
    // overflowing. The form's own guest limits are not applied here, so an unusual stored count
    // stays as it is until the user steps it.
    _guests = int(std::clamp<qint64>(_booking.numberOfGuests, 0, 1'000'000));
    _tableId = _booking.tableId.value_or(QString());
    if (_phoneField) {
        _phoneField->setup(_storedCountry);
        _phoneField->setText(_storedNational);
    }
    emit formChanged();
    markTiles();
    if (_started) return;
    _started = true;
    QTimer::singleShot(0, this, [this] { startDetached(open(), QStringLiteral("Booking edit: opening")); });
}

// The sheet can close between the setup and this deferred call, hence the check first. Both loads
// run detached, and their results reach the form through the holders' listeners.
QCoro::Task<void> BookingFormController::open() {
    if (isClosed()) co_return;
    // The edit form leaves a plan that is there or on its way; the new form asks, and the holder
    // skips a fresh plan itself.
    if (_tables && (!_edit || (_tables->state().floorHierarchy.isEmpty() && !_tables->state().isLoading)))
        startDetached(_tables->loadTableHierarchy(), QStringLiteral("Booking form: floor plan"));
    loadDay();
    co_return;
}

void BookingFormController::loadDay() {
    if (_bookings) startDetached(_bookings->loadBookingsByDate(_day), QStringLiteral("Booking form: day load"));
}

QString BookingFormController::subtitle() const {
    if (_edit) return _booking.customerName;
    return i18n::formatSkeleton(_day.toLocalTime(), QStringLiteral("MMMMEEEEd"), translator().locale());
}

void BookingFormController::setName(const QString& name) {
    if (_name == name) return;
    _name = name;
    emit formChanged();
}

QString BookingFormController::nameError() const {
    return _nameMissing ? translate(QStringLiteral("bookings.nameRequired")) : QString();
}

// Only the edit form has a stored number to put in; for a new booking the field is left as it
// comes. Setting the same field again does nothing, so typed digits are not overwritten.
void BookingFormController::setPhoneField(PhoneInputWidgetState* field) {
    if (_phoneField == field) return;
    _phoneField = field;
    if (_phoneField && _edit) {
        _phoneField->setup(_storedCountry);
        _phoneField->setText(_storedNational);
    }
    emit formChanged();
}

QString BookingFormController::dateText() const {
    return i18n::formatSkeleton(_day.toLocalTime(), QStringLiteral("yMMMd"), translator().locale());
}

// The chosen time lives in _time alone; the time part of _day is ignored and only its local date
// is used.
QString BookingFormController::timeText() const {
    return i18n::formatSkeleton(QDateTime(_day.toLocalTime().date(), _time), QStringLiteral("Hm"), translator().locale());
}

QString BookingFormController::pickerDay() const { return dayKey(pickerStartDay(_day.toLocalTime().date(), today())); }
QString BookingFormController::firstDay() const { return dayKey(today()); }
QString BookingFormController::lastDay() const { return dayKey(today().addDays(kPickerDaysAhead)); }

// The limits stop the steps, not the value: a stored count above kMaxGuests cannot grow but can
// still be lowered one by one.
bool BookingFormController::canFewer() const { return _guests > kMinGuests; }
bool BookingFormController::canMore() const { return _guests < kMaxGuests; }

void BookingFormController::fewer() {
    guardEntry("BookingForm.fewer", [&] {
        if (!canFewer()) return;
        --_guests;
        emit formChanged();
    });
}

void BookingFormController::more() {
    guardEntry("BookingForm.more", [&] {
        if (!canMore()) return;
        ++_guests;
        emit formChanged();
    });
}

bool BookingFormController::hasPlan() const { return _tables && !_tables->state().floorHierarchy.isEmpty(); }

QVariantList BookingFormController::floors() const {
    QVariantList out;
    if (!_tables) return out;
    for (const FloorHierarchy& floor : _tables->state().floorHierarchy) out << QVariantMap{{QStringLiteral("name"), floor.floorName}};
    return out;
}

// The position is looked up from the id each time, so a reloaded plan in another order still marks
// the right floor. -1 means nothing chosen or the floor is gone.
int BookingFormController::floorIndex() const {
    if (!_tables || !_floorId) return -1;
    const QList<FloorHierarchy>& floors = _tables->state().floorHierarchy;
    for (qsizetype i = 0; i < floors.size(); ++i)
        if (floors[i].id == *_floorId) return int(i);
    return -1;
}

// The count comes from bookableTables, the same call that feeds the tiles, so the number beside a
// room matches the tiles shown once it is chosen. Empty until a floor is chosen.
QVariantList BookingFormController::rooms() const {
    QVariantList out;
    if (!_tables) return out;
    const QList<FloorHierarchy>& floors = _tables->state().floorHierarchy;
    if (const FloorHierarchy* floor = floorWithId(floors, _floorId))
        for (const RoomModel& room : floor->rooms)
            out << QVariantMap{{QStringLiteral("name"), room.title},
                               {QStringLiteral("count"), int(bookableTables(floors, _floorId, room.id).size())}};
    return out;
}

int BookingFormController::roomIndex() const {
    if (!_tables || !_roomId) return -1;
    if (const FloorHierarchy* floor = floorWithId(_tables->state().floorHierarchy, _floorId))
        for (qsizetype i = 0; i < floor->rooms.size(); ++i)
            if (floor->rooms[i].id == *_roomId) return int(i);
    return -1;
}

// Covers the plan and the bookings together, since the tiles depend on both.
bool BookingFormController::tablesLoading() const {
    return (_tables && _tables->state().isLoading) || (_bookings && _bookings->state().isLoading);
}

// The index counts in the order floors() returns. Room and table belong to the previous floor, so
// both are cleared before the tiles are rebuilt; an index outside the plan changes nothing.
void BookingFormController::chooseFloor(int index) {
    guardEntry("BookingForm.chooseFloor", [&] {
        if (!_tables || index < 0 || index >= _tables->state().floorHierarchy.size()) return;
        _floorId = _tables->state().floorHierarchy[index].id;
        _roomId.reset();
        _tableId.clear();
        markTiles();
    });
}

// Needs a chosen floor that is still in the plan. Only the table is cleared, as the floor stays
// the same.
void BookingFormController::chooseRoom(int index) {
    guardEntry("BookingForm.chooseRoom", [&] {
        const FloorHierarchy* floor = _tables ? floorWithId(_tables->state().floorHierarchy, _floorId) : nullptr;
        if (!floor || index < 0 || index >= floor->rooms.size()) return;
        _roomId = floor->rooms[index].id;
        _tableId.clear();
        markTiles();
    });
}

// Rebuilds tiles, conflicts and labels from scratch, so the three agree with one another. Without
// a plan holder they end up empty, and the signal still goes out so the view clears too.
void BookingFormController::markTiles() {
    _tiles.clear();
    _conflicts.clear();
    _labels.clear();
    if (_tables) {
        const QList<TableElement> candidates = bookableTables(_tables->state().floorHierarchy, _floorId, _roomId);
        QStringList ids;
        ids.reserve(candidates.size());
        // Table ids are compared as decimal text: table 12 is "12" here, in _tableId and as a key
        // of _conflicts.
        for (const TableElement& element : candidates) ids << QString::number(element.id);
        // The edit form passes its own booking's id, so that the booking does not count as a
        // conflict with itself; a new booking has none to pass.
        _conflicts = conflictsByTable(dayBookings(), ids, _day.toLocalTime().date(), _time, _edit ? _booking.id : QString());
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const TableElement& element = candidates[i];
            const QString& id = ids[i];
            QString label = element.properties.label;
            // The edit form names an unlabelled table by its number.
            if (_edit && label.isEmpty())
                label = translate(QStringLiteral("tables.tableNumber"),
                                  {{QStringLiteral("number"), QString::number(element.properties.numbering)}});
            // Keeps the plain label without the numbered fallback; tapTile hands this one to the
            // conflict dialog, and it is empty for an unlabelled table.
            _labels.insert(id, element.properties.label);
            // The first match wins: a chosen table that gets a conflict turns "busy", not
            // "selected". "occupied" reflects the table's present status only and does not stop it
            // from being chosen, as tapTile refuses just the tables with a conflict.
            const QString look = _conflicts.contains(id) ? QStringLiteral("busy")
                                 : id == _tableId      ? QStringLiteral("selected")
                                 : element.status == TableStatus::occupied ? QStringLiteral("occupied")
                                                                           : QStringLiteral("free");
            _tiles << QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("label"), label}, {QStringLiteral("look"), look}};
        }
    }
    emit tablesChanged();
}

// Empty unless the holder's bookings are for the form's day. While another day is loading, the old
// day's bookings therefore do not mark tables, and no table shows as busy until the new ones
// arrive.
QList<BookingModel> BookingFormController::dayBookings() const {
    if (!_bookings || _bookings->state().bookingsDay != _day.date()) return {};
    return _bookings->state().bookings + _bookings->state().neighbours;
}

// Speaks only when loading has ended with an error and the form's day is not the one held. A
// failed reload of a day already held stays quiet, because its bookings can still mark the tables.
QString BookingFormController::bookingsError() const {
    if (!_bookings) return {};
    const BookingState& s = _bookings->state();
    if (s.isLoading || s.bookingsDay == _day.date() || !s.error) return {};
    return translate(QStringLiteral("bookings.errorLoading"));
}

// Works from the holder's present bookings and not from _conflicts, so it also suits a last check
// just before submitting.
std::optional<BookingModel> BookingFormController::conflictOf(const QString& tableId) const {
    return bookingConflict(dayBookings(), tableId, _day.toLocalTime().date(), _time, _edit ? _booking.id : QString());
}

// A table with a conflict opens the dialog about the clashing booking and leaves the choice as it
// was.
void BookingFormController::tapTile(const QString& id) {
    guardEntry("BookingForm.tapTile", [&] {
        if (isClosed()) return;
        if (const auto busy = _conflicts.constFind(id); busy != _conflicts.cend()) {
            emit conflictFound(busy->id);
            startDetached(BookingConflictDialog::show(_host, *busy, _labels.value(id)), QStringLiteral("Booking form: conflict"));
            return;
        }
        // In the edit form a second tap takes the table off again; in the new form it leaves it
        // chosen. Submitting without a table is refused in both.
        if (_edit && id == _tableId) _tableId.clear();
        else _tableId = id;
        markTiles();
    });
}

// A table chosen for one day and time may be taken at another, so pickDay and pickTime both drop
// it and make the user choose again.
void BookingFormController::clearTable() {
    _tableId.clear();
    emit formChanged();
    markTiles();
}

// A key that does not parse, such as "2024-02-30", is ignored. The day is set before the table is
// cleared, so the rebuilt tiles are already judged against the new day, and then its bookings are
// asked for.
void BookingFormController::pickDay(const QString& key) {
    guardEntry("BookingForm.pickDay", [&] {
        const QDate day = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) return;
        _day = QDateTime(day, QTime(0, 0), Qt::LocalTime);
        clearTable();
        loadDay();
    });
}

// An impossible time such as 24:00 is ignored. No load is needed, because the day stays the same
// and its bookings are only checked again at the new time.
void BookingFormController::pickTime(int hour, int minute) {
    guardEntry("BookingForm.pickTime", [&] {
        const QTime time(hour, minute);
        if (!time.isValid()) return;
        _time = time;
        clearTable();
    });
}

void BookingFormController::submit() {
    guardEntry("BookingForm.submit", [&] { startDetached(submitForm(), QStringLiteral("Booking form: submit")); });
}

// The two forms give different maps. A new booking carries trimmed text, its id and the ids tried
// before; an edit carries the text as it stands and dateChanged, which compares local dates, so a
// changed time alone does not set it.
QVariantMap BookingFormController::formValues() const {
    const std::optional<QString> full = getFullPhoneNumber(_phoneField);
    const QString phone = full ? *full : QString();
    // An empty note goes out as an explicit null rather than an empty string. A note of spaces
    // counts as empty for a new booking, which trims it, but not in an edit.
    const QVariant none = QVariant::fromValue(nullptr);
    const QString time = bookingTimeText(_time);
    if (!_edit) {
        const QString note = _note.trimmed();
        return {{QStringLiteral("customerName"), _name.trimmed()},
                {QStringLiteral("customerPhone"), phone},
                {QStringLiteral("numberOfGuests"), _guests},
                {QStringLiteral("bookingDate"), _day},
                {QStringLiteral("bookingTime"), time},
                {QStringLiteral("tableId"), _tableId},
                {QStringLiteral("note"), note.isEmpty() ? none : QVariant(note)},
                {QStringLiteral("bookingId"), _newId},
                {QStringLiteral("triedIds"), _triedIds}};
    }
    return {{QStringLiteral("customerName"), _name},
            {QStringLiteral("customerPhone"), phone},
            {QStringLiteral("bookingDate"), _day},
            {QStringLiteral("dateChanged"), _day.toLocalTime().date() != _booking.bookingDate.toLocalTime().date()},
            {QStringLiteral("bookingTime"), time},
            {QStringLiteral("numberOfGuests"), _guests},
            {QStringLiteral("tableId"), _tableId},
            {QStringLiteral("note"), _note.isEmpty() ? none : QVariant(_note)}};
}

// The checks run before _submitting is set, so a refused submit leaves the form ready for another.
// A call during a running submit ends at once, which keeps a double tap from sending twice.
QCoro::Task<void> BookingFormController::submitForm() {
    if (_submitting || isClosed()) co_return;
    // The name and the phone are checked together, so both show their messages.
    _nameMissing = _edit ? _name.isEmpty() : _name.trimmed().isEmpty();
    // Without a phone field there is nothing to check, and the phone goes out as an empty string.
    const bool phoneValid = _phoneField ? _phoneField->validate() : true;
    emit formChanged();
    if (_nameMissing || !phoneValid) co_return;
    if (_tableId.trimmed().isEmpty()) {
        ToastNotification::error(translate(QStringLiteral("bookings.tableRequired")));
        co_return;
    }
    // Held in the coroutine's own frame, so it can still be asked after the controller has been
    // destroyed during the wait.
    const std::weak_ptr<bool> alive = _alive;
    if (_edit) {
        // The day may have changed under the chosen table since it was chosen.
        if (const std::optional<BookingModel> clash = conflictOf(_tableId)) {
            emit conflictFound(clash->id);
            auto dialog = BookingConflictDialog::show(_host, *clash);
            co_await std::move(dialog);
            co_return;
        }
    }
    // Decides whether this try repeats the last one. The ids are left out of the comparison
    // because they change between tries without the user changing anything. Example: a try with 4
    // guests under id A fails; sent again unchanged it keeps A, but with 5 guests it gets a new id
    // B.
    if (!_edit) {
        QVariantMap fields = formValues();
        fields.remove(QStringLiteral("bookingId"));
        fields.remove(QStringLiteral("triedIds"));
        if (_triedFields && *_triedFields != fields) {
            _newId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            kBookingFormLog.info(QStringLiteral("The booking changed since the last try; it goes under a new id"));
        }
        _triedFields = std::move(fields);
    }
    _submitting = true;
    emit formChanged();
    // Taken before the current id joins _triedIds, so a first try carries an empty list. In the
    // example, the try under B carries A, while the unchanged repeat under A carries A itself.
    const QVariantMap values = formValues();
    if (!_edit && !_triedIds.contains(_newId)) _triedIds << _newId;
    // A copy, so the callback and what it captured outlive the wait even if the form is destroyed
    // or set up again meanwhile.
    const BookingSubmit onSubmit = _onSubmit;
    // Stays false without a callback or when it throws; the form then stays open with its values
    // and can be submitted again.
    bool answer = false;
    if (onSubmit) {
        try {
            auto answering = onSubmit(values);
            answer = co_await std::move(answering);
        } catch (const std::exception& e) {
            kBookingFormLog.error(QStringLiteral("The submit failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            kBookingFormLog.error(QStringLiteral("The submit failed"));
        }
    }
    // The order matters: isClosed() reads the controller, so it may be asked only once the weak
    // pointer shows that the controller still exists.
    if (alive.expired() || isClosed()) co_return;
    _submitting = false;
    emit formChanged();
    if (answer) emit closeRequested();
}

namespace {
// The setup function is a by-value parameter and so lives in this coroutine's frame; prepare
// refers to it there, which holds because the frame stays until the sheet's task is done. A
// controller of another type is left without setup.
QCoro::Task<void> showSheet(QString qmlFile, QQuickItem* host, std::function<void(BookingFormController&)> setup) {
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        if (auto* controller = qobject_cast<BookingFormController*>(&c)) setup(*controller);
    };
    // Named: a temporary inside the awaited call is destroyed twice by g++ 12.
    auto showing = showChoiceSheet(host, qmlFile, prepare);
    co_await std::move(showing);
}
}  // namespace

// Shows one message for the result of a new booking. When the holder's selected booking has
// another id than the one sent, an earlier try had already made it, and the user gets a warning
// instead of the usual success. Without a holder, a made booking counts as a plain success.
void tellBookingCreated(const BookingNotifier* bookings, const QVariantMap& values, bool made, const QString& madeKey) {
    if (made) {
        const std::optional<BookingModel> kept = bookings ? bookings->state().selectedBooking : std::nullopt;
        if (kept && kept->id != values.value(QStringLiteral("bookingId")).toString())
            ToastNotification::warning(translate(QStringLiteral("bookings.madeEarlier")));
        else
            ToastNotification::success(translate(madeKey));
        return;
    }
    // An unknown outcome gets its own words, since the booking may exist although no answer
    // confirmed it.
    ToastNotification::error(translate(bookings && bookings->lastChangeOutcomeUnknown() ? QStringLiteral("bookings.createOutcomeUnknown")
                                                                                        : QStringLiteral("bookings.createError")));
}

// The lambda refers to this coroutine's parameters, which stay alive because the coroutine waits
// for the sheet. It moves the callback out, so it is good for one setup only.
QCoro::Task<void> showBookingForm(QQuickItem* host, QDateTime start, BookingSubmit onSubmit) {
    auto showing = showSheet(QStringLiteral("BookingFormModal.qml"), host,
                             [&](BookingFormController& form) { form.setupNew(host, start, std::move(onSubmit)); });
    co_await std::move(showing);
}

// Booking and callback are both moved into the controller, so this setup too can run only once.
QCoro::Task<void> showBookingEdit(QQuickItem* host, BookingModel booking, BookingSubmit onSubmit) {
    auto showing = showSheet(QStringLiteral("BookingEditModal.qml"), host,
                             [&](BookingFormController& form) { form.setupEdit(host, std::move(booking), std::move(onSubmit)); });
    co_await std::move(showing);
}

namespace {

// Lets code that knows only the opener interface show the sheet. show() is no coroutine itself: it
// moves its arguments on and returns the task of showBookingForm, which the caller awaits.
class FormSheet final : public BookingFormOpener {
public:
    QCoro::Task<void> show(QQuickItem* host, QDateTime start, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) override {
        return showBookingForm(host, std::move(start), std::move(onSubmit));
    }
};

class EditSheet final : public BookingEditOpener {
public:
    QCoro::Task<void> show(QQuickItem* host, BookingModel booking, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) override {
        return showBookingEdit(host, std::move(booking), std::move(onSubmit));
    }
};

}  // namespace

std::shared_ptr<BookingFormOpener> makeBookingFormOpener() { return std::make_shared<FormSheet>(); }
std::shared_ptr<BookingEditOpener> makeBookingEditOpener() { return std::make_shared<EditSheet>(); }

}  // namespace quenla
