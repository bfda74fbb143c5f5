/*
 * Filters, splits, validates and assembles phone numbers, and keeps the state of one phone field
 * on top of those functions. Typed text first goes through the international check, which may
 * switch the country, and then through the filter for the country in force; text set by the caller
 * skips both. Validation and the full number read the stored text and country together, so both
 * depend on the country chosen at that moment. An error stays until the next validation, even when
 * the text or the country changes.
 */
#include "presentation/widgets/common/phone_input_widget.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "presentation/widgets/common/phone_split.h"

#include <QVariantMap>

namespace quenla {

namespace phone {

Country defaultCountry() {
    for (const Country& country : phoneCountries)
        if (country.code == QLatin1String("UA")) return country;
    return phoneCountries.first();
}

QString filterTyped(const QString& text, const Country& country) {
    QString kept;
    for (const QChar c : text) {
        // A "+" only in front: the number is being written with its dial code.
        if (c.isSpace() || c == u'-' || (c >= u'0' && c <= u'9') || (c == u'+' && kept.trimmed().isEmpty())) kept.append(c);
    }
    // Cut after filtering, so dropped characters do not use up the limit.
    return kept.left(country.maxDigits + 5);
}

std::optional<PhoneSplit> international(const QString& text, const Country& current) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'+')) return std::nullopt;
    PhoneSplit split = splitBookingPhone(trimmed);
    // While only the dial code is there, the text is left alone, so the cashier can go on typing;
    // the split happens once a national digit follows.
    if (!split.country || bareDigits(split.national).isEmpty()) return std::nullopt;
    // Countries sharing a dial code: the one chosen stays.
    if (split.country->dialCode == current.dialCode) split.country = current;
    return split;
}

QString bareDigits(const QString& text) {
    QString bare;
    // Letters and a "+" survive here on purpose of the later check: validation can then reject
    // them instead of silently losing them.
    for (const QChar c : text) {
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')') continue;
        bare.append(c);
    }
    return bare;
}

std::optional<PhoneFieldMessage> validate(const QString& text, const Country& country) {
    if (text.trimmed().isEmpty()) return PhoneFieldMessage{QStringLiteral("phone.required"), {}};
    const QString bare = bareDigits(text);
    // Length is tested before content, so "12a" for Ukraine (minimum 9) reports too short, not an
    // invalid format.
    if (bare.size() < country.minDigits)
        return PhoneFieldMessage{QStringLiteral("phone.tooShort"), {{QStringLiteral("min"), QString::number(country.minDigits)}}};
    if (bare.size() > country.maxDigits)
        return PhoneFieldMessage{QStringLiteral("phone.tooLong"), {{QStringLiteral("max"), QString::number(country.maxDigits)}}};
    for (const QChar c : bare)
        if (c < u'0' || c > u'9') return PhoneFieldMessage{QStringLiteral("phone.invalidFormat"), {}};
    return std::nullopt;
}

QString fullNumber(const QString& text, const Country& country) {
    // Does not validate: for Ukraine "99 123 4567" gives "+380991234567", and a number that is too
    // short is joined just the same.
    const QString bare = bareDigits(text);
    return bare.isEmpty() ? QString() : country.dialCode + bare;
}

QString hintFor(const Country& country) {
    const QString& code = country.code;
    if (code == QLatin1String("UA")) return QStringLiteral("99 123 4567");
    if (code == QLatin1String("US") || code == QLatin1String("CA")) return QStringLiteral("234 567 8900");
    if (code == QLatin1String("GB")) return QStringLiteral("7911 123456");
    if (code == QLatin1String("DE")) return QStringLiteral("170 1234567");
    if (code == QLatin1String("FR")) return QStringLiteral("6 12 34 56 78");
    if (code == QLatin1String("SA") || code == QLatin1String("AE")) return QStringLiteral("50 123 4567");
    if (code == QLatin1String("IQ")) return QStringLiteral("770 123 4567");
    return QStringLiteral("123 456 789");
}

int rowOf(const Country& country) {
    for (qsizetype row = 0; row < phoneCountries.size(); ++row)
        if (phoneCountries[row] == country) return int(row);
    return -1;
}

QString countryName(const Country& country) {
    const QString key = QStringLiteral("countries.") + country.code;
    const QString text = translate(key);
    // A result equal to the key is taken to mean that the locale has no such text.
    return text == key ? country.name : text;
}

}  // namespace phone

PhoneInputWidgetState::PhoneInputWidgetState(QObject* parent) : QObject(parent), _country(phone::defaultCountry()) {}

void PhoneInputWidgetState::setup(std::optional<Country> initialCountry, bool editable) {
    _country = initialCountry.value_or(phone::defaultCountry());
    _editable = editable;
    // Sent even if the country is the same, because the editable property shares this signal.
    emit countryChanged();
}

void PhoneInputWidgetState::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    emit textChanged();
}

void PhoneInputWidgetState::typed(const QString& text) {
    guardEntry("PhoneInputWidgetState::typed", [&] {
        if (const std::optional<PhoneSplit> split = phone::international(text, _country)) {
            // The country is switched before the text is filtered, since the length limit below
            // must be the new country's.
            if (!(*split->country == _country)) {
                _country = *split->country;
                emit countryChanged();
            }
            _text = phone::filterTyped(split->national, _country);
            // Sent even when the stored text is unchanged, because the field still shows the
            // number with its dial code and has to be rewritten.
            emit textChanged();
            return;
        }
        const QString kept = phone::filterTyped(text, _country);
        if (kept == _text) {
            // The field may hold more than was kept: tell it again.
            if (kept != text) emit textChanged();
            return;
        }
        _text = kept;
        emit textChanged();
    });
}

QString PhoneInputWidgetState::errorText() const {
    // Translated on each read; the stored error holds only the key and its parameters.
    return _error ? translate(_error->key, _error->params) : QString();
}

bool PhoneInputWidgetState::validate() {
    return guardEntry("PhoneInputWidgetState::validate", false, [&] {
        _error = phone::validate(_text, _country);
        emit errorChanged();
        return !_error;
    });
}

QString PhoneInputWidgetState::filterTyped(const QString& text) const {
    return guardEntry("PhoneInputWidgetState::filterTyped", QString(), [&] { return phone::filterTyped(text, _country); });
}

// Rebuilt in full on each read, since the selected mark depends on the current country.
QVariantList PhoneInputWidgetState::countries() const {
    QVariantList rows;
    rows.reserve(phoneCountries.size());
    for (const Country& country : phoneCountries) {
        rows << QVariantMap{{QStringLiteral("code"), country.code},
                            {QStringLiteral("flag"), country.flag},
                            {QStringLiteral("name"), phone::countryName(country)},
                            {QStringLiteral("dialCode"), country.dialCode},
                            {QStringLiteral("selected"), country == _country}};
    }
    return rows;
}

void PhoneInputWidgetState::selectCountry(int row) {
    guardEntry("PhoneInputWidgetState::selectCountry", [&] {
        // A row outside the table, or the country already chosen, is ignored without a signal.
        if (row < 0 || row >= phoneCountries.size() || phoneCountries[row] == _country) return;
        _country = phoneCountries[row];
        emit countryChanged();
    });
}

std::optional<QString> getFullPhoneNumber(const QPointer<PhoneInputWidgetState>& key) {
    // A QPointer turns null when its object is destroyed, so none means the field is gone, while
    // an empty string means it exists with nothing typed.
    if (!key) return std::nullopt;
    return key->getFullPhoneNumber();
}

}  // namespace quenla
