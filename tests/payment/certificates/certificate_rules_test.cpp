// The certificate's code, its answer and whether it covers an amount: tables, no back office.
#include "core/errors/exceptions.h"
#include "data/datasources/remote/certificate_api.h"
#include "data/repositories/certificate_holds.h"
#include "domain/payment/certificate.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// The code comes out of the typed text by trimming the blanks at both ends, putting each Cyrillic
// letter back to the Latin character on the same key, and upper-casing. So "вуьщ-100" gives D, E,
// M, O for its letters and keeps "-100" as it is.
TEST(CertificateCode, TypedTextBecomesTheCodeLookedUp) {
    struct Case {
        const char* what;
        const char* typed;
        const char* code;
    };
    // A key's character need not be a letter: "іїє" ends in a bracket and an apostrophe, and both
    // stay in the code. Nothing but blanks gives an empty code, not an error.
    const Case cases[] = {
        {"Cyrillic layout", "йцук", "QWER"},
        {"Cyrillic layout, mixed case", "ЙцУк", "QWER"},
        {"Ukrainian letters of the same keys", "іїє", "S]'"},
        {"Latin, lower case", "demo-100", "DEMO-100"},
        {"Latin, mixed case", "DeMo-5", "DEMO-5"},
        {"blanks trimmed", "  demo-5 \t", "DEMO-5"},
        {"blanks inside kept", "de mo", "DE MO"},
        {"demo code typed on a Cyrillic layout", "вуьщ-100", "DEMO-100"},
        {"a slash is kept for the path encoder", "a/b", "A/B"},
        {"only blanks", "   ", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(certificateCode(QString::fromUtf8(c.typed)), QString::fromUtf8(c.code));
    }
}

// A missing field is no error, but a balance or expiry that is present with the wrong type, null
// included, makes the whole answer unreadable. The two texts are lenient: null reads as empty, a
// number or flag as its text.
TEST(CertificateAnswer, ReadsEachFieldAndRefusesAnUnreadableOne) {
    struct Case {
        const char* what;
        const char* json;
        std::optional<GiftCertificate> read;  // none: unreadable
    };
    // The fourth value is false in the rows without "ostatok", which tells a missing balance from
    // a real zero. The expiry has no counterpart in the expected values: here only its type
    // matters.
    const Case cases[] = {
        {"all fields", R"({"kod":"DEMO-100","ostatok":100,"sostoyanie":"dejstvuet","srok_do":"2027-12-31"})",
         GiftCertificate{"DEMO-100", 100, "dejstvuet"}},
        {"nothing", R"({})", GiftCertificate{"", 0, "", false}},
        {"null texts", R"({"kod":null,"sostoyanie":null})", GiftCertificate{"", 0, "", false}},
        {"a number as kod", R"({"kod":12345,"ostatok":0.5})", GiftCertificate{"12345", 0.5, ""}},
        {"a flag as state", R"({"kod":"A","sostoyanie":true})", GiftCertificate{"A", 0, "true", false}},
        {"a balance below a cent", R"({"kod":"A","ostatok":99.99995})", GiftCertificate{"A", 99.99995, ""}},
        {"a text balance", R"({"kod":"A","ostatok":"100"})", std::nullopt},
        {"a null balance", R"({"kod":"A","ostatok":null})", std::nullopt},
        {"a list balance", R"({"kod":"A","ostatok":[1]})", std::nullopt},
        {"a number expiry", R"({"kod":"A","srok_do":20271231})", std::nullopt},
        {"a null expiry", R"({"kod":"A","srok_do":null})", std::nullopt},
        {"a map expiry", R"({"kod":"A","srok_do":{}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read) {
            EXPECT_EQ(CertificateApi::fromAnswer(c.json), *c.read);
        } else {
            EXPECT_THROW(CertificateApi::fromAnswer(c.json), FormatException);
        }
    }
    // Valid JSON of another shape and text that is no JSON at all ("" and "{") end in the same
    // exception, so a caller has one failure to handle.
    for (const char* notAMap : {"[]", "[{\"kod\":\"A\"}]", "\"DEMO\"", "null", "", "{"}) {
        SCOPED_TRACE(notAMap);
        EXPECT_THROW(CertificateApi::fromAnswer(notAMap), FormatException);
    }
}

// The state is matched exactly: a capital letter or a leading blank already makes the certificate
// unable to pay.
TEST(CertificateAnswer, OnlyTheValidStateCanPay) {
    const std::pair<const char*, bool> states[] = {
        {"dejstvuet", true}, {"Dejstvuet", false}, {" dejstvuet", false}, {"ispolzovan", false}, {"", false}};
    for (const auto& [state, valid] : states)
        EXPECT_EQ((GiftCertificate{"A", 100, state}).isValid(), valid) << state;
}

// Both conditions must hold: a valid state, and a balance that reaches the amount once 0.0001 is
// added. For 10000 kopecks, 99.99995 becomes 100.00005 and covers 100.00, while 99.9998 becomes
// 99.9999 and does not.
TEST(CertificateEnough, BalanceWithItsToleranceAgainstTheAmount) {
    struct Case {
        const char* what;
        std::optional<GiftCertificate> certificate;
        qint64 cents;
        bool enough;
    };
    // The state is fixed here so that the balance alone decides; the used and expired rows have
    // plenty of balance and fail on their state alone.
    const auto valid = [](double balance) { return GiftCertificate{"A", balance, "dejstvuet"}; };
    const Case cases[] = {
        {"balance just under, within the tolerance", valid(99.99995), 10000, true},
        {"balance a cent short", valid(99.99), 10000, false},
        {"balance exactly the amount", valid(100), 10000, true},
        {"balance above", valid(250.5), 10000, true},
        {"tolerance is 0.0001, not a cent", valid(99.9998), 10000, false},
        {"no certificate", std::nullopt, 100, false},
        {"used certificate with a balance", GiftCertificate{"A", 100, "ispolzovan"}, 100, false},
        {"expired certificate with a balance", GiftCertificate{"A", 100, "prosrochen"}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(coversAmount(c.certificate, money::Kopecks{c.cents}), c.enough);
    }
}

// A hold of 30.00 whose answer was lost, read back from the balance of 100.00 right before it.
TEST(CertificateLostHold, NotHeldOnlyWhenTheBalanceDidNotMoveAndAlikeWhenItFellByExactlyTheAmount) {
    struct Case {
        const char* what;
        std::optional<GiftCertificate> now;
        // Three readings, as a fall by exactly the amount proves neither that the hold was made
        // nor that it was not.
        LostHold read;
    };
    const auto balance = [](double amount) { return GiftCertificate{"A", amount, "dejstvuet"}; };
    // In kopecks, with 10000 before and a hold of 3000: 7000 now is alike, 10000 is not held, and
    // anything else, such as 7001 or 12000, is unknown. The state plays no part, since the hold
    // itself may have used the certificate up. An answer without a balance must not count as 0,
    // which would look like a fall by the amount whenever a hold takes the whole balance.
    const Case cases[] = {
        {"fell by the amount: ours or another till's of the same amount", balance(70), LostHold::alike},
        {"fell by the amount, now used up by it", GiftCertificate{"A", 70, "ispolzovan"}, LostHold::alike},
        {"did not move", balance(100), LostHold::notHeld},
        {"fell by another till's hold alone", balance(50), LostHold::unknown},
        {"fell by ours and another till's", balance(20), LostHold::unknown},
        {"fell by a cent less", balance(70.01), LostHold::unknown},
        {"rose", balance(120), LostHold::unknown},
        {"no balance in the answer", GiftCertificate{"A", 0, "dejstvuet", false}, LostHold::unknown},
        {"no certificate any more", std::nullopt, LostHold::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The balance before comes first and the held amount last; both are Kopecks, so swapping
        // them would still compile.
        EXPECT_EQ(lostHoldReadBack(money::Kopecks{10000}, c.now, money::Kopecks{3000}), c.read);
    }
}

// The amount goes out in whole units, not kopecks: 1250 becomes 12.5.
TEST(CertificateHold, TheRequestCarriesTheCodeTheTicketAndTheAmount) {
    const QJsonObject request =
        CertificateApi::holdRequest(QStringLiteral("t-1"), QStringLiteral("DEMO-100"), money::Kopecks{1250});
    // Whole objects are compared, so an extra or renamed field fails as well as a wrong value.
    EXPECT_EQ(request, (QJsonObject{{"kod", "DEMO-100"}, {"ticketUuid", "t-1"}, {"summa", 12.5}}));
    EXPECT_TRUE(request.value("summa").isDouble());
}

}  // namespace
}  // namespace quenla
