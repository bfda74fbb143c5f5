/*
 * Holds the fixed table of countries behind the phone field, with the dial code, flag and digit
 * limits of each. The rows are built once, when the program's static data is initialised, by a
 * helper that converts the literals and derives the flag from the two-letter code. After that the
 * table is read-only: the field's code searches it, lists it for the picker and copies single rows
 * out as the current country. A row is identified by its position or by comparing the whole value,
 * since a dial code alone can match several rows.
 */
#pragma once

#include <QList>
#include <QString>

namespace quenla {

// One row of the phone field's country table.
struct Country {
    // English; shown when the locale has no "countries.<code>" text.
    QString name;
    // Two letters (Kosovo: "XK").
    QString code;
    // With its plus sign.
    QString dialCode;
    // The two regional-indicator symbols of the code.
    QString flag;
    // The fewest characters the national number may have, counted after white space, "-" and
    // brackets are removed and without the dial code. The limit is inclusive: Austria has 10 and
    // 11, so 9 digits are reported as too short while 10 pass. It must not exceed maxDigits, or no
    // number could pass validation for that country.
    int minDigits = 0;
    // The most characters the national number may have, inclusive and counted in the same way, so
    // for Austria 12 digits are too long. It also sizes the input: the field keeps maxDigits + 5
    // characters, which leaves room for separators. Raising it for a country therefore lengthens
    // what can be typed as well as what validates; Ukraine's 9 allows 14 typed characters.
    int maxDigits = 0;

    // Compares every field, so the United States and Canada differ although dial code and limits
    // are the same. The field relies on this to find a row, to mark the selected one and to skip
    // signals when the country has not changed. A Country built by hand with another name or limit
    // equals no row of the table.
    bool operator==(const Country&) const = default;
};

// The regional-indicator pair of a two-letter code ("UA" gives the flag of Ukraine).
inline QString flagOf(const QString& code) {
    // Starts empty, so an empty code gives an empty flag.
    QString flag;
    for (const QChar letter : code) {
        // The regional indicators for A to Z are consecutive code points beginning at U+1F1E6, so
        // a letter's distance from "A" is its offset. For "UA", U is 20 places on and gives
        // U+1F1FA, and A gives U+1F1E6 itself. Lower case is raised first, so "ua" gives the same
        // flag. The code must consist of the letters A to Z, because other characters would land
        // outside that range.
        const char32_t symbol = U'\U0001F1E6' + char32_t(letter.toUpper().unicode() - u'A');
        // The length of 1 is needed because the symbol is a single value with no terminating zero.
        // Each symbol lies beyond U+FFFF and takes two QChars, so a two-letter code gives a string
        // of size 4.
        flag += QString::fromUcs4(&symbol, 1);
    }
    // The two symbols must stay adjacent and in the order of the code, since a font draws them as
    // one flag only as a pair.
    return flag;
}

namespace detail {
// Builds one table row from plain literals. The flag is computed here rather than passed in, so it
// cannot disagree with the code. The name is read as UTF-8 and may hold accented letters; the code
// and dial code are read as Latin-1, which suffices for letters, digits and "+".
inline Country country(const char* name, const char* code, const char* dialCode, int minDigits, int maxDigits) {
    const QString letters = QString::fromLatin1(code);
    // The values are matched to the members of Country by position. The first four are all strings
    // and the last two both integers, so reordering members of the same type there without
    // changing this line would still compile and put values in the wrong fields.
    return {QString::fromUtf8(name), letters, QString::fromLatin1(dialCode), flagOf(letters), minDigits, maxDigits};
}
}  // namespace detail

// The countries the phone field offers, in the picker's order: Europe, Asia and the Middle
// East, Africa, the Americas, Oceania. Dial codes shared by several rows ("+1", "+7", "+39")
// are told apart by the row chosen, never by the number.
inline const QList<Country> phoneCountries = [] {
    using detail::country;
    // Position carries meaning: the picker lists the rows in this order, and the row number it
    // sends back is used directly as an index here. Adding or moving a row shifts the numbers
    // after it, so a row number should not be kept beyond one run; the two-letter code is the
    // steadier key. The table must keep at least one row, because the default country falls back
    // to the first. The two numbers ending each row are the minimum and maximum digits: Tonga
    // takes 5 to 7, Denmark exactly 8.
    return QList<Country>{
    country("Albania", "AL", "+355", 9, 9),
    country("Andorra", "AD", "+376", 6, 9),
    country("Austria", "AT", "+43", 10, 11),
    country("Belarus", "BY", "+375", 9, 9),
    country("Belgium", "BE", "+32", 9, 9),
    country("Bosnia and Herzegovina", "BA", "+387", 8, 9),
    country("Bulgaria", "BG", "+359", 8, 9),
    country("Croatia", "HR", "+385", 8, 9),
    country("Cyprus", "CY", "+357", 8, 8),
    country("Czech Republic", "CZ", "+420", 9, 9),
    country("Denmark", "DK", "+45", 8, 8),
    country("Estonia", "EE", "+372", 7, 8),
    country("Finland", "FI", "+358", 9, 10),
    country("France", "FR", "+33", 9, 9),
    country("Germany", "DE", "+49", 10, 11),
    country("Greece", "GR", "+30", 10, 10),
    country("Hungary", "HU", "+36", 9, 9),
    country("Iceland", "IS", "+354", 7, 7),
    country("Ireland", "IE", "+353", 9, 9),
    country("Italy", "IT", "+39", 9, 10),
    country("Kosovo", "XK", "+383", 8, 9),
    country("Latvia", "LV", "+371", 8, 8),
    country("Liechtenstein", "LI", "+423", 7, 9),
    country("Lithuania", "LT", "+370", 8, 8),
    country("Luxembourg", "LU", "+352", 9, 9),
    country("Malta", "MT", "+356", 8, 8),
    country("Moldova", "MD", "+373", 8, 8),
    country("Monaco", "MC", "+377", 8, 9),
    country("Montenegro", "ME", "+382", 8, 9),
    country("Netherlands", "NL", "+31", 9, 9),
    country("North Macedonia", "MK", "+389", 8, 8),
    country("Norway", "NO", "+47", 8, 8),
    country("Poland", "PL", "+48", 9, 9),
    country("Portugal", "PT", "+351", 9, 9),
    country("Romania", "RO", "+40", 9, 9),
    country("Russia", "RU", "+7", 10, 10),
    country("San Marino", "SM", "+378", 10, 10),
    country("Serbia", "RS", "+381", 8, 9),
    country("Slovakia", "SK", "+421", 9, 9),
    country("Slovenia", "SI", "+386", 8, 9),
    country("Spain", "ES", "+34", 9, 9),
    country("Sweden", "SE", "+46", 9, 10),
    country("Switzerland", "CH", "+41", 9, 9),
    country("Ukraine", "UA", "+380", 9, 9),
    country("United Kingdom", "GB", "+44", 10, 10),
    country("Vatican City", "VA", "+39", 10, 10),
    country("Afghanistan", "AF", "+93", 9, 9),
    country("Armenia", "AM", "+374", 8, 8),
    country("Azerbaijan", "AZ", "+994", 9, 9),
    country("Bahrain", "BH", "+973", 8, 8),
    country("Bangladesh", "BD", "+880", 10, 10),
    country("Bhutan", "BT", "+975", 8, 8),
    country("Brunei", "BN", "+673", 7, 7),
    country("Cambodia", "KH", "+855", 8, 9),
    country("China", "CN", "+86", 11, 11),
    country("Georgia", "GE", "+995", 9, 9),
    country("Hong Kong", "HK", "+852", 8, 8),
    country("India", "IN", "+91", 10, 10),
    country("Indonesia", "ID", "+62", 9, 11),
    country("Iran", "IR", "+98", 10, 10),
    country("Iraq", "IQ", "+964", 10, 10),
    country("Israel", "IL", "+972", 9, 9),
    country("Japan", "JP", "+81", 10, 10),
    country("Jordan", "JO", "+962", 9, 9),
    country("Kazakhstan", "KZ", "+7", 10, 10),
    country("Kuwait", "KW", "+965", 8, 8),
    country("Kyrgyzstan", "KG", "+996", 9, 9),
    country("Laos", "LA", "+856", 9, 10),
    country("Lebanon", "LB", "+961", 7, 8),
    country("Macau", "MO", "+853", 8, 8),
    country("Malaysia", "MY", "+60", 9, 10),
    country("Maldives", "MV", "+960", 7, 7),
    country("Mongolia", "MN", "+976", 8, 8),
    country("Myanmar", "MM", "+95", 8, 10),
    country("Nepal", "NP", "+977", 10, 10),
    country("North Korea", "KP", "+850", 10, 10),
    country("Oman", "OM", "+968", 8, 8),
    country("Pakistan", "PK", "+92", 10, 10),
    country("Palestine", "PS", "+970", 9, 9),
    country("Philippines", "PH", "+63", 10, 10),
    country("Qatar", "QA", "+974", 8, 8),
    country("Saudi Arabia", "SA", "+966", 9, 9),
    country("Singapore", "SG", "+65", 8, 8),
    country("South Korea", "KR", "+82", 9, 10),
    country("Sri Lanka", "LK", "+94", 9, 9),
    country("Syria", "SY", "+963", 9, 9),
    country("Taiwan", "TW", "+886", 9, 9),
    country("Tajikistan", "TJ", "+992", 9, 9),
    country("Thailand", "TH", "+66", 9, 9),
    country("Timor-Leste", "TL", "+670", 7, 8),
    country("Turkey", "TR", "+90", 10, 10),
    country("Turkmenistan", "TM", "+993", 8, 8),
    country("UAE", "AE", "+971", 9, 9),
    country("Uzbekistan", "UZ", "+998", 9, 9),
    country("Vietnam", "VN", "+84", 9, 10),
    country("Yemen", "YE", "+967", 9, 9),
    country("Algeria", "DZ", "+213", 9, 9),
    country("Angola", "AO", "+244", 9, 9),
    country("Benin", "BJ", "+229", 8, 8),
    country("Botswana", "BW", "+267", 8, 8),
    country("Burkina Faso", "BF", "+226", 8, 8),
    country("Burundi", "BI", "+257", 8, 8),
    country("Cameroon", "CM", "+237", 9, 9),
    country("Cape Verde", "CV", "+238", 7, 7),
    country("Central African Republic", "CF", "+236", 8, 8),
    country("Chad", "TD", "+235", 7, 7),
    country("Comoros", "KM", "+269", 7, 7),
    country("Congo", "CG", "+242", 9, 9),
    country("DR Congo", "CD", "+243", 9, 9),
    country("Djibouti", "DJ", "+253", 8, 8),
    country("Egypt", "EG", "+20", 10, 10),
    country("Equatorial Guinea", "GQ", "+240", 9, 9),
    country("Eritrea", "ER", "+291", 7, 7),
    country("Eswatini", "SZ", "+268", 8, 8),
    country("Ethiopia", "ET", "+251", 9, 9),
    country("Gabon", "GA", "+241", 7, 8),
    country("Gambia", "GM", "+220", 7, 7),
    country("Ghana", "GH", "+233", 9, 9),
    country("Guinea", "GN", "+224", 9, 9),
    country("Guinea-Bissau", "GW", "+245", 7, 7),
    country("Ivory Coast", "CI", "+225", 10, 10),
    country("Kenya", "KE", "+254", 9, 9),
    country("Lesotho", "LS", "+266", 8, 8),
    country("Liberia", "LR", "+231", 7, 9),
    country("Libya", "LY", "+218", 10, 10),
    country("Madagascar", "MG", "+261", 9, 9),
    country("Malawi", "MW", "+265", 8, 9),
    country("Mali", "ML", "+223", 8, 8),
    country("Mauritania", "MR", "+222", 8, 8),
    country("Mauritius", "MU", "+230", 8, 8),
    country("Morocco", "MA", "+212", 9, 9),
    country("Mozambique", "MZ", "+258", 9, 9),
    country("Namibia", "NA", "+264", 9, 10),
    country("Niger", "NE", "+227", 8, 8),
    country("Nigeria", "NG", "+234", 10, 10),
    country("Rwanda", "RW", "+250", 9, 9),
    country("Sao Tome and Principe", "ST", "+239", 7, 7),
    country("Senegal", "SN", "+221", 9, 9),
    country("Seychelles", "SC", "+248", 7, 7),
    country("Sierra Leone", "SL", "+232", 8, 8),
    country("Somalia", "SO", "+252", 8, 9),
    country("South Africa", "ZA", "+27", 9, 9),
    country("South Sudan", "SS", "+211", 9, 9),
    country("Sudan", "SD", "+249", 9, 9),
    country("Tanzania", "TZ", "+255", 9, 9),
    country("Togo", "TG", "+228", 8, 8),
    country("Tunisia", "TN", "+216", 8, 8),
    country("Uganda", "UG", "+256", 9, 9),
    country("Zambia", "ZM", "+260", 9, 9),
    country("Zimbabwe", "ZW", "+263", 9, 9),
    country("Antigua and Barbuda", "AG", "+1", 10, 10),
    country("Bahamas", "BS", "+1", 10, 10),
    country("Barbados", "BB", "+1", 10, 10),
    country("Belize", "BZ", "+501", 7, 7),
    country("Canada", "CA", "+1", 10, 10),
    country("Costa Rica", "CR", "+506", 8, 8),
    country("Cuba", "CU", "+53", 8, 8),
    country("Dominica", "DM", "+1", 10, 10),
    country("Dominican Republic", "DO", "+1", 10, 10),
    country("El Salvador", "SV", "+503", 8, 8),
    country("Grenada", "GD", "+1", 10, 10),
    country("Guatemala", "GT", "+502", 8, 8),
    country("Haiti", "HT", "+509", 8, 8),
    country("Honduras", "HN", "+504", 8, 8),
    country("Jamaica", "JM", "+1", 10, 10),
    country("Mexico", "MX", "+52", 10, 10),
    country("Nicaragua", "NI", "+505", 8, 8),
    country("Panama", "PA", "+507", 8, 8),
    country("Saint Kitts and Nevis", "KN", "+1", 10, 10),
    country("Saint Lucia", "LC", "+1", 10, 10),
    country("Saint Vincent and the Grenadines", "VC", "+1", 10, 10),
    country("Trinidad and Tobago", "TT", "+1", 10, 10),
    country("United States", "US", "+1", 10, 10),
    country("Argentina", "AR", "+54", 10, 10),
    country("Bolivia", "BO", "+591", 8, 8),
    country("Brazil", "BR", "+55", 10, 11),
    country("Chile", "CL", "+56", 9, 9),
    country("Colombia", "CO", "+57", 10, 10),
    country("Ecuador", "EC", "+593", 9, 9),
    country("Guyana", "GY", "+592", 7, 7),
    country("Paraguay", "PY", "+595", 9, 9),
    country("Peru", "PE", "+51", 9, 9),
    country("Suriname", "SR", "+597", 7, 7),
    country("Uruguay", "UY", "+598", 8, 8),
    country("Venezuela", "VE", "+58", 10, 10),
    country("Australia", "AU", "+61", 9, 9),
    country("Fiji", "FJ", "+679", 7, 7),
    country("Kiribati", "KI", "+686", 8, 8),
    country("Marshall Islands", "MH", "+692", 7, 7),
    country("Micronesia", "FM", "+691", 7, 7),
    country("Nauru", "NR", "+674", 7, 7),
    country("New Zealand", "NZ", "+64", 9, 10),
    country("Palau", "PW", "+680", 7, 7),
    country("Papua New Guinea", "PG", "+675", 8, 8),
    country("Samoa", "WS", "+685", 7, 7),
    country("Solomon Islands", "SB", "+677", 7, 7),
    country("Tonga", "TO", "+676", 5, 7),
    country("Tuvalu", "TV", "+688", 5, 6),
    country("Vanuatu", "VU", "+678", 7, 7),
    };
}();

}  // namespace quenla
