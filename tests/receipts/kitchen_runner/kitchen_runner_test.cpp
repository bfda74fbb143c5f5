/*
 * Checks the kitchen runner slip and the printer test page by the bytes they produce. Items and a
 * template go through the generator, and the job is compared either as raw bytes, where commands
 * matter, or as the text lines of its dump, where layout matters. The generators take the current
 * time themselves, so the fixture's fake clock must exist before a job is built.
 */
#include "core/localization/localization.h"
#include "escpos_dump.h"
#include "services/printing/kitchen_runner.h"
#include "support/fake_clock.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::tools;

namespace {

const ReceiptTemplate kKitchen = ReceiptTemplate::builtIn(QStringLiteral("kitchen"));

// Text that does not parse gives an empty object, so a typo in a test's JSON shows up as a
// template without its settings, not as a parse error.
ReceiptTemplate runnerTemplateOf(const char* json) {
    return ReceiptTemplate::fromJson(QJsonDocument::fromJson(json).object());
}

// Sets only what the tests vary; other fields, such as the amount type, keep the defaults of
// RunnerItem.
RunnerItem item(const QString& title, qint64 quantity, QList<RunnerItemModifier> modifiers = {},
                std::optional<QString> comment = std::nullopt) {
    RunnerItem result;
    result.title = title;
    result.quantity = quantity;
    result.modifiers = std::move(modifiers);
    result.comment = std::move(comment);
    return result;
}

// Ticket 77 and the station "Hot kitchen" are fixed, so expected lines can name them.
QByteArray runner(const QList<RunnerItem>& items, std::optional<QString> comment = std::nullopt, qint64 widthMm = 80,
                  const ReceiptTemplate& kitchen = kKitchen, const QString& language = QStringLiteral("en")) {
    return generateKitchenRunnerNow(language, widthMm, items, comment, kitchen, QStringLiteral("77"), QStringLiteral("Hot kitchen"));
}

// Text lines only, without commands and empty lines.
QStringList runnerTextOf(const QByteArray& job) {
    QStringList lines;
    // The dump writes commands in square brackets. Printed text that begins with "[" would be
    // dropped as well, so test names should not start with it.
    for (const QString& line : dumpJob(job).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines;
}

// A rule fills the whole line, so its length shows which paper profile was used: 32 or 48
// characters.
const QString k32Rule(32, u'-');
const QString k48Rule(48, u'-');

// The seconds and the 7 ms are not round on purpose of the checks: the runner prints up to the
// second, the test page up to "05.007".
class KitchenRunner : public ::testing::Test {
protected:
    // 2026-03-14 10:30:05 UTC is 12:30:05 in Kyiv.
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 30, 5, 7), Qt::UTC)};
};

TEST_F(KitchenRunner, DefaultBlocksInTheirOrder) {
    const QStringList lines =
        runnerTextOf(runner({item("Soup", 3, {{"Bread", 2}, {"Garlic", 1}, {"", 4}, {std::nullopt, 1}}, "no cream"),
                       item("Dumplings", -2), item("Tea", 0)},
                      QStringLiteral("Table 4")));
    // Modifiers with an empty or absent name are left out, and a modifier quantity of 1 is not
    // written. Quantities carry a sign except for zero. The count adds absolute quantities: 3 + 2
    // + 0 gives 5 items.
    const QStringList expected = {"HOT KITCHEN", "RUNNER", k48Rule, "Ticket: 77", "2026-03-14 12:30:05", k48Rule,
                                  "Comment:", "Table 4", k48Rule, "Soup  +3", "  + Bread x2", "  + Garlic",
                                  "  ** no cream **", "Dumplings  -2", "Tea  0", k48Rule, "5 items"};
    EXPECT_EQ(lines, expected);
    const QByteArray job = runner({item("Soup", 1)});
    // No reset; a feed of two lines and the full cut at the end.
    EXPECT_FALSE(job.startsWith("\x1b@"));
    // Eleven bytes: ESC d 2 is three, then five line feeds, then three for GS V 0. The literal is
    // split after \x1b because "d" is a hex digit and would become part of the escape.
    EXPECT_TRUE(job.endsWith(QByteArray("\x1b" "d\x02\n\n\n\n\n\x1dV0", 11)));
}

// An item without name and quantity still prints, as one "Unknown", so the kitchen sees that
// something was ordered.
TEST_F(KitchenRunner, AbsentFieldsTakeTheirDefaults) {
    RunnerItem bare;
    bare.modifiers = {{QStringLiteral("Lemon"), std::nullopt}};
    const QStringList lines = runnerTextOf(runner({bare}));
    EXPECT_TRUE(lines.contains("Unknown  +1"));
    EXPECT_TRUE(lines.contains("  + Lemon"));
    EXPECT_TRUE(lines.contains("1 item"));
}

TEST_F(KitchenRunner, TheCountCountsUnits) {
    RunnerItem cheese = item("Cheese", 250);
    // For a weighed item the quantity is an amount, not a number of pieces, so 250 counts as one.
    cheese.amountType = QStringLiteral("weight");
    struct Row {
        const char* name;
        QList<RunnerItem> items;
        QString count;
    };
    const Row rows[] = {
        {"two of one line", {item("Cappuccino", 2)}, "2 items"},
        {"a weighed line is one", {cheese}, "1 item"},
        {"units taken back count too", {item("Soup", 1), item("Tea", -2)}, "3 items"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runnerTextOf(runner(row.items)).last(), row.count);
    }
}

// Blanks are not trimmed before the test for emptiness, while a null string is treated like no
// comment at all.
TEST_F(KitchenRunner, CommentOfBlanksPrintsAnEmptyOneDoesNot) {
    EXPECT_TRUE(runnerTextOf(runner({item("Tea", 1)}, QStringLiteral("   "))).contains("Comment:"));
    EXPECT_FALSE(runnerTextOf(runner({item("Tea", 1)}, QString())).contains("Comment:"));
    EXPECT_FALSE(runnerTextOf(runner({item("Tea", 1)})).contains("Comment:"));
}

TEST_F(KitchenRunner, TemplateSwitchesBlocksAndOptions) {
    const QByteArray off = runner({item("Soup", 2, {{"Bread", 2}}, "hot")}, QStringLiteral("fast"), 80,
                                  runnerTemplateOf(R"({"kind":"kitchen","blocks":[
        {"id":"header","enabled":false},{"id":"ticket_info","enabled":false},{"id":"comment","enabled":false},
        {"id":"items","enabled":false},{"id":"count","enabled":false},{"id":"footer","enabled":false}]})"));
    // With every block off, the closing feed and cut remain; they belong to the job and not to a
    // block.
    EXPECT_EQ(off, QByteArray("\x1b" "d\x02\n\n\n\n\n\x1dV0", 11));

    // Options act inside a block that stays on: the ticket number and the item line survive, only
    // the time, modifiers and item comments go.
    const QStringList trimmed = runnerTextOf(runner({item("Soup", 2, {{"Bread", 2}}, "hot")}, std::nullopt, 80,
                                              runnerTemplateOf(R"({"kind":"kitchen","blocks":[
        {"id":"ticket_info","options":{"time":false}},{"id":"items","options":{"modifiers":false,"item_comments":false}}]})")));
    EXPECT_TRUE(trimmed.contains("Ticket: 77"));
    EXPECT_FALSE(trimmed.contains("2026-03-14 12:30:05"));
    EXPECT_TRUE(trimmed.contains("Soup  +2"));
    EXPECT_FALSE(trimmed.contains("  + Bread x2"));
    EXPECT_FALSE(trimmed.contains("  ** hot **"));
}

TEST_F(KitchenRunner, FooterOnlyWhenTheTemplateTurnsItOnWithATextForTheLanguage) {
    EXPECT_EQ(runnerTextOf(runner({item("Tea", 1)})).last(), "1 item");
    // Trailing blanks are cut from each footer line, so "Cook well  " loses two and the line
    // holding one space becomes empty.
    const ReceiptTemplate withFooter = runnerTemplateOf(
        R"({"kind":"kitchen","blocks":[{"id":"footer","enabled":true,"text":{"en":"Cook well  \n \nBye","uk":"Смачного"}}]})");
    const QByteArray job = runner({item("Tea", 1)}, std::nullopt, 80, withFooter);
    const QStringList lines = runnerTextOf(job);
    // Guards the mid() call below, which needs at least two lines.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"Cook well", "Bye"}));
    // The blank line is one line feed of its own.
    EXPECT_TRUE(job.contains("Cook well\n\n"));
    // No text for this language: no footer.
    EXPECT_EQ(runnerTextOf(runner({item("Tea", 1)}, std::nullopt, 80, withFooter, QStringLiteral("ar"))).last(), "1 item");
}

TEST_F(KitchenRunner, PaperProfilesOfRunnerAndTestPage) {
    struct Row {
        qint64 mm;
        QString runnerRule;
        QString testPageRule;
    };
    // The two printouts differ at 72 mm only: the runner takes the narrow profile there, the test
    // page the wide one.
    for (const Row& row : {Row{58, k32Rule, k32Rule}, Row{72, k32Rule, k48Rule}, Row{80, k48Rule, k48Rule}}) {
        SCOPED_TRACE(row.mm);
        EXPECT_TRUE(runnerTextOf(runner({item("Tea", 1)}, std::nullopt, row.mm)).contains(row.runnerRule));
        EXPECT_TRUE(runnerTextOf(buildTestPageBytesNow("network", row.mm, QStringLiteral("10.0.0.5:9100"), "Bar")).contains(row.testPageRule));
    }
}

TEST_F(KitchenRunner, NamesInAnyScriptNeverFailTheRunner) {
    switchLocale(QStringLiteral("uk_UA"));
    const QByteArray job = runner({item(QStringLiteral("Борщ"), 1), item(QStringLiteral("كنافة"), 1)},
                                  QStringLiteral("Швидко"), 58, kKitchen, QStringLiteral("uk"));
    // Switched back before the checks, so that a failing one does not leave the Ukrainian locale
    // to later tests.
    switchLocale(kFallbackLocale);
    const QString dump = dumpJob(job);
    EXPECT_TRUE(dump.contains(QStringLiteral("Борщ  +1"))) << dump.toStdString();
    // Arabic goes as a picture of the 58 mm width.
    EXPECT_TRUE(dump.contains(QStringLiteral("[raster 384x"))) << dump.toStdString();
}

TEST_F(KitchenRunner, NamesAndCommentsCarryNoPrinterCommands) {
    // ESC p opens the cash drawer, GS V cuts: from a product name, a comment or a printer name
    // they reach the printer as blanks.
    const QString drawer = QStringLiteral("Tea\x1bp\x00\x19\xfa");
    // Each free text field carries a command of its own: item name, modifier, item comment and
    // ticket comment.
    const QByteArray job = runner({item(drawer, 1, {{QStringLiteral("Milk\x1dV0"), 1}}, QStringLiteral("hot\x10\x14\x01"))},
                                  QStringLiteral("now\x1bp\x01"));
    EXPECT_FALSE(job.contains("\x1bp"));
    EXPECT_FALSE(job.contains("\x10\x14"));
    // The one cut is the job's own at the end; the one in the modifier's name would make it two.
    EXPECT_EQ(job.count("\x1dV0"), 1);
    const QByteArray page = buildTestPageBytesNow("network", 80, QStringLiteral("10.0.0.5\x1bp\x00"), drawer);
    EXPECT_FALSE(page.contains("\x1bp"));
}

TEST_F(KitchenRunner, TestPage) {
    const QByteArray page = buildTestPageBytesNow("usb", 80, std::nullopt, QStringLiteral("Принтер"));
    const QStringList lines = runnerTextOf(page);
    // Seven Cyrillic letters become seven question marks in this test, which does not switch the
    // locale. A missing address prints as "N/A".
    const QStringList head = {"PRINTER TEST PAGE", "Printer: ???????", "Address: N/A", "Type: usb", "Date: 2026-03-14 12:30:05.007",
                              k48Rule, "Normal text", "Bold text", "Large text", k48Rule, "Test completed successfully"};
    EXPECT_EQ(lines, head);
    EXPECT_FALSE(page.startsWith("\x1b@"));
    EXPECT_TRUE(page.endsWith(QByteArray("\n\n\n\n\n\x1dV0", 8)));
    // The QR code holds the moment in milliseconds since 1970.
    const QByteArray data = QByteArray("TEST:") + QByteArray::number(clock.now().toMSecsSinceEpoch());
    EXPECT_TRUE(page.contains(data));
}

}  // namespace
