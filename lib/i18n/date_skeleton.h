#pragma once

#include <QDateTime>
#include <QString>

namespace quenla::i18n {

// A date or time written by a CLDR skeleton ("MMMd", "yMMMd", "Hm") in a locale ("uk_UA"), in
// the time's own zone, on the Gregorian calendar. ISO "yyyy-MM-dd HH:mm" when the locale has no
// pattern for it.
QString formatSkeleton(const QDateTime& time, const QString& skeleton, const QString& locale);

}  // namespace quenla::i18n
