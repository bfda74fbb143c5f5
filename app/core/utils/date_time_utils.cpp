/*
 * Turns server time texts into local times and writes these, and lengths of time, for the screens.
 * Parsing has two entries, one for a single text and one for a separate date and time, and both
 * end in parseIso. Text that cannot be read becomes an empty optional, which the formatting
 * methods turn into a placeholder or the caller's fallback.
 */
#include "core/utils/date_time_utils.h"

#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "i18n/date_skeleton.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace quenla {

namespace {

// Qt reads at most milliseconds and wants a "T"; servers may send microseconds or a blank.
std::optional<QDateTime> parseIso(QString text) {
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(Z?)$"));
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    static const QRegularExpression blankSeparator(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
    // A bare date becomes midnight with its zone mark kept: "2026-12-16Z" turns into
    // "2026-12-16T00:00:00Z".
    if (const auto m = dateOnly.match(text); m.hasMatch()) {
        text = text.left(10) + QStringLiteral("T00:00:00") + m.captured(1);
    }
    text.replace(blankSeparator, QStringLiteral("\\1T\\2"));
    // Extra digits are cut, not rounded: ".123987" becomes ".123".
    text.replace(fraction, QStringLiteral("\\1"));
    // Text without a zone would be read as local time here, so the callers add the "Z" first.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toLocalTime();
}

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

std::optional<QDateTime> DateTimeUtils::parseUtcToLocal(const QString& raw) {
    if (raw.isEmpty()) return std::nullopt;
    QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // The search for "-" starts at index 10, past the dashes of the date at 4 and 7, so in a full
    // date it finds just a negative offset, as in "2026-12-16T14:05:00-03:00". Text with no zone
    // mark is taken as UTC.
    if (!text.endsWith(u'Z') && !text.contains(u'+') && text.indexOf(u'-', 10) < 0) text += u'Z';
    return parseIso(text);
}

QString DateTimeUtils::formatUtcToLocalDateTime(const QString& text) {
    const auto local = parseUtcToLocal(text);
    return local ? shownDateTime(*local) : QStringLiteral("-");
}

QString DateTimeUtils::formatUtcToLocalMoment(const QString& text, const QString& fallback) {
    const auto local = parseUtcToLocal(text);
    if (!local) return fallback;
    // Days are compared in local time, since the UTC date can differ around midnight.
    const QDate today = appClock().now().toLocalTime().date();
    const QDate day = local->date();
    if (day == today) return local->toString(QStringLiteral("HH:mm"));
    if (day.year() == today.year()) return shownDayTime(*local);
    return shownDateTime(*local);
}

std::optional<QDateTime> DateTimeUtils::parseDateTimeStringsToLocal(const QString& date, const QString& time) {
    if (date.isEmpty() || time.isEmpty()) return std::nullopt;
    const qsizetype t = date.indexOf(u'T');
    const QString day = t >= 0 ? date.left(t) : date;
    // "2026-12-16T00:00:00" with "14:05:00" is parsed as "2026-12-16T14:05:00Z"; the time inside
    // the date is dropped.
    return parseIso(day + u'T' + time + u'Z');
}

QString DateTimeUtils::formatDateTimeStringsToLocalTime(const QString& date, const QString& time) {
    const auto local = parseDateTimeStringsToLocal(date, time);
    return local ? local->toString(QStringLiteral("HH:mm")) : QStringLiteral("-");
}

QString DateTimeUtils::formatDateTimeStringsToLocalDate(const QString& date, const QString& time,
                                                        const QString& fallback) {
    const auto local = parseDateTimeStringsToLocal(date, time);
    // The time matters even though just the day is shown: 23:30 UTC is already the next day at
    // UTC+2.
    return local ? shownDate(*local) : fallback;
}

std::optional<Duration> DateTimeUtils::durationSinceDateTimeStrings(const QString& date, const QString& time) {
    const auto local = parseDateTimeStringsToLocal(date, time);
    if (!local) return std::nullopt;
    // Negative when the start lies ahead; formatDuration shows that as zero.
    return Duration(local->msecsTo(appClock().now()));
}

QString DateTimeUtils::workTimeSinceDateTimeStrings(const QString& date, const QString& time) {
    return formatDuration(durationSinceDateTimeStrings(date, time));
}

QString DateTimeUtils::shownDate(const QDateTime& local) {
    return i18n::formatSkeleton(local, QStringLiteral("yMMMd"), translator().locale());
}

QString DateTimeUtils::shownDateTime(const QDateTime& local) {
    return shownDate(local) + u' ' + i18n::formatSkeleton(local, QStringLiteral("Hm"), translator().locale());
}

QString DateTimeUtils::shownDayTime(const QDateTime& local) {
    const QString locale = translator().locale();
    return i18n::formatSkeleton(local, QStringLiteral("MMMd"), locale) + u' ' + i18n::formatSkeleton(local, QStringLiteral("Hm"), locale);
}

QString DateTimeUtils::formatDuration(std::optional<Duration> duration) {
    if (!duration) return QStringLiteral("--:--:--");
    // A start in the future counts as no time yet.
    const qint64 totalSeconds = std::max<qint64>(0, duration->count() / 1000);
    // 90061 seconds give 25, 1 and 1, shown as "25:01:01".
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
}

QDateTime DateTimeUtils::shiftPeriodStart(const QString& openedText, const QDateTime& now) {
    if (const auto opened = parseUtcToLocal(openedText)) {
        // Works on the local calendar date, not on 24 hours back: a shift opened on the 16th at
        // 14:05 gives the 15th at 00:00.
        return QDateTime(opened->date().addDays(-1), QTime(0, 0), Qt::LocalTime);
    }
    return now.addSecs(-2592000);
}

bool shiftLongerThanDay(const QDateTime& opened, const QDateTime& now) {
    // Elapsed time counts, not calendar days; exactly 86400000 ms already gives true.
    return opened.msecsTo(now) >= qint64(86400000);
}

QString shiftDuration(const QDateTime& opened, const QDateTime& now) {
    const qint64 spanMs = opened.msecsTo(now);
    // Without this branch a start in the future could give negative hours and minutes, since
    // division and remainder keep the sign.
    if (spanMs < 0) {
        return translate(QStringLiteral("reports.tryvalistGodyny"),
                         {{QStringLiteral("h"), QStringLiteral("0")}, {QStringLiteral("m"), QStringLiteral("0")}});
    }
    const qint64 totalMinutes = spanMs / 60000;
    const qint64 totalHours = totalMinutes / 60;
    const qint64 days = totalHours / 24;
    if (days > 0) {
        // Minutes are dropped once a full day has passed: 93900000 ms are 1565 minutes, or 26
        // whole hours, given as 1 day and 2 hours.
        return translate(QStringLiteral("reports.tryvalistDni"),
                         {{QStringLiteral("d"), QString::number(days)}, {QStringLiteral("h"), QString::number(totalHours % 24)}});
    }
    return translate(QStringLiteral("reports.tryvalistGodyny"),
                     {{QStringLiteral("h"), QString::number(totalHours)}, {QStringLiteral("m"), QString::number(totalMinutes % 60)}});
}

}  // namespace quenla
