#include "presentation/providers/booking_openers.h"

#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

namespace {

void notReady() { ToastNotification::info(translate(QStringLiteral("common.notReady"))); }

class FormNotReady final : public BookingFormOpener {
public:
    void show(QQuickItem*, const QDateTime&, std::function<QCoro::Task<bool>(QVariantMap)>) override { notReady(); }
};

class ScreenNotReady final : public BookingsScreenOpener {
public:
    void show(QQuickItem*) override { notReady(); }
};

}  // namespace

BookingFormOpener::~BookingFormOpener() = default;
BookingsScreenOpener::~BookingsScreenOpener() = default;

NewBooking bookingFromForm(const QVariantMap& values) {
    NewBooking request;
    request.customerName = values.value(QStringLiteral("customerName")).toString();
    request.customerPhone = values.value(QStringLiteral("customerPhone")).toString();
    request.numberOfGuests = values.value(QStringLiteral("numberOfGuests")).toInt();
    request.bookingDate = values.value(QStringLiteral("bookingDate")).toDate().startOfDay();
    request.bookingTime = values.value(QStringLiteral("bookingTime")).toString();
    request.tableId = values.value(QStringLiteral("tableId")).toString();
    const QString note = values.value(QStringLiteral("note")).toString();
    if (!note.trimmed().isEmpty()) request.note = note;
    return request;
}

const state::Provider<BookingFormOpener> bookingFormProvider{
    QStringLiteral("bookingFormProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<BookingFormOpener> { return std::make_shared<FormNotReady>(); }};
const state::Provider<BookingsScreenOpener> bookingsScreenProvider{
    QStringLiteral("bookingsScreenProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<BookingsScreenOpener> { return std::make_shared<ScreenNotReady>(); }};

}  // namespace quenla
