#pragma once

// The phone field: a national number typed after the chosen country's dial code. The caller
// keeps a key to the field's state (a QPointer) and reads the full number through
// getFullPhoneNumber(key), which gives none once the field has left the screen.

#include "presentation/widgets/common/phone_countries.h"
#include "presentation/widgets/common/phone_split.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

// A message key and its parameters.
struct PhoneFieldMessage {
    QString key;
    QHash<QString, QString> params;
    bool operator==(const PhoneFieldMessage&) const = default;
};

namespace phone {

// Ukraine, else the table's first row.
Country defaultCountry();
// What the field keeps of a typed text: digits, white space and "-", a "+" only in front, at
// most maxDigits + 5 characters.
QString filterTyped(const QString& text, const Country& country);
// A text in the international form ("+" and a dial code, blanks, brackets and "-" allowed) split
// into the country of its dial code (`current` when it shares that code) and the national number;
// none while no country's code and no digit after it are there.
std::optional<PhoneSplit> international(const QString& text, const Country& current);
// The text without white space, "-", "(" and ")".
QString bareDigits(const QString& text);
// "phone.required", "phone.tooShort" {min}, "phone.tooLong" {max} or "phone.invalidFormat";
// none when the text passes.
std::optional<PhoneFieldMessage> validate(const QString& text, const Country& country);
// The dial code and the bare digits; "" when nothing is typed.
QString fullNumber(const QString& text, const Country& country);
// The sample number shown as the hint.
QString hintFor(const Country& country);
// The row of the table the field shows a country as (rows sharing a dial code are told apart
// by their code); -1 when it is none of them.
int rowOf(const Country& country);
// "countries.<code>", else the English name.
QString countryName(const Country& country);

}  // namespace phone

// The state behind one PhoneInputWidget.qml.
class PhoneInputWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString dialCode READ dialCode NOTIFY countryChanged)
    Q_PROPERTY(QString flag READ flag NOTIFY countryChanged)
    Q_PROPERTY(QString code READ code NOTIFY countryChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY countryChanged)
    Q_PROPERTY(int maxLength READ maxLength NOTIFY countryChanged)
    // The translated message of the last validation; empty when it passed.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY countryChanged)
    // The picker's rows, in table order: code, flag, name (translated), dialCode, selected.
    Q_PROPERTY(QVariantList countries READ countries NOTIFY countryChanged)
public:
    explicit PhoneInputWidgetState(QObject* parent = nullptr);

    // The caller's set-up: the first country (none: Ukraine) and whether typing is allowed
    // (every caller allows it).
    void setup(std::optional<Country> initialCountry = std::nullopt, bool editable = true);

    QString text() const { return _text; }
    // The caller's text, kept as it is: what it holds besides digits counts when validated.
    void setText(const QString& text);
    // What the cashier typed or pasted: keeps what the input filter lets through; a number with
    // its dial code chooses that country and keeps the national number.
    Q_INVOKABLE void typed(const QString& text);
    const Country& country() const { return _country; }
    QString dialCode() const { return _country.dialCode; }
    QString flag() const { return _country.flag; }
    QString code() const { return _country.code; }
    QString hint() const { return phone::hintFor(_country); }
    int maxLength() const { return _country.maxDigits + 5; }
    QString errorText() const;
    bool editable() const { return _editable; }
    QVariantList countries() const;
    // A row of the picker becomes the country; the text stays as it is and is not validated.
    Q_INVOKABLE void selectCountry(int row);
    const std::optional<PhoneFieldMessage>& error() const { return _error; }

    // The field's rule, shown under it; true when it passes.
    Q_INVOKABLE bool validate();
    Q_INVOKABLE QString filterTyped(const QString& text) const;
    QString getFullPhoneNumber() const { return phone::fullNumber(_text, _country); }

signals:
    void textChanged();
    void countryChanged();
    void errorChanged();

private:
    Country _country;
    QString _text;
    bool _editable = true;
    std::optional<PhoneFieldMessage> _error;
};

// The full number of the field behind the key; none when the field is not on screen.
std::optional<QString> getFullPhoneNumber(const QPointer<PhoneInputWidgetState>& key);

}  // namespace quenla
