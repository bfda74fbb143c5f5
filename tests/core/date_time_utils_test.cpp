/*
 * Checks how UTC texts from outside are read, shown as local time and turned into durations and
 * shift periods. Expected local times assume the zone Europe/Kyiv, which the first test asserts
 * from the environment. Tests whose results depend on the present moment hold a FakeClock for
 * their whole length, while the shift tests pass their moments in. Unreadable input is expected to
 * give nullopt or a placeholder text and no error.
 */
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Sets the zone explicitly, so the value does not shift with the zone the tests run in.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(ParseUtcToLocal, ZonelessTextIsUtc) {
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Europe/Kyiv"));
    struct Case {
        QString text;
        std::optional<QDateTime> expectedUtc;
    };
    // An offset is applied, so 12:00+02:00 and 07:00-03:00 are both 10:00 UTC. Digits beyond
    // milliseconds are dropped (.123456 gives 123), and a bare date means midnight UTC. Blank text
    // and the impossible month 13 give nothing.
    const QList<Case> cases = {
        {QStringLiteral("2024-05-01T10:00:00"), utc(2024, 5, 1, 10, 0)},
        {QStringLiteral("2024-05-01T10:00:00Z"), utc(2024, 5, 1, 10, 0)},
        {QStringLiteral("  2024-05-01T10:00:00.123456  "), utc(2024, 5, 1, 10, 0, 0, 123)},
        {QStringLiteral("2024-05-01 10:00:00"), utc(2024, 5, 1, 10, 0)},
        {QStringLiteral("2024-05-01T12:00:00+02:00"), utc(2024, 5, 1, 10, 0)},
        {QStringLiteral("2024-05-01T07:00:00-03:00"), utc(2024, 5, 1, 10, 0)},
        {QStringLiteral("2024-05-01"), utc(2024, 5, 1, 0, 0)},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("yesterday"), std::nullopt},
        {QStringLiteral("2024-13-45T10:00:00"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto local = DateTimeUtils::parseUtcToLocal(c.text);
        // Stops on a mismatch, so past the next line both values are known to be set and can be
        // read.
        ASSERT_EQ(local.has_value(), c.expectedUtc.has_value()) << c.text.toStdString();
        if (!local) continue;
        EXPECT_EQ(local->toUTC(), *c.expectedUtc) << c.text.toStdString();
        // Equal moments may still carry different zones, so the comparison above would not notice
        // a result left in UTC.
        EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
    }
}

// In March 00:30 UTC is 02:30 and an hour later is 04:30, as 03:30 is skipped. In October 00:30
// and 01:30 UTC both read 03:30, first at +03:00 and then at +02:00.
TEST(DateFormats, LocalTimeAcrossDaylightSaving) {
    struct Case {
        QString text;
        QString expected;
    };
    // Kyiv: +02:00 in winter, +03:00 from 2024-03-31 01:00 UTC.
    const QList<Case> cases = {
        {QStringLiteral("2024-03-31T00:30:00"), QStringLiteral("Mar 31, 2024 02:30")},
        {QStringLiteral("2024-03-31T01:30:00"), QStringLiteral("Mar 31, 2024 04:30")},
        {QStringLiteral("2024-10-27T00:30:00Z"), QStringLiteral("Oct 27, 2024 03:30")},
        {QStringLiteral("2024-10-27T01:30:00Z"), QStringLiteral("Oct 27, 2024 03:30")},
        {QStringLiteral("2024-12-31T22:00:00"), QStringLiteral("Jan 1, 2025 00:00")},
        {QStringLiteral("nonsense"), QStringLiteral("-")},
    };
    for (const Case& c : cases) EXPECT_EQ(DateTimeUtils::formatUtcToLocalDateTime(c.text), c.expected) << c.text.toStdString();
}

// The text grows with the distance from the clock's day: the time alone for today, month and day
// within the year, and the year as well for another one. Today is judged by the local date.
TEST(DateFormats, MomentDependsOnToday) {
    test::FakeClock clock(utc(2024, 5, 1, 9, 0));  // 12:00 in Kyiv
    EXPECT_EQ(DateTimeUtils::formatUtcToLocalMoment(QStringLiteral("2024-05-01T10:15:00")), QStringLiteral("13:15"));
    EXPECT_EQ(DateTimeUtils::formatUtcToLocalMoment(QStringLiteral("2024-04-30T10:15:00")), QStringLiteral("Apr 30 13:15"));
    EXPECT_EQ(DateTimeUtils::formatUtcToLocalMoment(QStringLiteral("2023-05-01T10:15:00")), QStringLiteral("May 1, 2023 13:15"));
    EXPECT_EQ(DateTimeUtils::formatUtcToLocalMoment(QStringLiteral("bad"), QStringLiteral("?")), QStringLiteral("?"));
    // 22:30 UTC on 30 April is already 1 May in Kyiv.
    EXPECT_EQ(DateTimeUtils::formatUtcToLocalMoment(QStringLiteral("2024-04-30T22:30:00")), QStringLiteral("01:30"));
}

TEST(DateFormats, SeparateDateAndUtcTime) {
    // The 9 seconds matter for the work time below: from 30 April 10:57:00 to 1 May 12:00:09 is
    // 25:03:09.
    test::FakeClock clock(utc(2024, 5, 1, 12, 0, 9));
    EXPECT_EQ(DateTimeUtils::formatDateTimeStringsToLocalTime(QStringLiteral("2024-05-01T00:00:00"), QStringLiteral("09:30:00")),
              QStringLiteral("12:30"));
    // 22:30 UTC is 01:30 in Kyiv, so the date moves on to 2 May. Date and time must be joined
    // before converting.
    EXPECT_EQ(DateTimeUtils::formatDateTimeStringsToLocalDate(QStringLiteral("2024-05-01"), QStringLiteral("22:30:00")),
              QStringLiteral("May 2, 2024"));
    EXPECT_EQ(DateTimeUtils::formatDateTimeStringsToLocalTime(QString(), QStringLiteral("09:30:00")), QStringLiteral("-"));
    EXPECT_EQ(DateTimeUtils::formatDateTimeStringsToLocalDate(QStringLiteral("2024-05-01"), QString(), QStringLiteral("n/a")),
              QStringLiteral("n/a"));
    EXPECT_EQ(DateTimeUtils::workTimeSinceDateTimeStrings(QStringLiteral("2024-04-30"), QStringLiteral("10:57:00")),
              QStringLiteral("25:03:09"));
    EXPECT_EQ(DateTimeUtils::workTimeSinceDateTimeStrings(QStringLiteral("bad"), QStringLiteral("x")), QStringLiteral("--:--:--"));
}

// Hours run past 24 and may take three digits. Parts of a second are cut, not rounded, so 999 ms
// is zero; a negative length is zero too, while a missing one gives dashes.
TEST(FormatDuration, PadsAndDoesNotWrapHours) {
    using namespace std::chrono;
    EXPECT_EQ(DateTimeUtils::formatDuration(hours(25) + minutes(3) + seconds(9)), QStringLiteral("25:03:09"));
    EXPECT_EQ(DateTimeUtils::formatDuration(hours(100)), QStringLiteral("100:00:00"));
    EXPECT_EQ(DateTimeUtils::formatDuration(milliseconds(999)), QStringLiteral("00:00:00"));
    EXPECT_EQ(DateTimeUtils::formatDuration(std::nullopt), QStringLiteral("--:--:--"));
    EXPECT_EQ(DateTimeUtils::formatDuration(seconds(-5)), QStringLiteral("00:00:00"));
}

// The day is taken from the local opening time: 1 March in Kyiv leads back to 29 February in 2024
// and to 28 February in 2023.
TEST(ShiftPeriod, StartsAtMidnightOfThePreviousLocalDay) {
    const QDateTime now = utc(2024, 3, 10, 12, 0);
    // Opened 1 March 00:30 in Kyiv (29 February 22:30 UTC).
    EXPECT_EQ(DateTimeUtils::shiftPeriodStart(QStringLiteral("2024-02-29T22:30:00Z"), now),
              QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(DateTimeUtils::shiftPeriodStart(QStringLiteral("2023-03-01T10:00:00"), now),
              QDateTime(QDate(2023, 2, 28), QTime(0, 0), Qt::LocalTime));
    // With no opening time the period is 2592000 seconds, or 30 days of 86400, back from now and
    // not moved to midnight.
    EXPECT_EQ(DateTimeUtils::shiftPeriodStart(QString(), now), now.addSecs(-2592000));
}

// Exactly 86400000 ms already counts as longer than a day; one millisecond less does not.
TEST(ShiftLength, DayBoundaryAndTexts) {
    const QDateTime opened = utc(2024, 5, 1, 8, 0);
    EXPECT_FALSE(shiftLongerThanDay(opened, opened.addMSecs(86400000 - 1)));
    EXPECT_TRUE(shiftLongerThanDay(opened, opened.addMSecs(86400000)));

    struct Case {
        qint64 minutes;
        QString key;
        QHash<QString, QString> params;
    };
    // 26 h 10 min is 1 day and 2 hours, with the minutes dropped. Up to 23 h 59 min hours and
    // minutes are given, and a shift that ends before it opens counts as 0 h 0 min.
    const QList<Case> cases = {
        {26 * 60 + 10, QStringLiteral("reports.tryvalistDni"), {{QStringLiteral("d"), QStringLiteral("1")}, {QStringLiteral("h"), QStringLiteral("2")}}},
        {59, QStringLiteral("reports.tryvalistGodyny"), {{QStringLiteral("h"), QStringLiteral("0")}, {QStringLiteral("m"), QStringLiteral("59")}}},
        {23 * 60 + 59, QStringLiteral("reports.tryvalistGodyny"), {{QStringLiteral("h"), QStringLiteral("23")}, {QStringLiteral("m"), QStringLiteral("59")}}},
        {-5, QStringLiteral("reports.tryvalistGodyny"), {{QStringLiteral("h"), QStringLiteral("0")}, {QStringLiteral("m"), QStringLiteral("0")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shiftDuration(opened, opened.addSecs(c.minutes * 60)), translate(c.key, c.params)) << c.minutes;
    }
    // The rows above hold for whatever text translate returns, so one text is written out in full.
    EXPECT_EQ(shiftDuration(opened, opened.addSecs((26 * 60 + 10) * 60)), QStringLiteral("1 d 2 h"));
}

}  // namespace
}  // namespace quenla
