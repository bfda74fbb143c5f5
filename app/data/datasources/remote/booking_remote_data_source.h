#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "data/datasources/local/unsettled_entries.h"
#include "data/models/booking_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace quenla {

namespace prefs {
class PreferencesStore;
}  // namespace prefs

// What a new booking is made of (the booking form's values).
struct NewBooking {
    QDateTime bookingDate;
    QString bookingTime;  // "HH:mm"
    QString customerName;
    QString customerPhone;
    std::optional<QString> note;
    qint64 numberOfGuests = 0;
    QString tableId;
    // The booking's own id ("uuid"): the form keeps one for all its tries, so a retry after a
    // lost answer names the booking the back office may already have made. Empty: the client
    // makes one.
    QString id = QString();
    // The ids of the form's earlier tries: one whose outcome was not known is looked for before
    // anything is sent.
    QStringList triedIds = {};
};

// The values an edit changes; what is not given stays as the back office has it.
struct BookingChanges {
    std::optional<QDateTime> bookingDate;
    std::optional<QString> bookingTime;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> note;
    std::optional<qint64> numberOfGuests;
    std::optional<QString> tableId;
};

// A booking the back office answered with, or a stand-in the till built because the answer
// had no usable body (then only the fields the till knows are filled).
struct BookingReply {
    BookingModel booking;
    bool standIn = false;
};

// The booking endpoints of the back office. Failures arrive as the typed exceptions; anything
// unexpected as ServerException "Unexpected error occurred while ...". A booking id that cannot
// be one path segment ("", ".", "..") throws ValidationException before anything is sent.
class BookingRemoteDataSource {
public:
    virtual ~BookingRemoteDataSource() = default;
    // The bookings whose local day lies from the day of `startDate` (default today) to that of
    // `endDate` (default today); with `status`, only those that match it, without cached notes.
    virtual QCoro::Task<QList<BookingModel>> getBookings(std::optional<QDateTime> startDate = std::nullopt,
                                                         std::optional<QDateTime> endDate = std::nullopt,
                                                         std::optional<QString> status = std::nullopt) = 0;
    // The coming 30 days' bookings whose name contains `name` (any case) and whose phone
    // contains `phone`; an empty filter passes all.
    virtual QCoro::Task<QList<BookingModel>> searchBookings(QString name, QString phone) = 0;
    virtual QCoro::Task<BookingReply> createBooking(NewBooking booking) = 0;
    virtual QCoro::Task<BookingReply> updateBooking(QString bookingId, BookingChanges changes) = 0;
    // `day`, the booking's day as the till holds it: where one whose answer may hide it made is
    // read back (without it nothing can be read back).
    virtual QCoro::Task<BookingReply> acceptBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) = 0;
    virtual QCoro::Task<BookingReply> cancelBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) = 0;
    virtual QCoro::Task<void> deleteBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) = 0;
};

class BookingRemoteDataSourceImpl : public BookingRemoteDataSource {
public:
    // The till's own cash register, or none (StorageService::getCashRegisterId).
    using CashRegisterIdReader = std::function<std::optional<qint64>()>;

    // `preferences` keeps the note cache; `boxes`, the new bookings whose outcome is not known
    // (none: memory only).
    BookingRemoteDataSourceImpl(ApiClient& client, prefs::PreferencesStore& preferences, CashRegisterIdReader cashRegisterId,
                                BoxStoreService* boxes = nullptr)
        : _unsettled(boxes, QStringLiteral("booking")),
          _client(client),
          _preferences(preferences),
          _cashRegisterId(std::move(cashRegisterId)) {}

    QCoro::Task<QList<BookingModel>> getBookings(std::optional<QDateTime> startDate = std::nullopt,
                                                 std::optional<QDateTime> endDate = std::nullopt,
                                                 std::optional<QString> status = std::nullopt) override;
    QCoro::Task<QList<BookingModel>> searchBookings(QString name, QString phone) override;
    QCoro::Task<BookingReply> createBooking(NewBooking booking) override;
    QCoro::Task<BookingReply> updateBooking(QString bookingId, BookingChanges changes) override;
    QCoro::Task<BookingReply> acceptBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) override;
    QCoro::Task<BookingReply> cancelBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) override;
    QCoro::Task<void> deleteBooking(QString bookingId, std::optional<QDateTime> day = std::nullopt) override;

    // The texts of a failed request (transportFailure; 409: "Booking conflict: ...").
    static const FailureTexts& failureTexts();
    // The list of a search answer: an array, else the "data" member, else "bookings", else
    // none; a chosen member that is not an array throws FormatException.
    static QJsonArray answerList(const QJsonValue& body);

    // The start an edit sends: the day of `bookingDate` at `bookingTime` (an hour that is no
    // number counts as 0) when both are given, `bookingDate` alone when only it is; else none.
    static std::optional<QDateTime> editedStart(const BookingChanges& changes);
    // A phone as the back office gets it: "+" in front.
    static QString sentPhone(const QString& phone);

    // The note cache: booking id to note, kept as a JSON object in "booking_notes_cache".
    // An older value in the "id||note;;..." form is read and written back as JSON.
    QHash<QString, QString> cachedNotes() const;

private:
    // The booking of that id among the bookings of the day of `start`, or none; throws when the
    // bookings cannot be read.
    QCoro::Task<std::optional<BookingModel>> findBooking(QString id, QDateTime start);
    // The reply for a booking found made after its answer was lost.
    BookingReply foundReply(const BookingModel& found, const NewBooking& booking);
    // The request of a new booking, once: its answer, or a stand-in built from what was sent.
    QCoro::Task<BookingReply> sendCreate(NewBooking booking, OrderedJson body, QDateTime start);
    // The edit, once.
    QCoro::Task<BookingReply> sendUpdate(QString bookingId, BookingChanges changes);
    // Accepts or cancels (`action`) a booking, once; a read-back finds it in `status`.
    QCoro::Task<BookingReply> setStatus(QString bookingId, QString action, QString status, std::optional<QDateTime> day);

    void cacheNote(const QString& bookingId, const QString& note);
    void removeCachedNote(const QString& bookingId);
    BookingModel mergeNote(BookingModel booking) const;
    QList<BookingModel> mergeNotes(QList<BookingModel> bookings) const;
    void writeNotes(const QHash<QString, QString>& notes) const;

    // Logs and throws the mapped exception of a failed request, or the operation's own
    // unexpected error.
    QCoro::Task<ApiResponse> exchange(ApiRequest request, QString unexpected);

    Logger _log{QStringLiteral("BookingRemoteDataSource")};
    // The ids of earlier tries to look for before `booking` is sent: the form's own, and those kept
    // from before (a restart) for the same guest on the same day; kept tries of days gone are
    // dropped.
    QStringList earlierTries(const NewBooking& booking, const QString& madeId, const QDateTime& start, const QString& phone,
                             const QString& name);

    // New bookings whose answer was lost and that could not be read back, by id: {"start" (ISO),
    // "phone", "name"}, on disk.
    UnsettledEntries _unsettled;
    ApiClient& _client;
    prefs::PreferencesStore& _preferences;
    CashRegisterIdReader _cashRegisterId;
};

}  // namespace quenla
