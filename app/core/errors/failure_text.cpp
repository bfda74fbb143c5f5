/*
 * Turns an error, a failure or a bare text into the words shown to the user. The text form runs
 * through one cascade of rules, where the first match wins and yields either a message key or the
 * text itself; a key is then translated. An unknown outcome is told by its type before the
 * cascade, whatever its message says. The patterns and the table are function-local statics, built
 * on first use and kept from then on.
 */
#include "core/errors/failure_text.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"

#include <QHash>
#include <QRegularExpression>

namespace quenla {

namespace {

using RX = QRegularExpression;

// The anchor lets only one label go: "Server error: Exception: no paper" becomes "Exception: no
// paper".
const RX& labelPattern() {
    static const RX rx(QStringLiteral("^(Exception|Bad state|Server error|FormatException|StateError):\\s*"));
    return rx;
}

// Built once for the life of the process.
const RX& _withoutConnection() {
    static const RX rx(
        QStringLiteral("No (internet|network) connection|QNetworkReply|QAbstractSocket|XMLHttpRequest|"
                       "Connection (refused|reset|error)|Failed host lookup|connection error"),
        RX::CaseInsensitiveOption);
    return rx;
}

const QHash<QString, QString>& knownTexts() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("Customer name cannot be empty"), QStringLiteral("bookings.nameRequired")},
        {QStringLiteral("Customer phone cannot be empty"), QStringLiteral("bookings.phoneRequired")},
        {QStringLiteral("Invalid phone number format"), QStringLiteral("phone.invalidFormat")},
        {QStringLiteral("Phone already exists"), QStringLiteral("phone.alreadyExists")},
        {QStringLiteral("Number of guests must be greater than 0"), QStringLiteral("errors.guestsMin")},
        {QStringLiteral("Number of guests cannot exceed 50"), QStringLiteral("errors.guestsMax")},
        {QStringLiteral("Booking date cannot be in the past"), QStringLiteral("errors.datePast")},
        {QStringLiteral("Booking time cannot be empty"), QStringLiteral("errors.timeRequired")},
        {QStringLiteral("Start date cannot be after end date"), QStringLiteral("errors.dateRange")},
        {QStringLiteral("The back office asked to wait before this ticket goes again"), QStringLiteral("errors.backOfficeAskedToWait")},
    };
    return table;
}

// The cache key is the pattern alone, so the case flag counts only when a pattern is first
// compiled. Pass the same flag wherever the same pattern is used.
bool matches(const QString& text, const QString& pattern, bool caseInsensitive) {
    static QHash<QString, RX> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        it = cache.insert(pattern, RX(pattern, caseInsensitive ? RX::CaseInsensitiveOption
                                                               : RX::NoPatternOption));
    }
    return it->match(text).hasMatch();
}

QString shown(const ShownFailure& parsed) {
    return parsed.isKey ? translate(parsed.value) : parsed.value;
}

}  // namespace

// The order of the rules decides what a text with several marks becomes, so moving one changes the
// messages shown.
ShownFailure parseFailure(const QString& raw) {
    QString text = raw.trimmed();
    text.remove(labelPattern());
    text = text.trimmed();

    // A text that is empty, blank or nothing but a label ends here, so the later rules have
    // something to match.
    if (text.isEmpty()) return {QStringLiteral("errors.unknownError")};
    // Looks up the whole text, with case and punctuation as written; a longer sentence containing
    // a known text falls through to the patterns.
    if (const auto known = knownTexts().constFind(text); known != knownTexts().constEnd())
        return {*known};
    // The two narrower offline cases are tried only once the text speaks of a connection: "No
    // internet connection, no cached data" gives errors.offlineNoData, while "no cached data"
    // alone does not.
    if (_withoutConnection().match(text).hasMatch()) {
        if (matches(text, QStringLiteral("no cached"), true)) return {QStringLiteral("errors.offlineNoData")};
        if (matches(text, QStringLiteral("cannot \\w+|require[s]? network"), true))
            return {QStringLiteral("errors.offlineAction")};
        return {QStringLiteral("errors.networkError")};
    }
    // Comes after the connection rule, so "Connection error: timed out" reads as a network error.
    if (matches(text, QStringLiteral("timed? ?out|TimeoutException"), true))
        return {QStringLiteral("errors.timeout")};
    // The word boundaries keep a 401 inside a longer number, such as 14012, from reading as an
    // ended session.
    if (matches(text, QStringLiteral("\\b(401|Unauthorized)\\b"), false))
        return {QStringLiteral("errors.sessionExpired")};
    // One Cyrillic letter is enough to show the text as it stands. Being above the 5xx rule, it
    // keeps a Cyrillic message that also mentions 500.
    if (matches(text, QStringLiteral("[А-Яа-яЇїІіЄєҐґ]"), false)) return {text, false};
    if (matches(text, QStringLiteral("\\b5\\d\\d\\b|Internal Server Error"), false))
        return {QStringLiteral("errors.serverError")};
    return {QStringLiteral("errors.actionFailed")};
}

QString failureMessage(const Failure& failure) {
    if (is<OutcomeUnknownFailure>(failure)) return translate(QStringLiteral("errors.outcomeUnknown"));
    return shown(parseFailure(failure.message()));
}

// Falls back to the raw message only for a ServerFailure that the cascade could not place:
// "Exception: Table is taken" shows "Table is taken". The result is not empty, since an empty text
// would have become errors.unknownError.
QString backOfficeRefusalText(const Failure& failure) {
    const ShownFailure parsed = parseFailure(failure.message());
    if (!is<ServerFailure>(failure) || parsed != ShownFailure{QStringLiteral("errors.actionFailed")}) return shown(parsed);
    QString text = failure.message().trimmed();
    text.remove(labelPattern());
    return text.trimmed();
}

QString failureMessage(const std::exception& error) {
    try {
        if (dynamic_cast<const OutcomeUnknownException*>(&error)) return translate(QStringLiteral("errors.outcomeUnknown"));
        return shown(parseFailure(errorText(error)));
    } catch (...) {
        return translate(QStringLiteral("errors.unknownError"));
    }
}

// Rethrowing a null pointer is undefined, so null is handled first and reads as an empty text,
// which gives errors.unknownError.
QString failureMessage(const std::exception_ptr& error) {
    if (!error) return shown(parseFailure(QString()));
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureMessage(e);
    } catch (...) {
        return translate(QStringLiteral("errors.unknownError"));
    }
}

QString failureMessage(const QString& text) { return shown(parseFailure(text)); }

}  // namespace quenla
