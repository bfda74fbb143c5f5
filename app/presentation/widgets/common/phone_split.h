#pragma once

#include "presentation/widgets/common/phone_countries.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// A stored phone split into the country of the longest matching dial code and the rest; no
// country and the whole normalised text when none matches.
struct PhoneSplit {
    std::optional<Country> country;
    QString national;
    bool operator==(const PhoneSplit&) const = default;
};
PhoneSplit splitBookingPhone(const QString& phone, const QList<Country>& countries = phoneCountries);

}  // namespace quenla
