#include "date_skeleton.h"

#include <QHash>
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

// The formatter of one locale, skeleton and zone; none when the locale has no pattern.
std::shared_ptr<icu::SimpleDateFormat> makeFormat(const QString& skeleton, const QString& locale, const QByteArray& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // Gregorian days everywhere, like the till's other dates (ar_SA would default to Hijri).
    const icu::Locale where((locale + QStringLiteral("@calendar=gregorian")).toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_shared<icu::SimpleDateFormat>(pattern, where, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(zone))));
    return format;
}

// Making a formatter costs far more than using one: a list of dates reuses them. Per thread,
// as an ICU formatter is not shared between threads.
std::shared_ptr<icu::SimpleDateFormat> formatFor(const QString& skeleton, const QString& locale, const QByteArray& zone) {
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> made;
    const QString key = locale + u'|' + skeleton + u'|' + QString::fromLatin1(zone);
    const auto found = made.constFind(key);
    if (found != made.constEnd()) return *found;
    if (made.size() >= 64) made.clear();
    std::shared_ptr<icu::SimpleDateFormat> format = makeFormat(skeleton, locale, zone);
    made.insert(key, format);
    return format;
}
}  // namespace

QString formatSkeleton(const QDateTime& time, const QString& skeleton, const QString& locale) {
    if (!time.isValid()) return QString();
    const std::shared_ptr<icu::SimpleDateFormat> format = formatFor(skeleton, locale, time.timeZone().id());
    if (!format) return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    icu::UnicodeString out;
    format->format(static_cast<UDate>(time.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

}  // namespace quenla::i18n
