/*
 * Pins down how errors become the text a user sees: an exception or failure is turned into a
 * string, the string goes through parseFailure, and the outcome is either a translation key or
 * words shown as they are. Two parameterised suites feed that parser, one from thrown exceptions
 * by way of errorText, one from raw strings, and several rows fit two rules at once to fix which
 * rule wins. The tests after them cover the exceptions' text forms, the equality and hashing of
 * Failure, the mapping from exceptions to failures, and Result.
 */
#include "core/errors/exceptions.h"
#include "core/errors/failures.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla {
namespace {

using ErrorFactory = std::function<std::exception_ptr()>;

// The arguments are captured by value, so a case owns its text until its test runs. Each call
// builds a new exception of exactly type E, which keeps the type name that errorText puts in
// front.
template <class E, class... Args>
ErrorFactory make(Args... args) {
    return [=] { return std::make_exception_ptr(E(args...)); };
}

struct ExceptionCase {
    const char* name;
    ErrorFactory error;
    QString expectedKeyOrText;
    // False means the expected string is the literal text to show, with no translation. The
    // default lets rows that expect a key leave it out.
    bool isKey = true;
};

class FailureMessageOfExceptions : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(FailureMessageOfExceptions, FollowsTheRuleCascade) {
    const ExceptionCase& c = GetParam();
    std::exception_ptr error = c.error();
    try {
        // errorText needs the exception object, and an exception_ptr gives it up only by
        // rethrowing. An error not derived from std::exception would pass this handler and fail
        // the test.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        EXPECT_EQ(parseFailure(errorText(e)), (ShownFailure{c.expectedKeyOrText, c.isKey})) << c.name;
    }
    // The same pointer goes through the whole path as well, where a key must come out translated
    // and literal text unchanged.
    const QString shown = failureMessage(error);
    EXPECT_EQ(shown, c.isKey ? translate(c.expectedKeyOrText) : c.expectedKeyOrText) << c.name;
}

// Each text starts with the type name, so "ValidationException: Phone already exists" misses the
// table that knows the bare sentence. Order matters: "Connection refused after time out" fits two
// rules and the connection rule wins, and Cyrillic text is shown even with status 500. Numbers and
// words must match whole: 5030 contains 503 but is no server error, and the Unauthorized inside
// "UnauthorizedException" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMessageOfExceptions,
    ::testing::Values(
        ExceptionCase{"validation text keeps its type name, so the table misses",
                      make<ValidationException>(QStringLiteral("Phone already exists")), "errors.actionFailed"},
        ExceptionCase{"offline with no cache", make<NetworkException>(QStringLiteral("No internet connection and no cached bookings")),
                      "errors.offlineNoData"},
        ExceptionCase{"offline action", make<NetworkException>(QStringLiteral("No internet connection - cannot update booking")),
                      "errors.offlineAction"},
        ExceptionCase{"offline requires network", make<NetworkException>(QStringLiteral("Connection refused: requires network")),
                      "errors.offlineAction"},
        ExceptionCase{"cancelled matches nothing", make<NetworkException>(QStringLiteral("Request cancelled")),
                      "errors.actionFailed"},
        ExceptionCase{"no connection wins over time-out",
                      make<NetworkException>(QStringLiteral("Connection refused after time out")), "errors.networkError"},
        ExceptionCase{"time-out by type name", make<TimeoutException>(QStringLiteral("Request failed")), "errors.timeout"},
        ExceptionCase{"401 in the status", make<ServerException>(QStringLiteral("Denied"), 401), "errors.sessionExpired"},
        ExceptionCase{"type name alone is not Unauthorized",
                      make<UnauthorizedException>(QStringLiteral("Token missing")), "errors.actionFailed"},
        ExceptionCase{"Unauthorized as a word", make<UnauthorizedException>(QStringLiteral("Unauthorized")),
                      "errors.sessionExpired"},
        ExceptionCase{"503", make<ServerException>(QStringLiteral("Unavailable"), 503), "errors.serverError"},
        ExceptionCase{"four digits starting with 5 do not count", make<ServerException>(QStringLiteral("Failed"), 5030),
                      "errors.actionFailed"},
        ExceptionCase{"absent status is null", make<ServerException>(QStringLiteral("Odd")), "errors.actionFailed"},
        ExceptionCase{"Cyrillic shown as is, even with 500",
                      make<ServerException>(QStringLiteral("Зміну не відкрито"), 500),
                      QStringLiteral("ServerException: Зміну не відкрито (Status: 500)"), false},
        ExceptionCase{"plain std error", [] { return std::make_exception_ptr(std::runtime_error("boom")); },
                      "errors.actionFailed"}));

struct TextCase {
    QString text;
    QString expected;
    bool isKey = true;
};

class FailureMessageOfTexts : public ::testing::TestWithParam<TextCase> {};

// No exception is involved here, so the rows can vary prefixes, blanks and letter case that a
// typed exception would not produce.
TEST_P(FailureMessageOfTexts, FollowsTheRuleCascade) {
    const TextCase& c = GetParam();
    EXPECT_EQ(parseFailure(c.text), (ShownFailure{c.expected, c.isKey})) << c.text.toStdString();
}

// A known prefix is cut only at the very start and in its exact case, then the rest is trimmed and
// matched: "Server error:   Start date cannot be after end date " gives errors.dateRange, while
// "exception: ..." and "Note Exception: ..." fall through to errors.actionFailed. A table sentence
// must match to the last character, so a final full stop misses. "CACHED" matches in capitals, yet
// "unauthorized" in lower case does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMessageOfTexts,
    ::testing::Values(
        TextCase{QStringLiteral("   "), QStringLiteral("errors.unknownError")},
        TextCase{QStringLiteral("Exception:"), QStringLiteral("errors.unknownError")},
        TextCase{QStringLiteral("Exception: Phone already exists"), QStringLiteral("phone.alreadyExists")},
        TextCase{QStringLiteral("Phone already exists."), QStringLiteral("errors.actionFailed")},
        TextCase{QStringLiteral("Bad state: Booking time cannot be empty"), QStringLiteral("errors.timeRequired")},
        TextCase{QStringLiteral("Server error:   Start date cannot be after end date "), QStringLiteral("errors.dateRange")},
        TextCase{QStringLiteral("FormatException: Number of guests cannot exceed 50"), QStringLiteral("errors.guestsMax")},
        TextCase{QStringLiteral("exception: Phone already exists"), QStringLiteral("errors.actionFailed")},
        TextCase{QStringLiteral("Note Exception: Phone already exists"), QStringLiteral("errors.actionFailed")},
        TextCase{QStringLiteral("Failed host lookup: 'api'"), QStringLiteral("errors.networkError")},
        TextCase{QStringLiteral("XMLHttpRequest error, no CACHED data"), QStringLiteral("errors.offlineNoData")},
        TextCase{QStringLiteral("request timed out"), QStringLiteral("errors.timeout")},
        TextCase{QStringLiteral("Operation timeout"), QStringLiteral("errors.timeout")},
        TextCase{QStringLiteral("unauthorized"), QStringLiteral("errors.actionFailed")},
        TextCase{QStringLiteral("Internal Server Error"), QStringLiteral("errors.serverError")},
        TextCase{QStringLiteral("Exception: Немає зв'язку 502"), QStringLiteral("Немає зв'язку 502"), false}));

TEST(FailureMessageRules, FailureUsesItsMessageAndTranslates) {
    EXPECT_EQ(failureMessage(ServerFailure(QStringLiteral("Exception: Phone already exists"))),
              translate(QStringLiteral("phone.alreadyExists")));
    EXPECT_EQ(failureMessage(NetworkFailure(QStringLiteral("  "))), translate(QStringLiteral("errors.unknownError")));
    // Guards the comparisons with translate: if it handed keys back unchanged, they would hold
    // without any translation taking place.
    EXPECT_NE(translate(QStringLiteral("phone.alreadyExists")), QStringLiteral("phone.alreadyExists"));
    // A null exception_ptr must not be rethrown, so it has to be caught beforehand; it reads as an
    // unknown error.
    EXPECT_EQ(failureMessage(std::exception_ptr()), translate(QStringLiteral("errors.unknownError")));
}

// A refusal shows the back office's own words where the rules know only "the action failed".
TEST(FailureMessageRules, ARefusalKeepsTheBackOfficesWords) {
    // Only the first row shows raw words, with "Server error: " cut off. The last row's text is
    // just as unknown to the rules, but it is a ValidationFailure without that prefix, so unknown
    // text alone is not enough to be shown.
    const struct {
        const char* name;
        Failure failure;
        QString shown;
    } cases[] = {
        {"a refusal", ServerFailure(QStringLiteral("Server error: Ticket is closed")), QStringLiteral("Ticket is closed")},
        {"a known text", ServerFailure(QStringLiteral("Server error: Phone already exists")),
         translate(QStringLiteral("phone.alreadyExists"))},
        {"a server fault", ServerFailure(QStringLiteral("Server error: Internal Server Error")),
         translate(QStringLiteral("errors.serverError"))},
        {"no connection", NetworkFailure(QStringLiteral("No internet connection")), translate(QStringLiteral("errors.networkError"))},
        {"not the back office's", ValidationFailure(QStringLiteral("Invalid cancel reason: bored")),
         translate(QStringLiteral("errors.actionFailed"))},
    };
    for (const auto& c : cases) EXPECT_EQ(backOfficeRefusalText(c.failure), c.shown) << c.name;
}

TEST(Exceptions, TextForms) {
    EXPECT_EQ(ServerException(QStringLiteral("Boom"), 500).toString(), QStringLiteral("ServerException: Boom (Status: 500)"));
    // A missing status is written as the word null, so it gives the status rules no number to
    // match.
    EXPECT_EQ(ServerException(QStringLiteral("Boom")).toString(), QStringLiteral("ServerException: Boom (Status: null)"));
    EXPECT_EQ(CacheException(QStringLiteral("disk")).toString(), QStringLiteral("CacheException: disk"));
    EXPECT_STREQ(ValidationException(QStringLiteral("bad")).what(), "ValidationException: bad");
    // Expects the readable qualified name; what typeid gives directly varies between compilers.
    EXPECT_EQ(errorTypeName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
}

TEST(Failures, EqualByTypeAndMessage) {
    // Wrapping both sides in Failure shows that the concrete type survives the conversion: the
    // same message under another type must still differ.
    EXPECT_EQ(Failure(ServerFailure(QStringLiteral("a"))), Failure(ServerFailure(QStringLiteral("a"))));
    EXPECT_NE(Failure(ServerFailure(QStringLiteral("a"))), Failure(NetworkFailure(QStringLiteral("a"))));
    EXPECT_NE(Failure(ServerFailure(QStringLiteral("a"))), Failure(ServerFailure(QStringLiteral("b"))));
    // Three go in and two stay: the equal ServerFailures collapse, while the CacheFailure with the
    // same message remains. This needs a hash that agrees with equality.
    QSet<Failure> set{ServerFailure(QStringLiteral("a")), ServerFailure(QStringLiteral("a")), CacheFailure(QStringLiteral("a"))};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(ShiftAlreadyOpenFailure().message(), QStringLiteral("SHIFT_ALREADY_OPEN"));
    EXPECT_TRUE(is<ShiftAlreadyOpenFailure>(ShiftAlreadyOpenFailure()));
}

TEST(Failures, FromExceptions) {
    const QString lead = QStringLiteral("Failed to open shift: ");
    struct Case {
        ErrorFactory error;
        Failure expected;
    };
    // A type with its own failure passes on the bare message, without the lead or the status 500;
    // ShiftAlreadyOpenFailure even drops "whatever" for its fixed message. The last two rows have
    // no counterpart and become a ServerFailure behind the lead: the timeout adds its type name,
    // "Failed to open shift: TimeoutException: slow", but the standard error only its own "odd".
    const QList<Case> cases = {
        {make<ServerException>(QStringLiteral("m"), 500), ServerFailure(QStringLiteral("m"))},
        {make<NetworkException>(QStringLiteral("m")), NetworkFailure(QStringLiteral("m"))},
        {make<CacheException>(QStringLiteral("m")), CacheFailure(QStringLiteral("m"))},
        {make<ValidationException>(QStringLiteral("m")), ValidationFailure(QStringLiteral("m"))},
        {make<ShiftAlreadyOpenException>(QStringLiteral("whatever")), ShiftAlreadyOpenFailure()},
        {make<FiscalShiftConflictException>(QStringLiteral("m")), FiscalShiftConflictFailure(QStringLiteral("m"))},
        {make<TimeoutException>(QStringLiteral("slow")), ServerFailure(lead + QStringLiteral("TimeoutException: slow"))},
        {[] { return std::make_exception_ptr(std::logic_error("odd")); }, ServerFailure(lead + QStringLiteral("odd"))},
    };
    for (const Case& c : cases) EXPECT_EQ(failureFromException(c.error(), lead), c.expected) << c.expected.toString().toStdString();
}

TEST(Failures, ResultCarriesEitherSide) {
    Result<int> ok = 5;
    Result<int> failed = std::unexpected(Failure(CacheFailure(QStringLiteral("x"))));
    EXPECT_EQ(*ok, 5);
    // Stops the test here if a value is held, since reading error() would then be undefined.
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(is<CacheFailure>(failed.error()));
}

}  // namespace
}  // namespace quenla
