/*
 * Checks the translation files against the sources that use them, and the texts the application
 * builds in each language. The first tests read the JSON files and the sources from disk and
 * compare sets of keys, placeholders and plural forms, without touching the loaded language. The
 * later ones switch the application's one current locale, call the formatters and compare whole
 * strings. That locale is shared by the tests of the program, so each switch has to end with a
 * return to the fallback locale.
 */
#include "core/localization/localization.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/ticket_utils.h"
#include "data/models/qr_order.h"
#include "domain/tickets/ticket_type_name.h"
#include "i18n/translator.h"
#include "presentation/screens/kitchen/kitchen_card_view.h"
#include "presentation/widgets/common/phone_countries.h"
#include "presentation/widgets/products/product_add_ui.h"
#include "presentation/widgets/ticket_panel/order_step_sheets.h"
#include "services/currency/currency_service.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Flattening turns nested objects into dotted keys such as "errors.timeout"; a value is then a
// plain text or an object of plural forms. A file that can't be read or parsed is recorded as a
// failure without stopping the test, and the checks go on with what was parsed.
QHash<QString, QJsonValue> dictionary(const QString& locale) {
    QFile file((test::sourceDir() + QStringLiteral("/app/assets/translations/%1.json")).arg(locale));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << locale.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << locale.toStdString() << " " << error.errorString().toStdString();
    return i18n::Translator::flatten(document.object());
}

// Message keys written in the application's sources: qsTr("...") and dotted key literals.
QSet<QString> keysUsedInSources() {
    // At least one dot is required, so "errors.timeout" is taken for a key and "timeout" is not.
    static const QRegularExpression literal(QStringLiteral("\"([a-z][A-Za-z0-9]*(?:\\.[A-Za-z][A-Za-z0-9_]*)+)\""));
    // Inside qsTr any text up to the closing quote counts as a key, with or without a dot.
    static const QRegularExpression qsTr(QStringLiteral("qsTr\\(\\s*\"([^\"]+)\""));
    // A file name such as "logo.png" has the shape of a dotted key and would be reported as
    // missing from the translations. A key whose last part is one of these endings is left out
    // too, so it goes unchecked.
    static const QRegularExpression fileName(QStringLiteral("\\.(png|svg|jpg|json|qml|js|mp3|wav|html|h|cpp|ttf|exe)$"));
    // Date formats look like keys as well: "dd.MM.yyyy" matches the literal pattern, but consists
    // of these letters and dots alone.
    static const QRegularExpression datePattern(QStringLiteral("^[dMyHhms.: ]+$"));
    QSet<QString> keys;
    QDirIterator it(test::sourceDir() + QStringLiteral("/app"), {"*.cpp", "*.h", "*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& rx : {literal, qsTr}) {
            auto matches = rx.globalMatch(text);
            while (matches.hasNext()) {
                const QString key = matches.next().captured(1);
                if (!fileName.match(key).hasMatch() && !datePattern.match(key).hasMatch()) keys.insert(key);
            }
        }
    }
    return keys;
}

// Collects the names in braces: "{number}" gives number. For a counted text the names of all its
// forms are joined into one set, so one form may leave out a name that another form has, as a form
// for exactly one often does.
QSet<QString> placeholders(const QJsonValue& value) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> names;
    QStringList texts;
    if (value.isString()) texts << value.toString();
    else for (const QJsonValue& form : value.toObject()) texts << form.toString();
    for (const QString& text : texts) {
        auto it = placeholder.globalMatch(text);
        while (it.hasNext()) names.insert(it.next().captured(1));
    }
    return names;
}

TEST(Translations, EveryUsedKeyExistsInEveryLocale) {
    const QSet<QString> used = keysUsedInSources();
    // These two known keys prove that the scan found the sources. With a wrong folder the set
    // would be empty, and the loop below would pass without checking anything.
    ASSERT_TRUE(used.contains(QStringLiteral("errors.timeout")));
    ASSERT_TRUE(used.contains(QStringLiteral("app.subtitle")));
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        for (const QString& key : used) EXPECT_TRUE(dict.contains(key)) << locale.toStdString() << " lacks " << key.toStdString();
    }
}

TEST(Translations, LocalesAgreeOnKeysPlaceholdersAndPluralForms) {
    // The fallback locale is the measure for the others. Comparing the key sets for equality finds
    // both a key that a locale lacks and one that it has in excess.
    const auto reference = dictionary(kFallbackLocale);
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        EXPECT_EQ(QSet<QString>(dict.keyBegin(), dict.keyEnd()), QSet<QString>(reference.keyBegin(), reference.keyEnd()))
            << locale.toStdString();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            EXPECT_EQ(placeholders(it.value()), placeholders(reference.value(it.key())))
                << locale.toStdString() << " " << it.key().toStdString();
            // A plain text has no plural forms to check; it only must not be blank, since a blank
            // one would satisfy the key check and show nothing.
            if (it.value().isString()) {
                EXPECT_FALSE(it.value().toString().trimmed().isEmpty()) << locale.toStdString() << " " << it.key().toStdString();
                continue;
            }
            // A counted text has every category the language uses.
            const QJsonObject forms = it.value().toObject();
            // The numbers are picked to reach the different plural categories. By the usual rules
            // Arabic has six: 0, 1, 2, 3, 11 and 100 each fall into another one. In Ukrainian 21
            // and 101 go with 1, while 11 goes with 5. A language with further rules may need more
            // numbers here.
            for (qint64 n : {0, 1, 2, 3, 5, 11, 21, 100, 101}) {
                EXPECT_TRUE(forms.contains(i18n::Translator::pluralCategory(locale, n)))
                    << locale.toStdString() << " " << it.key().toStdString() << " n=" << n;
            }
        }
    }
}

// What the till writes to its log is English: a log line's own text is no message key, and the
// people who read logs read them in one language.
TEST(Translations, LogTextsAreEnglish) {
    // Matches a call such as .info( or a stream such as qWarning() <<, then captures the string
    // literal that follows, with or without QStringLiteral. The part with the backslash keeps an
    // escaped quote from ending the text early. The stream branch may not cross a semicolon, so it
    // stays within one statement.
    static const QRegularExpression logged(
        QStringLiteral(R"re((?:\.(?:debug|info|warning|error)\(|\bq(?:Debug|Info|Warning|Critical)\(\)[^;]*?<<)\s*)re"
                       R"re((?:QStringLiteral\(\s*)?"((?:[^"\\]|\\.)*)")re"));
    // Foreign here means a letter of the Cyrillic or the Arabic block, the scripts of the
    // translations tested below. The double backslash leaves the escape to the regular expression.
    static const QRegularExpression foreign(QStringLiteral("[\\x{0400}-\\x{04FF}\\x{0600}-\\x{06FF}]"));
    QStringList found;
    for (const char* folder : {"/app", "/lib", "/host"}) {
        QDirIterator it(test::sourceDir() + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = logged.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                if (foreign.match(hit.captured(1)).hasMatch())
                    found << path.mid(test::sourceDir().size() + 1) + QStringLiteral(":%1: ").arg(text.left(hit.capturedStart()).count(u'\n') + 1) +
                                 hit.captured(1);
            }
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The phone field names each country by a key made from its code, which no source spells out.
TEST(Translations, EveryPhoneCountryIsNamed) {
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        // The source scan can't find these keys: "countries." ends in a dot, and the literal
        // pattern wants a letter after it. A country added to the list needs its text in each
        // locale file.
        for (const Country& country : phoneCountries)
            EXPECT_TRUE(dict.contains(QStringLiteral("countries.") + country.code)) << locale.toStdString() << " " << country.code.toStdString();
    }
}

TEST(Translations, LoadedIntoTheApplication) {
    ASSERT_TRUE(switchLocale(QStringLiteral("uk_UA")));
    EXPECT_EQ(translate(QStringLiteral("tickets.payTypeCash")), QStringLiteral("Готівка"));
    // A locale that can't be loaded is refused and the current one stays, so the texts remain
    // Ukrainian.
    EXPECT_FALSE(switchLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(translator().locale(), QStringLiteral("uk_UA"));
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

// The language of the texts chosen for one block; English again afterwards.
struct InLocale {
    // A constructor can't use ASSERT_TRUE, which returns from the function, so a failed switch is
    // recorded and the block still runs.
    explicit InLocale(const QString& locale) { EXPECT_TRUE(switchLocale(locale)) << locale.toStdString(); }
    // Goes back to the fallback locale, not to the one before, so these objects must not be
    // nested.
    ~InLocale() { switchLocale(kFallbackLocale); }
};

// The no-break space looks like a plain one in a failure message but doesn't compare equal to it;
// the name makes it visible in the tables.
const QChar nbsp(0x00A0);

// Money reads in the language of the texts: its decimal and group separators and digits; the
// currency keeps its sign and the sign's place.
TEST(LocaleFormats, MoneyFollowsTheLanguage) {
    struct Case {
        const char* name;
        QString locale;
        double amount;
        QString code;
        QString symbol;
        QString expected;
    };
    // Amounts are filled up to two decimals: 1234.5 becomes 1,234.50 in English. The hryvnia sign
    // follows after a no-break space, while the dollar sign stands directly in front, even with
    // Ukrainian separators.
    const QList<Case> cases = {
        {"English hryvnia", "en_US", 12, "UAH", "₴", QStringLiteral("12.00") + nbsp + "₴"},
        {"Ukrainian hryvnia", "uk_UA", 12, "UAH", "₴", QStringLiteral("12,00") + nbsp + "₴"},
        {"Russian grouped", "ru_RU", 1234.5, "UAH", "₴", QStringLiteral("1") + nbsp + "234,50" + nbsp + "₴"},
        {"English grouped", "en_US", 1234.5, "UAH", "₴", QStringLiteral("1,234.50") + nbsp + "₴"},
        {"Arabic digits", "ar_SA", 12, "UAH", "₴", QStringLiteral("١٢٫٠٠") + nbsp + "₴"},
        {"English dollars", "en_US", 1234.5, "USD", "$", "$1,234.50"},
        {"Ukrainian dollars", "uk_UA", 1234.5, "USD", "$", QStringLiteral("$1") + nbsp + "234,50"},
        {"English minus", "en_US", -0.5, "UAH", "₴", QStringLiteral("-0.50") + nbsp + "₴"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so each case starts from the fallback locale.
        InLocale in(c.locale);
        EXPECT_EQ(formatMoney(c.amount, c.code, c.symbol), c.expected);
    }
}

// An amount in a currency named by its code (orders of the delivery platforms) reads like every
// other amount: the currency's sign, not its code.
TEST(LocaleFormats, MoneyInANamedCurrency) {
    struct Case {
        const char* name;
        QString locale;
        double amount;
        QString code;
        QString expected;
    };
    // Only the code is passed, so the sign has to be found from it. XTS has none, and the code
    // itself goes in front with a no-break space.
    const QList<Case> cases = {
        {"hryvnia in Ukrainian", "uk_UA", 200, "UAH", QStringLiteral("200,00") + nbsp + "₴"},
        {"hryvnia in English", "en_US", 200, "UAH", QStringLiteral("200.00") + nbsp + "₴"},
        {"euro", "en_US", 15.5, "EUR", "€15.50"},
        {"a code without a sign", "en_US", 3, "XTS", QStringLiteral("XTS") + nbsp + "3.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InLocale in(c.locale);
        EXPECT_EQ(moneyInCurrency(c.amount, c.code), c.expected);
    }
}

// One way to write a day and a moment, in the language of the texts.
TEST(LocaleFormats, DatesFollowTheLanguage) {
    // The expected hours hold in this time zone only: Kyiv is two hours ahead of UTC in December,
    // so 12:05 UTC reads 14:05. Stopping here tells a wrong environment from a wrong format.
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Europe/Kyiv"));
    struct Case {
        QString locale;
        QString date;
        QString dateTime;
    };
    // The Ukrainian and Russian dates have this narrow no-break space before the mark for the
    // year; an ordinary space would not match.
    const QChar narrowNbsp(0x202F);
    const QList<Case> cases = {
        {"en_US", "Dec 16, 2026", "Dec 16, 2026 14:05"},
        {"uk_UA", QStringLiteral("16 груд. 2026") + narrowNbsp + "р.", QStringLiteral("16 груд. 2026") + narrowNbsp + "р. 14:05"},
        {"ru_RU", QStringLiteral("16 дек. 2026") + narrowNbsp + "г.", QStringLiteral("16 дек. 2026") + narrowNbsp + "г. 14:05"},
        {"ar_SA", "١٦ ديسمبر ٢٠٢٦", "١٦ ديسمبر ٢٠٢٦ ١٤:٠٥"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        InLocale in(c.locale);
        // Two hours added to 12:05 don't reach midnight, so this checks how the day is written,
        // not a change of day.
        EXPECT_EQ(DateTimeUtils::formatDateTimeStringsToLocalDate(QStringLiteral("2026-12-16"), QStringLiteral("12:05:00")), c.date);
        EXPECT_EQ(DateTimeUtils::formatUtcToLocalDateTime(QStringLiteral("2026-12-16T12:05:00Z")), c.dateTime);
    }
}

// A ticket number shown to a person is its short form after "#", in every text that names it.
TEST(LocaleFormats, TicketNumberIsShortWithAHash) {
    struct Case {
        QString locale;
        QString panelTitle;
        QString created;
        QString kitchenCard;
        QString kitchenTakeaway;
    };
    const QList<Case> cases = {
        {"en_US", "Ticket #14823", "Ticket #14823 created", "Ticket #14823", "Takeaway · #14823"},
        {"uk_UA", "Чек #14823", "Чек #14823 створено", "Чек #14823", "З собою · #14823"},
        {"ru_RU", "Чек #14823", "Чек #14823 создан", "Чек #14823", "С собой · #14823"},
        {"ar_SA", "فاتورة #14823", "تم إنشاء الفاتورة #14823", "فاتورة #14823", "سفري · #14823"},
    };
    const QString number = QStringLiteral("T1797384014823");
    // The short number is passed without "#", as 14823; the sign in these titles comes from the
    // translated text itself. A translation that drops it fails here.
    const QHash<QString, QString> shortNumber{{QStringLiteral("number"), TicketUtils::shortNumber(number)}};
    KitchenCard dineIn;
    dineIn.ticketNumber = number;
    // The cards differ in their kind alone, and the one with no kind set is titled as a plain
    // ticket.
    KitchenCard takeaway = dineIn;
    takeaway.ticketKind = QStringLiteral("takeaway");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        InLocale in(c.locale);
        // The short number keeps its Latin digits in Arabic too, unlike money and dates.
        EXPECT_EQ(TicketUtils::shownNumber(number), QStringLiteral("#14823"));
        EXPECT_EQ(translate(QStringLiteral("ticketPanel.ticketNumber"), shortNumber), c.panelTitle);
        EXPECT_EQ(translate(QStringLiteral("ticketPanel.ticketCreated"), shortNumber), c.created);
        EXPECT_EQ(translatedCardTitle(dineIn), c.kitchenCard);
        EXPECT_EQ(translatedCardTitle(takeaway), c.kitchenTakeaway);
    }
}

// Each order type has one name, whichever screen shows it.
TEST(LocaleFormats, OrderTypeHasOneName) {
    struct Case {
        QString locale;
        QString dineIn;
        QString takeaway;
    };
    const QList<Case> cases = {
        {"en_US", "Dine-in", "Takeaway"},
        {"uk_UA", "У закладі", "З собою"},
        {"ru_RU", "В заведении", "С собой"},
        {"ar_SA", "في الصالة", "سفري"},
    };
    // Both objects hold message keys, not finished texts. They can be built once before the loop
    // and translated anew in each locale.
    const TicketTypeTexts dialog;
    const TicketTypeTexts dashboard = TicketTypeTexts::newTicket();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        InLocale in(c.locale);
        // Gathers the name of one order type from the six ways the application gets it. The ticket
        // type and the QR order type are separate enums, so the caller has to pair them. It must
        // run while the case's locale is set, because each way reads the current language.
        const auto names = [](TicketType type, QrOrderType qr, const QString& dialogKey, const QString& dashboardKey) {
            return QStringList{ticketTypeName(type), translate(ticketTypeKey(type)), displayName(qr),
                               translate(ticketTypePreview(type).value(QStringLiteral("shortKey")).toString()),
                               translate(dialogKey), translate(dashboardKey)};
        };
        for (const QString& name : names(TicketType::IN_THE_INSTITUTION, QrOrderType::dine_in, dialog.dineIn.title, dashboard.dineIn.title))
            EXPECT_EQ(name, c.dineIn);
        for (const QString& name : names(TicketType::TAKEAWAY, QrOrderType::takeaway, dialog.takeaway.title, dashboard.takeaway.title))
            EXPECT_EQ(name, c.takeaway);
    }
}

}  // namespace
}  // namespace quenla
