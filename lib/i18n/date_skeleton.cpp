#include "date_skeleton.h"

#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quenla::i18n {

namespace {
icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
}  // namespace

QString formatSkeleton(const QDateTime& time, const QString& skeleton, const QString& locale) {
    const QString fallback = time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!time.isValid()) return QString();
    UErrorCode status = U_ZERO_ERROR;
    // Gregorian days everywhere, like the till's other dates (ar_SA would default to Hijri).
    const icu::Locale where((locale + QStringLiteral("@calendar=gregorian")).toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return fallback;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status)) return fallback;
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return fallback;
    format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(time.timeZone().id()))));
    icu::UnicodeString out;
    format.format(static_cast<UDate>(time.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

}  // namespace quenla::i18n
