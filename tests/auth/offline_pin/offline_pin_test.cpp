/*
 * Tests OfflinePin, which lets staff be recognised by PIN from stored data alone, over an
 * in-memory secure store and a clock moved by hand. Two sources are covered: a record per staff
 * member and register, written by remember() and searched by checkPin(), and one admission list
 * per token, written by rememberAdmission() and searched by byAdmission(). Both expire after
 * thirty days. A third strand, recordVerdict() and waitMs(), counts wrong PINs and makes both
 * lookups throw while a pause runs. Several tests edit the stored JSON directly to reach states
 * the write methods would not produce.
 */
#include "services/auth/offline_pin.h"
#include "core/constants/storage_keys.h"

#include "securestore/secure_store.h"
#include "support/fake_clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using storage_keys::kOfflineAdmissionPrefix;
using storage_keys::kOfflinePinPrefix;

const QString kOfflineToken = "inst-token-T";

// Rebuilds the token part of a storage key independently of the class under test, so a change to
// how keys are derived fails here instead of silently orphaning stored records.
QString hex(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Text that is not JSON, or whose top level is not an object, comes back as an empty object, so
// later field checks fail rather than crash.
QJsonObject parse(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// A login answer carrying a deviceToken, there so the tests can see it stripped before storage.
// The access token ends in the staff id, which tells whose record matched.
QJsonObject answer(int staff) {
    return QJsonObject{{"accessToken", QString("acc-%1").arg(staff)},
                       {"deviceToken", "dev-secret"},
                       {"staff", QJsonObject{{"id", staff}, {"role", QJsonObject{{"open_shift", true}}}}}};
}

QString b64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

class OfflinePinTest : public ::testing::Test {
protected:
    QDateTime t0() const { return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC); }

    // The pin object is not handed this clock, yet moving it decides record age and pause length
    // in the tests below.
    test::FakeClock clock{t0()};
    securestore::MemorySecureStore secure;
    // Must stay below the store: members are built in declaration order and destroyed in reverse,
    // and this one is constructed from the store.
    OfflinePin pin{PinSecureStore(secure)};
};

// Pins the derivation to PBKDF2 with SHA-256 and 32 output bytes, as Node computes it. Digests
// made elsewhere only match if PIN text, decoded salt and count are fed in the same way; "0000"
// also shows that the PIN is hashed as text, not as a number.
TEST(OfflinePinDigest, MatchesNodePbkdf2Sync) {
    struct Vector {
        const char* pin;
        const char* salt;
        int iterations;
        const char* digest;
    };
    // crypto.pbkdf2Sync(pin, Buffer.from(salt, 'base64'), iterations, 32, 'sha256').toString('base64')
    const Vector vectors[] = {
        {"1234", "AAECAwQFBgcICQoLDA0ODw==", 20000, "362gcf8kfmvsN3NtvtG6k6WK+JqggRdqGgJsrAOCI74="},
        {"0000", "c2FsdHNhbHRzYWx0c2FsdA==", 1000, "drO1S3hPQxR796cqiWSow2hBTW0lbjnzM/HZP6koX/U="},
        {"9081", "//79/Pv6+fj39vX08/Lx8A==", 20000, "jFlGZg9o//JCE9mTizKsDC//jikbcZYtaQomp885MqU="},
    };
    for (const Vector& v : vectors) {
        const QByteArray digest = OfflinePin::pinDigest(v.pin, QByteArray::fromBase64(v.salt), v.iterations);
        EXPECT_EQ(b64(digest), QString(v.digest)) << v.pin;
    }
}

// Covers a difference in the last byte, in the first byte, a matching prefix that is too short,
// and empty input. The prefix case matters because a loop over the shorter length alone would
// accept it.
TEST(OfflinePinDigest, ComparisonNeedsEqualLengthAndEveryByte) {
    const QByteArray a("\x01\x02\x03\x04", 4);
    EXPECT_TRUE(OfflinePin::equalBytes(a, a));
    EXPECT_FALSE(OfflinePin::equalBytes(a, QByteArray("\x01\x02\x03\x05", 4)));
    // The explicit length is needed: without it the leading zero byte would end the string and
    // leave an empty array.
    EXPECT_FALSE(OfflinePin::equalBytes(a, QByteArray("\x00\x02\x03\x04", 4)));
    EXPECT_FALSE(OfflinePin::equalBytes(a, a.left(3)));
    EXPECT_FALSE(OfflinePin::equalBytes(a, QByteArray()));
}

// For register 3 and staff 7 the key is the prefix, 64 hex digits, then "_3_7". The raw token must
// appear in no key, and the stored answer must lack the device token.
TEST_F(OfflinePinTest, RecordIsKeyedByTheTokenDigestAndKeepsNoDeviceToken) {
    pin.remember(3, answer(7), "1234", 7, kOfflineToken);
    const QString key = kOfflinePinPrefix + hex(kOfflineToken) + "_3_7";
    ASSERT_EQ(secure.readAll().keys(), QStringList{key});
    for (const QString& k : secure.readAll().keys()) EXPECT_FALSE(k.contains(kOfflineToken));

    const QString text = *secure.read(key);
    const QJsonObject record = parse(text);
    // Checked on the raw text because QJsonObject sorts its keys and would put iteracii first. The
    // stored text therefore has a field order of its own, which parsing would hide.
    EXPECT_TRUE(text.startsWith(R"({"v":1,"zavedenie":)")) << text.toStdString();
    EXPECT_EQ(record.value("kassa").toInt(), 3);
    EXPECT_EQ(record.value("sotrudnik").toInt(), 7);
    // The fixture passes no count, so this is the default that goes into new records.
    EXPECT_EQ(record.value("iteracii").toInt(), 20000);
    EXPECT_EQ(QByteArray::fromBase64(record.value("sol").toString().toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(record.value("svyortka").toString().toLatin1()).size(), 32);
    EXPECT_EQ(record.value("kogda").toString(), QString("2024-05-01T12:00:00.000Z"));
    EXPECT_FALSE(text.contains("1234"));
    EXPECT_FALSE(record.value("otvet").toObject().contains("deviceToken"));

    // What comes back is the login answer minus the device token. PIN, register and token must all
    // fit; changing one of them gives nothing.
    QJsonObject expected = answer(7);
    expected.remove("deviceToken");
    EXPECT_EQ(pin.checkPin(3, "1234", kOfflineToken), expected);
    EXPECT_FALSE(pin.checkPin(3, "1235", kOfflineToken).has_value());
    EXPECT_FALSE(pin.checkPin(4, "1234", kOfflineToken).has_value());
    EXPECT_FALSE(pin.checkPin(3, "1234", "other-token").has_value());
}

// The register number has to be matched together with the underscore after it. A search for keys
// starting with "..._1" would also find "..._12_7" and let register 1 use logins made on register
// 12.
TEST_F(OfflinePinTest, RegisterOneDoesNotSeeRegisterTwelve) {
    pin.remember(12, answer(7), "1234", 7, kOfflineToken);
    EXPECT_FALSE(pin.checkPin(1, "1234", kOfflineToken).has_value());
    EXPECT_TRUE(pin.checkPin(12, "1234", kOfflineToken).has_value());
}

// The limit is inclusive: at 30 days to the millisecond the record works, and one millisecond
// later it does not. The failing lookup also deletes it, so expiry needs no separate clean-up
// step.
TEST_F(OfflinePinTest, ARecordExactlyThirtyDaysOldIsStillGood) {
    pin.remember(3, answer(7), "1234", 7, kOfflineToken);
    clock.set(t0().addDays(30));
    EXPECT_TRUE(pin.checkPin(3, "1234", kOfflineToken).has_value());
    clock.set(t0().addDays(30).addMSecs(1));
    EXPECT_FALSE(pin.checkPin(3, "1234", kOfflineToken).has_value());
    EXPECT_TRUE(secure.readAll().isEmpty());
}

// The institution is checked inside the record as well as in the key. A mismatch is skipped but
// not deleted, unlike a malformed or expired record, since its content is well formed.
TEST_F(OfflinePinTest, SameInstitutionKeyButOtherTokenInsideIsSkippedAndKept) {
    pin.remember(3, answer(7), "1234", 7, kOfflineToken);
    const QString key = kOfflinePinPrefix + hex(kOfflineToken) + "_3_7";
    QJsonObject record = parse(*secure.read(key));
    record["zavedenie"] = "someone-else";
    secure.write(key, json(record));
    EXPECT_FALSE(pin.checkPin(3, "1234", kOfflineToken).has_value());
    EXPECT_TRUE(secure.read(key).has_value());
}

// Staff 8 is stored first, yet 7 wins, because records are tried in key order and "_3_7" sorts
// before "_3_8". The order of logins has no influence.
TEST_F(OfflinePinTest, TwoStaffWithOnePinGiveTheFirstListed) {
    pin.remember(3, answer(8), "1111", 8, kOfflineToken);
    pin.remember(3, answer(7), "1111", 7, kOfflineToken);
    EXPECT_EQ(pin.checkPin(3, "1111", kOfflineToken)->value("staff").toObject().value("id").toInt(), 7);
}

// Records 0 and 1 are broken and sort before the good record 9, so the lookup must pass both to
// reach it. Each is deleted on the way, and neither may end the search or throw.
TEST_F(OfflinePinTest, AMalformedRecordNoLongerBlocksTheOnesAfterIt) {
    const QString prefix = kOfflinePinPrefix + hex(kOfflineToken) + "_3_";
    pin.remember(3, answer(9), "4321", 9, kOfflineToken);
    // Serves as the template: each case damages a fresh copy, so exactly one field is wrong at a
    // time and a failure points at that field.
    const QJsonObject good = parse(*secure.read(prefix + "9"));
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
        bool deleted;
    };
    const Case cases[] = {
        {"kogda not a text", [](QJsonObject& r) { r["kogda"] = 5; }, true},
        {"kogda missing", [](QJsonObject& r) { r.remove("kogda"); }, true},
        {"sol missing", [](QJsonObject& r) { r.remove("sol"); }, true},
        {"sol bad base64", [](QJsonObject& r) { r["sol"] = "***"; }, true},
        {"iteracii text", [](QJsonObject& r) { r["iteracii"] = "20000"; }, true},
        {"iteracii zero", [](QJsonObject& r) { r["iteracii"] = 0; }, true},
        {"svyortka missing", [](QJsonObject& r) { r.remove("svyortka"); }, true},
        {"otvet a list", [](QJsonObject& r) { r["otvet"] = QJsonArray{}; }, true},
    };
    for (const Case& c : cases) {
        QJsonObject bad = good;
        bad["sotrudnik"] = 1;
        c.spoil(bad);
        // Written again for each case, since the previous lookup deleted both broken records.
        secure.write(prefix + "1", json(bad));  // listed before "9"
        secure.write(prefix + "0", "not json");
        EXPECT_EQ(pin.checkPin(3, "4321", kOfflineToken)->value("accessToken").toString(), QString("acc-9")) << c.name;
        EXPECT_EQ(secure.read(prefix + "1").has_value(), !c.deleted) << c.name;
        EXPECT_FALSE(secure.read(prefix + "0").has_value()) << c.name;
    }
}

// Builds an admission answer in which all entries share one salt and one iteration count. The
// "extra" field exists to show that unknown fields are not stored.
QJsonObject admissionAnswer(const QByteArray& salt, int iterations, const QList<std::pair<QString, int>>& staff) {
    QJsonArray entries;
    for (const auto& [pinText, id] : staff)
        entries.append(QJsonObject{{"svyortka", b64(OfflinePin::pinDigest(pinText, salt, iterations))},
                                   {"staff", QJsonObject{{"id", id}, {"name", QString("S%1").arg(id)}}}});
    return QJsonObject{{"iteracii", iterations}, {"sol", b64(salt)}, {"sotrudniki", entries}, {"extra", 1}};
}

// Separates two kinds of failure. An empty optional means there is no usable list, so the caller
// may look elsewhere; a default AdmissionResult means the list was read and the PIN belongs to
// nobody on it.
TEST_F(OfflinePinTest, AdmissionListFindsTheStaffMemberOrNobody) {
    const QByteArray salt("0123456789abcdef");
    EXPECT_FALSE(pin.byAdmission("1111", kOfflineToken).has_value());

    pin.rememberAdmission(admissionAnswer(salt, 1000, {{"1111", 1}, {"2222", 2}}), kOfflineToken);
    ASSERT_EQ(secure.readAll().keys(), QStringList{kOfflineAdmissionPrefix + hex(kOfflineToken)});
    const QJsonObject stored = parse(*secure.read(kOfflineAdmissionPrefix + hex(kOfflineToken)));
    EXPECT_FALSE(stored.contains("extra"));
    EXPECT_EQ(stored.value("kogda").toString(), QString("2024-05-01T12:00:00.000Z"));

    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would split the macro arguments.
    EXPECT_EQ(pin.byAdmission("2222", kOfflineToken), (AdmissionResult{QJsonObject{{"id", 2}, {"name", "S2"}}}));
    EXPECT_EQ(pin.byAdmission("3333", kOfflineToken), AdmissionResult{});
    EXPECT_FALSE(pin.byAdmission("2222", "other-token").has_value());

    clock.set(t0().addDays(30));
    EXPECT_TRUE(pin.byAdmission("2222", kOfflineToken).has_value());
    clock.set(t0().addDays(31));
    EXPECT_FALSE(pin.byAdmission("2222", kOfflineToken).has_value());
    EXPECT_TRUE(secure.readAll().isEmpty());
}

// A refused answer must leave the stored text untouched, so that a bad reply cannot cost the
// register its working list. The accepted count runs from 1000 to 1000000 inclusive: 999 and
// 1000001 are refused, and a number given as text is not converted.
TEST_F(OfflinePinTest, AdmissionAnswersThatAreRefusedKeepTheOldList) {
    const QByteArray salt("0123456789abcdef");
    pin.rememberAdmission(admissionAnswer(salt, 1000, {{"1111", 1}}), kOfflineToken);
    const QString before = *secure.read(kOfflineAdmissionPrefix + hex(kOfflineToken));
    struct Case {
        const char* name;
        QJsonValue iterations;
    };
    const Case cases[] = {
        {"count as text", "1000"}, {"count below range", 999}, {"count above range", 1000001}, {"count zero", 0},
        {"count negative", -5},
    };
    for (const Case& c : cases) {
        // Differs from the stored list in both staff and salt rounds, so accepting it by mistake
        // would show in the comparison.
        QJsonObject answerMap = admissionAnswer(salt, 2000, {{"2222", 2}});
        answerMap["iteracii"] = c.iterations;
        pin.rememberAdmission(answerMap, kOfflineToken);
        EXPECT_EQ(*secure.read(kOfflineAdmissionPrefix + hex(kOfflineToken)), before) << c.name;
    }
    // The staff list must be an array; a map in its place is refused like a bad count.
    QJsonObject noList = admissionAnswer(salt, 1000, {});
    noList["sotrudniki"] = QJsonObject{};
    pin.rememberAdmission(noList, kOfflineToken);
    EXPECT_EQ(*secure.read(kOfflineAdmissionPrefix + hex(kOfflineToken)), before);

    // The upper limit itself is accepted, and so is an empty staff list. With no entries no digest
    // is derived, so the high count costs no time here.
    pin.rememberAdmission(admissionAnswer(salt, 1000000, {}), kOfflineToken);
    EXPECT_NE(*secure.read(kOfflineAdmissionPrefix + hex(kOfflineToken)), before);
}

// The list stands or falls as one: a single bad entry discards it even when a valid match follows.
// This is stricter than for login records, where only the broken record goes and the search
// carries on.
TEST_F(OfflinePinTest, AMalformedAdmissionListIsDeletedAsAWhole) {
    const QByteArray salt("0123456789abcdef");
    const QString key = kOfflineAdmissionPrefix + hex(kOfflineToken);
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    };
    const Case cases[] = {
        {"entry without svyortka before the match",
         [](QJsonObject& l) {
             QJsonArray entries = l["sotrudniki"].toArray();
             entries.prepend(QJsonObject{{"staff", QJsonObject{{"id", 9}}}});
             l["sotrudniki"] = entries;
         }},
        {"entry that is not a map", [](QJsonObject& l) {
             QJsonArray entries = l["sotrudniki"].toArray();
             entries.prepend(5);
             l["sotrudniki"] = entries;
         }},
        {"count out of range", [](QJsonObject& l) { l["iteracii"] = 10; }},
        {"salt not base64", [](QJsonObject& l) { l["sol"] = "%%%"; }},
        {"no date", [](QJsonObject& l) { l.remove("kogda"); }},
    };
    for (const Case& c : cases) {
        // Stored afresh each time because the previous case ended with the list deleted.
        pin.rememberAdmission(admissionAnswer(salt, 1000, {{"1111", 1}}), kOfflineToken);
        QJsonObject list = parse(*secure.read(key));
        c.spoil(list);
        // Goes straight to the store, since rememberAdmission() would refuse some of these lists
        // and never save them.
        secure.write(key, json(list));
        EXPECT_FALSE(pin.byAdmission("1111", kOfflineToken).has_value()) << c.name;
        EXPECT_FALSE(secure.read(key).has_value()) << c.name;
    }
    secure.write(key, "not json");
    EXPECT_FALSE(pin.byAdmission("1111", kOfflineToken).has_value());
    EXPECT_FALSE(secure.read(key).has_value());
}

// Only recordVerdict() moves the count; the lookups themselves do not, so a caller has to report
// each result. Four wrong PINs are free and leave lookups working.
TEST_F(OfflinePinTest, WrongPinsInARowPauseOfflineChecks) {
    pin.remember(3, answer(7), "1234", 7, kOfflineToken);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pin.recordVerdict(false), std::nullopt) << "wrong PIN " << i + 1;
    EXPECT_FALSE(pin.waitMs().has_value());
    EXPECT_TRUE(pin.checkPin(3, "1234", kOfflineToken).has_value());

    // The fifth wrong PIN starts the pause and tells its length; each further one doubles it:
    // 30 s, 60 s, ... up to 15 min.
    const qint64 pauses[] = {30000, 60000, 120000, 240000, 480000, 900000, 900000};
    // These are wrong PINs five to eleven. Doubling 480 s would give 960 s, which the limit cuts
    // to 900 s, and it stays there.
    for (qint64 pause : pauses) {
        EXPECT_EQ(pin.recordVerdict(false), pause);
        EXPECT_EQ(pin.waitMs(), pause);
        EXPECT_THROW(pin.checkPin(3, "1234", kOfflineToken), OfflinePinPause);
        EXPECT_THROW(pin.byAdmission("1234", kOfflineToken), OfflinePinPause);
        // Leaves exactly one second, to show that the exception carries the time remaining and not
        // the full pause. Once that second has passed the pause is over, with no extra millisecond
        // needed.
        clock.advance(pause - 1000);
        try {
            pin.checkPin(3, "1234", kOfflineToken);
            ADD_FAILURE() << "not paused";
        } catch (const OfflinePinPause& wait) {
            EXPECT_EQ(wait.waitMs(), 1000);
        }
        clock.advance(1000);
        // The end of a pause does not reset the count, which is why the next single wrong PIN
        // brings a longer pause at once.
        EXPECT_FALSE(pin.waitMs().has_value());
    }

    // The pause outlives a restart of the store.
    pin.recordVerdict(false);
    // A second object over the same store sees the pause from the twelfth wrong PIN, so the count
    // and its time are kept in the store and not only in memory.
    OfflinePin restarted{PinSecureStore(secure)};
    EXPECT_EQ(restarted.waitMs(), 900000);

    // A correct PIN starts the count afresh.
    clock.advance(900000);
    // After the reset four wrong PINs are free again and the fifth costs 30 s; without it the
    // first would have cost 15 minutes.
    EXPECT_EQ(restarted.recordVerdict(true), std::nullopt);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(restarted.recordVerdict(false), std::nullopt);
    EXPECT_FALSE(restarted.waitMs().has_value());
    EXPECT_EQ(restarted.recordVerdict(false), 30000);
    EXPECT_EQ(restarted.waitMs(), 30000);
}

// The 30 s pause set at noon would seem to have a day and 30 s left once the clock goes back a
// day. The wait is capped at the longest pause, so a corrected clock cannot lock the register for
// days.
TEST_F(OfflinePinTest, AClockSetBackDoesNotStretchThePause) {
    for (int i = 0; i < 5; ++i) pin.recordVerdict(false);
    clock.set(t0().addDays(-1));
    EXPECT_EQ(pin.waitMs(), OfflinePin::kMaxPauseMs);
}

}  // namespace
}  // namespace quenla
