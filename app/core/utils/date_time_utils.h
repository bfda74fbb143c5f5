#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace quenla {

using Duration = std::chrono::milliseconds;

// Server times: text without a zone is UTC; results are in local time.
class DateTimeUtils {
public:
    static std::optional<QDateTime> parseUtcToLocal(const QString& text);
    static QString formatUtcToLocalDateTime(const QString& text);
    static QString formatUtcToLocalMoment(const QString& text, const QString& fallback = QStringLiteral("-"));

    // A date (its part before "T") and a separate UTC clock time.
    static std::optional<QDateTime> parseDateTimeStringsToLocal(const QString& date, const QString& time);
    static QString formatDateTimeStringsToLocalTime(const QString& date, const QString& time);
    static QString formatDateTimeStringsToLocalDate(const QString& date, const QString& time,
                                                    const QString& fallback = QStringLiteral("-"));
    static std::optional<Duration> durationSinceDateTimeStrings(const QString& date, const QString& time);
    static QString workTimeSinceDateTimeStrings(const QString& date, const QString& time);

    // A day, a day with its time, and a day of this year with its time as screens write them, in
    // the language of the texts ("Dec 16, 2026", "Dec 16, 2026 14:05", "Dec 16 14:05").
    static QString shownDate(const QDateTime& local);
    static QString shownDateTime(const QDateTime& local);
    static QString shownDayTime(const QDateTime& local);

    // "HH:MM:SS" with hours not wrapped at 24; "--:--:--" for nothing.
    static QString formatDuration(std::optional<Duration> duration);

    // Local midnight starting the day before the shift was opened; else now minus 30 days.
    static QDateTime shiftPeriodStart(const QString& openedText, const QDateTime& now);
};

// The shift has lasted 24 hours or more.
bool shiftLongerThanDay(const QDateTime& opened, const QDateTime& now);

// The translated length of a shift ("reports.tryvalistDni" / "reports.tryvalistGodyny").
QString shiftDuration(const QDateTime& opened, const QDateTime& now);

}  // namespace quenla
