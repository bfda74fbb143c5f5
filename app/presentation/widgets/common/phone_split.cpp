/*
 * Finds the country of a stored phone by trying the dial codes from longest to shortest, so a code
 * that begins another cannot take its numbers: with codes 1 and 1242 listed, a text starting 1242
 * goes to 1242.
 */
#include "presentation/widgets/common/phone_split.h"

#include "domain/bookings/booking_rules.h"

#include <algorithm>

namespace quenla {

PhoneSplit splitBookingPhone(const QString& phone, const QList<Country>& countries) {
    const QString normalised = normaliseBookingPhone(phone);
    QList<Country> byLength = countries;
    // Stable: of rows sharing a code, the table's first wins.
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const Country& a, const Country& b) { return a.dialCode.size() > b.dialCode.size(); });
    for (const Country& country : byLength) {
        // An empty code would match any text and strip nothing from it.
        if (!country.dialCode.isEmpty() && normalised.startsWith(country.dialCode))
            return {country, normalised.mid(country.dialCode.size())};
    }
    return {std::nullopt, normalised};
}

}  // namespace quenla
