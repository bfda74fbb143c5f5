/*
 * Covers promotions from their JSON form to the price of a ticket line. The tables go step by
 * step: reading a promotion, turning a local time into a moment, deciding whether a promotion
 * applies at that moment, then picking the best percent or the gift. Small helpers build
 * promotions from JSON text and moments from literals, so those steps run without a clock. The
 * last test joins the steps through ticketLinePrice, which is given no moment, so the fake clock
 * and the process's time zone must both be set before each call.
 */
#include "core/errors/exceptions.h"
#include "data/models/promotion.h"
#include "domain/promotions/promotion_rules.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace quenla;
using namespace quenla::test;

namespace quenla {
// GoogleTest finds this through the namespace of its argument, so it stands in quenla and not in
// the unnamed namespace below.
void PrintTo(const InstitutionMoment& m, std::ostream* os) {
    *os << m.date.toStdString() << " day " << m.weekday << ' ' << m.time.toStdString();
}
}  // namespace quenla

namespace {

// Malformed text is reported here because it yields an empty object, which has no id.
// Promotion::fromJson would then throw, and a row that expects FormatException would pass for the
// wrong reason. The check is an EXPECT because the ASSERT macros need a function returning void.
QJsonObject ruleObj(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Keeps the order of the array, which lets a row put a higher id before a lower one. Text that is
// no JSON array gives an empty list without a failure.
QList<Promotion> list(const char* json) {
    QList<Promotion> promotions;
    for (const QJsonValue& element : QJsonDocument::fromJson(QByteArray(json)).array())
        promotions.append(Promotion::fromJson(element.toObject()));
    return promotions;
}

// The weekday is not worked out from the date, so a row has to give the matching one: 2024-05-04
// goes with 6, a Saturday.
InstitutionMoment at(const char* date, int weekday, const char* time) {
    return {QString::fromLatin1(date), weekday, QString::fromLatin1(time)};
}

// A Saturday noon, when no row cares about the moment.
const InstitutionMoment kSaturdayNoon = at("2024-05-04", 6, "12:00");

// ---- reading ----

TEST(PromotionReading, FieldsFollowTheirRules) {
    struct Row {
        const char* name;
        const char* json;
        std::optional<Promotion> expected;  // none: the promotion is unreadable
    };
    // Neighbouring fields of the same type hold different values, such as buy 2 and free 1, so
    // that reading one key into another's field shows up.
    Promotion full;
    full.id = 7;
    full.kind = QStringLiteral("n_plus_m");
    full.percent = 12.5;
    full.buy = 2;
    full.free = 1;
    full.weekdays = QList<qint64>{6, 7};
    full.fromTime = QStringLiteral("22:00");
    full.toTime = QStringLiteral("02:00");
    full.fromDate = QStringLiteral("2024-05-01");
    full.toDate = QStringLiteral("2024-05-31");
    full.products = QList<qint64>{5};
    full.categories = QList<qint64>{3, 4};

    // Starts from a default Promotion with id 1, so a row states just the fields in which the
    // result differs from the defaults.
    const auto with = [](auto change) {
        Promotion a;
        a.id = 1;
        change(a);
        return std::optional<Promotion>(a);
    };
    const Row rows[] = {
        {"every key",
         R"({"id":7,"vid":"n_plus_m","procent":12.5,"kupit":2,"besplatno":1,"dni":[6,7],"s_vremeni":"22:00",
             "po_vremya":"02:00","s_daty":"2024-05-01","po_datu":"2024-05-31","tovary":[5],"kategorii":[3,4]})",
         full},
        {"only an id: a percent promotion without limits", R"({"id":1})", with([](Promotion&) {})},
        {"nulls count as missing",
         R"({"id":1,"vid":null,"procent":null,"dni":null,"s_vremeni":null,"s_daty":null,"tovary":null})",
         with([](Promotion&) {})},
        {"a real id is truncated", R"({"id":1.9})", with([](Promotion&) {})},
        {"kupit and besplatno are truncated", R"({"id":1,"kupit":2.7,"besplatno":1.2})", with([](Promotion& a) {
             a.buy = 2;
             a.free = 1;
         })},
        {"list elements are truncated", R"({"id":1,"dni":[6.9],"tovary":[5.5]})", with([](Promotion& a) {
             a.weekdays = QList<qint64>{6};
             a.products = QList<qint64>{5};
         })},
        {"a list value that is no list gives no list", R"({"id":1,"dni":"weekends","kategorii":{"a":1}})",
         with([](Promotion&) {})},
        {"empty lists stay empty", R"({"id":1,"dni":[],"tovary":[]})", with([](Promotion& a) {
             // The empty lists are assigned explicitly, while the row with "weekends" leaves its
             // fields untouched: an empty list is kept as read, a value of another type is
             // dropped.
             a.weekdays = QList<qint64>{};
             a.products = QList<qint64>{};
         })},
        {"times are cut to five characters", R"({"id":1,"s_vremeni":"09:30:00","po_vremya":"9:30"})",
         with([](Promotion& a) {
             // Cutting only shortens: "09:30:00" loses its seconds, but "9:30" has four characters
             // and is not padded to "09:30". That matters later, because windows are compared as
             // text.
             a.fromTime = QStringLiteral("09:30");
             a.toTime = QStringLiteral("9:30");
         })},
        {"a time of another kind is read in its text form", R"({"id":1,"s_vremeni":930})",
         with([](Promotion& a) { a.fromTime = QStringLiteral("930"); })},
        {"no id", R"({"vid":"procent","procent":10})", std::nullopt},
        {"an id as text", R"({"id":"7"})", std::nullopt},
        {"a vid that is no text", R"({"id":1,"vid":1})", std::nullopt},
        {"a percent as text", R"({"id":1,"procent":"10"})", std::nullopt},
        {"kupit as text", R"({"id":1,"kupit":"2"})", std::nullopt},
        {"a date that is no text", R"({"id":1,"s_daty":20240501})", std::nullopt},
        {"a last day that is no text", R"({"id":1,"po_datu":true})", std::nullopt},
        {"a weekday that is no number", R"({"id":1,"dni":[6,"7"]})", std::nullopt},
        {"a category that is no number", R"({"id":1,"kategorii":[null]})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.expected) {
            EXPECT_THROW(Promotion::fromJson(ruleObj(row.json)), FormatException);
            continue;
        }
        // An exception here would end the whole test, not just this row, as GoogleTest catches it
        // outside the loop.
        const Promotion read = Promotion::fromJson(ruleObj(row.json));
        EXPECT_EQ(read, *row.expected) << read.toString().toStdString();
        // Compares with what was read, not with the source text, since reading normalizes. An id
        // of 1.9 is read as 1 and must stay 1 after writing and reading again.
        EXPECT_EQ(Promotion::fromJson(read.toJson()), read);
    }
}

// ---- the moment ----

TEST(InstitutionMoment, BuiltFromLocalDateAndTime) {
    struct Row {
        const char* name;
        QDateTime local;
        InstitutionMoment expected;
    };
    // Month, day, hour and minute take two digits and seconds are dropped, not rounded: 3:04:59
    // becomes "03:04". The year is not padded, so 987 stays three digits long.
    const Row rows[] = {
        {"padded month, day, hour and minute", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 59)), at("2024-01-02", 2, "03:04")},
        {"Sunday is 7", QDateTime(QDate(2024, 5, 5), QTime(23, 59)), at("2024-05-05", 7, "23:59")},
        {"Monday is 1, midnight is 00:00", QDateTime(QDate(2024, 5, 6), QTime(0, 0)), at("2024-05-06", 1, "00:00")},
        {"the year as its digits", QDateTime(QDate(987, 12, 31), QTime(12, 0)), at("987-12-31", 1, "12:00")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InstitutionMoment::at(row.local), row.expected);
    }
}

// ---- applicability ----

TEST(PromotionApplies, WeekdaysDatesWindowAndScope) {
    struct Row {
        const char* name;
        const char* promotion;
        qint64 product;
        // None stands for a category that did not parse. It matches no listed category, but the
        // promotion can still apply through a listed product or when it has no scope limits.
        std::optional<qint64> category;
        InstitutionMoment moment;
        bool applies;
    };
    // A start later than the end means a window over midnight. 23:30 fits because it is not before
    // 22:00, and 01:59 because it is before 02:00. The start belongs to the window and the end
    // does not, so 02:00 is outside, and equal times leave nothing.
    const char* night = R"({"id":1,"procent":10,"s_vremeni":"22:00","po_vremya":"02:00"})";
    const char* day = R"({"id":1,"procent":10,"s_vremeni":"09:00","po_vremya":"17:00"})";
    // Both days count in full, unlike the end of a time window: the same first and last day covers
    // 00:00 to 23:59 of that day.
    const char* may4 = R"({"id":1,"procent":10,"s_daty":"2024-05-04","po_datu":"2024-05-04"})";
    const char* weekend = R"({"id":1,"procent":10,"dni":[6,7]})";
    const char* category3 = R"({"id":1,"procent":10,"kategorii":[3]})";
    const Row rows[] = {
        {"no limits: any product, any time", R"({"id":1})", 5, std::nullopt, kSaturdayNoon, true},
        {"over midnight: late evening", night, 5, 3, at("2024-05-04", 6, "23:30"), true},
        {"over midnight: at its start", night, 5, 3, at("2024-05-04", 6, "22:00"), true},
        {"over midnight: just before its end", night, 5, 3, at("2024-05-05", 7, "01:59"), true},
        {"over midnight: at its end", night, 5, 3, at("2024-05-05", 7, "02:00"), false},
        {"over midnight: just before its start", night, 5, 3, at("2024-05-04", 6, "21:59"), false},
        {"day window: at its start", day, 5, 3, at("2024-05-04", 6, "09:00"), true},
        {"day window: at its end", day, 5, 3, at("2024-05-04", 6, "17:00"), false},
        {"equal start and end never applies", R"({"id":1,"s_vremeni":"10:00","po_vremya":"10:00"})", 5, 3,
         at("2024-05-04", 6, "10:00"), false},
        {"only a start: no time limit", R"({"id":1,"s_vremeni":"22:00"})", 5, 3, kSaturdayNoon, true},
        {"only an end: no time limit", R"({"id":1,"po_vremya":"02:00"})", 5, 3, kSaturdayNoon, true},
        {"seconds are dropped from the window",
         R"({"id":1,"s_vremeni":"22:00:00","po_vremya":"22:30:00"})", 5, 3, at("2024-05-04", 6, "22:00"), true},
        {"a start written 9:00 compares as text: 09:15 sorts before it",
         R"({"id":1,"s_vremeni":"9:00","po_vremya":"9:30"})", 5, 3, at("2024-05-04", 6, "09:15"), false},
        {"first and last day today: early", may4, 5, 3, at("2024-05-04", 6, "00:00"), true},
        {"first and last day today: late", may4, 5, 3, at("2024-05-04", 6, "23:59"), true},
        {"before the first day", may4, 5, 3, at("2024-05-03", 5, "12:00"), false},
        {"after the last day", may4, 5, 3, at("2024-05-05", 7, "12:00"), false},
        {"weekend on Saturday", weekend, 5, 3, at("2024-05-04", 6, "12:00"), true},
        {"weekend on Sunday", weekend, 5, 3, at("2024-05-05", 7, "12:00"), true},
        {"weekend on Friday", weekend, 5, 3, at("2024-05-03", 5, "12:00"), false},
        {"no weekdays listed: every day", R"({"id":1,"dni":[]})", 5, 3, at("2024-05-03", 5, "12:00"), true},
        {"empty scope lists: every product", R"({"id":1,"tovary":[],"kategorii":[]})", 5, std::nullopt,
         kSaturdayNoon, true},
        {"listed product", R"({"id":1,"tovary":[5]})", 5, 3, kSaturdayNoon, true},
        {"unlisted product", R"({"id":1,"tovary":[5]})", 6, 3, kSaturdayNoon, false},
        {"listed category", category3, 6, 3, kSaturdayNoon, true},
        {"another category", category3, 6, 4, kSaturdayNoon, false},
        {"a category that did not parse", category3, 6, std::nullopt, kSaturdayNoon, false},
        {"a category that did not parse, product listed", R"({"id":1,"tovary":[6],"kategorii":[3]})", 6,
         std::nullopt, kSaturdayNoon, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(promotionApplies(Promotion::fromJson(ruleObj(row.promotion)), row.product, row.category, row.moment),
                  row.applies);
    }
}

// ---- prices ----

TEST(PriceAfterPromotion, BestPercentInWholeCents) {
    struct Row {
        const char* name;
        const char* promotions;
        qint64 product;
        double price;
        // Checked besides the price because a tie hides the choice: with ids 9 and 4 both at 15 %,
        // 20 becomes 17 either way, and only the id shows that the lower one won. None means the
        // price comes back unchanged.
        std::optional<qint64> usedId;
        double expected;
    };
    // The discounted price is rounded to cents: 19.99 less 15 % is 16.9915, so 16.99, and half of
    // 0.05 is 0.025, so 0.03. A percent outside the range above 0 up to 100 takes no part in the
    // choice, so 150 does not beat 15 and no price turns negative.
    const Row rows[] = {
        {"no promotions", "[]", 5, 45.5, std::nullopt, 45.5},
        {"10 % of 45.50", R"([{"id":1,"procent":10}])", 5, 45.5, 1, 40.95},
        {"of 10 % and 15 %, 15 %", R"([{"id":1,"procent":10},{"id":2,"procent":15}])", 5, 19.99, 2, 16.99},
        {"two of 15 %: the lower id", R"([{"id":9,"procent":15},{"id":4,"procent":15}])", 5, 20, 4, 17},
        {"vid given as procent", R"([{"id":3,"vid":"procent","procent":10}])", 5, 10, 3, 9},
        {"0 % is no promotion", R"([{"id":1,"procent":0}])", 5, 10, std::nullopt, 10},
        {"no percent is no promotion", R"([{"id":1}])", 5, 10, std::nullopt, 10},
        {"an N+M promotion gives no percent", R"([{"id":1,"vid":"n_plus_m","procent":50,"kupit":2,"besplatno":1}])",
         5, 10, std::nullopt, 10},
        {"half a cent rounds away from zero", R"([{"id":1,"procent":50}])", 5, 0.05, 1, 0.03},
        {"100 % makes it free", R"([{"id":1,"procent":100}])", 5, 12.3, 1, 0},
        {"above 100 % counts as none, the next applies", R"([{"id":1,"procent":150},{"id":2,"procent":15}])", 5, 10,
         2, 8.5},
        {"a higher percent that does not apply is skipped",
         R"([{"id":1,"procent":50,"tovary":[9]},{"id":2,"procent":10}])", 5, 10, 2, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PromotionPrice got = priceAfterPromotion(row.product, 3, list(row.promotions), kSaturdayNoon, row.price);
        EXPECT_EQ(got.promotionId, row.usedId);
        EXPECT_DOUBLE_EQ(got.price, row.expected);
    }
}

TEST(GiftPromotion, LowestIdOfApplicableNPlusM) {
    struct Row {
        const char* name;
        const char* promotions;
        std::optional<qint64> expected;
    };
    // Both counts must be above zero and the kind must be n_plus_m. Of those that apply, the id
    // decides, not the list order or the size of the gift: 3+1 with id 3 wins over 2+1 with id 7,
    // though listed second.
    const Row rows[] = {
        {"none", "[]", std::nullopt},
        {"2+1", R"([{"id":4,"vid":"n_plus_m","kupit":2,"besplatno":1}])", 4},
        {"of two, the lower id",
         R"([{"id":7,"vid":"n_plus_m","kupit":2,"besplatno":1},{"id":3,"vid":"n_plus_m","kupit":3,"besplatno":1}])", 3},
        {"nothing free is no gift", R"([{"id":4,"vid":"n_plus_m","kupit":2,"besplatno":0}])", std::nullopt},
        {"nothing to buy is no gift", R"([{"id":4,"vid":"n_plus_m","besplatno":1}])", std::nullopt},
        {"a percent promotion is no gift", R"([{"id":4,"procent":10,"kupit":2,"besplatno":1}])", std::nullopt},
        {"a lower id out of scope is skipped",
         R"([{"id":1,"vid":"n_plus_m","kupit":1,"besplatno":1,"tovary":[9]},{"id":2,"vid":"n_plus_m","kupit":2,"besplatno":1}])",
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Promotion> got = giftPromotion(5, 3, list(row.promotions), kSaturdayNoon);
        // Reduces the found promotion to its id, keeping none as none, so that both sides are
        // optional numbers.
        EXPECT_EQ(got ? std::optional<qint64>(got->id) : std::nullopt, row.expected);
    }
}

// ---- the price of a new line, by the clock and the local zone ----

// Sets the process's time zone while it lives.
class ScopedTimeZone {
public:
    // The old value is saved in the initializers, before the body overwrites TZ. _had is kept
    // apart because qgetenv gives an empty array both for an unset and for an empty variable.
    // tzset makes the C library take up the new zone.
    explicit ScopedTimeZone(const char* zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // A variable that was not set is removed, not set to empty, because an empty TZ means UTC
        // instead of the system's own zone.
        if (_had) qputenv("TZ", _old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _old;
};

TEST(TicketLinePrice, UsesTheClockInTheLocalZone) {
    // None of the three limits products or categories, so only the moment decides. At 21:30 UTC on
    // Sunday it is 00:30 on Monday in Kyiv: the night window gives 50 % and the dated one 60 %, so
    // 10 becomes 4. In New York it is still Sunday 17:30, so 20 % applies and the price is 8.
    const QList<Promotion> promotions = list(R"([
        {"id":1,"procent":50,"s_vremeni":"22:00","po_vremya":"02:00"},
        {"id":2,"procent":20,"dni":[7]},
        {"id":3,"procent":60,"s_daty":"2024-05-06","po_datu":"2024-05-06"}])");
    struct Row {
        const char* name;
        const char* zone;
        const char* utc;
        double expected;
    };
    const Row rows[] = {
        {"Tokyo, Saturday 23:30: the night window", "Asia/Tokyo", "2024-05-04T14:30:00Z", 5},
        {"New York, Saturday 10:30: nothing", "America/New_York", "2024-05-04T14:30:00Z", 10},
        {"Tokyo, Sunday 02:30: the Sunday one", "Asia/Tokyo", "2024-05-04T17:30:00Z", 8},
        {"Kyiv, Saturday 20:30: nothing", "Europe/Kyiv", "2024-05-04T17:30:00Z", 10},
        {"Kyiv, Saturday 22:30: the night window", "Europe/Kyiv", "2024-05-04T19:30:00Z", 5},
        {"Kyiv, Monday 00:30 while UTC is still Sunday: the dated one", "Europe/Kyiv", "2024-05-05T21:30:00Z", 4},
        {"New York, Sunday 17:30 of the same moment: the Sunday one", "America/New_York", "2024-05-05T21:30:00Z", 8},
    };
    FakeClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Needs a name, since a temporary would restore the old zone at the end of this statement,
        // before the price is worked out. It ends with each row, so the next one starts from the
        // original zone.
        const ScopedTimeZone zone(row.zone);
        // The Z in the text marks it as UTC, so the instant does not depend on the zone just set.
        // Without it the text would be read as local time.
        clock.set(QDateTime::fromString(QString::fromLatin1(row.utc), Qt::ISODate));
        EXPECT_DOUBLE_EQ(ticketLinePrice(promotions, 3, 5, 10), row.expected);
    }
}

}  // namespace
